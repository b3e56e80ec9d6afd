// SPDX-License-Identifier: GPL-3.0-or-later
// The power-cut model on small logs written by hand: what each model keeps of names
// and data, descriptors and offsets as the kernel has them, and a loud stop at a call
// or a line it cannot follow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "power_cut_model.hpp"

namespace velkarn::testing {
namespace {

// The mailbox of these logs; it need not exist.
constexpr std::string_view box = "/box";

// Every byte becomes a backslash, an x and two lowercase hex digits, so "A" gives \x41. The loop
// variable is unsigned so that bytes from 0x80 up don't sign-extend into more than two digits.
std::string hex(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        // Four characters and the terminating NUL fill this exactly.
        char digits[5];
        std::snprintf(digits, sizeof digits, "\\x%02x", c);
        out += digits;
    }
    return out;
}

// A string argument as strace -xx prints it: the quotes stay plain, each byte between them is hex.
std::string q(std::string_view text) {
    return "\"" + hex(text) + "\"";
}
// A descriptor as strace -y shows it; "AT_FDCWD" for the current directory.
std::string fd(std::string_view n, std::string_view path) {
    // Only the path is in hex; the number and the angle brackets stay plain. The path may also be
    // something that is no file, such as "pipe:[9]".
    return std::string(n) + "<" + hex(path) + ">";
}
// Holds only until a log calls chdir. After that the AT_FDCWD path has to be written out with the
// new directory, as the chdir case below does, because the model stops when the path differs from
// the directory it has followed.
std::string here() {
    return fd("AT_FDCWD", box);
}
std::string in_box(std::string_view name) {
    return std::string(box) + "/" + std::string(name);
}

// The tree every replay starts from. OLD therefore appears in each expected result unless the
// calls remove or replace it, and D is there for names made inside it.
file_tree before() {
    file_tree tree;
    tree.dirs = {"D"};
    tree.files = {{"OLD", "old"}};
    return tree;
}

// Turns the lines into a log, parses it and replays it from before(). A parse error comes back in
// the same error field as a replay error, with no states, so callers check one place for both.
replay_result replay(const std::vector<std::string>& lines, crash_model model) {
    std::string log;
    // All lines carry the same process id, as the replay refuses a log with two.
    for (const std::string& line : lines) log += "7 " + line + "\n";
    call_log parsed = parse_strace_log(log);
    if (!parsed.error.empty()) return {{}, {}, {}, parsed.error};
    // The empty second option leaves no call out of the replay.
    return replay_power_cuts(parsed.calls, std::string(box), before(), {model, {}});
}

// The lines from here on are shared by the tests and tied together by descriptor number: 3 is A, 4
// the nameless file, 5 the directory D. A log that uses one of these descriptors must contain the
// line that opens it first.
const std::string make_a = "openat(" + here() + ", " + q("A") +
                           ", O_WRONLY|O_CREAT|O_TRUNC|O_CLOEXEC, 0666) = " + fd("3", in_box("A"));
const std::string write_a = "write(" + fd("3", in_box("A")) + ", " + q("abc") + ", 3) = 3";
const std::string close_a = "close(" + fd("3", in_box("A")) + ") = 0";
const std::string rename_a = "rename(" + q("A") + ", " + q("B") + ") = 0";
// O_TMPFILE names the directory, not a file, so D gains no entry until a linkat. The "(deleted)"
// mark stands outside the angle brackets and is not in hex.
const std::string nameless = "openat(" + here() + ", " + q("D") +
                             ", O_WRONLY|O_TMPFILE, 0644) = " + fd("4", in_box("D/#123")) +
                             "(deleted)";
const std::string nameless_fd = fd("4", in_box("D/#123")) + "(deleted)";
// The 4 in the /proc path must match the descriptor that the nameless open returned.
// AT_SYMLINK_FOLLOW makes the link go to the open file and not to the /proc entry itself.
const std::string link_nameless = "linkat(" + here() + ", " + q("/proc/self/fd/4") + ", " + here() +
                                  ", " + q("D/F") + ", AT_SYMLINK_FOLLOW) = 0";
const std::string open_d = "openat(" + here() + ", " + q("D") +
                           ", O_RDONLY|O_DIRECTORY|O_CLOEXEC) = " + fd("5", in_box("D"));

// Each case replays a log under one model and compares the files left by a cut after its last
// call. Where two cases share their calls and differ in one flush or in the model, the difference
// in the result is due to that alone.
TEST(PowerCutModel, KeepsNamesAndDataAsEachModelSays) {
    struct Case {
        const char* why;
        crash_model model;
        std::vector<std::string> calls;
        std::map<std::string, std::string> files_at_the_end;
    };
    const auto ordered = crash_model::ordered_metadata;
    const auto strict = crash_model::strict;
    // The offset case traced: "old" grows to "old+1" by the append; X at offset 1 gives "oXd+1"
    // and moves the offset to 2; Y written at position 0 gives "YXd+1" and leaves the offset
    // alone. The duplicate shares offset 2, and its write returned 1 of 2 bytes, so only Z lands:
    // "YXZ+1". In the last case the failed rename must change nothing, since G has already gone.
    const Case cases[] = {
        {"renamed unflushed: the name stays, the data does not (standard output is no file)",
         ordered,
         {make_a, write_a, close_a, rename_a,
          "write(" + fd("1", "pipe:[9]") + ", " + q("hi") + ", 2) = 2"},
         {{"OLD", "old"}, {"B", ""}}},
        {"fdatasync before the rename keeps the data",
         ordered,
         {make_a, write_a, "fdatasync(" + fd("3", in_box("A")) + ") = 0", close_a, rename_a},
         {{"OLD", "old"}, {"B", "abc"}}},
        {"a nameless file flushed and linked appears whole",
         ordered,
         {nameless, "write(" + nameless_fd + ", " + q("xyz") + ", 3) = 3",
          "fdatasync(" + nameless_fd + ") = 0", link_nameless},
         {{"OLD", "old"}, {"D/F", "xyz"}}},
        {"strict: a link without a flush of its directory is not kept",
         strict,
         {nameless, "write(" + nameless_fd + ", " + q("xyz") + ", 3) = 3",
          "fdatasync(" + nameless_fd + ") = 0", link_nameless},
         {{"OLD", "old"}}},
        {"strict: the directory's fsync keeps the link",
         strict,
         {nameless, "write(" + nameless_fd + ", " + q("xyz") + ", 3) = 3",
          "fdatasync(" + nameless_fd + ") = 0", link_nameless, open_d,
          "fsync(" + fd("5", in_box("D")) + ") = 0"},
         {{"OLD", "old"}, {"D/F", "xyz"}}},
        {"a link by AT_EMPTY_PATH, then syncfs: both models keep all",
         strict,
         {nameless, "write(" + nameless_fd + ", " + q("xyz") + ", 3) = 3", open_d,
          "linkat(" + nameless_fd + ", \"\", " + fd("5", in_box("D")) + ", " + q("E") +
              ", AT_EMPTY_PATH) = 0",
          "syncfs(" + fd("5", in_box("D")) + ") = 0"},
         {{"OLD", "old"}, {"D/E", "xyz"}}},
        {"an unflushed removal is kept in order", ordered, {"unlink(" + q("OLD") + ") = 0"}, {}},
        {"strict: an unflushed removal is undone, the file keeps its data",
         strict,
         {"unlink(" + q("OLD") + ") = 0"},
         {{"OLD", "old"}}},
        {"appends at the end, writes at the shared offset, positioned writes where told",
         ordered,
         {"openat(" + here() + ", " + q("OLD") + ", O_WRONLY|O_APPEND) = " + fd("3", in_box("OLD")),
          "write(" + fd("3", in_box("OLD")) + ", " + q("+1") + ", 2) = 2",
          "openat(" + here() + ", " + q("OLD") + ", O_RDWR) = " + fd("4", in_box("OLD")),
          "lseek(" + fd("4", in_box("OLD")) + ", 1, SEEK_SET) = 1",
          "write(" + fd("4", in_box("OLD")) + ", " + q("X") + ", 1) = 1",
          "pwrite64(" + fd("4", in_box("OLD")) + ", " + q("Y") + ", 1, 0) = 1",
          "dup(" + fd("4", in_box("OLD")) + ") = " + fd("6", in_box("OLD")),
          "write(" + fd("6", in_box("OLD")) + ", " + q("Zq") + ", 2) = 1",
          "fsync(" + fd("6", in_box("OLD")) + ") = 0"},
         {{"OLD", "YXZ+1"}}},
        {"writev joins its buffers, ftruncate cuts, a truncating open empties",
         ordered,
         {make_a,
          "writev(" + fd("3", in_box("A")) + ", [{iov_base=" + q("ab") +
              ", iov_len=2}, {iov_base=" + q("cd") + ", iov_len=2}], 2) = 4",
          "ftruncate(" + fd("3", in_box("A")) + ", 3) = 0",
          "openat(" + here() + ", " + q("OLD") + ", O_WRONLY|O_TRUNC) = " + fd("4", in_box("OLD")),
          "sync() = 0"},
         {{"OLD", ""}, {"A", "abc"}}},
        {"a relative name follows chdir; a rename replaces the name it lands on",
         ordered,
         {"chdir(" + q("D") + ") = 0",
          "openat(" + fd("AT_FDCWD", in_box("D")) + ", " + q("G") +
              ", O_WRONLY|O_CREAT, 0666) = " + fd("3", in_box("D/G")),
          "write(" + fd("3", in_box("D/G")) + ", " + q("g") + ", 1) = 1",
          "fsync(" + fd("3", in_box("D/G")) + ") = 0",
          "rename(" + q("G") + ", " + q("../OLD") + ") = 0",
          "rename(" + q("G") + ", " + q("H") + ") = -1 ENOENT (No such file or directory)"},
         {{"OLD", "g"}}},
    };
    for (const Case& c : cases) {
        replay_result result = replay(c.calls, c.model);
        // Stops at the first log the model cannot follow, as its files would mean nothing; a mere
        // difference in files lets the remaining cases run.
        ASSERT_EQ(result.error, "") << c.why;
        // Directories are not compared, only file names with their contents.
        EXPECT_EQ(result.cut_at_end.files, c.files_at_the_end) << c.why;
    }
}

// Five calls go in and three states come out: the write and the close add none. The same file is
// seen empty after its creation, whole after the fsync, and whole under its new name after the
// rename.
TEST(PowerCutModel, CutsAfterEachChangeOfANameOrFlushAndOnlyThere) {
    // A write changes nothing a cut keeps; the creation, the flush and the rename each
    // give a state, the end adds none.
    replay_result result =
        replay({make_a, write_a, "fsync(" + fd("3", in_box("A")) + ") = 0", close_a, rename_a},
               crash_model::ordered_metadata);
    ASSERT_EQ(result.error, "");
    // Guards the indexing below, which would run past the end if a state were missing.
    ASSERT_EQ(result.states.size(), 3u);
    // The name is already kept here while the data is not; at() throws if A is absent altogether.
    EXPECT_EQ(result.states[0].tree.files.at("A"), "");
    EXPECT_EQ(result.states[1].tree.files.at("A"), "abc");
    EXPECT_EQ(result.states[2].tree.files.at("B"), "abc");
    // The description of the cut shows the names as readable text, though the log line held them
    // in hex.
    EXPECT_NE(result.states[2].cut.find("rename(\"A\", \"B\")"), std::string::npos)
        << result.states[2].cut;
    // Uncut, the replay ends with every change and all data.
    EXPECT_EQ(result.finished.files,
              (std::map<std::string, std::string>{{"OLD", "old"}, {"B", "abc"}}));
}

// The same log is replayed under all three models, looking for a cut that leaves neither the old
// file nor the new one. The file's data is flushed beforehand, so only the order in which the two
// directories reach the disk matters.
TEST(PowerCutModel, ADirectoryBehindLosesANameWhileAnotherKeepsARemoval) {
    // The file gets its name in D, then the old one goes from the mailbox's directory.
    std::vector<std::string> calls = {
        nameless, "write(" + nameless_fd + ", " + q("xyz") + ", 3) = 3",
        "fdatasync(" + nameless_fd + ") = 0", link_nameless, "unlink(" + q("OLD") + ") = 0"};
    // True if at least one cut leaves both names missing. It uses EXPECT_EQ because a fatal
    // assertion cannot stand in a function that returns a value.
    auto both_gone = [](const replay_result& result) {
        EXPECT_EQ(result.error, "");
        for (const crash_state& state : result.states)
            if (!state.tree.files.contains("OLD") && !state.tree.files.contains("D/F")) return true;
        return false;
    };
    EXPECT_TRUE(both_gone(replay(calls, crash_model::directory_behind)));
    // With ordered metadata the link comes before the removal, so a cut that keeps the removal
    // keeps D/F too.
    EXPECT_FALSE(both_gone(replay(calls, crash_model::ordered_metadata)));
    // Here neither directory was flushed, so the removal is undone along with the link and OLD is
    // still there.
    EXPECT_FALSE(both_gone(replay(calls, crash_model::strict)));
    // The directory's fsync before the removal keeps the name.
    calls.insert(calls.end() - 1, {open_d, "fsync(" + fd("5", in_box("D")) + ") = 0"});
    // The two calls went in just before the last one, the unlink. Placed after it, they would
    // leave a cut between the removal and the flush.
    EXPECT_FALSE(both_gone(replay(calls, crash_model::directory_behind)));
}

// A replay that guessed at an unknown call would give wrong states without a sign of it. Each case
// therefore expects an error with a telling fragment, and no states at all.
TEST(PowerCutModel, StopsLoudlyAtWhatItCannotFollow) {
    struct Case {
        const char* why;
        std::string line;
        // A part of the error message, enough to show that the stop came for the expected reason
        // and not for another.
        const char* told;
    };
    const Case cases[] = {
        {"a call that changes files and is not modelled",
         "fchmod(" + fd("3", in_box("OLD")) + ", 0600) = 0", "does not know"},
        {"an exchange of names",
         "renameat2(" + here() + ", " + q("OLD") + ", " + here() + ", " + q("D") +
             ", RENAME_EXCHANGE) = 0",
         "rename the model does not know"},
        {"a write to a descriptor never opened",
         "write(" + fd("9", in_box("OLD")) + ", " + q("x") + ", 1) = 1",
         "descriptor the model does not know"},
        {"a file outside the mailbox written",
         "openat(" + here() + ", " + q("/tmp/x") +
             ", O_WRONLY|O_CREAT, 0666) = " + fd("3", "/tmp/x"),
         "outside the mailbox"},
        {"a current directory the model did not follow",
         "openat(" + fd("AT_FDCWD", "/elsewhere") + ", " + q("A") +
             ", O_RDONLY) = " + fd("3", "/elsewhere/A"),
         "current directory"},
        {"a file opened that the model does not have",
         "openat(" + here() + ", " + q("NEW") + ", O_RDONLY) = " + fd("3", in_box("NEW")),
         "does not have"},
        {"a buffer strace cut short",
         "write(" + fd("1", "pipe:[9]") + ", " + q("ab") + "..., 5) = 5", "cannot be read"},
        {"a call split by another thread",
         "write(" + fd("1", "pipe:[9]") + ", " + q("ab") + ", 2 <unfinished ...>",
         "cannot be read"},
        {"a shared writable mapping",
         "mmap(NULL, 4096, PROT_READ|PROT_WRITE, MAP_SHARED, " + fd("3", in_box("OLD")) +
             ", 0) = 0x7f0000",
         "mapped for writing"},
    };
    for (const Case& c : cases) {
        // OLD is opened as descriptor 3 first, so the cases that use 3 fail for their own reason
        // and not for an unknown descriptor. The open is read-only and changes no name, so it adds
        // no state either.
        replay_result result = replay(
            {"openat(" + here() + ", " + q("OLD") + ", O_RDONLY) = " + fd("3", in_box("OLD")),
             c.line},
            crash_model::ordered_metadata);
        EXPECT_NE(result.error.find(c.told), std::string::npos) << c.why << ": " << result.error;
        EXPECT_TRUE(result.states.empty()) << c.why;
    }
    // A second process.
    call_log two = parse_strace_log("7 close(" + fd("3", in_box("OLD")) + ") = 0\n8 close(" +
                                    fd("4", in_box("OLD")) + ") = 0\n");
    // Reading a log of two processes succeeds; it is the replay that refuses it. The log is built
    // by hand here because replay() gives every line the same process id.
    ASSERT_EQ(two.error, "");
    EXPECT_NE(
        replay_power_cuts(two.calls, std::string(box), before(), {}).error.find("second process"),
        std::string::npos);
}

}  // namespace
}  // namespace velkarn::testing
