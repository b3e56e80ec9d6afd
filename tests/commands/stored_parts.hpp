// SPDX-License-Identifier: GPL-3.0-or-later
// Part files for the work-directory commands' tests: a file's parts as the encode command
// writes them, turned into stored uploads or rebuilt parts, and exact change times.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "commands/encode_command.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::testing {

inline std::string bytes_of(std::size_t size, unsigned seed) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 131 + seed * 7) >> 2);
    return text;
}

// The part files of a file, as the encode command writes them.
struct encoded {
    temp_dir dir;
    encoded(const std::string& name, std::size_t size, std::int32_t part_bytes, unsigned seed) {
        dir.write(name, bytes_of(size, seed));
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(run_encode(dir / name, part_bytes, dir.path().string(), out, err), 0)
            << err.str();
    }
    // A stored upload: the request message's first lines, then the part.
    std::string stored(const std::string& part) const {
        return "SP KORMUL@KORMUL < USER\n" + part + "\n" + dir.read(part);
    }
    // A part the correction rebuilt: header, the lines kept, markers, footer.
    std::string rebuilt(const std::string& part, int marked) const {
        std::string text = dir.read(part);
        std::size_t second_line = text.find('\n') + 1;
        std::string markers;
        for (int i = 0; i < marked; ++i) markers += "Line 00" + std::to_string(i) + " missing\n";
        return text.substr(0, second_line) + markers + text.substr(second_line);
    }
};

// Gives the file the change time `seconds` since 1970, to the second.
inline void set_changed(const std::filesystem::path& file, std::int64_t seconds) {
    std::filesystem::last_write_time(
        file,
        std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

}  // namespace velkarn::testing
