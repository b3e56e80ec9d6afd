// SPDX-License-Identifier: GPL-3.0-or-later
// A descriptor that is closed when its owner lets go of it: what the platform's small
// file records (append_file, record_file) and its flushes hold.
#pragma once
#include <unistd.h>

#include <utility>

namespace velkarn::platform {

class file_descriptor {
  public:
    file_descriptor() = default;
    explicit file_descriptor(int fd) : fd_(fd) {}
    ~file_descriptor() { reset(); }
    file_descriptor(file_descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    file_descriptor& operator=(file_descriptor&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Lets go of the descriptor without closing it: the caller owns it now.
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held, and holds fd (none: -1) from now on.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

}  // namespace velkarn::platform
