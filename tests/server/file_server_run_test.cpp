// SPDX-License-Identifier: GPL-3.0-or-later
// One run of the file server: intake to reply, the paths it may reach, and the import
// file it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "server/dispatch_request.hpp"
#include "server/error_reply.hpp"
#include "server/io_buffer_size.hpp"
#include "server/part_size.hpp"
#include "server/request_paths.hpp"
#include "server_box.hpp"

namespace velkarn {
namespace {

using testing::error_reply;
using testing::server_box;

std::string request(std::string_view title, std::string_view body = "",
                    std::string_view sender = "USER") {
    return "SP KORMUL@KORMUL < " + std::string(sender) + "\n" + std::string(title) + "\n" +
           std::string(body) + "/EX\n";
}

TEST(PartSize, FollowsTheBodyOfTheRequest) {
    struct size_case {
        std::int32_t body, max, min, expected;
        const char* why;
    };
    const size_case cases[] = {
        {0, 9424, 4092, 8370, "empty body"},
        {64, 9424, 4092, 8370, "below the first 65 bytes"},
        {65, 9424, 4092, 7998, "each 65 bytes take six lines"},
        {129, 9424, 4092, 7998, "up to 129 bytes"},
        {650, 9424, 4092, 4650, "650 bytes"},
        {714, 9424, 4092, 4650, "up to 714 bytes"},
        {844, 9424, 4092, 3906, "last step above the floor"},
        {845, 9424, 4092, 3534, "the floor from the minimum"},
        {2000000000, 9424, 4092, 3534, "a huge body does not overflow"},
        {1000000, 9424, 0, 62, "no floor: at least one line, never 0 (the whole file)"},
        {0, 0, 0, 62, "sizes of 0"},
        {0, -100000, -100000, 62, "negative sizes"},
        {0, 2147483647, 4092, 1929622900, "largest maximum"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(part_bytes_for(c.body, c.max, c.min), c.expected) << c.why;
}

TEST(IoBufferSize, HalfOfTheMemoryBeyondTheReserve) {
    struct buffer_case {
        std::uint64_t free;
        std::uint32_t expected;
    };
    const buffer_case cases[] = {
        {0, 256},    {4999, 256},   {5000, 256},   {5100, 256},
        {6000, 500}, {21383, 8191}, {21384, 8192},
        {136071, 65535}, {136072, 65536}, {std::uint64_t{1} << 30, 65536},
    };
    for (const auto& c : cases) EXPECT_EQ(io_buffer_size_for(c.free), c.expected) << c.free;
}

TEST(KindOfRequest, TheExtensionOfTheFileNameDecides) {
    struct kind_case {
        const char* path;
        request_kind kind;
    };
    const kind_case cases[] = {
        {"FILES\\NAME", request_kind::file_request},
        {"FILES\\NAME.ZIP", request_kind::file_request},
        {"FILES\\NAME.ERR", request_kind::file_request},
        {"FILES\\NAME.PCX", request_kind::uploaded_part},
        {"FILES\\NAME.P0A", request_kind::uploaded_part},
        {"FILES\\NAME.7PL", request_kind::uploaded_part},
        {"FILES\\NAME.7PX", request_kind::file_request},
        {"FILES\\NAME.COR", request_kind::correction},
        {"FILES\\NAME.CORX", request_kind::correction},
        {"FILES\\A.B.P01", request_kind::uploaded_part},
        // A full stop in a directory is no extension of the name.
        {"C:\\FILES.PUB\\NAME", request_kind::file_request},
        {".\\PICTURE", request_kind::file_request},
    };
    for (const auto& c : cases) EXPECT_EQ(kind_of_request(c.path), c.kind) << c.path;
}

TEST(ErrorReplyText, TextsOfTheResultCodes) {
    struct text_case {
        std::int16_t code;
        const char* text;
    };
    const text_case cases[] = {
        {-1, "No filename given"},
        {-2, "File not found"},
        {-3, "File to big"},
        {-4, "Write Error"},
        {-6, "Bit 8 has been stripped of. Please fix it\n"},
        {-7, "General failure in\n"},
        {-9, "No start in 7+ file found\n"},
        {-10, "Not a valid path\n"},
        {-12, "Some part contain's not right part\n"},
        {-13, "File exist. Renamed it with extention .001\n"},
        {-14, "File exist. Renamed it with extention .002\n"},
        {-1012, "File exist. Renamed it with extention .1000\n"},
        {-5, "General failure in\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_reply_text(c.code), c.text) << c.code;
}

TEST(RequestPaths, JoinedInsideTheFileArea) {
    struct path_case {
        const char* base;
        const char* name;
        const char* target;
        const char* dir;
        const char* write_test;
    };
    const path_case cases[] = {
        {"C:\\FILES", "\\NAME.P01", "C:\\FILES\\NAME.P01", "\\", "C:\\FILES\\kormul.$$$"},
        {"FILES", "\\SUB\\NAME.ZIP", "FILES\\SUB\\NAME.ZIP", "\\SUB\\", "FILES\\SUB\\kormul.$$$"},
        {"FILES", "/SUB/NAME.ZIP", "FILES/SUB/NAME.ZIP", "/SUB/", "FILES/SUB/kormul.$$$"},
        // A drive or colon in the name stays below the file area.
        {"FILES", "C:\\X\\NAME.ZIP", "FILES\\C:\\X\\NAME.ZIP", "\\C:\\X\\",
         "FILES\\C:\\X\\kormul.$$$"},
        {".", "\\NAME", ".\\NAME", "\\", ".\\kormul.$$$"},
        // Only a caller accepted without a directory has no base: the name as given.
        {"", "C:\\X\\NAME.ZIP", "C:\\X\\NAME.ZIP", "C:\\X\\", "C:\\X\\kormul.$$$"},
        {"files", "\\name", "FILES\\NAME", "\\", "files\\kormul.$$$"},
    };
    for (const auto& c : cases) {
        auto paths = form_request_paths(c.base, c.name);
        ASSERT_TRUE(paths) << c.name;
        EXPECT_EQ(paths->target_path.view(), c.target) << c.name;
        EXPECT_EQ(paths->request_dir.view(), c.dir) << c.name;
        EXPECT_EQ(paths->write_test.view(), c.write_test) << c.name;
    }
    EXPECT_FALSE(form_request_paths(std::string(70, 'B'), "\\" + std::string(10, 'N')));
    EXPECT_EQ(file_area("", std::nullopt).view(), ".");
    EXPECT_EQ(file_area("FILES", std::nullopt).view(), "FILES");
    EXPECT_EQ(file_area("FILES", path_text("")).view(), "");
    EXPECT_EQ(file_area("", path_text("MINE")).view(), "MINE");
}

TEST(RunFileServer, ADirectoryThatDoesNotExistIsNotAValidPath) {
    server_box box;
    box.dir.write("FILES/X.ZIP", "data");
    EXPECT_EQ(box.run(request("FILE: NOSUCH\\X.ZIP")), 0);
    EXPECT_EQ(box.replies(), error_reply("FILES\\NOSUCH\\X.ZIP", "Not a valid path\n"));
    EXPECT_FALSE(box.dir.exists("FILES/kormul.$$$"));
}

// The write test is made once per directory a run: a directory that took a file does
// not vouch for another one.
TEST(RunFileServer, ADirectoryTestedEarlierInTheRunVouchesOnlyForItself) {
    server_box box;
    box.dir.write("FILES/X.ZIP", "data");
    EXPECT_EQ(box.run(request("FILE: X.ZIP")), 0);
    const std::string first = box.replies();
    ASSERT_NE(first.find("X.ZIP"), std::string::npos) << "the file was sent";
    EXPECT_EQ(box.run(request("FILE: NOSUCH\\X.ZIP")), 0);
    EXPECT_EQ(box.replies(), first + error_reply("FILES\\NOSUCH\\X.ZIP", "Not a valid path\n"));
}

TEST(RunFileServer, APathTooLongForItsFieldIsNotAValidPath) {
    server_box box;
    const std::string name(75, 'N');
    EXPECT_EQ(box.run(request(name)), 0);
    EXPECT_EQ(box.replies(), error_reply(("FILES\\" + name).substr(0, 79), "Not a valid path\n"));
}

TEST(RunFileServer, AMissingFileIsReportedToTheOperator) {
    server_box box;
    EXPECT_EQ(box.run(request("FILE: NOSUCH.ZIP")), 0);
    EXPECT_EQ(box.replies(), error_reply("FILES\\NOSUCH.ZIP", "File not found",
                                         "FILES\\NOSUCH.ZIP Does not exist\n"));
}

TEST(RunFileServer, DroppedRequestsWriteNothing) {
    server_box box;
    EXPECT_EQ(box.run(request("FILE: ..\\kormul.cfg")), 0);
    EXPECT_FALSE(box.dir.exists("REPLY.IMP"));
    EXPECT_EQ(run_file_server(box.ctx, "MISSING.$$$", "FILES"), 1);
    EXPECT_FALSE(box.dir.exists("REPLY.IMP"));
}

TEST(RunFileServer, AnImportFileThatCannotBeOpenedStopsTheRun) {
    server_box box;
    box.dir.make_dir("REPLY.IMP");
    EXPECT_EQ(box.run(request("FILE: NOSUCH.ZIP")), 1);
    EXPECT_FALSE(box.ctx.request_file.is_open());
}

TEST(RunFileServer, AnImportFileThatStayedEmptyIsRemoved) {
    server_box box;
    // An upload of a part whose set is incomplete: stored, no reply.
    EXPECT_EQ(box.run(request("NAME.P02", " go_7+. 002 of 003 name.zip\n")), 0);
    EXPECT_TRUE(box.dir.exists("WORK/NAME.P02"));
    EXPECT_FALSE(box.dir.exists("REPLY.IMP"));

    // One that held messages before keeps them.
    box.dir.write("REPLY.IMP", "SP A < B\nearlier\n/EX\n");
    EXPECT_EQ(box.run(request("NAME.P03", " go_7+. 003 of 003 name.zip\n")), 0);
    EXPECT_EQ(box.replies(), "SP A < B\nearlier\n/EX\n");
}

// What the batch run's record is told of the server's import file.
struct journal_calls : server_journal {
    int opened = 0;
    int begun = 0;
    std::int64_t begun_at = -1;
    void replies_begin(const server_context& ctx) override {
        ++begun;
        begun_at = ctx.output_start;
    }
    void import_file_held(const server_context&) override { ++opened; }
    void import_rolling_over(std::int32_t, std::int64_t) override {}
    void naming_decoded_file(const decode_note&) override {}
};

// Runs that write nothing keep the import file open for the next; a run that takes it
// up again starts behind what another writer appended meanwhile, so that only its own
// replies could ever be taken back, and the record is told of it before the first.
TEST(RunFileServer, AHeldImportFileIsTakenUpBehindWhatOthersAppended) {
    server_box box;
    journal_calls journal;
    box.ctx.journal = &journal;
    box.hold_import_file = true;
    EXPECT_EQ(box.run(request("NAME.P02", " go_7+. 002 of 003 name.zip\n")), 0);
    EXPECT_EQ(box.run(request("NAME.P03", " go_7+. 003 of 003 name.zip\n")), 0);
    EXPECT_EQ(journal.opened, 1) << "opened once for both";
    EXPECT_EQ(journal.begun, 0) << "no reply, nothing to record";

    const std::string relayed = "SP A < B\nrelayed\n/EX\n";
    box.dir.write("REPLY.IMP", box.replies() + relayed);
    EXPECT_EQ(box.run(request("FILE: NONE.TXT")), 0);
    EXPECT_EQ(journal.opened, 1);
    EXPECT_EQ(journal.begun, 1);
    EXPECT_EQ(journal.begun_at, static_cast<std::int64_t>(relayed.size()));
    const std::string replies = box.replies();
    EXPECT_EQ(replies.substr(0, relayed.size()), relayed);
    EXPECT_NE(replies.find("File not found", relayed.size()), std::string::npos) << replies;

    // One the mailbox took away while it was held is made anew for the replies.
    EXPECT_EQ(box.run(request("NAME.P03", " go_7+. 003 of 003 name.zip\n")), 0);
    std::filesystem::remove(box.dir / "REPLY.IMP");
    EXPECT_EQ(box.run(request("FILE: NONE.TXT")), 0);
    EXPECT_NE(box.replies().find("File not found"), std::string::npos);
    box.dir.write("REPLY.IMP", replies);

    // Let go of at the end: an import file left empty goes, any other stays.
    box.hold_import_file = false;
    EXPECT_EQ(box.run(request("LAST.P01", " go_7+. 001 of 003 last.zip\n")), 0);
    EXPECT_EQ(box.replies(), replies);
    std::filesystem::remove(box.dir / "REPLY.IMP");
    box.hold_import_file = true;
    EXPECT_EQ(box.run(request("OTHER.P02", " go_7+. 002 of 003 other.zip\n")), 0);
    release_import_file(box.ctx);
    EXPECT_FALSE(box.dir.exists("REPLY.IMP"));
}

TEST(RunFileServer, TheFirstRunRepliesAtTheConfiguredOwnCall) {
    server_box box;
    box.dir.write("FILES/A.TXT", "text");
    // A fresh context: the own call comes from this run's configuration.
    EXPECT_EQ(box.run(request("FILE: A.TXT")), 0);
    EXPECT_EQ(box.replies().substr(0, 22), "SP USER@OWN < OWN\n7+ F");
}

// Replies to a listed caller whose reply mailbox is the caller's own call, and to users
// of the own mailbox, stay in the one import file.
TEST(RunFileServer, WhenNumberedImportFilesAreLeftOut) {
    struct numbering_case {
        const char* sender;
        const char* route;
        bool numbered;
    };
    const numbering_case cases[] = {
        {"OTHER", "R:1 @OTHER\n", true},
        {"LISTED", "R:1 @LISTED\n", false},
        {"OTHER", "R:1 @OWN\n", false},
        {"LISTED", "R:1 @ELSEWHERE\n", true},
    };
    for (const auto& c : cases) {
        server_box box("LISTED\n", "1\n9424\n4092\nREPLY.IMP\nx\nOWN\nWORK\\\nSYSOP\n");
        box.dir.write("FILES/BIG.BIN", std::string(20000, 'b'));
        box.run(request("FILE: BIG.BIN", std::string(c.route) + "\n", c.sender));
        EXPECT_EQ(box.dir.exists("REPLY.001"), c.numbered) << c.sender << " " << c.route;
    }
}

TEST(RunFileServer, UnlistedCallersStayInsideTheFileArea) {
    server_box box("INSIDER pw\n");
    box.dir.write("SECRET.TXT", "not for callers");
    const std::string absolute = box.dir / "SECRET.TXT";
    const std::string drive = "C:" + absolute;

    // An empty base directory is the current directory, so "/..." is no path from the
    // root; a drive is kept below the area as well.
    for (const std::string& name : {absolute, drive}) {
        for (std::string_view base : {"", "FILES"}) {
            std::remove((box.dir / "REPLY.IMP").c_str());
            EXPECT_EQ(box.run(request("FILE: " + name), base), 0);
            std::string replies = box.replies();
            EXPECT_EQ(replies.find("7+ File:"), std::string::npos) << name << " from " << base;
            EXPECT_EQ(replies.substr(0, 19), "SP SYSOP@OWN < OWN\n") << name;
        }
    }
    // A listed caller accepted without a directory has the paths as requested.
    std::remove((box.dir / "REPLY.IMP").c_str());
    // SECRET.TXT: S E C R E with the password "pw": p p p w p.
    EXPECT_EQ(box.run(request("FILE: " + absolute, "pass: pppwp\n", "INSIDER"), ""), 0);
    EXPECT_NE(box.replies().find("7+ File: SECRET.7PL"), std::string::npos);
}

TEST(RunFileServer, OnlyAcceptedCallersWithoutDirectoryChooseTheMessageType) {
    server_box box("LISTED abcdefg\n");
    // NOSUCH.ZIP: N O S U C choose the password's g a e g c.
    box.run(request("FILE: NOSUCH.ZIP", "Type: B\npass: wrong\n", "LISTED"));
    EXPECT_EQ(box.replies().substr(0, 3), "SP ");
    std::remove((box.dir / "REPLY.IMP").c_str());
    box.run(request("FILE: NOSUCH.ZIP", "Type: B\npass: gaegc\n", "LISTED"));
    EXPECT_EQ(box.replies().substr(0, 3), "SB ");
    // Accepted without a directory: the name as requested, without the area in front.
    EXPECT_NE(box.replies().find("receiving \\NOSUCH.ZIP"), std::string::npos);
}

TEST(RunFileServer, AcceptedCallersAreServedFromTheirDirectory) {
    server_box box("LISTED abcdefg files\\mine\\\n");
    box.dir.make_dir("FILES/MINE");
    box.dir.write("FILES/MINE/A.TXT", "mine");
    box.dir.write("FILES/A.TXT", "public");
    // A: a; T: 19 % 7 = 5: f; X: 23 % 7 = 2: c; T: f.
    box.run(request("FILE: A.TXT", "pass: afcf\n", "LISTED"));
    auto replies = box.replies();
    ASSERT_NE(replies.find("7+ File: A.7PL"), std::string::npos);
    std::remove((box.dir / "REPLY.IMP").c_str());
    // The same caller with a wrong answer gets the public area.
    box.run(request("FILE: NOSUCH.TXT", "pass: afcf\n", "LISTED"));
    EXPECT_NE(box.replies().find("receiving FILES\\NOSUCH.TXT"), std::string::npos);
}

}  // namespace
}  // namespace velkarn
