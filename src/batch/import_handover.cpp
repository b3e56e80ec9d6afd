// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-over of a staging file by a rename.
#include "batch/import_handover.hpp"

#include <fcntl.h>

#include "context/import_append.hpp"
#include "context/import_staging.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_claim.hpp"
#include "platform/flush.hpp"
#include "platform/own_file.hpp"
#include "server/path_parts.hpp"

namespace velkarn {

// Renames a finished staging file to the import name and tells in the returned handover how that
// went. Opening it first sorts out a missing name, something other than a regular file, and an
// empty file; then the check for a cut-off last message must pass. The rename itself finds out
// whether an import file is in the way, with no separate look beforehand.
handover hand_over_staged(std::string_view staging_path, std::string_view import_path) {
    handover done;
    platform::own_file staged = platform::open_own_file(staging_path, O_RDONLY);
    if (staged.found == platform::own_file_found::absent) return done;
    if (staged.found != platform::own_file_found::regular) {
        done.result = handover_result::failed;
        done.error = staged.found == platform::own_file_found::not_regular ? ELOOP : EIO;
        return done;
    }
    staged.fd.reset();
    if (staged.size == 0) {
        platform::remove_file_as_spelled(staging_path);
        return done;
    }
    // The mailbox drops a message cut off at the end and deletes the file all the same.
    if (!appended_whole(staging_path, 0)) {
        done.result = handover_result::not_whole;
        return done;
    }
    const int error = platform::move_without_replacing(platform::detail::spelled_host_path(staging_path),
                                                       platform::host_path(import_path));
    if (error == EEXIST) {
        done.result = handover_result::import_present;
        return done;
    }
    if (error != 0) {
        done.result = handover_result::failed;
        done.error = error;
        return done;
    }
    done.result = handover_result::handed_over;
    // The file already has its new name here, so a failed flush keeps handed_over and shows only
    // as EIO in error.
    if (!platform::flush_directory(directory_part(import_path))) done.error = EIO;
    return done;
}

// A path that is no staging path comes back unchanged; the length subtraction counts on that
// check.
std::string import_path_of_staging(std::string_view staging_path) {
    if (!is_staging_path(staging_path)) return std::string(staging_path);
    return std::string(staging_path.substr(0, staging_path.size() - staging_suffix.size()));
}

}  // namespace velkarn
