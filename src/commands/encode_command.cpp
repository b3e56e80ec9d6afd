// SPDX-License-Identifier: GPL-3.0-or-later
// Encoding a file into part files by hand.
#include "commands/encode_command.hpp"

#include <string>
#include <vector>

#include "coding/part_format.hpp"
#include "context/server_context.hpp"
#include "encoder/part_lines.hpp"
#include "encoder/part_names.hpp"
#include "encoder/part_plan.hpp"
#include "platform/directory.hpp"
#include "platform/dos_path.hpp"
#include "platform/io_failure.hpp"
#include "platform/make_directories.hpp"
#include "platform/stream.hpp"
#include "server/line_text.hpp"
#include "server/part_size.hpp"
#include "server/path_parts.hpp"

namespace velkarn {
namespace {

// One operand is widened first, so the product is formed in 64 bits.
constexpr std::int64_t max_file_size =
    std::int64_t{coding::max_part_count} * coding::max_part_bytes;

// An empty dir stays empty, so part names then resolve against the current directory; "out"
// becomes "out/" and "out/" is left alone.
std::string directory_with_separator(std::string_view dir) {
    std::string path(dir);
    if (!path.empty() && !is_path_separator(path.back())) path += '/';
    return path;
}

}  // namespace

std::int32_t default_part_bytes() {
    return part_bytes_for(0, default_max_message_size, default_min_message_size);
}

// Everything that can be refused from the arguments, the input and the plan is checked before the
// first directory or part is created. A failure while writing parts returns 1 at once: parts
// finished earlier stay on disk and nothing is reported on out.
int run_encode(std::string_view file, std::int32_t part_bytes, std::string_view out_dir,
               std::ostream& out, std::ostream& err) {
    // A path that does not exist yet passes here; it is created further down.
    if (!out_dir.empty() && platform::file_exists(out_dir) && !platform::is_directory(out_dir)) {
        err << "velkarn: " << out_dir << " is not a directory\n";
        return 1;
    }
    if (platform::is_directory(file)) {
        err << "velkarn: " << file << " is a directory\n";
        return 1;
    }
    platform::stream in = platform::open_file(file, platform::open_mode::read_binary);
    if (!in) {
        err << "velkarn: "
            << platform::failure_words(platform::failure_of("open", file, in.last_error())) << '\n';
        return 1;
    }
    // Held in 64 bits until the limit check below has passed; only then is it narrowed to the 32
    // bits the plan works with.
    const std::int64_t size = in.size();
    if (size <= 0) {
        err << "velkarn: " << file << " is empty: a part without lines carries nothing\n";
        return 1;
    }
    if (size > max_file_size) {
        err << "velkarn: " << file << " has " << size << " bytes, more than 255 parts of "
            << coding::max_part_bytes << " bytes carry\n";
        return 1;
    }
    const auto file_size = static_cast<std::int32_t>(size);
    const part_plan plan = plan_parts(file_size, part_bytes);
    // The size check above assumes the largest parts. A file that passed it can still need more
    // than 255 when part_bytes is small, which shows only once the plan is made.
    if (plan.part_count > coding::max_part_count) {
        err << "velkarn: " << file << " would need " << plan.part_count << " parts of "
            << plan.part_size << " bytes, at most 255 are possible; choose a "
            << "larger part size\n";
        return 1;
    }

    // A missing directory is made only now, when there are parts to put into it.
    if (!out_dir.empty() && !platform::make_directories(out_dir)) {
        err << "velkarn: cannot create the directory " << out_dir << '\n';
        return 1;
    }

    // The server names parts from the requested name, which it holds in upper case.
    const file_name_parts name = split_file_name(upper_copy(file_name_part(file)));
    const header_file_name in_header = header_name(name, std::nullopt);
    const std::string directory = directory_with_separator(out_dir);

    std::vector<std::string> written;
    // Parts count from 1, in their names as in their lines. The input stays open for the whole
    // loop, and k tells write_part_lines which part to produce from it.
    for (int k = 1; k <= plan.part_count; ++k) {
        const std::string part_name = coding::part_file_name(name.base, k, plan.part_count);
        const std::string path = directory + part_name;
        // Must come before the open: the input is still being read, and opening it for writing
        // would destroy it. This happens when, say, NAME.7PL is encoded into a single part in its
        // own directory.
        if (platform::same_file(path, file)) {
            err << "velkarn: part " << path << " would overwrite the file being encoded\n";
            return 1;
        }
        platform::stream part = platform::open_file(path, platform::open_mode::write_text);
        if (part) write_part_lines(in, part, plan, file_size, k, in_header, part_name);
        // Covers a failed open, a failed write and a failed close alike. Closing is part of the
        // test because buffered text may reach the disk only then, so a full disk can show up this
        // late.
        if (!part || !part.close()) {
            err << "velkarn: "
                << platform::failure_words(platform::failure_of("write", path, part.last_error()))
                << '\n';
            return 1;
        }
        written.push_back(part_name);
    }

    out << in_header.view() << ": " << file_size << " bytes in " << plan.part_count
        << (plan.part_count == 1 ? " part" : " parts") << " of at most " << plan.lines_per_part
        << (plan.lines_per_part == 1 ? " line" : " lines") << '\n';
    // Reached only when every part was closed without error, so the list never names a partial
    // set.
    for (const std::string& part_name : written) out << "  " << directory << part_name << '\n';
    return 0;
}

}  // namespace velkarn
