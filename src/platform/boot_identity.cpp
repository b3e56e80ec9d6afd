// SPDX-License-Identifier: GPL-3.0-or-later
// The boot identity from the Linux kernel.
#include "platform/boot_identity.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velkarn::platform {

namespace {

std::string read_boot_identity() {
    int fd;
    do fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return {};
    char text[64];
    ssize_t n;
    do n = ::read(fd, text, sizeof text);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return {};
    std::string id(text, static_cast<std::size_t>(n));
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

}  // namespace

// Read once a process: the boot does not change while it runs.
std::string boot_identity() {
    static const std::string id = read_boot_identity();
    return id;
}

}  // namespace velkarn::platform
