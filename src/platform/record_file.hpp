// SPDX-License-Identifier: GPL-3.0-or-later
// A small record of fixed size kept in one file and rewritten in place with one call,
// such as the batch run's progress through the export file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/file_descriptor.hpp"
#include "platform/own_file.hpp"
#include "platform/stream.hpp"

namespace velkarn::platform {

class record_file {
  public:
    // Opens the file for reading and rewriting, made when it does not exist; one of the
    // program's own (own_file.hpp): unopened when the name holds no regular file.
    static record_file open(std::string_view dos_path, own_file_found* found = nullptr);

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

// Bytes of an open stream's file from an offset, raw and without moving it: as many as
// out holds or the file has from there; nothing when the file cannot be read.
std::optional<std::size_t> read_at(const stream& file, std::int64_t offset,
                                   std::span<std::byte> out);

// The record as a file of the program's own holds it, without opening it for writing:
// regular when out is filled; failed when the file is shorter or cannot be read;
// absent, or not_regular (never read), as the name holds.
own_file_found read_record(std::string_view dos_path, std::span<std::byte> out);

}  // namespace velkarn::platform
