// SPDX-License-Identifier: GPL-3.0-or-later
// Files that appear under their name whole or not at all: written without a name in
// their directory (O_TMPFILE; where the file system lacks it, under a scratch name) and
// given their name, or put over the file they replace, in one step once complete.
#pragma once
#include <string_view>

#include "platform/stream.hpp"

namespace velkarn::platform {

// A new file in the directory (found without regard to case; empty is the current one)
// that has no name yet, open for writing: mode write_text or write_binary, any other
// gives an unopened stream, as does a directory where no file can be made. Closed before
// it has its name, it is gone; a kill leaves nothing of it, or, where the file system has
// no O_TMPFILE, a scratch name that the next run removes (scratch_names.hpp).
stream open_nameless(std::string_view dos_directory, open_mode mode);

enum class link_result { linked, name_taken, failed };

// Gives a nameless file its name in the directory it was opened in: what is buffered is
// written, with flush_data the file's bytes are made durable (fdatasync), and then the
// name is given, never over an existing file (a name in any letter case counts). linked:
// the file stands under the name, whole, and the stream is closed. name_taken: nothing
// changed, the stream is open and nameless still and may be given another name. failed:
// the stream is open and nameless (close it to discard the file). The name itself is
// durable only once its directory is flushed (flush.hpp).
link_result give_name(stream& file, std::string_view dos_path, bool flush_data);

// As give_name, but the file takes the place of the file under dos_path in one step
// (the name need not exist): an old reader sees the old file or the new one, never a
// mixture. true: done, the stream is closed. false: nothing changed; the stream is open
// and may only be closed, which discards the file. A kill between the two steps of the
// replacement leaves the new file whole under a scratch name, for the next run to remove.
bool replace_with(stream& file, std::string_view dos_path, bool flush_data);

// Whether a new file can be made in the directory. Tested with a file that never has a
// name; only where the file system lacks O_TMPFILE is a file made under a scratch name
// and removed.
bool directory_takes_files(std::string_view dos_dir);

}  // namespace velkarn::platform
