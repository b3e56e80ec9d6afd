// SPDX-License-Identifier: GPL-3.0-or-later
// The mailbox stand-in: FBB's steps as its source takes them (export_message and
// import_message of mbl_expo.c and mbl_impo.c), LinBPQ's as its documentation and source
// describe them.
#include "mailbox_stand_in.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <utility>
#include <strings.h>

#include "support/temp_dir.hpp"

namespace velkarn::testing {
namespace {

bool file_exists(const std::filesystem::path& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// Creates the lock as FBB does, O_EXCL; false when it is held.
bool take_lock(const std::filesystem::path& lock) {
    const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw std::runtime_error("cannot create " + lock.string());
    }
    ::close(fd);
    return true;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) throw std::runtime_error("write to the export file failed");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The file's bytes from the offset on; none when the file cannot be opened.
bool read_from(const std::filesystem::path& path, std::size_t offset, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.clear();
    char buffer[8192];
    for (off_t at = static_cast<off_t>(offset);;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    ::close(fd);
    return true;
}

// Lines as a reader with a buffer of `limit` bytes takes them (fgets): each through its
// line end, a longer line in pieces of limit - 1 bytes.
class line_reader {
  public:
    line_reader(std::string_view text, std::size_t limit) : text_(text), limit_(limit) {}
    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        start_ = pos_;
        std::size_t end = text_.find('\n', pos_);
        end = end == std::string_view::npos ? text_.size() : end + 1;
        end = std::min(end, pos_ + limit_ - 1);
        line = text_.substr(pos_, end - pos_);
        pos_ = end;
        return true;
    }
    std::size_t start() const { return start_; }  // of the line last read
    std::size_t pos() const { return pos_; }       // behind it

  private:
    std::string_view text_;
    std::size_t limit_;
    std::size_t pos_ = 0;
    std::size_t start_ = 0;
};

char at(std::string_view line, std::size_t i) {
    return i < line.size() ? line[i] : '\0';
}

// A line that ends a message: "/EX" in any case, or a Ctrl-Z anywhere in it.
bool ends_message(std::string_view line) {
    return line.find('\x1a') != std::string_view::npos ||
           (line.size() >= 3 && ::strncasecmp(line.data(), "/EX", 3) == 0);
}

}  // namespace

std::string fbb_lock_name(std::string_view file_name) {
    std::string name(file_name);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name + ".lck";
}

mailbox_stand_in::mailbox_stand_in(host_mailbox kind, std::filesystem::path dir,
                                   std::string export_name, std::string import_name)
    : kind_(kind),
      dir_(std::move(dir)),
      export_name_(std::move(export_name)),
      import_name_(std::move(import_name)) {}

mailbox_stand_in::~mailbox_stand_in() {
    if (export_fd_ >= 0) ::close(export_fd_);
}

mailbox_stand_in::mailbox_stand_in(mailbox_stand_in&& other) noexcept
    : kind_(other.kind_),
      dir_(std::move(other.dir_)),
      export_name_(std::move(other.export_name_)),
      import_name_(std::move(other.import_name_)),
      offset_(other.offset_),
      taken_up_to_(other.taken_up_to_),
      imported_(std::move(other.imported_)),
      cut_off_(std::move(other.cut_off_)),
      taken_again_(other.taken_again_),
      read_not_deleted_(other.read_not_deleted_),
      export_fd_(std::exchange(other.export_fd_, -1)),
      export_rest_(std::move(other.export_rest_)) {}

bool mailbox_stand_in::export_message(std::string_view message) {
    if (!begin_export(message)) return false;
    finish_export();
    return true;
}

bool mailbox_stand_in::begin_export(std::string_view message) {
    const std::filesystem::path file = dir_ / export_name_;
    if (kind_ == host_mailbox::fbb) {
        if (!take_lock(dir_ / fbb_lock_name(export_name_))) return false;
        // fappend(): "r+" and a seek to the end, or "w" when the file is not there.
        export_fd_ = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        if (export_fd_ < 0)
            export_fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (export_fd_ >= 0) ::lseek(export_fd_, 0, SEEK_END);
    } else {
        export_fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    if (export_fd_ < 0) throw std::runtime_error("cannot open the export file");
    const std::size_t half = message.size() / 2;
    write_all(export_fd_, message.substr(0, half));
    export_rest_ = std::string(message.substr(half));
    return true;
}

void mailbox_stand_in::finish_export() {
    if (export_fd_ < 0) return;
    write_all(export_fd_, export_rest_);
    ::close(export_fd_);
    export_fd_ = -1;
    if (kind_ == host_mailbox::fbb) ::unlink((dir_ / fbb_lock_name(export_name_)).c_str());
}

bool mailbox_stand_in::import_file() {
    return begin_import() && finish_import();
}

bool mailbox_stand_in::begin_import() {
    if (kind_ == host_mailbox::linbpq) {
        linbpq_read();
        return true;
    }
    // The import channel starts only when there is a file to take.
    if (offset_ == 0 && !file_exists(dir_ / import_name_)) return true;
    if (fbb_import_step() != step::locked) return true;
    offset_ = 0;  // met in the middle of a file: begun again from its start
    return false;
}

bool mailbox_stand_in::finish_import() {
    if (kind_ == host_mailbox::linbpq) {
        if (read_not_deleted_) ::unlink((dir_ / import_name_).c_str());
        read_not_deleted_ = false;
        return true;
    }
    if (offset_ == 0 && !file_exists(dir_ / import_name_)) return true;
    for (;;) {
        switch (fbb_import_step()) {
            case step::message:
                continue;
            case step::finished:
                return true;
            case step::locked:
                offset_ = 0;
                return false;
        }
    }
}

// One call of FBB's import_message: the lock, then the next message from the saved
// offset, or the end of the file.
mailbox_stand_in::step mailbox_stand_in::fbb_import_step() {
    const std::filesystem::path file = dir_ / import_name_;
    const std::filesystem::path lock = dir_ / fbb_lock_name(import_name_);
    if (!take_lock(lock)) return step::locked;
    std::string text;
    const bool opened = read_from(file, offset_, text);
    line_reader lines(text, 80);
    std::string_view line;
    bool found = false;
    bool ended = false;
    std::size_t start = 0;
    while (opened && lines.next(line)) {
        // Lines before a message's first line ("S" and a blank as its second or third
        // character) are passed over, as are comment lines.
        if (line[0] == '#' || line[0] == '\r' || line[0] == '\n' ||
            std::toupper(static_cast<unsigned char>(line[0])) != 'S' ||
            (at(line, 1) != ' ' && at(line, 2) != ' '))
            continue;
        found = true;
        start = lines.start();
        if (!lines.next(line)) break;  // the title
        while (lines.next(line)) {
            if (ends_message(line)) {
                ended = true;
                break;
            }
        }
        break;
    }
    if (ended) {
        const std::string message = text.substr(start, lines.pos() - start);
        const std::size_t message_at = offset_ + start;
        offset_ += lines.pos();
        ::unlink(lock.c_str());
        if (message_at < taken_up_to_)
            ++taken_again_;  // its ID is held: dropped
        else
            imported_.push_back(message);
        taken_up_to_ = std::max(taken_up_to_, offset_);
        return step::message;
    }
    // The end of the file, or a message cut off by it: that message is dropped, the lock
    // removed and the file unlinked all the same.
    if (found) cut_off_.push_back(text.substr(start));
    ::unlink(lock.c_str());
    ::unlink(file.c_str());
    offset_ = taken_up_to_ = 0;
    return step::finished;
}

void mailbox_stand_in::linbpq_read() {
    const std::filesystem::path file = dir_ / import_name_;
    std::string text;
    if (!read_from(file, 0, text)) return;
    read_not_deleted_ = true;
    line_reader lines(text, 4096);
    std::string_view line;
    while (lines.next(line)) {
        if (std::toupper(static_cast<unsigned char>(line[0])) != 'S') continue;
        // A first line of one word stops the whole import.
        if (line.find(' ') == std::string_view::npos) break;
        const std::size_t start = lines.start();
        bool ended = false;
        if (lines.next(line)) {  // the title
            while (lines.next(line)) {
                if (ends_message(line)) {
                    ended = true;
                    break;
                }
            }
        }
        if (ended)
            imported_.push_back(text.substr(start, lines.pos() - start));
        else
            cut_off_.push_back(text.substr(start));
    }
}

}  // namespace velkarn::testing
