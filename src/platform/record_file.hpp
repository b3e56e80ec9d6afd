// A small record of fixed size kept in one file and rewritten in place with one call,
// such as the batch run's progress through the export file.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "platform/file_descriptor.hpp"
#include "platform/stream.hpp"

namespace velkarn::platform {

class record_file {
  public:
    // Opens the file for reading and rewriting, made when it does not exist.
    static record_file open(std::string_view dos_path);

    bool is_open() const { return fd_.is_open(); }
    // The record as it stands; false when the file holds fewer bytes than asked for.
    bool read(std::span<std::byte> out) const;
    // Writes the record over the one before, from the file's first byte.
    bool write(std::span<const std::byte> bytes);
    // Puts the record as it stands on disk (its data; its name is the directory's).
    bool flush();
    void close() { fd_.reset(); }

  private:
    file_descriptor fd_;
};

// The first bytes of a file, as many as out holds or the file has; nothing when the
// file cannot be read.
std::optional<std::size_t> read_start_of(std::string_view dos_path, std::span<std::byte> out);
// The same through an open stream, raw (no line-end handling) and without moving it.
std::optional<std::size_t> read_start_of(const stream& file, std::span<std::byte> out);

// The record as a file holds it, without opening it for writing; false when there is
// no such file or it is shorter than asked for.
bool read_record(std::string_view dos_path, std::span<std::byte> out);

}  // namespace velkarn::platform
