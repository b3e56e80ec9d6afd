// SPDX-License-Identifier: GPL-3.0-or-later
// Buffered file streams over POSIX descriptors.
#include "platform/stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/dos_path.hpp"
#include "platform/stream_access.hpp"

namespace velkarn::platform {

stream::~stream() {
    close();
}

stream::stream(stream&& other) noexcept {
    *this = std::move(other);
}

stream& stream::operator=(stream&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        reading_ = other.reading_;
        text_ = other.text_;
        eof_ = other.eof_;
        error_ = other.error_;
        last_error_ = other.last_error_;
        buffer_ = std::move(other.buffer_);
        begin_ = other.begin_;
        end_ = other.end_;
        buffer_at_ = other.buffer_at_;
        plain_end_ = other.plain_end_;
        no_cr_from_ = other.no_cr_from_;
        put_room_ = other.put_room_;
        nameless_ = other.nameless_;
        scratch_path_ = std::move(other.scratch_path_);
        drained_ = other.drained_;
        memory_limit_ = other.memory_limit_;
        watch_ = std::exchange(other.watch_, nullptr);
        other.fd_ = -1;
        other.memory_limit_ = 0;
        other.nameless_ = false;
        other.scratch_path_.clear();
        other.buffer_.clear();
        other.begin_ = other.end_ = other.plain_end_ = other.put_room_ = 0;
    }
    return *this;
}

stream stream::unopened(int error) {
    stream s;
    s.last_error_ = error != 0 ? error : EIO;
    return s;
}

void stream::fail(int error) {
    error_ = true;
    last_error_ = error != 0 ? error : EIO;
}

stream open_file(std::string_view dos_path, open_mode mode) {
    const bool reading = mode == open_mode::read_text || mode == open_mode::read_binary;
    int flags = O_CLOEXEC;
    switch (mode) {
        case open_mode::read_text:
        case open_mode::read_binary:
            flags |= O_RDONLY;
            break;
        case open_mode::write_text:
        case open_mode::write_binary:
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case open_mode::append_text:
        case open_mode::append_binary:
            flags |= O_WRONLY | O_CREAT | O_APPEND;
            break;
    }
    // A file to read is mostly spelled as it stands and is opened so first; a file to
    // write is looked up first, so that one of another spelling is written rather than
    // a second one made.
    int fd = -1;
    if (reading) {
        fd = detail::open_existing(dos_path, flags);
    } else {
        const std::string path = host_path(dos_path);
        if (path.empty()) return stream::unopened(ENOENT);
        do fd = ::open(path.c_str(), flags, 0666);
        while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) return stream::unopened(errno);
    struct stat info;
    const bool has_status = ::fstat(fd, &info) == 0;
    if (!has_status || S_ISDIR(info.st_mode)) {
        // A directory opens for reading, but is no file.
        const int error = has_status ? EISDIR : errno;
        ::close(fd);
        return stream::unopened(error);
    }
    const bool append = mode == open_mode::append_text || mode == open_mode::append_binary;
    stream s;
    s.adopt(fd, mode == open_mode::read_text || mode == open_mode::read_binary,
            mode == open_mode::read_text || mode == open_mode::write_text ||
                mode == open_mode::append_text,
            append ? info.st_size : 0);
    return s;
}

stream open_to_append(std::string_view dos_path, open_mode mode, file_end& end) {
    end.length = 0;
    end.size = 0;
    if (mode != open_mode::append_text && mode != open_mode::append_binary)
        return stream::unopened(EINVAL);
    std::string path = host_path(dos_path);
    if (path.empty()) return stream::unopened(ENOENT);
    int fd;
    do fd = ::open(path.c_str(), O_CLOEXEC | O_RDWR | O_CREAT | O_APPEND, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Writable but not readable, say: read as a reader would, then open to write.
        stream in = open_file(dos_path, open_mode::read_binary);
        if (in) {
            end.size = std::max<std::int64_t>(0, in.size());
            const std::int64_t from =
                std::max<std::int64_t>(0, end.size - static_cast<std::int64_t>(sizeof end.bytes));
            if (end.size > 0 && in.seek(from))
                end.length = in.read(std::span<unsigned char>(
                    reinterpret_cast<unsigned char*>(end.bytes), sizeof end.bytes));
        }
        return open_file(dos_path, mode);
    }
    struct stat info;
    const bool has_status = ::fstat(fd, &info) == 0;
    if (!has_status || S_ISDIR(info.st_mode)) {
        // A directory opens for reading, but is no file.
        const int error = has_status ? EISDIR : errno;
        ::close(fd);
        return stream::unopened(error);
    }
    end.size = info.st_size;
    const std::int64_t from =
        std::max<std::int64_t>(0, end.size - static_cast<std::int64_t>(sizeof end.bytes));
    if (end.size > 0) {
        ssize_t got;
        do got = ::pread(fd, end.bytes, static_cast<std::size_t>(end.size - from), from);
        while (got < 0 && errno == EINTR);
        end.length = got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    stream s;
    s.adopt(fd, false, mode == open_mode::append_text, info.st_size);
    return s;
}

bool read_file_end(stream& file, file_end& end) {
    end.length = 0;
    end.size = 0;
    if (!file.is_open() || file.reading_ || !file.flush()) return false;
    struct stat info;
    if (::fstat(file.fd_, &info) != 0) return false;
    end.size = info.st_size;
    const std::int64_t from =
        std::max<std::int64_t>(0, end.size - static_cast<std::int64_t>(sizeof end.bytes));
    if (end.size == 0) return true;
    ssize_t got;
    do got = ::pread(file.fd_, end.bytes, static_cast<std::size_t>(end.size - from), from);
    while (got < 0 && errno == EINTR);
    if (got < 0) return false;
    end.length = static_cast<std::size_t>(got);
    return true;
}

void stream::adopt(int fd, bool reading, bool text, std::int64_t position) {
    fd_ = fd;
    reading_ = reading;
    text_ = text;
    buffer_.make(default_buffer_size);
    buffer_at_ = position;
    set_put_room();
}

void stream::find_plain_end() {
    if (!text_ || begin_ >= no_cr_from_) {
        plain_end_ = end_;
        return;
    }
    const void* cr = std::memchr(buffer_.data() + begin_, '\r', end_ - begin_);
    if (!cr) {
        plain_end_ = end_;
        no_cr_from_ = begin_;
        return;
    }
    plain_end_ = static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - buffer_.data());
}

bool stream::fill() {
    if (!is_open() || !reading_ || error_) return false;
    if (!drained_) let_go_of_watched();
    while (!drained_) {
        ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n > 0) {
            buffer_at_ += static_cast<std::int64_t>(end_);
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
            no_cr_from_ = no_cr_unknown;
            find_plain_end();
            if (watch_) watch_->bytes_read(buffer_at_, {buffer_.data(), end_});
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno);
        drained_ = n == 0;
        break;
    }
    // At the end the bytes read last stay in the buffer, all taken, for a seek back.
    begin_ = plain_end_ = end_;
    return false;
}

int stream::next_raw() {
    if (begin_ == end_ && !fill()) return end_of_file;
    return buffer_[begin_++];
}

int stream::get_slow() {
    if (!is_open() || !reading_) return end_of_file;
    int c = next_raw();
    if (c == end_of_file) {
        eof_ = true;
        return end_of_file;
    }
    if (c == '\r' && text_) {
        if (begin_ == end_ && !fill()) return c;
        if (buffer_[begin_] == '\n') ++begin_, c = '\n';
        find_plain_end();  // the CR is behind us; the next one ends the plain run
    }
    return c;
}

namespace {

// The offset of the first CR or LF among the n bytes at p, or n when there is none.
std::size_t find_line_end(const unsigned char* p, std::size_t n) {
    const void* lf = std::memchr(p, '\n', n);
    const std::size_t limit =
        lf ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - p) : n;
    const void* cr = std::memchr(p, '\r', limit);
    return cr ? static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - p) : limit;
}

}  // namespace

std::size_t stream::read_to_line_end(char* out, std::size_t max) {
    if (!is_open() || !reading_) return 0;
    std::size_t count = 0;
    while (count < max) {
        if (begin_ == end_ && !fill()) break;
        const std::size_t available = std::min(end_ - begin_, max - count);
        const std::size_t n = find_line_end(buffer_.data() + begin_, available);
        std::memcpy(out + count, buffer_.data() + begin_, n);
        begin_ += n;
        count += n;
        if (n < available) break;  // at a line end
    }
    return count;
}

std::size_t stream::read(std::span<unsigned char> out) {
    std::size_t count = 0;
    while (count < out.size()) {
        // A run that needs no line-end handling is copied whole; anything else (a CR in
        // text mode, an empty buffer, the end) is get()'s.
        const std::size_t n = std::min(plain_end_ - begin_, out.size() - count);
        if (n > 0) std::memcpy(out.data() + count, buffer_.data() + begin_, n);
        begin_ += n;
        count += n;
        if (count == out.size()) break;
        const int c = get_slow();
        if (c == end_of_file) break;
        out[count++] = static_cast<unsigned char>(c);
    }
    return count;
}

char* stream::read_line(char* buffer, std::size_t size) {
    if (size == 0) return nullptr;
    std::size_t count = 0;
    while (count + 1 < size) {
        count += read_to_line_end(buffer + count, size - 1 - count);
        if (count + 1 >= size) break;
        // A line end, a lone CR (kept as a character), or the end of the file.
        int c = get();
        if (c == end_of_file) break;
        buffer[count++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (count == 0) return nullptr;
    buffer[count] = '\0';
    return buffer;
}

bool stream::put_slow(char c) {
    return write(std::string_view(&c, 1));
}

bool stream::write_slow(std::string_view text) {
    if (!is_open() || reading_) {
        fail(EBADF);
        return false;
    }
    std::size_t done = 0;
    if (memory_limit_ != 0 && !grow_in_memory(end_ + text.size())) return false;
    while (done < text.size()) {
        if (end_ >= put_room_ && !flush()) return false;
        std::size_t n = std::min(text.size() - done, put_room_ - end_);
        std::memcpy(buffer_.data() + end_, text.data() + done, n);
        end_ += n;
        done += n;
    }
    return !error_;
}

bool stream::print(const char* pattern, ...) {
    char small[512];
    std::va_list args;
    va_start(args, pattern);
    std::va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, pattern, args);
    va_end(args);
    bool ok;
    if (n < 0) {
        error_ = true;
        ok = false;
    } else if (static_cast<std::size_t>(n) < sizeof small) {
        ok = write(std::string_view(small, static_cast<std::size_t>(n)));
    } else {
        std::string large(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(large.data(), large.size(), pattern, copy);
        ok = write(std::string_view(large.data(), static_cast<std::size_t>(n)));
    }
    va_end(copy);
    return ok;
}

// Makes room in the buffer of a stream held in memory for `needed` bytes, or moves the
// file to an anonymous file when they would pass its limit.
bool stream::grow_in_memory(std::size_t needed) {
    if (needed <= buffer_.size()) return true;
    if (needed <= memory_limit_) {
        byte_buffer larger;
        larger.make(std::min(memory_limit_, std::max(needed, 2 * buffer_.size())));
        std::memcpy(larger.data(), buffer_.data(), end_);
        buffer_ = std::move(larger);
        set_put_room();
        return true;
    }
    memory_limit_ = 0;
    fd_ = detail::open_anonymous_descriptor();
    if (fd_ < 0) {
        fail(errno);
        end_ = 0;
        return false;
    }
    set_put_room();
    return true;
}

bool stream::flush() {
    if (!is_open() || reading_ || memory_limit_ != 0) return !error_;
    std::size_t done = 0;
    while (done < end_) {
        ssize_t n = ::write(fd_, buffer_.data() + done, end_ - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail(n < 0 ? errno : EIO);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    buffer_at_ += static_cast<std::int64_t>(done);
    // What could not be written is dropped; the error state tells the caller.
    end_ = 0;
    set_put_room();
    return !error_;
}

bool stream::seek(std::int64_t offset) {
    if (!is_open() || offset < 0) return false;
    // A place among the bytes already read in is taken from the buffer: a file read
    // again from a recent place (every copy of a message) is not read from the system
    // again.
    if (reading_ && offset >= buffer_at_ &&
        offset <= buffer_at_ + static_cast<std::int64_t>(end_)) {
        begin_ = static_cast<std::size_t>(offset - buffer_at_);
        find_plain_end();
        eof_ = false;
        return true;
    }
    if (memory_limit_ != 0) return false;
    if (!reading_ && !flush()) return false;
    if (::lseek(fd_, offset, SEEK_SET) < 0) return false;
    let_go_of_watched();
    buffer_at_ = offset;
    begin_ = end_ = plain_end_ = 0;
    eof_ = false;
    drained_ = false;
    set_put_room();
    return true;
}

std::int64_t stream::tell() const {
    if (!is_open()) return -1;
    return buffer_at_ + static_cast<std::int64_t>(reading_ ? begin_ : end_);
}

std::int64_t stream::size() {
    if (!is_open()) return -1;
    if (memory_limit_ != 0) return static_cast<std::int64_t>(end_);
    if (!reading_) flush();
    struct stat info;
    if (::fstat(fd_, &info) != 0) return -1;
    return info.st_size;
}

std::int64_t stream::take_end_as_position() {
    if (!is_open() || reading_ || memory_limit_ != 0 || !flush()) return -1;
    struct stat info;
    // A file whose last name was removed meanwhile is nobody's to read any more.
    if (::fstat(fd_, &info) != 0 || info.st_nlink == 0) return -1;
    buffer_at_ = info.st_size;
    set_put_room();
    return buffer_at_;
}

void stream::set_buffer_size(std::size_t bytes) {
    // A file held in memory is all in its buffer already.
    if (!is_open() || memory_limit_ != 0) return;
    if (bytes == 0) bytes = 1;
    if (reading_) {
        // A reading stream keeps a buffer of that size as it is (every part the decoder
        // opens is given the run's size, mostly the one it has).
        if (bytes == buffer_.size()) return;
        let_go_of_watched();
        // Drop what is buffered and read on from the same position; with nothing read
        // in yet, the file stands there already.
        if (end_ != 0) {
            std::int64_t position = tell();
            if (::lseek(fd_, position, SEEK_SET) < 0) fail(errno);
            buffer_at_ = position;
            begin_ = end_ = plain_end_ = 0;
            drained_ = false;
        }
    } else {
        flush();
    }
    buffer_.make(bytes);
    set_put_room();
}

void stream::set_put_room() {
    if (reading_) {
        put_room_ = 0;
        return;
    }
    if (memory_limit_ != 0) {
        put_room_ = buffer_.size();
        return;
    }
    // A buffer larger than a page fills up to a page boundary of the file: once a
    // message has been flushed in the middle of a page, the writes after it cover whole
    // pages again instead of each starting and ending inside one.
    const std::size_t size = buffer_.size();
    const auto into_page = static_cast<std::size_t>(buffer_at_ % page_size);
    put_room_ = size > page_size ? size - into_page : size;
}

std::optional<file_identity> stream::identity() const {
    struct stat info;
    if (!is_open() || ::fstat(fd_, &info) != 0) return std::nullopt;
    return file_identity{static_cast<std::uint64_t>(info.st_dev),
                         static_cast<std::uint64_t>(info.st_ino)};
}

bool stream::rewind_for_reading() {
    if (!is_open()) return false;
    if (memory_limit_ != 0) {
        // The buffer holds the whole file, written from its first byte.
        reading_ = true;
        eof_ = false;
        drained_ = true;
        begin_ = 0;
        set_put_room();
        no_cr_from_ = no_cr_unknown;
        find_plain_end();
        return !error_;
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) != O_RDWR) return false;
    if (!reading_ && !flush()) return false;
    if (::lseek(fd_, 0, SEEK_SET) < 0) return false;
    reading_ = true;
    eof_ = false;
    drained_ = false;
    buffer_at_ = 0;
    begin_ = end_ = plain_end_ = 0;
    set_put_room();
    return true;
}

bool stream::close() {
    if (!is_open()) return true;
    let_go_of_watched();
    // The bytes of a file that is being discarded are not written.
    bool ok = nameless_ || flush();
    if (fd_ >= 0 && ::close(fd_) != 0) {
        if (!error_) fail(errno);
        ok = false;
    }
    fd_ = -1;
    memory_limit_ = 0;
    drained_ = false;
    if (!scratch_path_.empty()) ::unlink(scratch_path_.c_str());
    nameless_ = false;
    scratch_path_.clear();
    buffer_.clear();
    begin_ = end_ = plain_end_ = put_room_ = 0;
    return ok && !error_;
}

}  // namespace velkarn::platform
