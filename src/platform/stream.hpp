// SPDX-License-Identifier: GPL-3.0-or-later
// Buffered file streams with DOS text semantics: reading text turns CR LF into one
// line end; offsets are raw byte offsets, so a told position can be sought again.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_identity.hpp"

namespace velkarn::platform {

enum class open_mode {
    read_text,
    read_binary,
    write_text,
    write_binary,
    append_text,
    append_binary
};

inline constexpr int end_of_file = -1;
inline constexpr std::size_t default_buffer_size = 65536;

namespace detail {
struct stream_access;
}
struct file_end;

// Told of the bytes every read from the system brings into a reading stream, raw (before
// any line-end handling), with the file offset they begin at: a reader that must know
// the bytes it passed over learns them without reading them again, or copying them.
struct read_watch {
    virtual ~read_watch() = default;
    // The bytes stand in the stream's buffer, unchanged, until leaving() is told.
    virtual void bytes_read(std::int64_t offset, std::span<const unsigned char> bytes) = 0;
    // The bytes told of last are about to go (a read over them, a seek away, a close).
    virtual void leaving() = 0;
};

class stream {
  public:
    stream() = default;
    ~stream();
    stream(stream&& other) noexcept;
    stream& operator=(stream&& other) noexcept;
    stream(const stream&) = delete;
    stream& operator=(const stream&) = delete;

    bool is_open() const { return fd_ >= 0 || memory_limit_ != 0; }
    explicit operator bool() const { return is_open(); }

    // The next byte (0..255), or end_of_file. In text mode CR LF reads as '\n'. A byte
    // that is in the buffer and needs no line-end handling is taken here, in line.
    int get() {
        if (begin_ < plain_end_) return buffer_[begin_++];
        return get_slow();
    }

    // The standard line reader: at most size - 1 characters, the line end kept, a
    // longer line read as several. Null at the end of the file with nothing read.
    char* read_line(char* buffer, std::size_t size);

    // Reads at most max bytes into out, as get() would, up to the first CR or LF, which
    // stays unread; returns how many were read. Stops early at the end of the file
    // (without setting the end state: the next get() finds the end and sets it).
    std::size_t read_to_line_end(char* out, std::size_t max);

    // Reads up to out.size() bytes, as that many calls of get() that stop at the first
    // end_of_file would (the end state is set when the end is met); returns how many.
    std::size_t read(std::span<unsigned char> out);

    // The next n bytes where they stand in the buffer, taken as read() would take them,
    // when the buffer holds them all and none needs line-end handling; null otherwise,
    // and nothing is taken (read() them then).
    const unsigned char* take_in_place(std::size_t n) {
        if (plain_end_ - begin_ < n) return nullptr;
        const unsigned char* bytes = buffer_.data() + begin_;
        begin_ += n;
        return bytes;
    }
    // How many bytes take_in_place() would take now.
    std::size_t bytes_in_place() const { return plain_end_ - begin_; }

    // The next line where it stands in the buffer, its '\n' included, taken as reading
    // it would take it, when the buffer holds it whole within max bytes and no byte of it
    // needs line-end handling; empty otherwise, and nothing is taken. With cr_ends_line a
    // line that holds a CR is left to the caller too (a reader for which a CR of a binary
    // stream ends the line).
    std::string_view take_line_in_place(std::size_t max, bool cr_ends_line = false) {
        const std::size_t available = std::min(plain_end_ - begin_, max);
        if (available == 0) return {};
        const unsigned char* first = buffer_.data() + begin_;
        const void* end = std::memchr(first, '\n', available);
        if (!end) return {};
        const std::size_t length =
            static_cast<std::size_t>(static_cast<const unsigned char*>(end) - first) + 1;
        if (cr_ends_line && !text_ && std::memchr(first, '\r', length - 1)) return {};
        begin_ += length;
        return {reinterpret_cast<const char*>(first), length};
    }

    bool put(char c) {
        if (end_ < put_room_) {
            buffer_[end_++] = static_cast<unsigned char>(c);
            return !error_;
        }
        return put_slow(c);
    }
    // Room for n bytes in the buffer where they are written in place (then placed(n)),
    // when the buffer has it; null otherwise (write() them then).
    char* place_for(std::size_t n) {
        if (put_room_ == 0 || n > put_room_ - end_ || error_) return nullptr;
        return reinterpret_cast<char*>(buffer_.data() + end_);
    }
    void placed(std::size_t n) { end_ += n; }
    // How many bytes place_for() would give room for now.
    std::size_t room_in_place() const { return put_room_ == 0 || error_ ? 0 : put_room_ - end_; }

    // Bytes that fit the buffer are copied in line.
    bool write(std::string_view text) {
        if (put_room_ != 0 && text.size() <= put_room_ - end_) {
            std::memcpy(buffer_.data() + end_, text.data(), text.size());
            end_ += text.size();
            return !error_;
        }
        return write_slow(text);
    }
    bool write(std::span<const unsigned char> bytes) {
        return write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    bool print(const char* pattern, ...) __attribute__((format(printf, 2, 3)));

    // Raw byte offsets from the start of the file. A reading stream seeks among the
    // bytes it holds without asking the system (the file is taken not to change under it;
    // once its end was met, it is not read again there).
    bool seek(std::int64_t offset);
    std::int64_t tell() const;
    // The file's length in bytes (buffered output included); the position stays.
    std::int64_t size();
    // For a stream that appends: what is buffered is written, and the file's length now
    // becomes its position (another stream may have appended meanwhile); -1 on failure,
    // and when the file has no name left.
    std::int64_t take_end_as_position();

    // A buffer of the chosen size (at least one byte) from now on.
    void set_buffer_size(std::size_t bytes);

    bool eof() const { return eof_; }
    bool error() const { return error_; }
    // The errno of the last thing that failed: the open of an unopened stream (EISDIR
    // for a directory), or the read or write that set the error state; 0 when none did.
    int last_error() const { return last_error_; }

    // Every read from now on is told to the watch (none: nobody is told), and so are
    // the bytes from the file's start that the buffer holds already, which later reads
    // take without asking the system again.
    void watch_reads(read_watch* watch) {
        let_go_of_watched();
        watch_ = watch;
        if (watch_ && reading_ && buffer_at_ == 0 && end_ > 0)
            watch_->bytes_read(0, {buffer_.data(), end_});
    }

    bool flush();
    // Writes what is buffered and closes; false when anything failed to be written. A
    // nameless file (open_nameless) that has not been given its name is discarded.
    bool close();

    // The device and inode of the open file; none when the stream is not open.
    std::optional<file_identity> identity() const;

    // Turns a stream that was written into one that reads the file from its first byte,
    // in text or binary as it was written: what is buffered is written first. Only for
    // a file open for reading and writing (open_anonymous); false for any other, and
    // then the stream stays as it was.
    bool rewind_for_reading();

  private:
    friend stream open_file(std::string_view dos_path, open_mode mode);
    friend stream open_to_append(std::string_view dos_path, open_mode mode, file_end& end);
    friend bool read_file_end(stream& file, file_end& end);
    friend struct detail::stream_access;
    void adopt(int fd, bool reading, bool text, std::int64_t position);
    static stream unopened(int error);
    void fail(int error);
    bool grow_in_memory(std::size_t needed);
    bool fill();
    void let_go_of_watched() {
        if (watch_) watch_->leaving();
    }
    int next_raw();
    int get_slow();
    bool put_slow(char c);
    bool write_slow(std::string_view text);
    void set_put_room();
    static constexpr std::size_t page_size = 4096;
    void find_plain_end();

    // The buffer's bytes are not cleared when it is made (a stream opened for every
    // message would clear them for nothing): every byte is written before it is read.
    class byte_buffer {
      public:
        byte_buffer() = default;
        byte_buffer(byte_buffer&& other) noexcept
            : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}
        byte_buffer& operator=(byte_buffer&& other) noexcept {
            bytes_ = std::move(other.bytes_);
            size_ = std::exchange(other.size_, 0);
            return *this;
        }
        void make(std::size_t size) {
            bytes_ = std::make_unique_for_overwrite<unsigned char[]>(size);
            size_ = size;
        }
        void clear() {
            bytes_.reset();
            size_ = 0;
        }
        unsigned char* data() { return bytes_.get(); }
        const unsigned char* data() const { return bytes_.get(); }
        std::size_t size() const { return size_; }
        unsigned char& operator[](std::size_t i) { return bytes_[i]; }

      private:
        std::unique_ptr<unsigned char[]> bytes_;
        std::size_t size_ = 0;
    };

    int fd_ = -1;
    bool reading_ = false;
    bool text_ = false;
    bool eof_ = false;
    bool error_ = false;
    int last_error_ = 0;
    byte_buffer buffer_;
    std::size_t begin_ = 0;       // next byte to read
    std::size_t end_ = 0;         // bytes in the buffer (reading) or buffered (writing)
    std::int64_t buffer_at_ = 0;  // file offset of buffer_[0]
    // The bytes from begin_ up to plain_end_ need no line-end handling (in text mode it
    // is the next CR); 0 when not reading. put_room_ is how far the buffer fills when
    // writing (its size, or up to a page boundary of the file), else 0. They let get()
    // and put() do their common case in line.
    std::size_t plain_end_ = 0;
    std::size_t put_room_ = 0;
    // A text stream's bytes from no_cr_from_ to end_ hold no CR, so that a seek among
    // them (every copy of a message) needs no search for the next one. Known for the
    // bytes read in last (set again when the buffer is filled); an empty buffer needs it
    // not.
    static constexpr std::size_t no_cr_unknown = SIZE_MAX;
    std::size_t no_cr_from_ = no_cr_unknown;
    // A file without a name yet (open_nameless): closing it discards it. Where the file
    // system cannot make a file without a name, it has a scratch name until it gets its
    // own, and scratch_path_ is that name.
    bool nameless_ = false;
    std::string scratch_path_;
    // A reading stream that met the end of its file asks the system again only once it
    // is sought outside the bytes it holds.
    bool drained_ = false;
    // Not 0: the file is held in the buffer, without a descriptor, up to this many bytes;
    // past them it moves to an anonymous file (open_anonymous).
    std::size_t memory_limit_ = 0;
    read_watch* watch_ = nullptr;
};

// Opens the file (name matched without regard to case); an unopened stream on failure.
stream open_file(std::string_view dos_path, open_mode mode);

// The last bytes of a file opened for appending, read where it was opened.
struct file_end {
    char bytes[64];
    std::size_t length = 0;  // at most sizeof bytes
    std::int64_t size = 0;   // the file's length when it was opened
};

// Opens the file for appending as open_file does with append_text or append_binary, and
// reads its last bytes into end through the same descriptor where the file allows.
// Where it can only be opened for writing, the bytes are read by a second open.
stream open_to_append(std::string_view dos_path, open_mode mode, file_end& end);

// The last bytes of the file a stream writes, what it buffered written first; false
// where the file cannot be read through it (opened for writing only) or not at all.
bool read_file_end(stream& file, file_end& end);

}  // namespace velkarn::platform
