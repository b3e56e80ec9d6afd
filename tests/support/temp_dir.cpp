// SPDX-License-Identifier: GPL-3.0-or-later
// Temporary directories and whole-file helpers for the tests.
#include "support/temp_dir.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velkarn::testing {

// Each temp_dir creates a directory of its own and removes it on destruction; its read and write
// go through read_file and write_file, which work in binary mode, so line ends pass unchanged, and
// throw when a file cannot be opened. A current_dir_guard that enters a temp_dir belongs after it
// in a scope, since destruction in reverse order then leaves the directory before it is removed.
temp_dir::temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velkarn-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    // mkdtemp puts the real name over the X characters in place, so the path is taken only after
    // the call.
    path_ = pattern;
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    // Directories made unwritable by a test are made writable again first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string temp_dir::operator/(std::string_view name) const {
    // A relative name is needed: an absolute one would replace path_ instead of being joined to
    // it.
    return (path_ / name).string();
}

void temp_dir::write(std::string_view name, std::string_view content) const {
    write_file(path_ / name, content);
}

std::string temp_dir::read(std::string_view name) const {
    return read_file(path_ / name);
}

bool temp_dir::exists(std::string_view name) const {
    return std::filesystem::exists(path_ / name);
}

void temp_dir::make_dir(std::string_view name) const {
    // Missing parents are made too, and a directory that exists already is no error.
    std::filesystem::create_directories(path_ / name);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream content;
    // An empty file sets the fail bit of content, yet str() still gives the empty text.
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

current_dir_guard::current_dir_guard(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}

current_dir_guard::~current_dir_guard() {
    // The error code form keeps a vanished former directory from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

}  // namespace velkarn::testing
