// Appending whole lines to an existing file with O_APPEND, one write() a line.
#include "platform/append_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/dos_path.hpp"

namespace velkarn::platform {

append_file::~append_file() {
    close();
}

append_file::append_file(append_file&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

append_file& append_file::operator=(append_file&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool append_file::append(std::string_view text) {
    if (fd_ < 0) return false;
    ssize_t written;
    do written = ::write(fd_, text.data(), text.size());
    while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(text.size())) return true;
    close();
    return false;
}

void append_file::close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

append_file open_for_append(std::string_view dos_path) {
    append_file file;
    // No O_CREAT: a file that is not there stays not there. O_NONBLOCK keeps a FIFO
    // from holding the run up; it changes nothing for a plain file.
    const int fd =
        detail::open_existing(dos_path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return file;
    struct stat info;
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return file;
    }
    file.fd_ = fd;
    return file;
}

}  // namespace velkarn::platform
