// SPDX-License-Identifier: GPL-3.0-or-later
// Test fixtures on the real file system: a temporary directory that is removed with
// everything in it, whole-file reads and writes, and a scoped change of the current
// directory (the server reads its configuration and scratch files from there).
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace velkarn::testing {

class temp_dir {
  public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of an entry inside the directory, as a host path text.
    std::string operator/(std::string_view name) const;

    void write(std::string_view name, std::string_view content) const;
    std::string read(std::string_view name) const;
    bool exists(std::string_view name) const;
    void make_dir(std::string_view name) const;

  private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);

// Makes the directory current for the life of the guard.
class current_dir_guard {
  public:
    explicit current_dir_guard(const std::filesystem::path& dir);
    ~current_dir_guard();
    current_dir_guard(const current_dir_guard&) = delete;
    current_dir_guard& operator=(const current_dir_guard&) = delete;

  private:
    std::filesystem::path previous_;
};

}  // namespace velkarn::testing
