// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding a stored set of 7PLUS parts: the parts are read in order, every header is
// checked against part 1's, every line checked and repaired where it can be, gaps are
// reported to the uploader, and the decoded file is written without a name in its own
// directory and given its name only when it is complete and on disk.
#include "decoder/decode_parts.hpp"

#include <cstdio>
#include <cstring>

#include "coding/part_format.hpp"
#include "coding/text_line.hpp"
#include "context/result_codes.hpp"
#include "context/stored_parts.hpp"
#include "decoder/correction_mode.hpp"
#include "decoder/decode_call.hpp"
#include "decoder/line_checks.hpp"
#include "decoder/set_parts.hpp"
#include "platform/dos_path.hpp"
#include "platform/flush.hpp"
#include "platform/letter_case.hpp"
#include "platform/nameless_file.hpp"
#include "platform/scratch_names.hpp"

namespace velkarn {
namespace {

constexpr std::string_view header_start = " go_7+.";
constexpr std::string_view footer_start = " stop_7+";
constexpr std::size_t header_reader_size = 80;  // the standard line reader: 79 characters
constexpr int full_line_bytes = static_cast<int>(coding::data_line_bytes);
constexpr int first_rejected_part = coding::max_part_count + 1;
// The result -12 - k has to stay a 16-bit value.
constexpr int max_rename_number = 32768 - 12;

bool has_eighth_bit_marker(std::string_view line) {
    return line.find("\xB0\xB1\xB2") != std::string_view::npos;
}

// Header values that no set can have: the decoded file's name must be a plain name
// (at most 12 characters, not empty, "." or ".."), and a set has at least one part,
// 1 to 512 lines per part and no negative size.
bool header_values_possible(const coding::header_fields& fields) {
    std::string_view name = fields.file_name.view();
    if (name.size() > 12) return false;
    std::string_view last = name.substr(file_name_start(name));
    if (last.empty() || last == "." || last == "..") return false;
    return fields.part_count >= 1 && fields.lines_per_part >= 1 &&
           fields.lines_per_part <= coding::max_lines_per_part && fields.file_size >= 0;
}

// 64 times the number of lines of the set's last part.
std::uint16_t last_part_code_length(std::int32_t file_size, std::uint16_t lines_per_part) {
    auto part_bytes = static_cast<std::int16_t>(lines_per_part * full_line_bytes);
    std::int32_t rest = file_size % part_bytes;
    if (rest == 0) rest = part_bytes;
    return static_cast<std::uint16_t>((rest + 61) / 62 * 64);
}

class part_decoder {
  public:
    explicit part_decoder(decode_call& call) : c_(call) {}

    std::int16_t run();

  private:
    std::int16_t open_part();
    bool find_header();
    std::int16_t check_header(coding::header_fields& read);
    void take_part_one_values(const coding::header_fields& fields);
    std::int16_t begin_decoded_file();
    void read_lines();
    bool read_part_line(std::size_t& length);
    void line_in_order(int number, std::size_t length);
    void lines_missing(int from, int to);
    std::int16_t end_part();
    std::int16_t finish();

    bool choose_free_name();
    bool name_decoded_file();
    void discard_decoded_file();
    std::int16_t decoded_code() const;
    decode_note set_note() const;
    std::int16_t fail(std::int16_t code);

    decode_call& c_;
    std::size_t header_length_ = 0;
};

std::int16_t part_decoder::run() {
    c_.part_path = join(c_.ctx.work_dir, c_.first_part_name);
    c_.part_name = c_.first_part_name;
    c_.part_file = open_stored_part(c_.ctx, c_.part_path);
    if (!c_.part_file) {
        c_.ctx.error_detail.format("Could not open %s\n", c_.part_path.c_str());
        return result::general_failure;
    }
    for (c_.part = 1; c_.part <= c_.part_total; ++c_.part) {
        if (std::int16_t failed = open_part()) return fail(failed);
        c_.part_file.set_buffer_size(c_.ctx.io_buffer_size);
        if (!find_header()) {
            c_.ctx.error_detail.format("No starting line found in part %s", c_.part_name.c_str());
            return fail(result::general_failure);
        }
        coding::header_fields fields;
        if (std::int16_t failed = check_header(fields)) return fail(failed);
        // A part 1 found at another place is refused just below.
        if (fields.part_number == 1) take_part_one_values(fields);
        if (fields.part_number != c_.part) {
            c_.ctx.error_detail.format("The faulting part is P%02X",
                                       static_cast<unsigned>(c_.part));
            return fail(result::wrong_part);
        }
        c_.progress = part_progress{};
        c_.progress.last_line = fields.part_code_length / 64 - 1;
        if (c_.mode == decode_mode::correction) {
            if (std::int16_t failed = begin_rebuilt_part(c_)) return fail(failed);
        } else if (c_.part == 1) {
            if (std::int16_t failed = begin_decoded_file()) return fail(failed);
        }
        read_lines();
        std::int16_t ended = end_part();
        if (ended < 0) return fail(ended);
        if (ended > 0) return ended;
    }
    return finish();
}

// Part 1 is open already; the others are opened here.
std::int16_t part_decoder::open_part() {
    if (c_.part == first_rejected_part) return result::file_too_big;
    if (c_.part == 1) return result::ok;
    c_.part_name = c_.base_name;
    fixed_text<8> extension;
    extension.format(".P%02X", static_cast<unsigned>(c_.part));
    c_.part_name.append(extension);
    fixed_text<20> spelled = c_.part_base;
    spelled.append(extension);
    c_.part_path = join(c_.ctx.work_dir, spelled);
    c_.part_file = open_stored_part(c_.ctx, c_.part_path);
    if (!c_.part_file) {
        c_.ctx.error_detail.format("Part %s missing", c_.part_name.c_str());
        return result::general_failure;
    }
    return result::ok;
}

// The standard line reader (at most 79 characters, the line end kept) that also tells
// how many characters it stored, so that a NUL inside the line can be seen.
std::size_t read_standard_line(platform::stream& in, char* buffer) {
    std::size_t count = 0;
    while (count + 1 < header_reader_size) {
        int c = in.get();
        if (c == platform::end_of_file) break;
        buffer[count++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buffer[count] = '\0';
    return count;
}

// Passes over the mail header and any text up to the header line.
bool part_decoder::find_header() {
    while ((header_length_ = read_standard_line(c_.part_file, c_.line)) > 0)
        if (begins_with(c_.line, header_start)) return true;
    return false;
}

// Reads the header's fields into `read` and checks them against part 1's.
std::int16_t part_decoder::check_header(coding::header_fields& read) {
    // A damaged header is repaired where it can be; whether that worked shows below.
    bool repaired = !coding::header_check(c_.line, false) && coding::repair_line(c_.line, true);
    // The whole line as read, a NUL inside it included; a repair leaves none.
    std::string_view whole(c_.line, repaired ? std::strlen(c_.line) : header_length_);
    if (!has_eighth_bit_marker(whole)) {
        c_.ctx.error_detail.format("Please resend file %s ", c_.part_name.c_str());
        return result::bit8_stripped;
    }
    // The fields are read from the whole line as it stands after the repair: a NUL byte
    // is read where it stands, and refused only in the file name, which names a file.
    c_.header_length = whole.size();
    read = coding::read_header_fields(whole);
    read.file_name.to_lower();

    reference_header& ref = c_.reference;
    bool corrupt = read.nul_in_file_name || read.count < 10 ||
                   (read.marker.size() == 5 && !coding::header_check(c_.line, false)) ||
                   !header_values_possible(read);
    if (read.part_number == 1 && !corrupt) {
        ref.set = true;
        ref.part_count = read.part_count;
        ref.file_name = read.file_name;
        ref.file_size = read.file_size;
        ref.lines_per_part = read.lines_per_part;
        ref.expected_code_length = read.part_code_length;
    }
    // Without part 1's values there is nothing to compare; the part number check
    // refuses such a first part.
    if (ref.set) {
        if (read.part_count != ref.part_count || read.file_size != ref.file_size ||
            read.lines_per_part != ref.lines_per_part ||
            !platform::same_without_case(read.file_name, ref.file_name))
            corrupt = true;
        if (c_.part == ref.part_count && !corrupt)
            ref.expected_code_length = last_part_code_length(ref.file_size, ref.lines_per_part);
        if (read.part_code_length != ref.expected_code_length) corrupt = true;
    }
    if (c_.mode == decode_mode::correction && correction_size_differs(c_, read.file_size)) {
        c_.ctx.error_detail = "Wrong number of bytes counted";
        return result::general_failure;
    }
    if (corrupt) {
        c_.ctx.error_detail.format("Corrupted header, Please resend %s\n", c_.part_name.c_str());
        return result::general_failure;
    }
    return result::ok;
}

void part_decoder::take_part_one_values(const coding::header_fields& fields) {
    c_.long_name.clear();
    c_.has_name_line = false;
    if (coding::announces_long_name(fields)) {
        c_.has_name_line =
            coding::read_text_line(c_.name_line, coding::text_line_chars, c_.part_file);
        if (c_.has_name_line) {
            ensure_line_end(c_.name_line);
            c_.long_name = coding::read_long_name(c_.line, c_.name_line, fields.file_name);
        } else {
            c_.long_name = fields.file_name;
        }
    }
    std::string_view name = fields.file_name.view();
    c_.stored_name = name.substr(file_name_start(name));
    c_.base_name = c_.stored_name.view().substr(0, c_.stored_name.view().find('.'));
    const std::string_view first_base =
        c_.first_part_name.view().substr(0, c_.first_part_name.view().find('.'));
    c_.part_base = platform::same_without_case(first_base, c_.base_name.view()) ? first_base
                                                                               : c_.base_name.view();
    std::int32_t rest = fields.file_size % full_line_bytes;
    c_.last_line_bytes = rest == 0 ? full_line_bytes : static_cast<int>(rest);
    c_.part_total = fields.part_count;
}

// The decoded file's name is settled now; the bytes go to a file without a name beside
// it.
std::int16_t part_decoder::begin_decoded_file() {
    if (c_.mode != decode_mode::decode) return result::ok;
    if (!choose_free_name()) {
        c_.ctx.error_detail.format("No free name for %s\n", c_.stored_name.c_str());
        return result::write_error;
    }
    std::string_view decoded_name = c_.decoded_path.view().substr(c_.target_directory.size());
    // A killed run may have left its scratch names here (only where the file system
    // makes no file without a name).
    platform::remove_scratch_files(c_.target_directory);
    c_.decoded = platform::open_nameless(c_.target_directory, platform::open_mode::write_binary);
    if (!c_.decoded) {
        c_.ctx.error_detail.format("Could not write %.*s\n", static_cast<int>(decoded_name.size()),
                                   decoded_name.data());
        return result::write_error;
    }
    c_.decoded.set_buffer_size(c_.ctx.io_buffer_size);
    c_.write_failed = false;
    return result::ok;
}

// decoded_path becomes the file name itself or, while that exists, the name with the
// extension ".%.3d" and the next rename number. Existing files are never touched.
bool part_decoder::choose_free_name() {
    for (;;) {
        c_.decoded_path = join(c_.target_directory, c_.stored_name);
        if (c_.rename_number > 0) {
            c_.decoded_path.truncate(c_.target_directory.size() + c_.base_name.size());
            fixed_text<12> extension;
            extension.format(".%.3d", c_.rename_number);
            c_.decoded_path.append(extension);
        }
        if (!platform::file_exists(c_.decoded_path)) return true;
        if (c_.rename_number == max_rename_number) return false;
        ++c_.rename_number;
    }
}

// A line as read_text_line gives it, with a line end also when it was the file's last;
// length is then as strlen gives it (up to a NUL the line may hold).
bool part_decoder::read_part_line(std::size_t& length) {
    if (!coding::read_text_line(c_.line, coding::text_line_chars, c_.part_file)) return false;
    length = ensure_line_end(c_.line);
    return true;
}

void part_decoder::read_lines() {
    part_progress& p = c_.progress;
    std::size_t length = 0;
    while (read_part_line(length)) {
        if (begins_with(c_.line, footer_start)) break;
        std::optional<std::uint32_t> number = checked_line_number(c_.line, length);
        // A line that claims a number behind the part's end is of no use either.
        if (!number || *number > static_cast<std::uint32_t>(p.last_line)) {
            ++c_.bad_lines;
            continue;
        }
        int n = static_cast<int>(*number);
        if (n <= p.previous_line) continue;  // repeated or late
        if (n > p.previous_line + 1) lines_missing(p.previous_line + 1, n - 1);
        line_in_order(n, length);
        p.previous_line = n;
    }
    if (p.previous_line < p.last_line) lines_missing(p.previous_line + 1, p.last_line);
}

void part_decoder::line_in_order(int number, std::size_t length) {
    if (c_.mode == decode_mode::correction) keep_line(c_);
    if (c_.mode != decode_mode::decode || c_.progress.gap || !c_.decoded) return;
    int count = full_line_bytes;
    if (c_.part == c_.part_total && number == c_.progress.last_line) count = c_.last_line_bytes;
    const std::string_view line(c_.line, length);
    // Mostly the bytes are unpacked into their place in the output buffer.
    if (char* place = c_.decoded.place_for(coding::data_line_bytes)) {
        coding::decode_data_line_at(line, reinterpret_cast<std::uint8_t*>(place));
        c_.decoded.placed(static_cast<std::size_t>(count));
        return;
    }
    coding::line_bytes bytes = coding::decode_data_line(line);
    if (!c_.decoded.write(std::span<const unsigned char>(bytes.data(), count)))
        c_.write_failed = true;
}

void part_decoder::lines_missing(int from, int to) {
    for (int d = from; d <= to; ++d) {
        ++c_.progress.missing;
        if (c_.mode == decode_mode::decode) {
            if (!c_.report.begun) {
                // A set with a gap is never kept, so its decoded file goes at once.
                discard_decoded_file();
                report_subject subject{
                    c_.base_name,           c_.reference.file_name, c_.reference.lines_per_part,
                    c_.reference.file_size, c_.long_name,           c_.request_dir,
                    c_.destination};
                begin_report(c_.ctx, c_.report, subject);
            }
            if (!c_.progress.gap) open_part_block(c_.ctx, c_.part);
            add_missing_line(c_.ctx, d, c_.progress.missing);
            ++c_.ctx.outcome.missing_lines;
        } else {
            fill_missing_line(c_, d);
        }
        c_.progress.gap = true;
    }
}

// 0, or in correction mode the result that ends the call here.
std::int16_t part_decoder::end_part() {
    if (c_.mode == decode_mode::correction) return end_rebuilt_part(c_);
    if (c_.progress.missing > 0) close_part_block(c_.ctx);
    c_.part_file.close();
    return result::ok;
}

std::int16_t part_decoder::finish() {
    if (c_.mode == decode_mode::correction) return result::ok;
    if (c_.report.begun) {
        discard_decoded_file();
        if (!finish_report(c_.ctx, c_.report)) {
            c_.ctx.error_detail.format("Could not reopen %s\n", c_.ctx.output_path.c_str());
            return result::write_error;
        }
        c_.ctx.outcome.error_report_sent = true;
        return result::ok;
    }
    std::string_view directory = c_.target_directory;
    if (c_.write_failed || !name_decoded_file()) {
        c_.ctx.error_detail.format("Could not write %s\n",
                                   c_.decoded_path.view().substr(directory.size()).data());
        discard_decoded_file();
        return result::write_error;
    }
    c_.ctx.outcome.decoded_path = c_.decoded_path.view();
    c_.ctx.outcome.decoded_name = c_.stored_name.view();
    c_.ctx.outcome.decoded_bytes = c_.reference.file_size;
    c_.ctx.outcome.rename_number = c_.rename_number;
    // The parts go only once the file's name is on disk too; should that fail, they stay.
    if (platform::flush_directory(directory)) remove_set_parts(c_.ctx, set_note());
    return decoded_code();
}

// Gives the complete file, its bytes on disk, the chosen name; the name was free at the
// start, and should it be taken now, the next number is used.
bool part_decoder::name_decoded_file() {
    for (;;) {
        // Told first, so that a run cut off once the file has its name is finished by
        // the next rather than decoded again.
        if (c_.ctx.journal) c_.ctx.journal->naming_decoded_file(set_note());
        switch (platform::give_name(c_.decoded, c_.decoded_path, true)) {
            case platform::link_result::linked:
                return true;
            case platform::link_result::failed:
                return false;
            case platform::link_result::name_taken:
                if (c_.rename_number == max_rename_number) return false;
                ++c_.rename_number;
                if (!choose_free_name()) return false;
                break;
        }
    }
}

// Closing the file without a name leaves nothing of it.
void part_decoder::discard_decoded_file() {
    c_.decoded.close();
}

std::int16_t part_decoder::decoded_code() const {
    return c_.rename_number > 0 ? result::renamed(c_.rename_number) : result::ok;
}

// The decoded file (while it has no name yet, the nameless file that gets it) and the
// parts that were read, and only those.
decode_note part_decoder::set_note() const {
    decode_note note;
    note.decoded_path = c_.decoded_path;
    if (auto identity = c_.decoded.identity()) note.identity = *identity;
    note.code = decoded_code();
    note.stored_name = c_.stored_name;
    note.file_size = c_.reference.file_size;
    note.first_part_path = join(c_.ctx.work_dir, c_.first_part_name);
    note.part_stem = join(c_.ctx.work_dir, c_.part_base);
    note.part_total = c_.part_total;
    note.parts_on_disk = set_has_parts_on_disk(c_.ctx, note);
    return note;
}

std::int16_t part_decoder::fail(std::int16_t code) {
    c_.part_file.close();
    discard_decoded_file();
    discard_rebuilt_part(c_);
    if (c_.report.begun) abort_report(c_.ctx, c_.report);
    return code;
}

}  // namespace

std::int16_t decode_parts(server_context& ctx, std::string_view target_path,
                          std::string_view request_dir,
                          std::optional<std::string_view> destination) {
    decode_call call(ctx);
    call.request_dir = request_dir;
    call.destination = destination;

    std::size_t name_start = file_name_start(target_path);
    call.target_directory = target_path.substr(0, name_start);
    std::string_view file = target_path.substr(name_start);
    std::size_t dot = file.rfind('.');
    fixed_text<8> name(file.substr(0, dot));
    fixed_text<4> extension;
    if (dot != std::string_view::npos) extension = file.substr(dot);

    if (extension == ".COR") {
        call.mode = decode_mode::correction;
        if (std::int16_t failed = begin_correction(call)) return failed;
    } else {
        call.first_part_name = name;
        call.first_part_name.append(extension == ".7PL" ? ".7PL" : ".P01");
    }
    return part_decoder(call).run();
}

}  // namespace velkarn
