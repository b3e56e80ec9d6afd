// SPDX-License-Identifier: GPL-3.0-or-later
// What the fuzz targets share: a private scratch directory per fuzzing process, made
// empty for every input and removed at exit, a scoped change of the current directory
// into it, and the splitting of one input into the several files a reader needs.
#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace velkarn::fuzzing {

// Separates the files of one input; the seeds and the dictionaries use it too.
inline constexpr std::string_view file_separator = "\n=====\n";

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// At most `count` pieces; the last piece takes the rest, separators included.
inline std::vector<std::string_view> split_input(std::string_view input, std::size_t count) {
    std::vector<std::string_view> pieces;
    while (pieces.size() + 1 < count) {
        std::size_t at = input.find(file_separator);
        if (at == std::string_view::npos) break;
        pieces.push_back(input.substr(0, at));
        input.remove_prefix(at + file_separator.size());
    }
    pieces.push_back(input);
    return pieces;
}

class scratch_dir {
  public:
    scratch_dir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/velkarn-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~scratch_dir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(std::string_view name) const { return (path_ / name).string(); }

    // Removes everything inside, so that no input sees what an earlier one left.
    void clear() const {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(path_, ignored))
            std::filesystem::remove_all(entry.path(), ignored);
    }

    void write(std::string_view name, std::string_view content) const {
        std::FILE* file = std::fopen((*this / name).c_str(), "wb");
        if (!file) std::abort();
        if (!content.empty() &&
            std::fwrite(content.data(), 1, content.size(), file) != content.size())
            std::abort();
        std::fclose(file);
    }

    std::string read(std::string_view name) const {
        std::string content;
        std::FILE* file = std::fopen((*this / name).c_str(), "rb");
        if (!file) return content;
        char block[4096];
        for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
            content.append(block, n);
        std::fclose(file);
        return content;
    }

    bool exists(std::string_view name) const {
        std::error_code ignored;
        return std::filesystem::exists(path_ / name, ignored);
    }

    void make_dir(std::string_view name) const {
        std::filesystem::create_directories(path_ / name);
    }

    // The names of the entries of a directory inside, in no particular order.
    std::vector<std::string> list(std::string_view name = "") const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(path_ / name, ignored))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // The entry of a directory inside whose name equals `name` without regard to
    // letter case (names of the DOS world match that way), or an empty text.
    std::string find(std::string_view directory, std::string_view name) const {
        auto fold = [](std::string_view text) {
            std::string folded(text);
            for (char& c : folded)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            return folded;
        };
        for (const std::string& entry : list(directory))
            if (fold(entry) == fold(name))
                return (std::filesystem::path(directory) / entry).string();
        return {};
    }

  private:
    std::filesystem::path path_;
};

// The scratch directory of this process, made on first use.
inline scratch_dir& process_dir() {
    static scratch_dir dir;
    return dir;
}

// The directory is current for the life of the guard; the one before comes back after,
// so that libFuzzer writes its findings where it was started.
class inside_dir {
  public:
    explicit inside_dir(const scratch_dir& dir) : previous_(::open(".", O_RDONLY | O_DIRECTORY)) {
        if (previous_ < 0 || ::chdir(dir.path().c_str()) != 0) std::abort();
    }
    ~inside_dir() {
        if (::fchdir(previous_) != 0) std::abort();
        ::close(previous_);
    }
    inside_dir(const inside_dir&) = delete;
    inside_dir& operator=(const inside_dir&) = delete;

  private:
    int previous_;
};

// A broken promise of the code under test: reported as a crash, with the reason.
[[noreturn]] inline void fail(const char* reason) {
    std::fprintf(stderr, "invariant broken: %s\n", reason);
    std::abort();
}

// Settings and names the readers take are upper case.
inline bool has_lower_case(std::string_view text) {
    for (char c : text)
        if (c >= 'a' && c <= 'z') return true;
    return false;
}

inline void expect(bool holds, const char* reason) {
    if (!holds) fail(reason);
}

}  // namespace velkarn::fuzzing
