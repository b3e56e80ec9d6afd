// SPDX-License-Identifier: GPL-3.0-or-later
// The files the program makes for itself beside the mailbox's (the progress record, the
// log of held parts, scratch names, lock files): opened without following a symbolic
// link and without blocking, and used only when what stands under the name is a regular
// file. Anything else there is told to the notice and left alone.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/file_descriptor.hpp"
#include "platform/stream.hpp"

namespace velkarn::platform {

enum class own_file_found : unsigned char {
    regular,      // open
    absent,       // no entry under the name (and none made)
    not_regular,  // a symbolic link, a FIFO, a directory, a device: never used
    failed,       // a regular file, or nothing, that could not be opened
};

struct own_file {
    file_descriptor fd;  // open only when found is regular
    own_file_found found = own_file_found::failed;
    std::int64_t size = 0;  // of the regular file, as opened
};

// Opens the file under the name as spelled (the program spells its own names alike
// every time: no other spelling is looked for) with these open flags (an access mode,
// O_CREAT, O_APPEND, O_TRUNC as wanted); O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC are added.
// O_TRUNC is applied only once the entry is known to be a regular file.
own_file open_own_file(std::string_view dos_path, int flags, unsigned mode = 0666);

// The same as a stream, in any mode but the text ones: read_binary, write_binary (made
// or emptied) or append_binary (made when absent). found tells what stood there.
stream open_own_stream(std::string_view dos_path, open_mode mode, own_file_found& found);

// An own file opened to append text to (made when absent), with its last bytes read into
// end, as open_to_append does for the mailbox's files.
stream open_own_to_append(std::string_view dos_path, file_end& end, own_file_found& found);

// Told of every own file found not to be a regular file: its name as the program spells
// it. The batch run reports it on standard error and in the run log; without a notice
// nothing is told.
using own_file_notice = void (*)(std::string_view dos_path, void* context);
void set_own_file_notice(own_file_notice notice, void* context);

// Tells the notice of a name found not to be a regular file by another way of opening
// it (a link's open that met O_NOFOLLOW, say).
void tell_not_regular(std::string_view dos_path);

}  // namespace velkarn::platform
