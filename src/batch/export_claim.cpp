// SPDX-License-Identifier: GPL-3.0-or-later
// The export claim.
#include "batch/export_claim.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/dos_path.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/stream.hpp"
#include "platform/lock_file.hpp"
#include "platform/own_file.hpp"

namespace velkarn {
namespace {

std::string directory_of(const std::string& host_path) {
    const std::size_t slash = host_path.rfind('/');
    return slash == std::string::npos ? std::string() : host_path.substr(0, slash + 1);
}

// The claimed name in the export file's directory, used where the export file is on
// another file system than velkarn.cfg; empty when that directory is the current one.
std::string claim_beside(const std::string& export_host_path) {
    const std::string directory = directory_of(export_host_path);
    if (directory.empty() || directory == "./") return {};
    return directory + std::string(claimed_export_name);
}

// Whether a line that begins at text's start ends a message, as a copy ends at it.
bool end_line(std::string_view text) {
    return text.starts_with("/EX") || text.starts_with("/ex");
}

// Whether a claimed file a run left stands at path: only a regular file of that name is
// one (a link, a FIFO or a directory there is told of and never read or removed).
bool left_over_at(const std::string& path) {
    struct stat info;
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) return false;
    if (S_ISREG(info.st_mode)) return true;
    platform::tell_not_regular(path);
    return false;
}

// The claimed file left behind, given the export file's host path.
std::string left_over_beside(const std::string& export_host_path) {
    const std::string here(claimed_export_name);
    if (left_over_at(here)) return here;
    const std::string beside = claim_beside(export_host_path);
    return left_over_at(beside) ? beside : std::string();
}

}  // namespace

std::string left_over_claim(std::string_view export_path) {
    return left_over_beside(platform::host_path(export_path));
}

export_claim claim_export(std::string_view export_path, mailbox_kind kind,
                          const claim_timing& timing) {
    export_claim claim;
    struct stat info;
    bool found = false;
    const std::string source = platform::detail::host_path_and_status(export_path, info, found);
    claim.claimed_path = left_over_beside(source);
    claim.left_over = !claim.claimed_path.empty();
    if (claim.left_over && kind == mailbox_kind::fbb) {
        // A run killed between its move and letting the lock go left the lock: FBB would
        // hold back its export for an hour.
        platform::clear_stale_lock(platform::mailbox_lock_name(source));
    }
    if (!claim.left_over) {
        if (source.empty() || !found) return claim;  // no_export
        // Only a file is claimed: a directory (or anything else) under the export file's
        // name is the sysop's to mend, and stays where it is.
        if (!S_ISREG(info.st_mode)) {
            claim.result = claim_result::failed;
            claim.failed_step = "read the export file";
            claim.failed_path = source;
            claim.error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
            return claim;
        }
        claim.lock_path = platform::mailbox_lock_name(source);
        platform::lock_file lock;
        if (kind == mailbox_kind::fbb) {
            switch (lock.take(claim.lock_path, timing.lock_wait, timing.lock_poll)) {
                case platform::lock_taking::taken: break;
                case platform::lock_taking::held: claim.result = claim_result::locked; return claim;
                case platform::lock_taking::failed:
                    claim.result = claim_result::failed;
                    claim.failed_step = "make the export file's lock";
                    claim.failed_path = claim.lock_path;
                    claim.error = errno;
                    return claim;
            }
        }
        std::string target(claimed_export_name);
        int error = platform::move_without_replacing(source, target);
        if (error == EXDEV) {
            target = claim_beside(source);
            error = target.empty() ? EXDEV : platform::move_without_replacing(source, target);
        }
        lock.release();
        if (error == ENOENT) return claim;  // taken away meanwhile: no_export
        if (error != 0) {
            claim.result = claim_result::failed;
            claim.failed_step = "move the export file to";
            claim.failed_path = target.empty() ? std::string(claimed_export_name) : target;
            claim.error = error;
            return claim;
        }
        claim.claimed_path = target;
    }
    // FBB appends under its lock and closes the file before letting the lock go (and a
    // claimed file left behind was let go of before the kill that left it, or by the
    // run that found it written still); a mailbox that locks nothing may still be
    // writing the file it opened before the move.
    if (kind == mailbox_kind::fbb) {
        claim.result = claim_result::claimed;
        return claim;
    }
    switch (platform::wait_for_other_writers(claim.claimed_path, timing.writers)) {
        case platform::other_writers::none: claim.result = claim_result::claimed; break;
        case platform::other_writers::present: claim.result = claim_result::in_use; break;
        case platform::other_writers::missing:
            claim.result = claim_result::failed;
            claim.failed_step = "read the claimed export file";
            claim.failed_path = claim.claimed_path;
            claim.error = ENOENT;
            break;
    }
    return claim;
}

namespace {

// The search itself, in a stream that reads bytes as they are (binary).
std::int64_t whole_end_of(platform::stream& file) {
    const std::int64_t size = file.size();
    if (size <= 0) return std::max<std::int64_t>(size, 0);
    // The file's last bytes, more of them until the last end line is among them (or the
    // whole file is). A line start at the window's first byte is looked at only when the
    // window begins the file; one just missed there is found in the next, larger window,
    // and no later one was in this window. A file of one buffer is read once, here.
    std::vector<char> bytes;
    std::int64_t result = 0;
    for (std::int64_t window = std::min<std::int64_t>(size, 65536);; window = std::min(size, window * 4)) {
        const std::int64_t from = size - window;
        bytes.resize(static_cast<std::size_t>(window));
        if (!file.seek(from) ||
            file.read(std::span(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size())) !=
                bytes.size())
            break;
        const std::string_view text(bytes.data(), bytes.size());
        // The later of the two spellings' last end lines.
        const std::size_t upper = text.rfind("\n/EX");
        const std::size_t lower = text.rfind("\n/ex");
        std::size_t line = upper;
        if (line == std::string_view::npos || (lower != std::string_view::npos && lower > line))
            line = lower;
        std::int64_t line_start = -1;
        if (line != std::string_view::npos)
            line_start = from + static_cast<std::int64_t>(line) + 1;
        else if (from == 0 && end_line(text))
            line_start = 0;
        if (line_start >= 0) {
            const std::size_t newline = text.find('\n', static_cast<std::size_t>(line_start - from));
            const std::size_t after = newline == std::string_view::npos ? text.size() : newline + 1;
            // Only line ends behind it: the file ends with a whole message.
            result = text.find_first_not_of("\r\n", after) == std::string_view::npos
                         ? size
                         : from + static_cast<std::int64_t>(after);
            break;
        }
        if (from == 0) {
            // No end line at all: the whole file waits, unless it holds no text.
            result = text.find_first_not_of("\r\n") == std::string_view::npos ? size : 0;
            break;
        }
    }
    file.seek(0);
    return result;
}

}  // namespace

std::int64_t whole_messages_end(std::string_view path) {
    platform::stream file = platform::open_file(path, platform::open_mode::read_binary);
    return file ? whole_end_of(file) : 0;
}

std::int64_t whole_messages_end(platform::stream& file, std::string_view path) {
    // Mostly the file ends with a whole message, which its last line shows: looked at
    // through the run's own stream (a file of one buffer is then read once). Only a file
    // that does not is searched, as bytes, for where its whole messages end.
    const std::int64_t size = file.size();
    if (size <= 0) return std::max<std::int64_t>(size, 0);
    const std::int64_t from = std::max<std::int64_t>(0, size - 512);
    unsigned char tail[512];
    std::size_t got = 0;
    if (file.seek(from)) got = file.read(std::span(tail, static_cast<std::size_t>(size - from)));
    file.seek(0);
    const std::string_view text(reinterpret_cast<const char*>(tail), got);
    const std::size_t last = text.find_last_not_of("\r\n");
    if (last == std::string_view::npos && from == 0) return size;
    if (last != std::string_view::npos) {
        const std::size_t newline = text.rfind('\n', last);
        if (newline != std::string_view::npos || from == 0) {
            const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
            if (end_line(text.substr(start))) return size;
        }
    }
    return whole_messages_end(path);
}

}  // namespace velkarn
