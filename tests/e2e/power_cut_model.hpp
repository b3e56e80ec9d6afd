// SPDX-License-Identifier: GPL-3.0-or-later
// The states a power cut can leave behind a recorded run: the file-system calls of the
// run replayed onto the directory as it was before it, cut after every call that
// changes a name or flushes, under models of what reached the disk.
#pragma once
#include <compare>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "strace_log.hpp"

namespace velkarn::testing {

// A directory's contents: files by their path inside it ('/' between names) and the
// directories in it.
struct file_tree {
    std::map<std::string, std::string> files;
    std::set<std::string> dirs;
    friend auto operator<=>(const file_tree&, const file_tree&) = default;
};

file_tree read_tree(const std::filesystem::path& dir);
void write_tree(const file_tree& tree, const std::filesystem::path& dir);

enum class crash_model {
    // Every creation, link, rename and removal up to the cut stays, in order; a file
    // holds the data of its last flush (fsync or fdatasync of it, syncfs or sync), or
    // what it held before the run (nothing for a file the run made).
    ordered_metadata,
    // As ordered_metadata, but a directory keeps the entries of its last flush (fsync
    // of the directory, syncfs or sync), or those it had before the run.
    strict,
    // As ordered_metadata, but one directory (each in turn that has changes not yet
    // flushed) keeps only the entries of its last flush: a name given in one directory
    // lost while a removal in another stays.
    directory_behind,
};

struct crash_state {
    std::string cut;  // the call after which the power went, as the log shows it, and
                      // the directory behind
    file_tree tree;
};

struct replay_options {
    crash_model model = crash_model::ordered_metadata;
    // Calls to treat as never made (to see what a missing flush costs).
    std::function<bool(const logged_call&)> absent;
};

struct replay_result {
    // One per distinct state, in the order of the cuts (a state met before is not
    // given again).
    std::vector<crash_state> states;
    // The state a cut at the end leaves (no directory behind).
    file_tree cut_at_end;
    // What the run left when nothing was cut (every change and all data): the real
    // directory after the recorded run must look the same.
    file_tree finished;
    // A call the model does not know or cannot follow; no states are given then.
    std::string error;
};

// Replays the calls of a run made in root (the run's current directory), whose
// contents before the run were before. Every path the run changed lies under root,
// in one file system.
replay_result replay_power_cuts(const std::vector<logged_call>& calls,
                                const std::filesystem::path& root, const file_tree& before,
                                const replay_options& options);

}  // namespace velkarn::testing
