// SPDX-License-Identifier: GPL-3.0-or-later
// The part size rules of the encoder.
#include "encoder/part_plan.hpp"

#include "coding/part_format.hpp"

namespace velkarn {
namespace {

constexpr std::int32_t line_bytes = static_cast<std::int32_t>(coding::data_line_bytes);
constexpr std::int32_t parts_request_base = 50000;

constexpr std::int32_t lines_for(std::int32_t bytes) {
    return (bytes + line_bytes - 1) / line_bytes;
}

}  // namespace

part_plan plan_parts(std::int32_t file_size, std::int32_t part_bytes) {
    // A negative size means nothing sensible; it is taken like 0, "as few as possible".
    std::int32_t part_size = part_bytes < 0 ? 0 : part_bytes;
    if (part_size > file_size) part_size = file_size;
    if (part_size > parts_request_base) {
        // The amount above 50000 asks for a number of parts: the fewest whole lines per
        // part that split the file into at most that many.
        std::int32_t wanted_parts = part_size - parts_request_base;
        std::int32_t lines = lines_for(file_size);
        part_size = ((lines + wanted_parts - 1) / wanted_parts) * line_bytes;
    }
    if (part_size == 0) part_size = file_size;
    if (part_size > coding::max_part_bytes) part_size = coding::max_part_bytes;

    part_plan plan;
    plan.lines_per_part = lines_for(part_size);
    // Parts are cut at whole lines, so a size between two line boundaries counts as the
    // lines it takes; else the part count and the headers would not match the lines sent.
    plan.part_size = plan.lines_per_part * line_bytes;
    plan.part_count = (file_size + plan.part_size - 1) / plan.part_size;
    return plan;
}

std::int32_t part_bytes_of(const part_plan& plan, std::int32_t file_size, int part_number) {
    if (plan.part_count == 1 || part_number < plan.part_count) return plan.part_size;
    std::int32_t rest = file_size % plan.part_size;
    if (rest == 0) rest = plan.part_size;
    return lines_for(rest) * line_bytes;
}

}  // namespace velkarn
