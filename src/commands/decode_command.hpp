// SPDX-License-Identifier: GPL-3.0-or-later
// "velkarn decode": a set of 7PLUS part files decoded by the server's own decoder, with
// its repair, checks, correction files and error reports, outside any mailbox.
#pragma once
#include <ostream>
#include <string_view>

namespace velkarn {

// Decodes the set that `part` belongs to from the part files beside it into out_dir
// (empty: beside the parts). A correction file NAME.COR beside the parts is applied to
// them first. When lines are missing the error report is written beside the parts as
// NAME.ERR, the 7PLUS text a sender's program answers with a correction file. As in the
// server, a complete decode removes the parts (and a NAME.COR and NAME.ERR beside them,
// which are used up), and a correction rebuilds them in place.
// 0 when the file was written, else 1 with the reason on err.
int run_decode(std::string_view part, std::string_view out_dir, std::ostream& out,
               std::ostream& err);

}  // namespace velkarn
