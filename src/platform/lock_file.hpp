// SPDX-License-Identifier: GPL-3.0-or-later
// The mailbox's lock files: a file of a name both sides agree on, made with O_EXCL, that
// tells the other side to keep off the file it stands for while it exists. Ours hold a
// line naming the process and the boot, so that one a killed run left is known and taken
// away by the next run rather than blocking the mailbox.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace velkarn::platform {

// The lock of a mailbox file as FBB names it: the path up to its last '.' (wherever that
// stands in the path, as FBB cuts it) with ".lck" put behind, the case of the rest kept.
// "MAIL.IN" gives "MAIL.lck", "export" gives "export.lck".
std::string mailbox_lock_name(std::string_view path);

// What a lock of ours holds: "velkarn <pid> <boot>".
std::string lock_owner_line();

// Whether a lock file's bytes are one of ours that no running process holds any more:
// its process is gone, or it was written in another boot.
bool lock_left_by_dead_run(std::string_view bytes);

// Takes away the lock at the host path when no one holds it any more: one of ours a dead
// run left, or one older than stale_lock_age. true when there is none now.
bool clear_stale_lock(const std::string& path);

// A lock file older than this is stale: FBB takes such a one away itself.
inline constexpr std::chrono::seconds stale_lock_age{3600};

enum class lock_taking : std::uint8_t {
    taken,   // the lock is ours
    held,    // another process held it throughout the wait
    failed,  // it cannot be made (no such directory, no right to write there)
};

// A lock held while the object lives; released (removed) by release() or at the end.
class lock_file {
  public:
    lock_file() = default;
    ~lock_file() { release(); }
    lock_file(lock_file&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    lock_file& operator=(lock_file&& other) noexcept {
        if (this != &other) {
            release();
            path_ = std::move(other.path_);
            other.path_.clear();
        }
        return *this;
    }
    lock_file(const lock_file&) = delete;
    lock_file& operator=(const lock_file&) = delete;

    // Makes the lock at the host path, whole (its line in it) or not at all. One of ours
    // that a dead run left, or any older than stale_lock_age, is taken away first. While
    // another holds it, tries again every poll until wait has passed.
    lock_taking take(std::string_view path, std::chrono::milliseconds wait,
                     std::chrono::milliseconds poll = std::chrono::milliseconds(20));
    bool held() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    void release();

  private:
    std::string path_;
};

}  // namespace velkarn::platform
