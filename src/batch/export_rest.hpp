// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the messages of the export file that a run could not relay, for the next run.
#pragma once
#include <cstdint>
#include <string_view>

namespace velkarn {

class run_progress;

// Replaces the export file by its bytes from offset on: they are written to a file
// without a name beside it, which is put over it in one step once on disk. False when
// that fails; the export file is then left as it was. The progress record, when given,
// is told of the new file first, so that it goes on in it.
bool keep_export_from(std::string_view export_path, std::int64_t offset,
                      run_progress* progress = nullptr);

}  // namespace velkarn
