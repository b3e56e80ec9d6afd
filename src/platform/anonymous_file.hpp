// A file that has no name anywhere and is gone when it is closed: a message held for
// a moment between its writer and its reader.
#pragma once
#include "platform/stream.hpp"

namespace velkarn::platform {

// Open for reading and writing: written first (mode write_text or write_binary; any
// other gives an unopened stream), then read from its start after rewind_for_reading(),
// in the same mode. Made with memfd_create; without it with O_TMPFILE in the current
// directory; without that under a scratch name there, removed at once.
stream open_anonymous(open_mode mode = open_mode::write_text);

}  // namespace velkarn::platform
