// SPDX-License-Identifier: GPL-3.0-or-later
// Dispatch of the program's arguments to the sysop's commands.
#include "commands/command_line.hpp"

#include <cerrno>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "commands/check_command.hpp"
#include "context/mailbox_kind.hpp"
#include "commands/clean_command.hpp"
#include "commands/decode_command.hpp"
#include "commands/encode_command.hpp"
#include "commands/status_command.hpp"
#include "platform/directory.hpp"
#include "platform/io_failure.hpp"

namespace velkarn {
namespace {

// Turns the arguments into one checked request and hands it to the function of the command it
// names, whose return value becomes the exit status. run_command_line picks the option table of
// the command, parse fills a command_request against that table, and the branch of the command
// converts the option texts to numbers or a mailbox kind. The request holds views into the
// caller's arguments, so these must outlive the call. Wrong arguments leave through usage_failure
// before enter changes the directory, so a usage error leaves the current directory as it was.
constexpr const char* usage_text =
    "Usage: velkarn [--mailbox fbb|linbpq]  the batch run, in the mailbox directory\n"
    "       velkarn check [DIR] [--mailbox fbb|linbpq]\n"
    "       velkarn status [DIR]\n"
    "       velkarn clean [DIR] --older-than DAYS [--dry-run]\n"
    "       velkarn encode FILE [--part-size BYTES] [--out DIR]\n"
    "       velkarn decode PART [--out DIR]\n"
    "       velkarn --help | --version\n";

// Ends in the middle of a sentence: write_help puts the number from default_part_bytes() behind it
// and then the rest of the text, so a change at the end here has to fit the start of the text
// there.
constexpr const char* help_text =
    "Without arguments velkarn relays the 7PLUS messages of the mailbox's export file\n"
    "and runs the file server KORMUL on them, as configured in velkarn.cfg and\n"
    "kormul.cfg of the current directory. When velkarn.log is there, each run\n"
    "appends a line per message and a summary to it.\n"
    "\n"
    "  --mailbox KIND the mailbox the batch run works beside: fbb (the default; its\n"
    "                 .lck lock files are made and honoured) or linbpq (no locks)\n"
    "  check [DIR]    show what each line of velkarn.cfg and kormul.cfg of DIR sets,\n"
    "                 warn about what would make a run fail or surprise; exit 1 when\n"
    "                 a run would not work\n"
    "  status [DIR]   list the uploads waiting in the work directory for parts or lines\n"
    "  clean [DIR]    remove the waiting sets whose newest part is older than DAYS days,\n"
    "                 with a NAME.COR and NAME.ERR of their name; other files stay\n"
    "      --older-than DAYS  a whole number of days of 24 hours, 0 or more\n"
    "      --dry-run          list what would be removed, remove nothing\n"
    "  encode FILE    write FILE as 7PLUS part files NAME.P01 ... (NAME.7PL for one part)\n"
    "      --part-size BYTES  file bytes per part (default: as the server mails, ";

// An option that was not given is nullopt, while one given as "--out=" is an empty view. The two
// are handled differently: a missing --out means the default place, an empty one is refused.
struct option_values {
    std::optional<std::string_view> part_size;
    std::optional<std::string_view> out_dir;
    std::optional<std::string_view> older_than;
    std::optional<std::string_view> mailbox;
    bool dry_run = false;
};

// An option a command takes: with a value, or alone as a switch.
struct option_form {
    std::string_view name;
    // True by default, so a table entry of a name alone, such as {"--out"}, is an option with a
    // value; a switch has to say false.
    bool takes_value = true;
};

struct command_request {
    std::string_view name;
    std::vector<std::string_view> operands;
    option_values options;
    bool help = false;
};

// Returns the status as well as writing the message, so that a caller can report and leave in one
// return statement.
int usage_failure(std::ostream& err, const std::string& message) {
    err << "velkarn: " << message << '\n';
    write_usage(err);
    return usage_error;
}

void write_help(std::ostream& out) {
    write_usage(out);
    out << '\n'
        << help_text << default_part_bytes()
        << ";\n"
           "                         0: as few parts as possible; above 50000 for a larger\n"
           "                         file: the amount above 50000 is the number of parts)\n"
           "      --out DIR          where the parts go (default: the current directory;\n"
           "                         made with its parents when missing)\n"
           "  decode PART    decode the set PART belongs to from the part files beside it,\n"
           "                 applying NAME.COR first when it is there; when lines are\n"
           "                 missing the error report is written as NAME.ERR beside the parts\n"
           "      --out DIR          where the file goes (default: beside the parts; made\n"
           "                         with its parents when missing)\n"
           "\n"
           "Exit status: 0 done, 1 failed (the reason on standard error), 2 wrong arguments.\n"
           "See velkarn(1).\n";
}

// Takes the arguments of a command: operands, its options (as "--name VALUE" or
// "--name=VALUE", a switch as "--name") and --help. "--" ends the options.
std::optional<std::string> parse(std::span<const std::string_view> arguments,
                                 std::span<const option_form> allowed, command_request& request) {
    // After "--" everything is an operand, so "decode -- -X.7PL" names a file that begins with a
    // dash.
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        // A lone "-" and an empty argument are operands too, and count towards the number a
        // command may take.
        if (options_ended || !argument.starts_with("-") || argument == "-") {
            request.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        // Only sets the flag: the arguments behind it are still parsed, and an unknown option
        // among them is still an error.
        if (argument == "--help" || argument == "-h") {
            request.help = true;
            continue;
        }
        // The name ends at the first '=', so "--out=a=b" gives the name "--out" and the value
        // "a=b". Without a '=' find returns npos and substr yields the whole argument.
        std::string_view name = argument.substr(0, argument.find('='));
        const option_form* known = nullptr;
        for (const option_form& option : allowed)
            if (option.name == name) known = &option;
        if (!known)
            return "unknown option " + std::string(argument) + " for " + std::string(request.name);
        if (!known->takes_value) {
            // A name shorter than its argument means that a '=' followed, so even "--dry-run=" is
            // refused.
            if (name.size() < argument.size())
                return "option " + std::string(name) + " takes no value";
            // The name is not looked at, because --dry-run is the only switch in the option
            // tables. A second switch needs a test of its own here.
            request.options.dry_run = true;
            continue;
        }
        std::string_view value;
        if (name.size() < argument.size()) {
            // The 1 skips the '='. For "--part-size=500" the name has 11 characters and the value
            // starts at 12; for "--out=" the start equals the length, which substr allows, and the
            // value is empty.
            value = argument.substr(name.size() + 1);
        } else {
            if (i + 1 == arguments.size()) return "option " + std::string(name) + " needs a value";
            // The next argument is taken whatever it looks like, so "--older-than -3" brings "-3"
            // to days_of. The increment keeps the loop from reading the value again as an operand
            // or option.
            value = arguments[++i];
        }
        // Given twice, an option keeps its last value. The final else stands for --part-size, the
        // one name left from the tables, so a new option with a value needs its own branch before
        // it.
        if (name == "--out")
            request.options.out_dir = value;
        else if (name == "--older-than")
            request.options.older_than = value;
        else if (name == "--mailbox")
            request.options.mailbox = value;
        else
            request.options.part_size = value;
    }
    return std::nullopt;
}

// A count in decimal digits alone, as --part-size and --older-than take it.
std::optional<std::int32_t> whole_number(std::string_view text) {
    // Ten digits are enough for INT32_MAX, 2147483647, and keep the sum at 9999999999 or less,
    // which the 64-bit value holds without overflow. Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // Ten digits can still be too much: 2147483648 passes the length test and is refused here.
    if (value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// The DAYS of --older-than, which clean cannot do without; the reason when it is wrong.
std::optional<std::string> days_of(std::optional<std::string_view> text, clean_request& clean) {
    if (!text) return "clean needs --older-than DAYS";
    if (text->empty()) return "--older-than needs a number of days";
    // Tells a negative number from other wrong text: "-3" has digits alone behind its sign and
    // gets the message about 0 or more, while "-x" falls through to the one about a whole number.
    if (text->starts_with('-') && whole_number(text->substr(1)))
        return "--older-than takes a number of days of 0 or more, not " + std::string(*text);
    std::optional<std::int32_t> days = whole_number(*text);
    if (!days) return "--older-than takes a whole number of days, not " + std::string(*text);
    clean.older_than = *days;
    return std::nullopt;
}

// Moves the whole process, which is how the commands that read the current directory come to work
// on DIR. Relative paths used afterwards start from there.
bool enter(std::string_view dir, std::ostream& err) {
    if (platform::change_directory(dir)) return true;
    // Copied at once, since the calls and stream output that follow may change errno.
    const int error = errno;
    err << "velkarn: " << platform::failure_words(platform::failure_of("enter", dir, error))
        << '\n';
    return false;
}

}  // namespace

void write_usage(std::ostream& out) {
    out << usage_text;
}

int run_command_line(std::span<const std::string_view> arguments, std::ostream& out,
                     std::ostream& err) {
    // Has to come first: front() of an empty span is undefined.
    if (arguments.empty()) return usage_failure(err, "no command given");
    const std::string_view first = arguments.front();
    if (arguments.size() == 1 && (first == "--help" || first == "-h")) {
        write_help(out);
        return 0;
    }
    if (arguments.size() == 1 && first == "--version") {
        out << "velkarn " << VELKARN_VERSION << '\n';
        return 0;
    }
    // With one argument these were answered above, so at least two are here and arguments[1]
    // exists.
    if (first == "--help" || first == "-h" || first == "--version")
        return usage_failure(err, "unexpected argument " + std::string(arguments[1]) + " after " +
                                      std::string(first) + ", which stands alone");

    command_request request;
    request.name = first;
    std::span<const std::string_view> rest = arguments.subspan(1);
    static constexpr option_form encode_options[] = {{"--part-size"}, {"--out"}};
    static constexpr option_form decode_options[] = {{"--out"}};
    static constexpr option_form clean_options[] = {{"--older-than"}, {"--dry-run", false}};
    static constexpr option_form check_options[] = {{"--mailbox"}};
    std::span<const option_form> allowed;
    // Operands a command needs and may have. The defaults fit an optional DIR; encode and decode
    // raise the lower bound to 1 for their file.
    std::size_t least = 0;
    std::size_t most = 1;
    if (first == "check") {
        allowed = check_options;
    } else if (first == "status") {
        allowed = {};
    } else if (first == "clean") {
        allowed = clean_options;
    } else if (first == "encode") {
        allowed = encode_options;
        least = 1;
    } else if (first == "decode") {
        allowed = decode_options;
        least = 1;
    } else {
        return usage_failure(err, "unknown argument " + std::string(first));
    }
    if (std::optional<std::string> wrong = parse(rest, allowed, request))
        return usage_failure(err, *wrong);
    // Comes before the operands are counted, so "encode --help" works without a file.
    if (request.help) {
        write_help(out);
        return 0;
    }
    if (request.operands.size() < least)
        return usage_failure(err, std::string(first) + " needs a file");
    if (request.operands.size() > most)
        return usage_failure(err, "too many arguments for " + std::string(first));

    const std::string_view operand = request.operands.empty() ? "" : request.operands.front();
    if (first == "check") {
        mailbox_kind kind = mailbox_kind::fbb;
        // The kind is checked before the directory is entered, so a wrong name gives status 2 even
        // when DIR cannot be entered.
        if (request.options.mailbox) {
            const std::optional<mailbox_kind> named = mailbox_kind_named(*request.options.mailbox);
            if (!named)
                return usage_failure(err, "--mailbox takes fbb or linbpq, not " +
                                              std::string(*request.options.mailbox));
            kind = *named;
        }
        if (!operand.empty() && !enter(operand, err)) return 1;
        return run_check(out, kind);
    }
    if (first == "status") {
        if (!operand.empty() && !enter(operand, err)) return 1;
        return run_status(static_cast<std::int64_t>(std::time(nullptr)), out, err);
    }
    if (first == "clean") {
        clean_request clean;
        if (std::optional<std::string> wrong = days_of(request.options.older_than, clean))
            return usage_failure(err, *wrong);
        clean.dry_run = request.options.dry_run;
        if (!operand.empty() && !enter(operand, err)) return 1;
        clean.now = static_cast<std::int64_t>(std::time(nullptr));
        return run_clean(clean, out, err);
    }
    const std::string_view out_dir = request.options.out_dir.value_or("");
    // An empty out_dir tells the commands to use their default place, so an empty value that was
    // typed must not get that far.
    if (request.options.out_dir && out_dir.empty())
        return usage_failure(err, "--out needs a directory");
    if (first == "encode") {
        std::int32_t part_bytes = default_part_bytes();
        if (request.options.part_size) {
            std::optional<std::int32_t> bytes = whole_number(*request.options.part_size);
            if (!bytes)
                return usage_failure(err, "--part-size takes a number of bytes, not " +
                                              std::string(*request.options.part_size));
            part_bytes = *bytes;
        }
        return run_encode(operand, part_bytes, out_dir, out, err);
    }
    return run_decode(operand, out_dir, out, err);
}

}  // namespace velkarn
