// SPDX-License-Identifier: GPL-3.0-or-later
// Kept listings of host directories for case-blind look-ups.
//
// A listing holds the directory's names folded to lower case. It is trusted while the
// kernel's change notices (inotify) account for every change: each notice is applied to
// the listing, and the directory's identity and change times are compared on each use,
// so a change no notice told of (another host writing through a network file system)
// makes the directory be read again. A name found in a listing is confirmed with one
// status call before it is given out. Without notices every look-up reads the directory.
#include "platform/directory_listings.hpp"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/directory_handle.hpp"
#include "platform/dos_path.hpp"
#include "platform/letter_case.hpp"

namespace velkarn::platform::detail {
namespace {

// A few directories are searched in a run (the mailbox, the work directory, the file
// area); a huge directory is not kept, so the memory stays small.
constexpr std::size_t max_listings = 4;
constexpr std::size_t max_names = 4096;
// Look-ups that read the directory itself before the listings are kept.
constexpr int direct_scans = 8;

constexpr std::uint32_t watched_changes = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                          IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string folded(std::string_view name) {
    std::string result(name);
    for (char& c : result) c = to_lower_ascii(c);
    return result;
}

const char* directory_argument(const std::string& directory) {
    return directory.empty() ? "." : directory.c_str();
}

std::string entry_path(const std::string& directory, std::string_view name) {
    std::string path = directory;
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

bool entry_exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// What tells one state of a directory from another without reading it.
struct directory_state {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    off_t size = 0;

    static directory_state of(const struct stat& info) {
        return {info.st_dev, info.st_ino, info.st_mtim, info.st_ctim, info.st_size};
    }
    bool same_directory(const directory_state& other) const {
        return device == other.device && inode == other.inode;
    }
    bool operator==(const directory_state& other) const {
        return same_directory(other) && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec &&
               size == other.size;
    }
};

struct listing {
    std::string directory;
    directory_state state;
    int watch = -1;
    bool told_of_changes = false;  // notices were applied since `state` was taken
    std::uint64_t last_use = 0;
    std::unordered_multimap<std::string, std::string> names;  // folded name -> spelling

    void add(std::string_view name) {
        std::string key = folded(name);
        auto [first, last] = names.equal_range(key);
        for (auto it = first; it != last; ++it)
            if (it->second == name) return;
        names.emplace(std::move(key), std::string(name));
    }
    void remove(std::string_view name) {
        auto [first, last] = names.equal_range(folded(name));
        for (auto it = first; it != last; ++it)
            if (it->second == name) {
                names.erase(it);
                return;
            }
    }
    const std::string* find(std::string_view name) const {
        auto it = names.find(folded(name));
        return it == names.end() ? nullptr : &it->second;
    }
};

// Reads the directory for `name` without keeping anything.
bool scan_for(const std::string& directory, std::string_view name, std::string& found) {
    directory_handle dir = open_directory(directory_argument(directory));
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view candidate(entry->d_name);
        if (same_without_case(candidate, name)) {
            found.assign(candidate);
            return true;
        }
    }
    return false;
}

class listing_cache {
  public:
    listing_cache() = default;
    listing_cache(const listing_cache&) = delete;
    listing_cache& operator=(const listing_cache&) = delete;
    ~listing_cache() {
        if (notices_ >= 0) ::close(notices_);
    }

    bool find(const std::string& directory, std::string_view name, std::string& found,
              bool* no_directory) {
        struct stat info;
        const bool is_directory =
            ::stat(directory_argument(directory), &info) == 0 && S_ISDIR(info.st_mode);
        if (no_directory) *no_directory = !is_directory;
        if (!is_directory) return false;
        // The first few look-ups of a run read the directory itself: a run that makes
        // only those (a file request, say) needs no change notices, whose instance costs
        // the exit of the process a wait for the kernel of up to some milliseconds. So do
        // the look-ups at a run's end, once the listings were let go.
        if (direct_scans_left_ > 0) {
            --direct_scans_left_;
            return scan_for(directory, name, found);
        }
        if (!keeping_) return scan_for(directory, name, found);
        if (!notices_started()) return scan_for(directory, name, found);
        apply_notices();
        listing* kept = current_listing(directory, directory_state::of(info));
        if (!kept) return scan_for(directory, name, found);
        kept->last_use = ++uses_;
        const std::string* spelling = kept->find(name);
        if (!spelling) return false;
        if (entry_exists(entry_path(directory, *spelling))) {
            found = *spelling;
            return true;
        }
        drop(*kept);  // the listing missed a change: read the directory itself
        return scan_for(directory, name, found);
    }

    void forget() {
        while (!listings_.empty()) drop(listings_.back());
    }

    // The watches go at once; the instance itself stays open to the exit, when closing
    // it no longer waits for the kernel to be done with them.
    void stop_keeping() {
        keeping_ = false;
        forget();
    }

  private:
    bool notices_started() {
        if (!notices_tried_) {
            notices_tried_ = true;
            notices_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        }
        return notices_ >= 0;
    }

    // Brings every listing up to date with the notices queued since the last look-up.
    void apply_notices() {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            ssize_t got = ::read(notices_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return;
            // A read that left room for another notice of any length took them all.
            const bool drained =
                got + static_cast<ssize_t>(sizeof(inotify_event) + NAME_MAX + 1) <=
                static_cast<ssize_t>(sizeof buffer);
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
                const auto* notice = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + notice->len);
                if (notice->mask & IN_Q_OVERFLOW) {
                    forget();
                    continue;
                }
                std::string_view name(notice->name,
                                      notice->len ? ::strnlen(notice->name, notice->len) : 0);
                for (std::size_t i = 0; i < listings_.size();) {
                    listing& kept = listings_[i];
                    if (kept.watch == notice->wd && !apply(kept, notice->mask, name))
                        continue;  // dropped: the next listing now stands at i
                    ++i;
                }
            }
            if (drained) return;
        }
    }

    // Applies one notice; false when the listing was dropped.
    bool apply(listing& kept, std::uint32_t mask, std::string_view name) {
        if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
            drop(kept);
            return false;
        }
        if (mask & (IN_CREATE | IN_MOVED_TO)) kept.add(name);
        if (mask & (IN_DELETE | IN_MOVED_FROM)) kept.remove(name);
        kept.told_of_changes = true;
        if (kept.names.size() > max_names) {
            drop(kept);
            return false;
        }
        return true;
    }

    // The listing of the directory as it stands, read again when it may be out of date;
    // none when it cannot be kept.
    listing* current_listing(const std::string& directory, const directory_state& state) {
        for (listing& kept : listings_) {
            if (kept.directory != directory) continue;
            if (kept.state == state) return &kept;
            if (kept.told_of_changes && kept.state.same_directory(state)) {
                kept.state = state;
                kept.told_of_changes = false;
                return &kept;
            }
            drop(kept);
            break;
        }
        return read_listing(directory, state);
    }

    listing* read_listing(const std::string& directory, const directory_state& state) {
        if (listings_.size() == max_listings) {
            std::size_t oldest = 0;
            for (std::size_t i = 1; i < listings_.size(); ++i)
                if (listings_[i].last_use < listings_[oldest].last_use) oldest = i;
            drop(listings_[oldest]);
        }
        // The watch comes first, so a change made while the directory is read is told.
        int watch = ::inotify_add_watch(notices_, directory_argument(directory), watched_changes);
        if (watch < 0) return nullptr;
        listing fresh;
        fresh.directory = directory;
        fresh.state = state;
        fresh.watch = watch;
        directory_handle dir = open_directory(directory_argument(directory));
        bool complete = dir != nullptr;
        while (complete) {
            const dirent* entry = ::readdir(dir.get());
            if (!entry) break;
            fresh.add(entry->d_name);
            complete = fresh.names.size() <= max_names;
        }
        if (!complete) {
            release_watch(watch);
            return nullptr;
        }
        listings_.push_back(std::move(fresh));
        return &listings_.back();
    }

    void drop(listing& kept) {
        int watch = kept.watch;
        std::size_t index = static_cast<std::size_t>(&kept - listings_.data());
        listings_.erase(listings_.begin() + static_cast<std::ptrdiff_t>(index));
        release_watch(watch);
    }

    // Two kept paths may name one directory and so share its watch.
    void release_watch(int watch) {
        for (const listing& kept : listings_)
            if (kept.watch == watch) return;
        ::inotify_rm_watch(notices_, watch);
    }

    int notices_ = -1;
    bool notices_tried_ = false;
    int direct_scans_left_ = direct_scans;
    bool keeping_ = true;
    std::vector<listing> listings_;
    std::uint64_t uses_ = 0;
};

listing_cache& cache() {
    static listing_cache instance;
    return instance;
}

// One spelling per directory: "WORK/" and "WORK" are kept once.
std::string directory_key(const std::string& directory) {
    std::string key = directory;
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

}  // namespace

bool find_entry_without_case(const std::string& directory, std::string_view name,
                             std::string& found, bool* no_directory) {
    return cache().find(directory_key(directory), name, found, no_directory);
}

}  // namespace velkarn::platform::detail

namespace velkarn::platform {

void stop_keeping_listings() {
    detail::cache().stop_keeping();
}

}  // namespace velkarn::platform
