// SPDX-License-Identifier: GPL-3.0-or-later
// The run's hold on kormul.cfg: read again from what is held while the file stays the
// same, opened afresh when it changed in any way the mailbox changes it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "context/server_context.hpp"
#include "server/server_settings.hpp"
#include "server/settings_file.hpp"
#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

std::string settings(int max_size, const char* own_call) {
    return "0\n" + std::to_string(max_size) + "\n4092\nIMPORT.TXT\n-\n" + own_call +
           "\nWORK\\\nSYSOP\n";
}

TEST(SettingsFile, AChangedConfigurationIsReadAfresh) {
    testing::temp_dir dir;
    testing::current_dir_guard here(dir.path());
    server_context ctx;
    dir.write("kormul.cfg", settings(35400, "OWNBBS"));
    start_run(ctx, "");
    load_server_settings(ctx);
    EXPECT_EQ(ctx.max_message_size, 35400);
    EXPECT_STREQ(ctx.own_call.c_str(), "OWNBBS");
    platform::stream* held = server_configuration(ctx);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->get(), '0') << "given at its first byte again";

    // Rewritten in place, the same size, its time set back to the old one: the file
    // looks the same and the run reads what it holds.
    const auto old_time = std::filesystem::last_write_time(dir.path() / "kormul.cfg");
    dir.write("kormul.cfg", settings(35400, "OTHBBS"));
    std::filesystem::last_write_time(dir.path() / "kormul.cfg", old_time);
    start_run(ctx, "");
    load_server_settings(ctx);
    EXPECT_STREQ(ctx.own_call.c_str(), "OWNBBS");

    // The same size with a new time, another size, another file under the name, none.
    dir.write("kormul.cfg", settings(35400, "NEWBBS"));
    std::filesystem::last_write_time(dir.path() / "kormul.cfg",
                                     old_time + std::chrono::seconds(2));
    start_run(ctx, "");
    load_server_settings(ctx);
    EXPECT_STREQ(ctx.own_call.c_str(), "NEWBBS");
    dir.write("kormul.cfg", settings(9424, "NEWBBS"));
    std::filesystem::last_write_time(dir.path() / "kormul.cfg",
                                     old_time + std::chrono::seconds(2));
    start_run(ctx, "");
    load_server_settings(ctx);
    EXPECT_EQ(ctx.max_message_size, 9424);
    dir.write("NEW.CFG", settings(20000, "NEWBBS"));
    std::filesystem::last_write_time(dir.path() / "NEW.CFG", old_time + std::chrono::seconds(2));
    std::filesystem::rename(dir.path() / "NEW.CFG", dir.path() / "kormul.cfg");
    start_run(ctx, "");
    load_server_settings(ctx);
    EXPECT_EQ(ctx.max_message_size, 20000);
    // Within one server run the file is not looked at again.
    dir.write("kormul.cfg", settings(35400, "MIDBBS"));
    load_server_settings(ctx);
    EXPECT_EQ(ctx.max_message_size, 20000);
    std::filesystem::remove(dir.path() / "kormul.cfg");
    start_run(ctx, "");
    EXPECT_EQ(server_configuration(ctx), nullptr);
    EXPECT_FALSE(ctx.settings_file) << "the file that went is let go";
}

}  // namespace
}  // namespace velkarn
