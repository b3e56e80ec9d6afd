// Keeps the messages of the export file that a run could not relay, for the next run.
#pragma once
#include <cstdint>
#include <string_view>

namespace velkarn {

// The scratch name, in the export file's directory, of the shortened export file.
inline constexpr std::string_view export_scratch_name = "VELKARN.$EX";

// Replaces the export file by its bytes from offset on: they are written to a scratch
// file beside it, which is then renamed over it. False when that fails; the export
// file is then left as it was.
bool keep_export_from(std::string_view export_path, std::int64_t offset);

}  // namespace velkarn
