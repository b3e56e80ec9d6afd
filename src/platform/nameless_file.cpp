// SPDX-License-Identifier: GPL-3.0-or-later
// Nameless files on the host: O_TMPFILE and linkat, or a scratch name and a rename.
#include "platform/nameless_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/host_directory.hpp"
#include "platform/scratch_names.hpp"
#include "platform/stream_access.hpp"
#include "platform/tmpfile_support.hpp"

namespace velkarn::platform {
namespace {

using detail::stream_access;

constexpr int scratch_tries = 1000;

// Writes what is buffered and, when asked, makes the bytes durable.
bool write_out(stream& file, bool flush_data) {
    if (!file.flush()) return false;
    if (!flush_data) return true;
    int result;
    do result = ::fdatasync(stream_access::descriptor(file));
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// Gives the file open as fd (one without a name) the name `to`; 0 or the error.
int link_descriptor(int fd, const std::string& to) {
    // The kernel links a descriptor by itself (AT_EMPTY_PATH) for a file this process
    // opened from Linux 6.10 on, and for any file with CAP_DAC_READ_SEARCH; that spares
    // the look-up through /proc, and is taken until the kernel refuses it once.
    const bool by_descriptor = detail::linking_by_descriptor_wanted();
    if (by_descriptor) {
        if (::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return 0;
        // Refused (ENOENT), or a missing directory, which the way through /proc tells.
        if (errno != ENOENT && errno != EPERM && errno != EINVAL) return errno;
    }
    char own[40];
    std::snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, own, AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
    if (by_descriptor) detail::stop_linking_by_descriptor();
    return 0;
}

// Moves a file to a name that must not exist yet; 0 or the error (EEXIST: taken).
int move_to_free_name(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without that kind of rename: a second name, then the first goes.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return errno;
    // Nor hard links (FAT): the name is tested, then taken. Only this program writes
    // here, one run at a time, so nothing comes between the two.
    struct stat info;
    if (::lstat(to.c_str(), &info) == 0) return EEXIST;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The nameless file's own name, under a free scratch name in the target's directory,
// which is then moved over the target; true when done.
bool link_and_move_over(int fd, const std::string& target) {
    const std::string directory = detail::directory_of(target);
    detail::remove_scratch_files_in(directory);  // an earlier run's, before one of ours
    std::string scratch;
    int error = EEXIST;
    for (int attempt = 0; attempt < scratch_tries && error == EEXIST; ++attempt) {
        scratch = detail::host_entry(directory, detail::next_scratch_name());
        error = link_descriptor(fd, scratch);
    }
    if (error != 0) return false;
    if (std::rename(scratch.c_str(), target.c_str()) != 0) {
        ::unlink(scratch.c_str());
        return false;
    }
    return true;
}

}  // namespace

stream open_nameless(std::string_view dos_directory, open_mode mode) {
    if (mode != open_mode::write_text && mode != open_mode::write_binary) return {};
    const bool text = mode == open_mode::write_text;
    if (detail::nameless_files_wanted()) {
        // The directory as written first: spelled as it stands, it needs no look-up.
        const int fd =
            detail::open_existing(dos_directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            stream file = stream_access::adopt(fd, false, text);
            stream_access::make_nameless(file, {});
            return file;
        }
        if (!detail::lacks_nameless_files(errno)) return {};
    }
    const std::string directory = detail::host_directory(dos_directory);
    std::string scratch;
    const int fd = detail::create_scratch_file(directory, O_WRONLY, scratch);
    if (fd < 0) return {};
    stream file = stream_access::adopt(fd, false, text);
    stream_access::make_nameless(file, std::move(scratch));
    return file;
}

link_result give_name(stream& file, std::string_view dos_path, bool flush_data) {
    if (!file.is_open() || !stream_access::is_nameless(file)) return link_result::failed;
    const std::string target = host_path_likely_missing(dos_path);
    if (target.empty() || !write_out(file, flush_data)) return link_result::failed;
    const std::string& scratch = stream_access::scratch_path(file);
    const int error = scratch.empty() ? link_descriptor(stream_access::descriptor(file), target)
                                      : move_to_free_name(scratch, target);
    if (error == EEXIST) return link_result::name_taken;
    if (error != 0) return link_result::failed;
    stream_access::named(file);
    file.close();
    return link_result::linked;
}

bool replace_with(stream& file, std::string_view dos_path, bool flush_data) {
    if (!file.is_open() || !stream_access::is_nameless(file)) return false;
    const std::string target = host_path(dos_path);
    if (target.empty() || !write_out(file, flush_data)) return false;
    const std::string& scratch = stream_access::scratch_path(file);
    const bool moved = scratch.empty() ? link_and_move_over(stream_access::descriptor(file), target)
                                       : std::rename(scratch.c_str(), target.c_str()) == 0;
    if (!moved) return false;
    stream_access::named(file);
    file.close();
    return true;
}

bool directory_takes_files(std::string_view dos_dir) {
    const std::string directory = detail::host_directory(dos_dir);
    if (detail::nameless_files_wanted()) {
        const int fd = detail::open_without_name(directory, O_WRONLY);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (!detail::lacks_nameless_files(errno)) return false;
    }
    std::string scratch;
    const int fd = detail::create_scratch_file(directory, O_WRONLY, scratch);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(scratch.c_str());
    return true;
}

}  // namespace velkarn::platform
