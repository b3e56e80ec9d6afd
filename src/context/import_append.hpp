// Appending messages to an import file so that the mailbox only ever reads whole
// messages: a message that an earlier run left cut short is closed before the next one
// is appended, and a message that could not be written whole can be taken back.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/stream.hpp"

namespace velkarn {

// Whether the last bytes of an import file end a message: nothing but line ends, or a
// line "/EX" (blank lines after it are allowed). at_file_start tells that the bytes are
// the whole file.
bool ends_whole_message(std::string_view tail, bool at_file_start);

// Opens the import file for appending as text. When it ends inside a message (a run was
// stopped while it wrote one), that message is closed first with a line "/EX", so that
// what comes next is not read as the rest of it. Unopened on failure.
platform::stream open_import_file(std::string_view path);

// Cuts the import file back to `size` bytes, taking back what was appended after them;
// false when the file cannot be cut.
bool take_back_import(std::string_view path, std::int64_t size);

// Whether what was appended to the import file from byte `since` on ends with a whole
// message (or nothing was appended).
bool appended_whole(std::string_view path, std::int64_t since);
// The same, read through the stream that appends to the file where it can be.
bool appended_whole(platform::stream& file, std::string_view path, std::int64_t since);

}  // namespace velkarn
