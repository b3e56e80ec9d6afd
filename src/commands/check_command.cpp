// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration check: the relay and server configuration read by the batch run's
// own readers, each counted line shown with the setting it filled.
#include "commands/check_command.hpp"

#include <cstdio>
#include <limits>
#include <string_view>

#include "context/import_staging.hpp"
#include "context/server_context.hpp"
#include "platform/dos_path.hpp"
#include "platform/stream.hpp"
#include "relay/relay_configuration.hpp"
#include "relay/relay_settings.hpp"
#include "batch/export_claim.hpp"
#include "batch/held_parts.hpp"
#include "batch/own_file_report.hpp"
#include "batch/run_log.hpp"
#include "batch/run_progress.hpp"
#include "batch/run_start_checks.hpp"
#include "platform/lock_file.hpp"
#include "server/decimal_text.hpp"
#include "server/line_text.hpp"
#include "server/part_size.hpp"
#include "server/path_parts.hpp"
#include "server/server_settings.hpp"
#include "server/settings_faults.hpp"
#include "server/standard_line.hpp"
#include "server/user_line.hpp"

namespace velkarn {
namespace {

// Address positions count from 1 and recipients from 0, so this offset ties the two together:
// position 7 is recipients[0], and position 9 is recipients[2], shown as "relay address 3".
constexpr int first_address_position = 7;
// Used just to turn byte counts into line counts for display; no size the check judges depends on
// it.
constexpr std::int32_t line_bytes = 62;

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

std::string number(long long value) {
    return std::to_string(value);
}

// Exact match in capitals, so "yes" is not recognised unless the caller raises it first, as
// check_setting_shape does with upper_copy.
bool is_yes_or_no(std::string_view word) {
    return word == "YES" || word == "NO";
}

bool is_number(std::string_view text) {
    return take_decimal(text).has_value();
}

// Accepts both the backslash and the slash. It is false for an empty text, which
// check_position_shape relies on before it looks at the last character of a word.
bool holds_separator(std::string_view text) {
    return text.find_first_of("\\/") != std::string_view::npos;
}

// The division drops the remainder: 6200 bytes read as 100 lines, and so do 6261.
std::string lines_text(std::int32_t bytes) {
    return number(bytes) + " bytes (" + number(bytes / line_bytes) + " lines)";
}

// Holds what the steps of one check share. check_relay fills settings_ and relay_read_,
// check_server depends on both and leaves the server's import file and numbering behind, and the
// later steps read all of that. Every step prints its facts to out_ at once but keeps its
// judgements in findings, so errors and warnings come out together at the end.
class checker {
  public:
    explicit checker(std::ostream& out) : out_(out) {}

    void check_relay();
    void check_server();
    void check_log();
    void check_own_files();
    void check_mailbox_kind(mailbox_kind kind);
    void print_findings();

    // Kept in the order the steps found them, errors and warnings mixed. It is public because
    // check_mailbox hands the list to its caller.
    std::vector<check_finding> findings;

  private:
    // An error: a single one makes run_check return 1.
    void fail(std::string text) { findings.push_back({true, std::move(text)}); }
    // A warning is counted and printed but leaves the exit code alone.
    void warn(std::string text) { findings.push_back({false, std::move(text)}); }
    void show(const line_place& place, std::string_view label, std::string_view value,
              std::string_view meaning);

    void show_position(int position, const counted_line& line);
    void check_position_shape(int position, const counted_line& line, std::string_view word);
    void check_relay_files();

    void show_setting(int k, const line_place& place, std::string_view line,
                      const server_context& ctx);
    void check_setting_shape(int k, const line_place& place, std::string_view line,
                             const server_context& ctx);
    void check_server_files(const server_context& ctx);
    void check_part_size(const server_context& ctx);
    void check_user(const line_place& place, std::string_view line);

    std::ostream& out_;
    relay_settings settings_;
    // Stays false when velkarn.cfg cannot be read, and check_server then stops before it uses
    // settings_.
    bool relay_read_ = false;
    // Stays empty when check_server returns early, because the server is off or kormul.cfg cannot
    // be read; staging_files then names no file for the server.
    std::string server_import_;  // kormul.cfg's import file, once read
    bool server_numbered_ = false;  // and whether it asks for numbered import files

    // The staging files a run beside LinBPQ appends to: the relay's import file's, and
    // the server's when it is another file.
    std::vector<std::string> staging_files() const;
};

// The relay's file comes first. An unset path gives no entry, and one path named in both
// configurations gives a single entry, so its staging file is not reported twice.
std::vector<std::string> checker::staging_files() const {
    std::vector<std::string> files;
    if (!settings_.import_path.empty()) files.push_back(staging_path_of(settings_.import_path));
    if (!server_import_.empty() && server_import_ != settings_.import_path.view())
        files.push_back(staging_path_of(server_import_));
    return files;
}

// Prints one aligned row: the line number, the label padded to 12 columns, the value padded to 16,
// then the meaning. Callers mostly pass the value the reader stored rather than the text typed, so
// a cut or dropped value becomes visible.
void checker::show(const line_place& place, std::string_view label, std::string_view value,
                   std::string_view meaning) {
    char head[64];
    // A string_view need not end in a null character, so its length is passed as the precision.
    // snprintf also cuts an overlong label to the buffer instead of writing past it.
    std::snprintf(head, sizeof head, "  line %-4d %-12.*s", place.line_number,
                  static_cast<int>(label.size()), label.data());
    std::string shown = value.empty() ? std::string("(blank)") : std::string(value);
    // Pads short values only: resizing without the test would cut a longer path down to 16
    // characters.
    if (shown.size() < 16) shown.resize(16, ' ');
    out_ << head << shown << ' ' << meaning << '\n';
}

// ---- velkarn.cfg ----------------------------------------------------------------------

void checker::check_relay() {
    out_ << relay_configuration_name << '\n';
    relay_configuration_trace trace;
    // The reader fills settings_ and also records in the trace which line became which position.
    // On failure there is nothing to show, so one error is noted and relay_read_ keeps its false.
    if (!read_relay_configuration(relay_configuration_name, settings_, &trace)) {
        out_ << "  cannot be read\n";
        fail("velkarn.cfg cannot be read: the batch run ends at once and does nothing");
        return;
    }
    relay_read_ = true;
    const int counted = static_cast<int>(trace.positions.size());
    // Position p sits at index p - 1, as positions count from 1.
    for (int p = 1; p <= counted; ++p) show_position(p, trace.positions[p - 1]);
    // Indexed directly by position, which is why entry 0 is an unused blank. The loop below must
    // stop at 5, the last entry.
    static constexpr const char* absent[] = {
        "",
        "not used",
        "no export file",
        "no import file",
        "no base directory: the file area is the current directory",
        "the file server is off"};
    // Begins after the last line found: with three counted lines it reports positions 4 and 5, and
    // with five or more it prints nothing. Missing positions from 6 on are not mentioned.
    for (int p = counted + 1; p <= 5; ++p)
        out_ << "  position " << p << " missing: " << absent[p] << '\n';

    // Comes after the positions are printed and before check_relay_files, so the rows above show
    // the file's own lines while the file checks judge settings_ as this call leaves it.
    add_server_address(settings_);
    // The slot counts from 0 and the output from 1: slot 2 prints as relay address 3.
    if (settings_.server_slot)
        out_ << "  relay address " << *settings_.server_slot + 1 << ": " << server_address
             << ", the file server\n";
    for (const counted_line& line : trace.ignored) {
        show(line.place, "ignored", first_word(line.text), "past the fourteenth line, not used");
        warn("more relay addresses than the program uses: line " + number(line.place.line_number) +
             " of velkarn.cfg (" + quoted(first_word(line.text)) +
             ") is ignored, only positions 7 to 14 count");
    }
    check_relay_files();
}

// Shows one counted line with the setting it filled, then lets check_position_shape judge it.
// Positions that are not used show the raw first word; paths and addresses come from settings_.
void checker::show_position(int position, const counted_line& line) {
    const std::string_view word = first_word(line.text);
    const std::string label = "position " + number(position);
    switch (position) {
        case 1:
            show(line.place, label, word, "not used");
            break;
        case 2:
            show(line.place, label, settings_.export_path,
                 "export file: the mailbox's new messages, deleted after the run");
            break;
        case 3:
            show(line.place, label, settings_.import_path,
                 "import file: the relayed copies are appended to it");
            break;
        case 4: {
            std::string meaning = "base directory of the file area";
            if (settings_.base_dir.empty())
                meaning += ": none, the current directory";
            else if (word != settings_.base_dir.view())
                meaning += ", cut from " + std::string(word);
            show(line.place, label, settings_.base_dir, meaning);
            break;
        }
        case 5:
            // The meaning follows the stored flag, not the word shown: a YES after a leading blank
            // still appears as YES, yet the row says the server is off.
            show(line.place, label, word,
                 settings_.server_enabled ? "the file server KORMUL is enabled"
                                          : "the file server is off (only YES in the first "
                                            "column turns it on)");
            break;
        case 6:
            show(line.place, label, word, "not used");
            break;
        default: {
            // Positions 7 to 14 give indexes 0 to 7. Lines past the fourteenth arrive in
            // trace.ignored and do not come through here.
            const int index = position - first_address_position;
            show(line.place, label, settings_.recipients[static_cast<std::size_t>(index)],
                 "relay address " + number(index + 1));
            break;
        }
    }
    // The reader hands out an overlong line in pieces, and each piece takes a position of its own.
    // One long path at position 2 therefore puts its rest at position 3 and moves the import file
    // to position 4.
    if (line.place.continued)
        warn("line " + number(line.place.line_number) +
             " of velkarn.cfg is longer than 79 characters: its rest counts as position " +
             number(position) + " and shifts every position after it");
    check_position_shape(position, line, word);
}

// A value that does not fit its position is most often a line too many or too few
// above it.
void checker::check_position_shape(int position, const counted_line& line, std::string_view word) {
    const std::string where =
        "position " + number(position) + " (line " + number(line.place.line_number) + ")";
    const std::string shifted = ": is a line missing or extra above it?";
    // A number or a YES at a path position suggests that a neighbouring line has slid into it. An
    // empty word is left out here; check_relay_files deals with unset paths.
    if (position >= 2 && position <= 4 && !word.empty() && (is_yes_or_no(word) || is_number(word)))
        warn(where + " holds " + quoted(word) + ", which is no path" + shifted);
    if (position == 4 && holds_separator(word) && !is_path_separator(word.back()))
        warn(where + " " + quoted(word) +
             " does not end in a separator: the file area is the directory above it, " +
             quoted(settings_.base_dir));
    // The leading blank has to be looked for in line.text, because first_word has already skipped
    // it. An indented NO gets no warning, as the server is off either way; a lower-case yes in the
    // first column does get one.
    if (position == 5) {
        if (line.text.starts_with(" ") || line.text.starts_with("\t")) {
            if (word.starts_with("YES"))
                warn(where +
                     " begins with a blank: the server stays off, YES must stand in "
                     "the first column");
        } else if (!word.starts_with("YES") && word != "NO") {
            warn(where + " holds " + quoted(word) + ", not YES or NO, so the server is off" +
                 shifted);
        }
    }
    // The value is not used, but a wrong shape here still helps to reveal shifted lines. The whole
    // line is tested, not just its first word.
    if (position == 6 && !is_number(line.text))
        warn(where + " holds " + quoted(word) + ", not a number" + shifted);
    // Catches lines that slid down into the addresses. With one extra line near the top, the
    // number meant for position 6 lands on position 7 and is reported as relay address 1.
    if (position >= first_address_position && !word.empty() &&
        (is_number(word) || is_yes_or_no(word) || holds_separator(word)))
        warn("relay address " + number(position - first_address_position + 1) + " (line " +
             number(line.place.line_number) + ") " + quoted(word) +
             " does not look like an address" + shifted);
}

// Judges the files the settings name against the disk. Each chain of tests stops at its first
// match, so one path yields at most one finding from its chain.
void checker::check_relay_files() {
    if (settings_.recipient_count == 0 && !settings_.server_enabled) {
        fail(
            "nothing to do: no relay address and the file server is not enabled; the run "
            "only prints \"Nothing useful to do\"");
        // With no work at all the run ends early, so findings about its files would only distract.
        return;
    }
    // An export file that is missing is just a warning, because it is normal between two exports
    // by the mailbox. No name, or a directory in its place, cannot mend itself and is an error.
    std::string_view export_path = settings_.export_path;
    if (export_path.empty())
        fail("no export file is named (position 2): the run does nothing");
    else if (platform::is_directory(export_path))
        fail("the export file " + quoted(export_path) + " is a directory: the run does nothing");
    else if (!platform::file_exists(export_path))
        warn("the export file " + quoted(export_path) +
             " does not exist: the run does nothing until the mailbox exports messages");

    // Without a recipient no relayed copy is written, so the import file of position 3 is not
    // judged. A bare file name has an empty directory part and lies in the current directory,
    // hence the test before is_directory. The comparison with the export file comes last, once the
    // path itself has passed.
    if (settings_.recipient_count > 0) {
        std::string_view import_path = settings_.import_path;
        std::string_view directory = directory_part(import_path);
        if (import_path.empty())
            fail("no import file is named (position 3): the relayed copies cannot be written");
        else if (platform::is_directory(import_path))
            fail("the import file " + quoted(import_path) +
                 " is a directory: the relayed copies cannot be written");
        else if (!directory.empty() && !platform::is_directory(directory))
            fail("the directory of the import file " + quoted(import_path) +
                 " does not exist: the relayed copies cannot be written");
        else if (auto shared = one_file_as_export_and_import(export_path, import_path,
                                                             "the import file"))
            fail(*shared + "; the batch run does not start");
    }

    // An empty base directory still works, as the current directory, and gets a warning; a named
    // one that does not exist is an error.
    if (settings_.server_enabled) {
        std::string_view base = settings_.base_dir;
        if (base.empty())
            warn(
                "the base directory (position 4) is empty: it is taken as the current "
                "directory, so the file area is the mailbox directory itself");
        else if (!platform::is_directory(base))
            fail("the file directory " + quoted(base) +
                 " does not exist: every request to the server is answered \"Not a valid "
                 "path\"");
    }
}

// ---- kormul.cfg -----------------------------------------------------------------------

void checker::check_server() {
    out_ << server_configuration_name << '\n';
    if (!relay_read_) {
        out_ << "  not read: the batch run stops before the server\n";
        return;
    }
    if (!settings_.server_enabled) {
        out_ << "  not read: the file server is off\n";
        return;
    }
    platform::stream config =
        platform::open_file(server_configuration_name, platform::open_mode::read_text);
    if (!config) {
        out_ << "  cannot be read\n";
        fail("kormul.cfg cannot be read: the server has no import file and answers nothing");
        return;
    }

    // The same context a run starts with, filled by the same settings reader.
    server_context ctx;
    start_run(ctx, settings_.base_dir);
    standard_line line;
    line_place place;
    int settings_read = 0;
    // The count is tested before the read, and the order matters: the other way round, the loop
    // would take the first user line from the stream and lose it.
    while (settings_read < server_settings_lines && read_configuration_line(config, line, place)) {
        ++settings_read;
        // The setting is applied before it is shown and checked, because both calls look at the
        // value ctx now holds. settings_read is already raised, so settings are numbered from 1.
        apply_settings_line(ctx, settings_read, line.view());
        show_setting(settings_read, place, strip_line_end(line.view()), ctx);
        check_setting_shape(settings_read, place, strip_line_end(line.view()), ctx);
    }
    // With five lines read, the message says that settings 6 to 8 stay unset. The stream is then
    // at its end, so the user loop below finds nothing.
    if (settings_read < server_settings_lines)
        warn("kormul.cfg has only " + number(settings_read) + " settings lines: settings " +
             number(settings_read + 1) + " to 8 stay unset and no user line is read");
    // Needs the message sizes of settings 2 and 3, so it must wait until the settings loop is
    // done.
    check_part_size(ctx);
    while (read_configuration_line(config, line, place))
        check_user(place, strip_line_end(line.view()));
    check_server_files(ctx);
}

// Values come from ctx as the reader stored them. Setting 5 is the exception: it is not read, so
// the word from the line is shown.
void checker::show_setting(int k, const line_place& place, std::string_view line,
                           const server_context& ctx) {
    const std::string label = "setting " + number(k);
    switch (k) {
        case 1:
            show(place, label, number(ctx.messages_per_file),
                 ctx.messages_per_file == 0
                     ? "messages per import file: all in the one import file"
                     : "messages per import file, then numbered import files");
            break;
        case 2:
            show(place, label, number(ctx.max_message_size), "largest message size in bytes");
            break;
        case 3:
            show(place, label, number(ctx.min_message_size), "smallest message size in bytes");
            break;
        case 4:
            show(place, label, ctx.output_path, "import file for the server's messages");
            break;
        case 5:
            show(place, label, first_word(line), "not read");
            break;
        case 6: {
            std::string meaning = "own call: the server's messages come from it";
            // Adds the original word when the stored call differs from it. An empty call gets no
            // such note, as check_setting_shape warns about that itself.
            if (first_word(line) != ctx.own_call.view() && !ctx.own_call.empty())
                meaning += ", taken from " + std::string(first_word(line));
            show(place, label, ctx.own_call, meaning);
            break;
        }
        case 7:
            show(place, label, ctx.work_dir, "work directory: uploaded parts wait here");
            break;
        case 8:
            show(place, label, ctx.operator_call, "operator: receives the error replies");
            break;
        default:
            break;
    }
}

// Compares the line as written with what became of it in ctx. An outright fault becomes an error;
// a value that merely looks out of place becomes a warning.
void checker::check_setting_shape(int k, const line_place& place, std::string_view line,
                                  const server_context& ctx) {
    const std::string where =
        "setting " + number(k) + " (line " + number(place.line_number) + " of kormul.cfg)";
    const std::string shifted = ": is a line missing or extra above it?";
    const std::string_view word = first_word(line);
    if (place.continued)
        warn("line " + number(place.line_number) +
             " of kormul.cfg is longer than 79 characters: its rest counts as setting " +
             number(k) + " and shifts every setting after it");
    // Settings 1 to 3 are numbers and become 0, the others stay unset, and setting 5 needs no
    // warning as it is not read. The return keeps the shape tests below from warning about the
    // same line again.
    if (line.empty()) {
        // Unlike velkarn.cfg, an empty line here counts.
        if (k != 5)
            warn(where + " is an empty line, which counts in kormul.cfg" +
                 (k <= 3 ? std::string(": taken as 0") : std::string(": leaves it unset")));
        return;
    }
    const std::string fault = settings_line_fault(k, place.line_number, line);
    if (!fault.empty()) fail(fault);
    // Skipped when settings_line_fault has already reported the line, so one bad number does not
    // appear both as an error and as a warning.
    if (k <= 3 && !is_number(line) && fault.empty())
        warn(where + " " + quoted(word) + " is not a number: taken as 0" + shifted);
    // The upper_copy makes a lower-case yes or no count as well. Its temporary string lives until
    // the whole condition is evaluated, so the view passed on stays valid.
    if ((k == 4 || k == 7) && (is_number(word) || is_yes_or_no(upper_copy(word))))
        warn(where + " holds " + quoted(word) + ", which is no path" + shifted);
    if (k == 6) {
        // The two cases need different words: an empty call means nothing usable was found on the
        // line, while a stored call may still hold one of the six characters that ASCII places
        // between Z and a.
        if (ctx.own_call.empty())
            warn(where + " " + quoted(line) + " begins with no call: the own call is empty");
        else if (fault.empty() &&
                 ctx.own_call.view().find_first_of("[\\]^_`") != std::string_view::npos)
            warn(where + ": the own call " + quoted(ctx.own_call) +
                 " holds a character no call has" + shifted);
    }
    // The length must come from the word in the file: a value that does not fit is dropped, not
    // cut, so ctx shows only an empty setting. The same holds for the two tests below.
    if (k == 4 && word.size() > ctx.output_path.capacity)
        warn(where + " is longer than 79 characters: the import file stays unset");
    if (k == 7 && word.size() > ctx.work_dir.capacity)
        warn(where + " is longer than 79 characters: the work directory stays unset");
    if (k == 8 && word.size() > ctx.operator_call.capacity)
        warn(where + " " + quoted(word) +
             " is longer than a call can be (9 characters): the operator stays unset");
}

// Asks part_bytes_for at both ends of its range, a request size of 0 and the largest 32-bit value,
// to show the span of part sizes these settings allow.
void checker::check_part_size(const server_context& ctx) {
    const std::int32_t largest = part_bytes_for(0, ctx.max_message_size, ctx.min_message_size);
    const std::int32_t smallest = part_bytes_for(std::numeric_limits<std::int32_t>::max(),
                                                 ctx.max_message_size, ctx.min_message_size);
    out_ << "  part size: " << lines_text(largest) << " for a short request, at least "
         << lines_text(smallest) << '\n';
    const std::string sizes = "the size settings (largest message " + number(ctx.max_message_size) +
                              ", smallest " + number(ctx.min_message_size) + ")";
    // Sizes that give no usable part are an error of settings_faults.
    if (largest > 50000)
        warn(sizes + " give parts of " + number(largest) +
             " bytes: for a larger file the server takes a part size above 50000 as a number "
             "of parts (" +
             number(largest - 50000) + ")");
}

// Shows one user line and warns about what its caller will meet. Nothing here is an error, as a
// faulty user line does not stop the server for the others.
void checker::check_user(const line_place& place, std::string_view line) {
    const user_line user = parse_user_line(line);
    const std::string_view call_word = first_word(line);
    if (call_word.empty()) return;  // names nobody
    // The row says only whether a password is set; its text is not printed.
    std::string description = user.password.empty() ? "no password" : "password set";
    description += user.directory.empty() ? ", no directory"
                                          : ", directory " + std::string(user.directory.view());
    // A call that does not fit is shown as the raw word, so the maintainer of the file can find
    // the line.
    show(place, "user", user.call_fits ? user.call.view() : call_word, description);

    const std::string who =
        "user " + upper_copy(call_word) + " (line " + number(place.line_number) + " of kormul.cfg)";
    if (place.continued)
        warn("line " + number(place.line_number) +
             " of kormul.cfg is longer than 79 characters: its rest is read as a user line");
    // The line names nobody, so its password and directory have no effect and are not judged.
    if (!user.call_fits) {
        warn(who + ": the call is longer than 9 characters and names nobody");
        return;
    }
    // A missing directory is mentioned only when there is a password, since without one the
    // directory is not given to the caller anyway. Whether a named directory exists is tested
    // separately below.
    if (user.password.empty())
        warn(who + " has no password: the line never gives that caller a directory of its own");
    else if (user.directory.empty())
        warn(who + " has no directory: with the right answer that caller may use any path");
    if (!user.directory.empty() && !platform::is_directory(user.directory))
        warn("the directory " + quoted(user.directory) + " of " + who +
             " does not exist: that caller's requests are answered \"Not a valid path\"");
}

void checker::check_server_files(const server_context& ctx) {
    // The errors, as the batch run judges them before it starts the server.
    for (std::string& fault : settings_faults(ctx)) fail(std::move(fault));
    std::string_view output = ctx.output_path;
    // Takes a copy of the path, which is needed because ctx is local to check_server and gone when
    // the staging files are worked out.
    server_import_ = output;
    server_numbered_ = ctx.messages_per_file != 0;
    std::string_view output_dir = directory_part(output);
    if (output.empty())
        fail("no import file for the server's messages (setting 4): the server answers nothing");
    else if (platform::is_directory(output))
        fail("the server's import file " + quoted(output) +
             " is a directory: the server answers nothing");
    else if (!output_dir.empty() && !platform::is_directory(output_dir))
        fail("the directory of the server's import file " + quoted(output) +
             " does not exist: the server answers nothing");
    if (auto shared = one_file_as_export_and_import(settings_.export_path, output,
                                                    "the server's import file (kormul.cfg)"))
        fail(*shared + "; the batch run does not start");

    std::string_view relay_import = settings_.import_path;
    // Compared in capitals, so two spellings that differ only in letter case count as the same
    // file. If either path is unset there is nothing to compare.
    if (!output.empty() && !relay_import.empty() && upper_copy(output) != upper_copy(relay_import))
        warn("the server's import file " + quoted(output) + " is not the relay's import file " +
             quoted(relay_import) + ": the mailbox must take in both");

    if (ctx.operator_call.empty())
        warn("no operator call (setting 8): the error replies are addressed to nobody");

    std::string_view work = ctx.work_dir;
    // The return matters: back() on an empty view is undefined, so the separator test below must
    // not be reached.
    if (work.empty()) {
        warn(
            "the work directory (setting 7) is empty: uploaded parts wait in the current "
            "directory");
        return;
    }
    if (!is_path_separator(work.back())) {
        std::string text = "the work directory " + quoted(work) +
                           " does not end in a separator: parts are stored as " +
                           std::string(work) + "NAME.P01";
        // One that is no directory is an error of settings_faults.
        if (platform::is_directory(work)) warn(text + ", beside that directory and not in it");
    }
}

// ---- velkarn.log ----------------------------------------------------------------------

void checker::check_log() {
    out_ << run_log_name << ": ";
    switch (run_log_state_here()) {
        case run_log_state::on:
            out_ << "on, every batch run appends a line per message and a summary\n";
            break;
        case run_log_state::off:
            out_ << "off (an empty velkarn.log turns the run log on)\n";
            break;
        case run_log_state::cannot_be_written:
            out_ << "cannot be written\n";
            warn("velkarn.log exists but cannot be written: the batch run logs nothing");
            break;
    }
}

// ---- the batch run's own files ------------------------------------------------------

void checker::check_own_files() {
    // not_regular_kind gives an empty text when there is nothing to object to, and otherwise words
    // that fit after "is" in the message.
    for (std::string_view name : {progress_record_name, held_parts_log_name}) {
        const std::string kind = not_regular_kind(name);
        if (kind.empty()) continue;
        warn(std::string(name) + " is " + kind +
             ", not a file of velkarn's own: the batch run leaves it alone and goes without it"
             " (a run cut off is then handled again from the export file's start)");
    }
    for (const std::string& staging : staging_files()) {
        const std::string kind = not_regular_kind(staging);
        if (kind.empty()) continue;
        warn(staging + " is " + kind +
             ", not a file of velkarn's own: beside LinBPQ the batch run writes no copy and no"
             " reply until it is gone");
    }
}

// ---- the mailbox beside the run -----------------------------------------------------

void checker::check_mailbox_kind(mailbox_kind kind) {
    out_ << "mailbox: " << mailbox_name(kind)
         << (kind == mailbox_kind::fbb ? " (the default; velkarn --mailbox linbpq for LinBPQ)"
                                       : " (velkarn --mailbox linbpq)")
         << '\n';
    // Without an export file the run does nothing, so the hand-over of files is not described
    // either.
    if (settings_.export_path.empty()) return;
    const std::string exported = platform::host_path(settings_.export_path);
    out_ << "  the export file is moved to " << claimed_export_name
         << " before it is read, and removed once relayed\n";
    if (kind == mailbox_kind::fbb) {
        out_ << "  the export file's lock: " << platform::mailbox_lock_name(exported) << '\n';
        out_ << "  the import file's lock: "
             << platform::mailbox_lock_name(platform::host_path(settings_.import_path)) << '\n';
    } else {
        out_ << "  no lock files; the export file is read once no other process has it open\n";
        // The flag is set by check_server, so it stays false when the server is off or its
        // configuration was not read.
        if (server_numbered_)
            warn("kormul.cfg asks for numbered import files (setting 1), which LinBPQ never "
                 "reads: beside it every reply goes to the one import file");
        for (const std::string& staging : staging_files()) {
            // Undoes staging_path_of by cutting the suffix off the end, so the two must agree: a
            // staging path has to be the import path followed by staging_suffix.
            const std::string import = staging.substr(0, staging.size() - staging_suffix.size());
            out_ << "  the run appends to " << staging << " and renames it to " << import
                 << " once " << import << " is gone (LinBPQ took it)\n";
            // Something that is not a regular file is left out here, because check_own_files has
            // already warned about it.
            if (platform::file_exists(staging) && not_regular_kind(staging).empty())
                warn(staging + " is there: it waits for LinBPQ to take " + import +
                     "; the next batch run appends to it and hands it over then");
        }
    }
    if (!left_over_claim(settings_.export_path).empty())
        warn(std::string(claimed_export_name) + " is there: the next batch run finishes it "
                                                "before it takes the export file");
}

void checker::print_findings() {
    for (const check_finding& finding : findings)
        out_ << (finding.fails ? "error: " : "warning: ") << finding.text << '\n';
}

}  // namespace

// The order of the calls is fixed by the state they share. check_relay comes first, as
// check_server needs its settings, and check_server comes before the last two checks, whose
// staging_files needs the server's import file. Printing must precede the move, which empties the
// list.
std::vector<check_finding> check_mailbox(std::ostream& out, mailbox_kind kind) {
    checker check(out);
    check.check_relay();
    check.check_server();
    check.check_log();
    check.check_own_files();
    check.check_mailbox_kind(kind);
    check.print_findings();
    // A member of a local object is not moved on return by itself, so without std::move the list
    // would be copied.
    return std::move(check.findings);
}

// Turns the findings into a closing sentence and an exit code: 0 when there is no error, even with
// warnings, and 1 otherwise.
int run_check(std::ostream& out, mailbox_kind kind) {
    std::vector<check_finding> findings = check_mailbox(out, kind);
    int errors = 0;
    int warnings = 0;
    // The conditional yields the counter itself, not its value, so the addition changes errors or
    // warnings directly.
    for (const check_finding& finding : findings) (finding.fails ? errors : warnings) += 1;
    // Adds the plural s except for exactly one: "1 error", "2 errors".
    auto count = [](int n, const char* what) {
        return number(n) + " " + what + (n == 1 ? "" : "s");
    };
    if (errors == 0) {
        out << "A batch run would work";
        if (warnings > 0) out << " (" << count(warnings, "warning") << ")";
        out << ".\n";
        return 0;
    }
    // One error and two warnings give "A batch run would not work: 1 error, 2 warnings."
    out << "A batch run would not work: " << count(errors, "error");
    if (warnings > 0) out << ", " << count(warnings, "warning");
    out << ".\n";
    return 1;
}

}  // namespace velkarn
