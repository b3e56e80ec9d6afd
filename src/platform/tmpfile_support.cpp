// SPDX-License-Identifier: GPL-3.0-or-later
// O_TMPFILE and the switches that turn it off for tests.
#include "platform/tmpfile_support.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/test_switches.hpp"

namespace velkarn::platform {
namespace {

bool nameless_enabled = true;
bool memory_enabled = true;
bool linking_by_descriptor = true;

}  // namespace

void set_nameless_files_enabled(bool enabled) {
    nameless_enabled = enabled;
}

void set_memory_files_enabled(bool enabled) {
    memory_enabled = enabled;
}

void set_linking_by_descriptor_enabled(bool enabled) {
    linking_by_descriptor = enabled;
}

namespace detail {

bool nameless_files_wanted() {
    static const bool proc_fd = ::access("/proc/self/fd", X_OK) == 0;
    return nameless_enabled && proc_fd;
}

bool memory_files_wanted() {
    return memory_enabled;
}

bool linking_by_descriptor_wanted() {
    return linking_by_descriptor;
}

void stop_linking_by_descriptor() {
    linking_by_descriptor = false;
}

int open_without_name(const std::string& host_dir, int access_flags) {
    int fd;
    do fd = ::open(host_dir.c_str(), O_TMPFILE | access_flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool lacks_nameless_files(int error) {
    // EISDIR: a kernel without O_TMPFILE took it for opening the directory itself.
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace detail
}  // namespace velkarn::platform
