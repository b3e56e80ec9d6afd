// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding part files by hand through a server context of its own: the work directory
// is the parts' directory, the decoded file goes to the chosen directory, and the error
// report the decoder mails is caught in a scratch file and kept as NAME.ERR.
#include "commands/decode_command.hpp"

#include <cerrno>
#include <cstdio>
#include <string>

#include "commands/part_summary.hpp"
#include "context/result_codes.hpp"
#include "context/server_context.hpp"
#include "decoder/decode_parts.hpp"
#include "platform/dos_path.hpp"
#include "platform/io_failure.hpp"
#include "platform/make_directories.hpp"
#include "platform/stream.hpp"
#include "server/error_reply.hpp"
#include "server/line_text.hpp"
#include "server/path_parts.hpp"

namespace velkarn {
namespace {

// Decodes one set of parts by running decode_parts up to twice over a server_context owned by
// hand_decoder. prepare checks the arguments, works out the paths and opens a scratch file as the
// context's output; apply_correction then offers NAME.COR to the decoder, and decode offers the
// part itself. Whether the scratch file received anything tells a finished file from one with
// missing lines, since the result code is ok for both. The three steps must run in this order, and
// decode closes and removes the scratch file however it ends.
constexpr std::string_view report_start = " go_text.";
constexpr std::string_view report_end = " stop_text.";

// An empty directory stays empty, because a separator alone would turn the current directory into
// the root.
std::string directory_with_separator(std::string_view dir) {
    std::string path(dir);
    if (!path.empty() && !is_path_separator(path.back())) path += '/';
    return path;
}

// Accepts ".7PL" and ".P01" to ".PFF" in either case: ".p0a" becomes ".P0A" and passes, ".P00"
// does not. A dot at the start is refused since it leaves no base name, and the length is tested
// before the characters are indexed.
bool is_part_name(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string extension = upper_copy(name.substr(dot));
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    return extension == ".7PL" ||
           (extension.size() == 4 && extension[1] == 'P' && hex(extension[2]) &&
            hex(extension[3]) && extension.substr(2) != "00");
}

// Prefers the detail left in the context over the general text for the code. The detail therefore
// has to be cleared before each decode_parts call, or a failure could be explained with the words
// of the one before.
std::string reason_of(const server_context& ctx, std::int16_t code) {
    std::string detail(strip_line_end(ctx.error_detail.view()));
    if (!detail.empty()) return detail;
    return std::string(strip_line_end(error_reply_text(code)));
}

// The 7PLUS text of the report message: from " go_text." to " stop_text.".
bool keep_report_text(std::string_view message_path, std::string_view report_path) {
    platform::stream in = platform::open_file(message_path, platform::open_mode::read_text);
    if (!in) return false;
    platform::stream out = platform::open_file(report_path, platform::open_mode::write_text);
    if (!out) return false;
    char line[256];
    bool inside = false;
    bool complete = false;
    while (!complete && in.read_line(line, sizeof line)) {
        std::string_view text(line);
        if (!inside && text.starts_with(report_start)) inside = true;
        if (!inside) continue;
        out.write(text);
        complete = text.starts_with(report_end);
    }
    return out.close() && complete;
}

class hand_decoder {
  public:
    hand_decoder(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    int run(std::string_view part, std::string_view out_dir);

  private:
    bool prepare(std::string_view part, std::string_view out_dir);
    void apply_correction();
    int decode();
    bool fits(std::string_view path);
    std::string decoded_name(std::int16_t code) const;

    std::ostream& out_;
    std::ostream& err_;
    server_context ctx_;
    std::string part_name_;   // as given
    std::string base_;        // the part name without its extension
    std::string work_dir_;    // the parts' directory, with a separator (or empty)
    std::string target_dir_;  // where the decoded file goes
    std::string scratch_path_;
    std::string report_path_;
    // Summary of the set's first part, the source of the name and size in the messages; it may be
    // empty or lack a header, so both are tested before use.
    std::optional<part_summary> first_;
};

bool hand_decoder::fits(std::string_view path) {
    if (path.size() <= path_text::capacity) return true;
    err_ << "velkarn: the path " << path << " is longer than the 79 characters a path may have\n";
    return false;
}

bool hand_decoder::prepare(std::string_view part, std::string_view out_dir) {
    if (!platform::file_exists(part) || platform::is_directory(part)) {
        // No system call has failed at this point, so the error number is chosen to fit: EISDIR
        // when the name exists, ENOENT when it does not.
        const int error = platform::file_exists(part) ? EISDIR : ENOENT;
        err_ << "velkarn: " << platform::failure_words(platform::failure_of("open", part, error))
             << '\n';
        return false;
    }
    part_name_ = file_name_part(part);
    if (!is_part_name(part_name_)) {
        err_ << "velkarn: " << part << " is not named as a 7PLUS part (NAME.P01 or NAME.7PL)\n";
        return false;
    }
    if (!out_dir.empty() && platform::file_exists(out_dir) && !platform::is_directory(out_dir)) {
        err_ << "velkarn: " << out_dir << " is not a directory\n";
        return false;
    }
    base_ = part_name_.substr(0, part_name_.rfind('.'));
    work_dir_ = directory_part(part);
    target_dir_ = out_dir.empty() ? work_dir_ : directory_with_separator(out_dir);
    scratch_path_ = work_dir_ + base_ + ".$ER";
    report_path_ = work_dir_ + base_ + ".ERR";
    // "12345678.123" stands for the longest 8.3 name, 12 characters. With 79 allowed, the target
    // directory may take 67, its separator included. This is tested before the directory is made,
    // so a path that is too long leaves no new directory behind.
    if (!fits(work_dir_ + part_name_) || !fits(target_dir_ + "12345678.123") || !fits(report_path_))
        return false;

    if (!out_dir.empty() && !platform::make_directories(out_dir)) {
        err_ << "velkarn: cannot create the directory " << out_dir << '\n';
        return false;
    }

    const bool one_part = upper_copy(part_name_).ends_with(".7PL");
    // Reads the first part even when another was named: for X.P03 it is X.P01. It has to happen
    // before decoding, because a successful decode removes the parts.
    first_ = read_part_summary(work_dir_ + base_ + (one_part ? ".7PL" : ".P01"));

    ctx_.work_dir = work_dir_;
    ctx_.output_path = scratch_path_;
    // Opened for writing, and so emptied, before the decoder runs: decode takes a size above 0 as
    // a report from this run.
    ctx_.output_file = platform::open_file(scratch_path_, platform::open_mode::write_text);
    if (!ctx_.output_file) {
        err_ << "velkarn: "
             << platform::failure_words(platform::failure_of("write a scratch file", scratch_path_,
                                                             ctx_.output_file.last_error()))
             << '\n';
        return false;
    }
    return true;
}

// As the server does with a received correction: the stored parts are rebuilt with it,
// and decoded afterwards whatever it gave.
void hand_decoder::apply_correction() {
    const std::string correction = work_dir_ + base_ + ".COR";
    // A set without a correction is the normal case and passes silently. When the path is too
    // long, fits says so and decoding goes on without the correction.
    if (!platform::file_exists(correction) || !fits(correction)) return;
    ctx_.request_path = correction;
    ctx_.request_file = platform::open_file(correction, platform::open_mode::read_text);
    ctx_.error_detail.clear();
    // Only the file name is put in upper case; the directory keeps its spelling, which matters
    // where file names are case-sensitive.
    const std::int16_t code =
        decode_parts(ctx_, target_dir_ + upper_copy(base_) + ".COR", "", std::nullopt);
    ctx_.request_file.close();
    if (code == result::ok)
        out_ << correction << " applied: no line is missing any more\n";
    else if (code == result::lines_still_missing)
        out_ << correction << " applied: lines are still missing\n";
    else
        out_ << correction << " not applied: " << reason_of(ctx_, code) << '\n';
}

// A code below renamed_base carries the number of the new extension as its distance from that
// base. At a distance of 7, DATA.TXT becomes DATA.007, since "%.3d" fills up to three digits.
std::string hand_decoder::decoded_name(std::int16_t code) const {
    std::string name = first_ && first_->has_header ? std::string(stored_file_name(*first_))
                                                    : std::string("the file");
    if (code < result::renamed_base) {
        char extension[16];
        std::snprintf(extension, sizeof extension, ".%.3d", result::renamed_base - code);
        name = name.substr(0, name.find('.')) + extension;
    }
    return name;
}

int hand_decoder::decode() {
    ctx_.error_detail.clear();
    const std::int16_t code =
        decode_parts(ctx_, target_dir_ + upper_copy(part_name_), "", std::nullopt);
    // Must be read before the stream is closed on the next line.
    const std::int64_t report_size = ctx_.output_file ? ctx_.output_file.size() : 0;
    ctx_.output_file.close();

    // Code ok with a report means that lines are missing. The report has to be copied before the
    // scratch file is removed, and the parts and NAME.COR are left in place for another try.
    if (code == result::ok && report_size > 0) {
        bool kept = keep_report_text(scratch_path_, report_path_);
        platform::remove_file(scratch_path_);
        if (!kept) {
            err_ << "velkarn: lines are missing, and the error report could not be written to "
                 << report_path_ << '\n';
            return 1;
        }
        out_ << "Lines are missing or damaged beyond repair; the error report is " << report_path_
             << ".\nSend it to the sender and put the correction file beside the "
             << "parts as " << base_ << ".COR.\n";
        err_ << "velkarn: " << decoded_name(code) << " not written: lines are missing\n";
        return 1;
    }
    platform::remove_file(scratch_path_);
    // Codes below renamed_base are successes under another name; the remaining ones are failures
    // and go to the message at the end.
    if (code == result::ok || code < result::renamed_base) {
        const std::string written = target_dir_ + decoded_name(code);
        out_ << "Decoded " << written;
        if (first_ && first_->has_header) out_ << " (" << first_->header.file_size << " bytes)";
        out_ << "; the parts were removed.\n";
        if (code < result::renamed_base && first_ && first_->has_header)
            out_ << "A file " << stored_file_name(*first_)
                 << " was there already, so the new one was given another name.\n";
        // A correction kept beside parts of the same name later would fill their gaps with
        // this file's lines; it is used up, and so is the report that asked for it.
        for (const std::string& used : {work_dir_ + base_ + ".COR", report_path_})
            if (platform::file_exists(used) && platform::remove_file(used))
                out_ << "Removed " << used << ", which is used up.\n";
        return 0;
    }
    err_ << "velkarn: cannot decode " << work_dir_ << part_name_ << ": " << reason_of(ctx_, code)
         << '\n';
    return 1;
}

// Only a failure of prepare stops the run. What the correction gave is reported but not returned,
// so the status comes from decode alone.
int hand_decoder::run(std::string_view part, std::string_view out_dir) {
    if (!prepare(part, out_dir)) return 1;
    apply_correction();
    return decode();
}

}  // namespace

// Each call builds its own hand_decoder, so no context, path or report carries over from one set
// to the next.
int run_decode(std::string_view part, std::string_view out_dir, std::ostream& out,
               std::ostream& err) {
    return hand_decoder(out, err).run(part, out_dir);
}

}  // namespace velkarn
