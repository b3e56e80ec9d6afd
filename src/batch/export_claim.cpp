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
#include "platform/lock_file.hpp"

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

bool exists(const std::string& path) {
    struct stat info;
    return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

// Whether a line that begins at text's start ends a message, as a copy ends at it.
bool end_line(std::string_view text) {
    return text.starts_with("/EX") || text.starts_with("/ex");
}

}  // namespace

std::string left_over_claim(std::string_view export_path) {
    const std::string here(claimed_export_name);
    if (exists(here)) return here;
    const std::string beside = claim_beside(platform::host_path(export_path));
    return exists(beside) ? beside : std::string();
}

export_claim claim_export(std::string_view export_path, mailbox_kind kind,
                          const claim_timing& timing) {
    export_claim claim;
    claim.claimed_path = left_over_claim(export_path);
    claim.left_over = !claim.claimed_path.empty();
    if (claim.left_over && kind == mailbox_kind::fbb) {
        // A run killed between its move and letting the lock go left the lock: FBB would
        // hold back its export for an hour.
        platform::clear_stale_lock(platform::mailbox_lock_name(platform::host_path(export_path)));
    }
    if (!claim.left_over) {
        const std::string source = platform::host_path(export_path);
        if (source.empty() || !exists(source)) return claim;  // no_export
        claim.lock_path = platform::mailbox_lock_name(source);
        platform::lock_file lock;
        if (kind == mailbox_kind::fbb) {
            switch (lock.take(claim.lock_path, timing.lock_wait, timing.lock_poll)) {
                case platform::lock_taking::taken: break;
                case platform::lock_taking::held: claim.result = claim_result::locked; return claim;
                case platform::lock_taking::failed: claim.result = claim_result::failed; return claim;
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
            return claim;
        }
        claim.claimed_path = target;
    }
    // FBB appends under its lock and closes the file before letting the lock go; a
    // mailbox that locks nothing may still be writing the file it opened before the move.
    platform::writer_wait writers = timing.writers;
    if (kind == mailbox_kind::fbb) writers.still_for = std::chrono::milliseconds(0);
    switch (platform::wait_for_other_writers(claim.claimed_path, writers)) {
        case platform::other_writers::none: claim.result = claim_result::claimed; break;
        case platform::other_writers::present: claim.result = claim_result::in_use; break;
        case platform::other_writers::missing: claim.result = claim_result::failed; break;
    }
    return claim;
}

std::int64_t whole_messages_end(std::string_view host_path) {
    platform::file_descriptor fd(::open(std::string(host_path).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info;
    if (!fd.is_open() || ::fstat(fd.get(), &info) != 0) return 0;
    const std::int64_t size = info.st_size;
    // The file's last bytes, more of them until the last end line is among them (or the
    // whole file is). A line start at the window's first byte is looked at only when the
    // window begins the file; one just missed there is found in the next, larger window,
    // and no later one was in this window.
    std::vector<char> bytes;
    for (std::int64_t window = std::min<std::int64_t>(size, 65536);; window = std::min(size, window * 4)) {
        const std::int64_t from = size - window;
        bytes.resize(static_cast<std::size_t>(window));
        if (::pread(fd.get(), bytes.data(), bytes.size(), from) != static_cast<ssize_t>(window))
            return 0;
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
            if (newline == std::string_view::npos) return size;
            const std::size_t after = newline + 1;
            // Only line ends behind it: the file ends with a whole message.
            if (text.find_first_not_of("\r\n", after) == std::string_view::npos) return size;
            return from + static_cast<std::int64_t>(after);
        }
        if (from == 0) {
            // No end line at all: the whole file waits, unless it holds no text.
            return text.find_first_not_of("\r\n") == std::string_view::npos ? size : 0;
        }
    }
}

}  // namespace velkarn
