// SPDX-License-Identifier: GPL-3.0-or-later
// Files that appear whole or not at all, with O_TMPFILE and without it (as on a file
// system that lacks it): no name while written, a name given never over another file,
// a replacement in one step, nothing left when a file is dropped, and the scratch
// names of a killed run removed by the next.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_identity.hpp"
#include "platform/nameless_file.hpp"
#include "platform/own_file.hpp"
#include "platform/scratch_names.hpp"
#include "platform/test_switches.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::platform {
namespace {

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The ways a file gets its name: without one until then, linked by its descriptor or
// through /proc/self/fd (where the kernel refuses the first); and as where the file
// system lacks files without a name (the file then has a scratch name until it gets
// its own).
enum class naming { by_descriptor, through_proc, scratch_name };

class NamelessFile : public ::testing::TestWithParam<naming> {
  protected:
    void SetUp() override {
        set_nameless_files_enabled(GetParam() != naming::scratch_name);
        set_linking_by_descriptor_enabled(GetParam() == naming::by_descriptor);
        forget_cleaned_directories();
    }
    void TearDown() override {
        set_nameless_files_enabled(true);
        set_linking_by_descriptor_enabled(true);
        forget_cleaned_directories();
    }
    bool with_tmpfile() const { return GetParam() != naming::scratch_name; }

    // What the directory shows while a nameless file is open in it besides `names`.
    void expect_only_while_written(const std::vector<std::string>& names) {
        std::vector<std::string> now = names_in(dir.path());
        std::vector<std::string> others;
        for (const std::string& name : now)
            if (std::find(names.begin(), names.end(), name) == names.end()) others.push_back(name);
        if (with_tmpfile()) {
            EXPECT_EQ(others, std::vector<std::string>{}) << "no name at all";
        } else {
            ASSERT_EQ(others.size(), 1u) << "one scratch name";
            EXPECT_TRUE(is_scratch_name(others[0])) << others[0];
        }
    }

    testing::temp_dir dir;
};

INSTANTIATE_TEST_SUITE_P(WithAndWithoutTmpfile, NamelessFile,
                         ::testing::Values(naming::by_descriptor, naming::through_proc,
                                           naming::scratch_name),
                         [](const auto& info) {
                             switch (info.param) {
                                 case naming::by_descriptor: return "LinkedByDescriptor";
                                 case naming::through_proc: return "LinkedThroughProc";
                                 default: return "WithScratchNames";
                             }
                         });

TEST_P(NamelessFile, AppearsOnlyWhenGivenItsNameAndThenWhole) {
    const std::string bytes(10000, 'x');  // more than a buffer
    for (bool flush_data : {false, true}) {
        SCOPED_TRACE(flush_data ? "flushed" : "not flushed");
        std::filesystem::remove_all(dir / "NEW.BIN");
        stream file = open_nameless(dir.path().string(), open_mode::write_binary);
        ASSERT_TRUE(file);
        EXPECT_TRUE(file.write(bytes));
        expect_only_while_written({});
        EXPECT_EQ(give_name(file, dir / "NEW.BIN", flush_data), link_result::linked);
        EXPECT_FALSE(file.is_open()) << "closed once named";
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"NEW.BIN"});
        EXPECT_EQ(dir.read("NEW.BIN"), bytes);
    }
}

// The directory is found in any letter case, no directory ("" or a drive alone) is the
// current one, and a missing one makes no file.
TEST_P(NamelessFile, IsMadeInADirectoryOfAnyCase) {
    dir.make_dir("Work");
    testing::current_dir_guard here(dir.path() / "Work");
    const std::string work = dir / "Work";
    for (const std::string& spelled :
         {work, dir / "WORK\\", dir / "work/", std::string(), std::string("C:")}) {
        SCOPED_TRACE(spelled);
        stream file = open_nameless(spelled, open_mode::write_text);
        ASSERT_TRUE(file);
        EXPECT_TRUE(file.write("part\n"));
        EXPECT_EQ(give_name(file, dir / "Work/P.TXT", false), link_result::linked);
        EXPECT_EQ(dir.read("Work/P.TXT"), "part\n");
        std::filesystem::remove(dir.path() / "Work" / "P.TXT");
    }
    EXPECT_FALSE(open_nameless(dir / "NOSUCH", open_mode::write_text));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Work"});
    EXPECT_EQ(names_in(dir.path() / "Work"), std::vector<std::string>{});
}

TEST_P(NamelessFile, DroppedBeforeItsNameLeavesNothing) {
    dir.make_dir("Sub");
    {
        stream closed = open_nameless(dir / "SUB", open_mode::write_text);  // found case-blind
        ASSERT_TRUE(closed);
        closed.write("closed\n");
        stream dropped = open_nameless(dir / "sub", open_mode::write_text);
        ASSERT_TRUE(dropped);
        dropped.write("dropped with its stream\n");
        EXPECT_TRUE(closed.close());
    }
    EXPECT_EQ(names_in(dir.path() / "Sub"), std::vector<std::string>{});
}

TEST_P(NamelessFile, NeverTakesTheNameOfAnotherFile) {
    dir.write("Taken.Txt", "someone's file");
    stream file = open_nameless(dir.path().string(), open_mode::write_text);
    ASSERT_TRUE(file);
    file.write("new text\n");
    // The name is taken in another letter case: nothing changes, the file stays open.
    EXPECT_EQ(give_name(file, dir / "TAKEN.TXT", true), link_result::name_taken);
    EXPECT_TRUE(file.is_open());
    EXPECT_EQ(dir.read("Taken.Txt"), "someone's file");
    expect_only_while_written({"Taken.Txt"});
    file.write("more\n");
    EXPECT_EQ(give_name(file, dir / "TAKEN.001", true), link_result::linked);
    EXPECT_EQ(dir.read("TAKEN.001"), "new text\nmore\n");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"TAKEN.001", "Taken.Txt"}));
}

TEST_P(NamelessFile, AFileThatCannotBeNamedOrWrittenIsNoFile) {
    struct Case {
        const char* why;
        std::string target;
        bool fill_past_limit;
        link_result named;
    };
    const Case cases[] = {
        {"a write failed, as on a full disk", dir / "FULL.BIN", true, link_result::failed},
        {"the name's directory is missing", dir / "NOSUCH/FILE.BIN", false, link_result::failed},
        {"the name is a directory", dir / "ADIR", false, link_result::name_taken},
    };
    dir.make_dir("ADIR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        stream file = open_nameless(dir.path().string(), open_mode::write_binary);
        ASSERT_TRUE(file);
        {
            std::optional<testing::file_size_limit> limit;
            if (c.fill_past_limit) limit.emplace(100);
            file.write(std::string(5000, 'y'));
            EXPECT_EQ(give_name(file, c.target, false), c.named);
            EXPECT_FALSE(replace_with(file, c.target, false));
        }
        EXPECT_TRUE(file.is_open());
        file.close();
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"ADIR"});
        EXPECT_EQ(names_in(dir.path() / "ADIR"), std::vector<std::string>{});
    }
    // Only a nameless file is given a name.
    dir.write("OLD.TXT", "old");
    stream named = open_file(dir / "OLD.TXT", open_mode::append_text);
    EXPECT_EQ(give_name(named, dir / "SECOND.TXT", false), link_result::failed);
    EXPECT_FALSE(replace_with(named, dir / "SECOND.TXT", false));
    stream unopened;
    EXPECT_EQ(give_name(unopened, dir / "SECOND.TXT", false), link_result::failed);
    EXPECT_FALSE(dir.exists("SECOND.TXT"));
    // Reading modes make no nameless file, nor does a missing directory.
    EXPECT_FALSE(open_nameless(dir.path().string(), open_mode::read_text));
    EXPECT_FALSE(open_nameless(dir.path().string(), open_mode::append_binary));
    EXPECT_FALSE(open_nameless(dir / "NOSUCH", open_mode::write_text));
}

TEST_P(NamelessFile, ReplacesAFileInOneStep) {
    dir.write("part.p01", "the stored part\n");
    stream reader = open_file(dir / "PART.P01", open_mode::read_binary);
    ASSERT_TRUE(reader);
    const std::optional<file_identity> old_file = identity_of(dir / "part.p01");
    for (bool flush_data : {true, false}) {
        stream file = open_nameless(dir.path().string(), open_mode::write_text);
        ASSERT_TRUE(file);
        file.write(flush_data ? "the new copy\n" : "the newer copy\n");
        expect_only_while_written({"part.p01"});
        // Found in another letter case: that file is the one replaced.
        EXPECT_TRUE(replace_with(file, dir / "PART.P01", flush_data));
        EXPECT_FALSE(file.is_open());
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"part.p01"});
    }
    EXPECT_EQ(dir.read("part.p01"), "the newer copy\n");
    EXPECT_NE(identity_of(dir / "part.p01"), old_file);
    // A reader of the old file reads it whole.
    char line[80];
    EXPECT_STREQ(reader.read_line(line, sizeof line), "the stored part\n");

    // A name that does not exist yet is simply taken.
    stream fresh = open_nameless(dir.path().string(), open_mode::write_binary);
    fresh.write("fresh");
    EXPECT_TRUE(replace_with(fresh, dir / "FRESH.BIN", true));
    EXPECT_EQ(dir.read("FRESH.BIN"), "fresh");
}

TEST_P(NamelessFile, DirectoryTakesFilesLeavesNoFileBehind) {
    dir.make_dir("Files");
    dir.write("PLAIN", "a file");
    EXPECT_TRUE(directory_takes_files(dir / "FILES"));
    EXPECT_TRUE(directory_takes_files(dir / "files\\"));
    EXPECT_FALSE(directory_takes_files(dir / "NOSUCH"));
    EXPECT_FALSE(directory_takes_files(dir / "PLAIN"));
    {
        testing::current_dir_guard here(dir.path());
        EXPECT_TRUE(directory_takes_files(""));
    }
    EXPECT_EQ(names_in(dir.path() / "Files"), std::vector<std::string>{});
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Files", "PLAIN"}));
}

TEST_P(NamelessFile, ScratchNamesOfAKilledRunAreRemovedAndNothingElse) {
    const std::vector<std::string> scratch = {"VK000000.$$$", "VK123456.$$$", "VK999999.$$$"};
    const std::vector<std::string> others = {"vk123456.$$$", "VK12345.$$$", "VK1234567.$$$",
                                             "VK12A456.$$$", "VK123456.$$", "XK123456.$$$",
                                             "VK123456.TXT", "dec00000.$$$"};
    for (const std::string& name : scratch) dir.write(name, "left by a killed run");
    for (const std::string& name : others) dir.write(name, "someone's file");
    // A directory, a link (to a file elsewhere) and a FIFO are nobody's scratch files:
    // left alone, and told of.
    dir.make_dir("VK000001.$$$");
    testing::temp_dir elsewhere;
    elsewhere.write("kept", "kept");
    std::filesystem::create_symlink(elsewhere.path() / "kept", dir.path() / "VK000002.$$$");
    ASSERT_EQ(::mkfifo((dir.path() / "VK000003.$$$").c_str(), 0644), 0);
    std::vector<std::string> told;
    set_own_file_notice(
        [](std::string_view path, void* names) {
            static_cast<std::vector<std::string>*>(names)->emplace_back(
                std::filesystem::path(path).filename().string());
        },
        &told);
    remove_scratch_files(dir.path().string());
    set_own_file_notice(nullptr, nullptr);
    std::vector<std::string> expected = others;
    for (const char* name : {"VK000001.$$$", "VK000002.$$$", "VK000003.$$$"}) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir.path()), expected);
    EXPECT_EQ(elsewhere.read("kept"), "kept");
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (std::vector<std::string>{"VK000001.$$$", "VK000002.$$$", "VK000003.$$$"}));

    // Once per process a directory: a later call does not look through it again.
    dir.write("VK555555.$$$", "x");
    remove_scratch_files(dir.path().string());
    EXPECT_TRUE(dir.exists("VK555555.$$$"));
    forget_cleaned_directories();
    remove_scratch_files(dir.path().string());
    EXPECT_FALSE(dir.exists("VK555555.$$$"));

    for (const std::string& name : scratch) EXPECT_TRUE(is_scratch_name(name)) << name;
    for (const std::string& name : others) EXPECT_FALSE(is_scratch_name(name)) << name;
}

TEST_P(NamelessFile, MakingAFileInADirectoryRemovesAKilledRunsScratchNamesFirst) {
    // Where a scratch name is made, an earlier run's go before the first of this one's.
    dir.write("VK000007.$$$", "left by a killed run");
    stream file = open_nameless(dir.path().string(), open_mode::write_binary);
    ASSERT_TRUE(file);
    file.write("whole");
    EXPECT_EQ(dir.exists("VK000007.$$$"), with_tmpfile()) << "no scratch name made, none removed";
    // Once looked through, the directory is not again: the file being written under a
    // scratch name is never taken for an earlier run's.
    remove_scratch_files(dir.path().string());
    EXPECT_FALSE(dir.exists("VK000007.$$$"));
    EXPECT_EQ(give_name(file, dir / "WHOLE.BIN", true), link_result::linked);
    EXPECT_EQ(dir.read("WHOLE.BIN"), "whole");

    // A replacement stands under a scratch name for a moment: that too cleans first.
    dir.write("VK000008.$$$", "left by a killed run");
    forget_cleaned_directories();
    stream other = open_nameless(dir.path().string(), open_mode::write_binary);
    other.write("replaced");
    EXPECT_TRUE(replace_with(other, dir / "WHOLE.BIN", false));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"WHOLE.BIN"});
    EXPECT_EQ(dir.read("WHOLE.BIN"), "replaced");
}

TEST_P(NamelessFile, IdentityFollowsTheFileNotTheName) {
    stream file = open_nameless(dir.path().string(), open_mode::write_binary);
    ASSERT_TRUE(file);
    const std::optional<file_identity> nameless = file.identity();
    ASSERT_TRUE(nameless);
    ASSERT_EQ(give_name(file, dir / "ONE", false), link_result::linked);
    EXPECT_EQ(identity_of(dir / "ONE"), nameless);
    EXPECT_EQ(identity_of(dir / "one"), nameless) << "found without regard to case";
    dir.write("TWO", "");
    EXPECT_NE(identity_of(dir / "TWO"), nameless);
    EXPECT_EQ(identity_of(dir / "THREE"), std::nullopt);
    EXPECT_EQ(stream().identity(), std::nullopt);
    stream two = open_file(dir / "TWO", open_mode::read_binary);
    EXPECT_EQ(two.identity(), identity_of(dir / "TWO"));
}

}  // namespace
}  // namespace velkarn::platform
