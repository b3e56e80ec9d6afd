// The program's entry: relays the 7PLUS messages of the mailbox's export file and runs
// the file server on the copies addressed to it.
#pragma once

namespace velkarn {

inline constexpr const char* nothing_to_do = "Nothing useful to do";

// Reads "velkarn.cfg" from the current directory and relays every message of the
// export file, which is deleted at the end. When an output file cannot be opened, the
// run ends and the export file keeps the messages from the failed one on. Always 0.
int batch_run();

}  // namespace velkarn
