// SPDX-License-Identifier: GPL-3.0-or-later
// 7PLUS texts made by our own encoder and decoder, for the targets that need a valid
// set of stored parts and for the seed corpus: the parts of a file, and the error
// report and correction file for a set with missing lines.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/sample_bytes.hpp"

#include "context/result_codes.hpp"
#include "decoder/decode_parts.hpp"
#include "encoder/encode_file.hpp"
#include "fuzz_server.hpp"

namespace velkarn::fuzzing {

// The lines of a text, each with its line end.
inline std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::size_t take = end == std::string_view::npos ? text.size() : end + 1;
        lines.emplace_back(text.substr(0, take));
        text.remove_prefix(take);
    }
    return lines;
}

// The blocks of a text from a line beginning `first` through a line beginning `last`.
inline std::vector<std::string> blocks_of(std::string_view text, std::string_view first,
                                          std::string_view last) {
    std::vector<std::string> blocks;
    std::string block;
    bool inside = false;
    for (const std::string& line : lines_of(text)) {
        if (!inside && line.starts_with(first)) inside = true;
        if (!inside) continue;
        block += line;
        if (line.starts_with(last)) {
            blocks.push_back(block);
            block.clear();
            inside = false;
        }
    }
    return blocks;
}

// The 7PLUS parts (header line to footer line) that the server mails for a file of the
// given name and bytes, with part_bytes file bytes a part.
inline std::vector<std::string> encoded_parts(std::string_view name, std::string_view bytes,
                                              std::int32_t part_bytes) {
    scratch_dir dir;
    inside_dir inside(dir);
    server_context ctx;
    prepare_server(dir, ctx);
    dir.write("FILES/" + std::string(name), bytes);
    std::string target = "FILES\\" + std::string(name);
    if (encode_file(ctx, target, part_bytes, "\\", std::nullopt) != result::ok)
        fail("the encoder refused the sample file");
    close_server(dir, ctx);
    return blocks_of(dir.read("IMPORT.TXT"), " go_7+.", " stop_7+");
}

// A request message as the relay hands it to the server: address line, title, body.
inline std::string server_copy(std::string_view title, std::string_view body) {
    return "SP KORMUL@KORMUL < USER\n" + std::string(title) + "\n" + std::string(body) + "/EX\n";
}

// A part stored as the part store keeps it: the request message up to its "/EX".
inline std::string stored_part(std::string_view title, std::string_view part) {
    std::string copy = server_copy(title, part);
    return copy.substr(0, copy.size() - 4);
}

// The part without its data lines numbered `from` to `to`.
inline std::string without_lines(std::string_view part, int from, int to) {
    std::string kept;
    int number = -1;
    for (const std::string& line : lines_of(part)) {
        bool data = !line.starts_with(" go_7+.") && !line.starts_with(" stop_7+");
        if (data) ++number;
        if (data && number >= from && number <= to) continue;
        kept += line;
    }
    return kept;
}

// A file that an uploader sends in parts of which some lines are lost on the way.
struct sample_set {
    std::string name;  // the file's name, FOO.BIN
    std::string base;  // the name of its parts without extension, FOO
    std::string bytes;
    std::int32_t part_bytes = 0;
    struct gap {
        int part, from, to;
    };
    std::vector<gap> gaps;

    std::string part_name(std::size_t k) const {
        return base + (k < 10 ? ".P0" : ".P") + std::to_string(k);
    }
};

// FOO.BIN: three parts of four lines, part 2 without its lines 1 and 2. The set the
// correction target corrects.
inline const sample_set& gapped_set() {
    static const sample_set set{
        "FOO.BIN", "FOO", testing::sample_bytes(3 * 4 * 62 - 17, 5), 4 * 62, {{2, 1, 2}}};
    return set;
}

// BAR.ZIP: 1000 bytes in five parts, lines missing in parts 1 and 3. The file the
// error report target answers reports about.
inline const sample_set& reported_set() {
    static const sample_set set{
        "BAR.ZIP", "BAR", testing::sample_bytes(1000, 3), 4 * 62, {{1, 0, 0}, {3, 2, 3}}};
    return set;
}

// The parts of the set as stored in the work directory, with their gaps.
inline std::vector<std::string> stored_set(const sample_set& set) {
    std::vector<std::string> parts = encoded_parts(set.name, set.bytes, set.part_bytes);
    std::vector<std::string> stored;
    for (std::size_t k = 1; k <= parts.size(); ++k) {
        std::string part = parts[k - 1];
        for (const sample_set::gap& gap : set.gaps)
            if (static_cast<std::size_t>(gap.part) == k)
                part = without_lines(part, gap.from, gap.to);
        stored.push_back(stored_part(set.part_name(k), part));
    }
    return stored;
}

// The error report our decoder mails for the stored set: its text block, from the
// " go_text." line to the " stop_text." line.
inline std::string error_report_for(const sample_set& set) {
    scratch_dir dir;
    inside_dir inside(dir);
    server_context ctx;
    prepare_server(dir, ctx);
    std::vector<std::string> stored = stored_set(set);
    for (std::size_t k = 1; k <= stored.size(); ++k)
        dir.write("WORK/" + set.part_name(k), stored[k - 1]);
    if (decode_parts(ctx, "FILES\\" + set.part_name(1), "\\", std::nullopt) != result::ok)
        fail("the decoder refused the sample set");
    close_server(dir, ctx);
    std::vector<std::string> reports =
        blocks_of(dir.read("IMPORT.TXT"), " go_text.", " stop_text.");
    if (reports.size() != 1) fail("one error report for the sample set");
    return reports[0];
}

// The correction file our encoder answers that report with, as its text block.
inline std::string correction_for(const sample_set& set) {
    std::string report = error_report_for(set);
    scratch_dir dir;
    inside_dir inside(dir);
    server_context ctx;
    prepare_server(dir, ctx);
    dir.write("FILES/" + set.name, set.bytes);
    dir.write("VELKARN.$$$", server_copy(set.base + ".ERR", report));
    open_request(ctx, "VELKARN.$$$");
    if (encode_file(ctx, "FILES\\" + set.base + ".ERR", 8370, "\\", std::nullopt) != result::ok)
        fail("the encoder refused the error report");
    close_server(dir, ctx);
    std::vector<std::string> corrections =
        blocks_of(dir.read("IMPORT.TXT"), " go_text.", " stop_text.");
    if (corrections.size() != 1) fail("one correction for the error report");
    return corrections[0];
}

}  // namespace velkarn::fuzzing
