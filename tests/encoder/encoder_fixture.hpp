// SPDX-License-Identifier: GPL-3.0-or-later
// A file area and an import file in a temporary directory that is current for the
// test, a server context that writes to it, and the check that the 7PLUS parts in the
// import file decode back to the file.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/server_context.hpp"
#include "support/import_file.hpp"
#include "support/sample_bytes.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::testing {

// Bytes of every value in no simple order, the same for the same size and seed.
class EncoderTest : public ::testing::Test {
  protected:
    EncoderTest();
    ~EncoderTest() override;

    // Opens output_path for appending, as a run does before it dispatches.
    void open_import_file();
    // Closes the import file and reads back its messages.
    std::vector<import_message> import_messages(std::string_view name = "IMPORT.IMP");

    temp_dir dir_;
    current_dir_guard guard_;
    server_context ctx_;
};

// The decoded bytes of the parts of a file, in order, after checking every part: its
// header fields against the expected part number, count and names, its data lines
// against both of their CRCs and their line numbers (0, 1, ... in each part), and the
// number of data lines against the header. Expected values that differ are reported
// as test failures.
struct expected_part {
    int part_number;
    int part_count;
    std::string_view header_name;
    std::int32_t file_size;
    std::uint16_t lines_per_part;
};
std::string check_and_decode_part(const import_message& message, const expected_part& expected);

}  // namespace velkarn::testing
