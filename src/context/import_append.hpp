// SPDX-License-Identifier: GPL-3.0-or-later
// Appending messages to an import file so that the mailbox only ever reads whole
// messages: a message that an earlier run left cut short is closed before the next one
// is appended, a message that could not be written whole can be taken back, the file is
// written under the mailbox's lock, and never after the mailbox took it away.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_identity.hpp"
#include "platform/stream.hpp"

namespace velkarn {

struct server_context;

// Whether the last bytes of an import file end a message: nothing but line ends, or a
// line "/EX" (blank lines after it are allowed). at_file_start tells that the bytes are
// the whole file.
bool ends_whole_message(std::string_view tail, bool at_file_start);

// Opens the import file for appending as text. When it ends inside a message (a run was
// stopped while it wrote one), that message is closed first with a line "/EX", so that
// what comes next is not read as the rest of it. own: the file is the run's own staging
// file, opened as its own files are (no symbolic link followed, a regular file only).
// Unopened on failure.
platform::stream open_import_file(std::string_view path, bool own = false);

// The same for a run that hands its import files to a mailbox: with ctx.lock_imports,
// the file's lock (as FBB names it) is taken first and held to the run's end. Unopened
// when the mailbox held the lock throughout the wait, or it cannot be made.
platform::stream open_import_file(server_context& ctx, std::string_view path);

// Opens ctx.output_path again to append behind what it holds now (after a trailer was
// written through another stream, say): as the run's own file when it is a staging file.
platform::stream reopen_import_file(const server_context& ctx);

// The lock of the import file at path, as FBB names it.
const std::string& import_lock_name(server_context& ctx, std::string_view path);

// Whether the path still names the open import file: false once the mailbox took it away
// (a new file to be started then) or put another in its place.
bool still_names(const platform::stream& file, std::string_view path);
// The same for the identity the open file had when it was opened.
bool still_names(const platform::file_identity& open, std::string_view path);

// Lets go of the import files' locks the run holds.
void release_import_locks(server_context& ctx);

// Cuts the import file back to `size` bytes, taking back what was appended after them;
// false when the file cannot be cut.
bool take_back_import(std::string_view path, std::int64_t size);

// Whether what was appended to the import file from byte `since` on ends with a whole
// message (or nothing was appended).
bool appended_whole(std::string_view path, std::int64_t since);
// The same, read through the stream that appends to the file where it can be.
bool appended_whole(platform::stream& file, std::string_view path, std::int64_t since);

}  // namespace velkarn
