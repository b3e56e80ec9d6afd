// SPDX-License-Identifier: GPL-3.0-or-later
// The full loop of a damaged upload: the uploader's parts lose lines on the way, the
// receiving server answers with an error report, the file's owner answers the report
// with a correction file, and the correction completes the stored parts.
#include <algorithm>
#include <string>
#include <vector>

#include "coding/crc_trailer.hpp"
#include "e2e_fixture.hpp"

namespace velkarn::testing {
namespace {

// A part's text with the given data lines turned round, which no repair undoes.
std::string damaged(const import_message& message, std::vector<std::size_t> lines) {
    part_lines part = find_part(message);
    for (std::size_t n : lines) std::reverse(part.data.at(n).begin(), part.data.at(n).end());
    std::string text = part.header + "\n";
    for (const auto& line : part.data) text += line + "\n";
    return text + part.footer + "\n";
}

// Two mailboxes: the owner's, which mails BIG.BIN, and the receiver's, where the parts
// arrive with lines 3 and 4 of part 2 and line 0 of part 3 damaged beyond repair.
struct damaged_upload {
    const std::string original = sample_bytes(20000, 11);
    mailbox owner = new_mailbox();
    mailbox receiver = new_mailbox();
    std::string report;  // the receiver's error report text

    void send() {
        owner.write("FILES/BIG.BIN", original);
        owner.export_messages({file_request("BIG.BIN")});
        run_quietly(owner);
        std::vector<import_message> parts = owner.imported();
        ASSERT_EQ(parts.size(), 3u);
        owner.remove("IMPORT.TXT");

        receiver.export_messages({
            message_to_server("USER", "x", part_text(parts[0])),
            message_to_server("USER", "x", damaged(parts[1], {3, 4})),
            message_to_server("USER", "x", damaged(parts[2], {0})),
        });
        run_quietly(receiver);
        std::vector<import_message> reports = receiver.imported();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].address(), "SP USER@OWNBBS < OWNBBS");
        report = text_block(reports[0]);
        receiver.remove("IMPORT.TXT");
    }

    // The owner's answer to a report: the correction file's text.
    std::string correction_for(const std::string& error_report) {
        owner.export_messages({message_to_server("USER", "BIG.ERR", error_report)});
        run_quietly(owner);
        std::vector<import_message> corrections = owner.imported();
        owner.remove("IMPORT.TXT");
        if (corrections.size() != 1) return {};
        EXPECT_EQ(corrections[0].title(), "7+ File: BIG.COR");
        return text_block(corrections[0]);
    }
};

TEST(CorrectionLoop, ADamagedUploadIsCompletedByACorrectionFile) {
    damaged_upload upload;
    ASSERT_NO_FATAL_FAILURE(upload.send());
    mailbox& receiver = upload.receiver;
    EXPECT_FALSE(receiver.exists("FILES/big.bin"));
    EXPECT_EQ(receiver.list("WORK"), (std::vector<std::string>{"BIG.P01", "BIG.P02", "BIG.P03"}));
    EXPECT_NE(upload.report.find(" go_text. BIG.ERR\n7PLUS error report: BIG.BIN 087 20000\n"),
              std::string::npos)
        << upload.report;
    EXPECT_NE(upload.report.find("02\n003 004 FFF\n03\n000 FFF\n00\n"), std::string::npos)
        << upload.report;

    const std::string correction = upload.correction_for(upload.report);
    EXPECT_NE(correction.find(" go_text. BIG.COR\n7PLUS correction: BIG.BIN 20000\n"),
              std::string::npos)
        << correction;

    receiver.export_messages({message_to_server("USER", "BIG.COR", correction)});
    run_quietly(receiver);
    ASSERT_TRUE(receiver.exists("FILES/big.bin"));
    EXPECT_EQ(receiver.read("FILES/big.bin"), upload.original);
    EXPECT_EQ(receiver.list("WORK"), std::vector<std::string>{});
    EXPECT_FALSE(receiver.exists("IMPORT.TXT"));
}

TEST(CorrectionLoop, ACorrectionThatLeavesLinesMissingIsReported) {
    damaged_upload upload;
    ASSERT_NO_FATAL_FAILURE(upload.send());
    // A report that asks for line 3 of part 2 only, with its own CRC trailer.
    upload.owner.write(
        "REPORT.TXT",
        " go_text. BIG.ERR\n7PLUS error report: BIG.BIN 087 20000\n02\n003 FFF\n00\n");
    coding::error_text detail;
    ASSERT_EQ(
        coding::crc_trailer((upload.owner.dir() / "REPORT.TXT"), "7P", "00\n", false, 0, detail),
        coding::trailer_ok);
    const std::string partial =
        upload.correction_for(upload.owner.read("REPORT.TXT") + " stop_text.\n");
    ASSERT_NE(partial.find(" L003:"), std::string::npos) << partial;

    mailbox& receiver = upload.receiver;
    receiver.export_messages({message_to_server("USER", "BIG.COR", partial)});
    run_quietly(receiver);
    EXPECT_FALSE(receiver.exists("FILES/big.bin"));
    // Reported to the operator under the correction file's name; the parts wait.
    std::vector<import_message> replies = receiver.imported();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].address(), "SP SYSOP@OWNBBS < OWNBBS");
    ASSERT_GE(replies[0].lines.size(), 4u);
    EXPECT_EQ(replies[0].lines[2], "An Error when receiving FILES\\BIG.COR has been detected");
    EXPECT_EQ(replies[0].lines[3], "General failure in");
    EXPECT_EQ(receiver.list("WORK"), (std::vector<std::string>{"BIG.P01", "BIG.P02", "BIG.P03"}));
}

TEST(CorrectionLoop, ACorrectionDamagedOnTheWayChangesNothing) {
    damaged_upload upload;
    ASSERT_NO_FATAL_FAILURE(upload.send());
    std::string correction = upload.correction_for(upload.report);
    const std::size_t crc = correction.find("\nCRC ");
    ASSERT_NE(crc, std::string::npos);
    correction[crc + 5] = correction[crc + 5] == '0' ? '1' : '0';

    mailbox& receiver = upload.receiver;
    const std::string stored = receiver.read("WORK/BIG.P02");
    receiver.export_messages({message_to_server("USER", "BIG.COR", correction)});
    run_quietly(receiver);
    EXPECT_FALSE(receiver.exists("FILES/big.bin"));
    EXPECT_EQ(receiver.read("WORK/BIG.P02"), stored);
    // The parts are decoded as they were, so the uploader is asked for the lines again.
    std::vector<import_message> replies = receiver.imported();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(text_block(replies[0]), upload.report);
}

}  // namespace
}  // namespace velkarn::testing
