// SPDX-License-Identifier: GPL-3.0-or-later
// Replaying a recorded run onto a model of the file system: inodes carry the data (the
// live bytes and the bytes last flushed), directories map names to inodes (the live
// entries and the entries last flushed), descriptors share an offset as in the kernel.
#include "power_cut_model.hpp"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace velkarn::testing {
namespace {

namespace fs = std::filesystem;

// Calls that read or look and change nothing a power cut could keep; the descriptors
// some of them return (pipes, inotify) lie outside the mailbox.
const std::set<std::string_view> looking_calls = {
    "pread64",
    "preadv",
    "preadv2",
    "getdents64",
    "getdents",
    "fstat",
    "newfstatat",
    "stat",
    "lstat",
    "statx",
    "statfs",
    "fstatfs",
    "access",
    "faccessat",
    "faccessat2",
    "readlink",
    "readlinkat",
    "getcwd",
    "inotify_init",
    "inotify_init1",
    "inotify_add_watch",
    "inotify_rm_watch",
    "poll",
    "ppoll",
    "select",
    "pselect6",
    "fadvise64",
    "flock",
    "pipe",
    "pipe2",
    "eventfd2",
    "epoll_create1",
    "epoll_ctl",
    "epoll_wait",
    "epoll_pwait",
    "getxattr",
    "lgetxattr",
    "fgetxattr",
};

// A node is addressed by its index in nodes_ and stays there to the end of the replay. Removing a
// name takes out a directory entry but no node, so open descriptors and entries flushed earlier
// still lead to its data.
struct node {
    bool dir = false;
    std::string data;                                    // what the file holds now
    // Empty for a file made during the run until a flush reaches it: after a cut, a file whose
    // name survived without such a flush shows as empty, whatever was written to it.
    std::string durable;                                 // what it held at its last flush
    std::map<std::string, std::size_t> entries;          // a directory's names now
    std::map<std::string, std::size_t> durable_entries;  // at its last flush
};

// The state behind a descriptor, held by shared_ptr because dup and fcntl give a second number for
// the same offset and append flag.
struct open_file {
    std::optional<std::size_t> inode;  // none: outside the mailbox (a pipe, /proc, memfd)
    std::uint64_t offset = 0;
    // When set, a write goes to the end of the data whatever the offset says.
    bool append = false;
};

// Empty parts are kept: "a//b" gives "a", "" and "b", and an empty text gives one empty part, so
// the result has at least one element.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string_view::npos;
         start = end + 1)
        parts.emplace_back(text.substr(start, end - start));
    parts.emplace_back(text.substr(start));
    return parts;
}

// Compares whole names between the bars; a plain substring search would find O_DIRECT in
// "O_RDONLY|O_DIRECTORY".
bool has_flag(std::string_view flags, std::string_view flag) {
    for (const std::string& f : split(flags, '|'))
        if (f == flag) return true;
    return false;
}

// The path with "." and ".." taken out and single separators.
std::string normalized(std::string_view path) {
    std::vector<std::string> kept;
    for (std::string& part : split(path, '/')) {
        if (part.empty() || part == ".") continue;
        // A ".." at the top has nothing to take away and is dropped, as in the kernel:
        // "/a/../../b" becomes "/b". The work is on the text alone, with no symbolic link
        // resolved.
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(std::move(part));
    }
    std::string out;
    for (const std::string& part : kept) out += "/" + part;
    return out.empty() ? "/" : out;
}

// The limit counts bytes of the input, not characters of the result: an escaped byte takes four
// characters, so 40 zero bytes give 160 characters and no "...".
std::string printable(std::string_view bytes, std::size_t limit = 40) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            // Room for the backslash, the x, two hex digits and the closing null.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (bytes.size() > limit) out += "...";
    return out;
}

// Takes the calls one by one through apply, in trace order, and collects the trees a power cut
// could leave. Calls that reached the model as failed change nothing in it. Where a successful
// call contradicts the model, the replay stops with an error, since states worked out from a wrong
// model would mean nothing. finish ends the replay.
class replayer {
  public:
    // The root is made canonical because paths are tested against it as text: with a symbolic link
    // left in it, paths shown in resolved form would count as outside. The run is taken to start
    // with the root as its current directory.
    replayer(const fs::path& root, const file_tree& before, const replay_options& options)
        : root_(normalized(fs::weakly_canonical(root).string())), cwd_(root_), options_(options) {
        // The first node made gets index 0 and stands for the mailbox directory; lookup, place and
        // walk start from that index.
        make_node(true);
        // place throws when a parent is not there yet, so a directory has to come before those
        // inside it: "a" before "a/b".
        for (const std::string& dir : before.dirs) {
            const std::size_t made = make_node(true);
            place(dir) = made;
        }
        for (const auto& [path, data] : before.files) {
            const std::size_t made = make_node(false);
            // Files that were there before the run count as flushed, so a cut before the first
            // flush gives back their old bytes.
            nodes_[made].data = nodes_[made].durable = data;
            place(path) = made;
        }
        // Done after both loops, when the entries are complete: the names of the initial tree are
        // durable as well.
        for (node& n : nodes_) n.durable_entries = n.entries;
    }

    // Returns true when the replay may go on, and false once fail has recorded why not. Arguments
    // are read with at(), so a call with too few of them throws std::out_of_range, which
    // replay_power_cuts turns into an error.
    bool apply(const logged_call& call, bool first) {
        if (first) pid_ = call.pid;
        if (call.pid != pid_) return fail(call, "a second process or thread, not modelled");
        // A call the caller's predicate picks is passed over as if the run had not made it, for
        // instance to see which states appear without a certain flush. Its result is passed over
        // too: an open left out this way leaves its descriptor unknown to later calls.
        if (options_.absent && options_.absent(call)) return true;
        const std::string& name = call.name;
        // Only the first call may be an execve; a later one would start another program under the
        // same process.
        if (name == "execve") return first || fail(call, "a second program in the run");
        if (looking_calls.contains(name)) return true;
        if (name == "open") return open(call, nullptr, 0, call.arguments.at(1).text);
        if (name == "creat") return open(call, nullptr, 0, "O_CREAT|O_WRONLY|O_TRUNC");
        if (name == "openat")
            return open(call, &call.arguments.at(0), 1, call.arguments.at(2).text);
        // These advance the shared offset, which a later write without a position uses. The
        // positioned reads leave it alone and so stand among the looking calls.
        if (name == "read" || name == "readv") return moved(call);
        if (name == "lseek") return sought(call);
        if (name == "write" || name == "pwrite64" || name == "writev" || name == "pwritev" ||
            name == "pwritev2")
            return written(call);
        if (name == "ftruncate" || name == "truncate") return truncated(call);
        if (name == "fsync" || name == "fdatasync") return flushed(call);
        if (name == "syncfs" || name == "sync") return synced(call);
        // The numbers are the positions of the two paths in the argument list. link has no
        // directory descriptors, so its paths are 0 and 1; linkat puts a descriptor before each,
        // which moves them to 1 and 3, with the flags at 4.
        if (name == "link") return linked(call, nullptr, 0, nullptr, 1, "0");
        if (name == "linkat")
            return linked(call, &call.arguments.at(0), 1, &call.arguments.at(2), 3,
                          call.arguments.at(4).text);
        if (name == "rename") return renamed(call, nullptr, 0, nullptr, 1, "0");
        if (name == "renameat")
            return renamed(call, &call.arguments.at(0), 1, &call.arguments.at(2), 3, "0");
        if (name == "renameat2")
            return renamed(call, &call.arguments.at(0), 1, &call.arguments.at(2), 3,
                           call.arguments.at(4).text);
        if (name == "unlink") return removed(call, nullptr, 0, false);
        if (name == "unlinkat")
            return removed(call, &call.arguments.at(0), 1,
                           has_flag(call.arguments.at(2).text, "AT_REMOVEDIR"));
        if (name == "rmdir") return removed(call, nullptr, 0, true);
        if (name == "mkdir") return made_dir(call, nullptr, 0);
        if (name == "mkdirat") return made_dir(call, &call.arguments.at(0), 1);
        if (name == "close") {
            // This drops one number; the open file lives on while a duplicate still refers to it.
            if (!call.failed) fds_.erase(descriptor(call.arguments.at(0)));
            return true;
        }
        if (name == "dup" || name == "dup2" || name == "dup3") return duplicated(call);
        if (name == "fcntl") return controlled(call);
        if (name == "memfd_create") {
            // An open file without an inode: writes to it are accepted and leave the mailbox as it
            // is.
            if (!call.failed) fds_[call.result] = std::make_shared<open_file>();
            return true;
        }
        if (name == "chdir" || name == "fchdir") return changed_dir(call);
        if (name == "mmap") return mapped(call);
        if (name == "ioctl") {
            const std::string& request = call.arguments.at(1).text;
            return request == "TCGETS" || request == "TIOCGWINSZ" || request == "FIONREAD" ||
                   fail(call, "an ioctl the model does not know");
        }
        // An unknown call stops the replay rather than being skipped, because it might change
        // files and make the states after it wrong.
        return fail(call, "a call the power-cut model does not know");
    }

    // Meant to be called once, at the end, since it moves the states out. After an error the
    // result carries the error alone, without the states found so far.
    replay_result finish() {
        replay_result result;
        if (!error_.empty()) {
            result.error = error_;
            return result;
        }
        // Gives a run that changed and flushed nothing its one state, the initial tree. When an
        // earlier cut left the same tree, keep drops this one.
        cut("the end of the run");
        result.states = std::move(states_);
        // The tree after a cut at the very end: flushed data, with flushed names under the strict
        // model and the live names under the others.
        walk(0, "", {options_.model == crash_model::strict, std::nullopt, true}, result.cut_at_end);
        // The default view shows live names and live data, which is what the run leaves when no
        // power cut comes.
        walk(0, "", {}, result.finished);
        return result;
    }

  private:
    // Returns an index rather than a reference, because growing nodes_ may move the nodes. The new
    // node has no name yet; the caller enters it in a directory, or leaves it nameless for
    // O_TMPFILE.
    std::size_t make_node(bool dir) {
        nodes_.emplace_back();
        nodes_.back().dir = dir;
        return nodes_.size() - 1;
    }

    // The live entry of a path of the initial tree (its parent already there).
    std::size_t& place(const std::string& path) {
        std::size_t dir = 0;
        std::vector<std::string> parts = split(path, '/');
        // Walks down all parts but the last: for "FILES/a.bin" it steps into FILES, and the return
        // line then makes or finds the entry "a.bin" there.
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) dir = nodes_[dir].entries.at(parts[i]);
        return nodes_[dir].entries[parts.back()];
    }

    // Keeps the first error, the one nearest the cause. It returns false so that a caller can pass
    // it straight on; callers that return an optional or a pointer put their empty value after a
    // comma.
    bool fail(const logged_call& call, const std::string& why) {
        if (error_.empty()) error_ = why + ": " + shown(call);
        return false;
    }

    // The call as a reader wants it: strings decoded, paths inside the mailbox relative.
    std::string shown(const logged_call& call) const {
        std::string text = call.name + "(";
        for (std::size_t i = 0; i < call.arguments.size(); ++i) {
            const logged_argument& a = call.arguments[i];
            if (i > 0) text += ", ";
            if (a.bytes)
                text += "\"" + printable(*a.bytes) + "\"";
            else if (a.fd)
                text += (*a.fd == at_fdcwd ? std::string("AT_FDCWD") : std::to_string(*a.fd)) +
                        "<" + relative(a.fd_path) + ">";
            else
                text += a.text.substr(0, 60);
        }
        return text + ") = " + std::to_string(call.result) + " (trace line " +
               std::to_string(call.line) + ")";
    }

    std::string relative(const std::string& path) const {
        if (path == root_) return ".";
        // The slash belongs to the test: without it "/tmp/box2" would count as lying inside
        // "/tmp/box".
        if (path.starts_with(root_ + "/")) return path.substr(root_.size() + 1);
        return path;
    }

    // An argument without a descriptor becomes -1, a number no successful call returns, so it is
    // not found in fds_.
    long long descriptor(const logged_argument& a) const { return a.fd ? *a.fd : -1; }

    // The absolute path a call names: its string argument, relative to the directory of
    // the descriptor argument or to the current directory.
    std::optional<std::string> path_of(const logged_call& call, const logged_argument* dirfd,
                                       std::size_t index) {
        const logged_argument& a = call.arguments.at(index);
        if (!a.bytes) return fail(call, "a path that is not a string"), std::nullopt;
        // An absolute path ignores the directory descriptor, as openat and its relatives do.
        if (a.bytes->starts_with('/')) return normalized(*a.bytes);
        std::string base = cwd_;
        if (dirfd && dirfd->fd && *dirfd->fd != at_fdcwd) {
            if (dirfd->fd_deleted || dirfd->fd_path.empty())
                return fail(call, "a directory descriptor without a path"), std::nullopt;
            // For a real descriptor the base is the path the trace shows beside it, so the model
            // needs no record of how that directory was opened.
            base = dirfd->fd_path;
        } else if (dirfd && (!dirfd->fd || dirfd->fd_path != cwd_)) {
            // With AT_FDCWD the trace also shows the current directory, which is checked against
            // cwd_ here. Calls without a directory argument have nothing to compare and rely on
            // cwd_ alone.
            return fail(call, "the current directory is not where the model has it"), std::nullopt;
        }
        return normalized(base + "/" + *a.bytes);
    }

    // The names of a path inside the mailbox, or none for a path outside it.
    std::optional<std::vector<std::string>> inside(const std::string& path) const {
        // The mailbox itself gives an empty list, which lookup resolves to node 0; that differs
        // from no list at all, which means outside.
        if (path == root_) return std::vector<std::string>{};
        if (!path.starts_with(root_ + "/")) return std::nullopt;
        return split(std::string_view(path).substr(root_.size() + 1), '/');
    }

    // Follows the live entries, as the running program sees them. It gives none when a name is
    // missing or when a file stands where a directory is needed.
    std::optional<std::size_t> lookup(const std::vector<std::string>& names) const {
        std::size_t at = 0;
        for (const std::string& name : names) {
            if (!nodes_[at].dir) return std::nullopt;
            auto found = nodes_[at].entries.find(name);
            if (found == nodes_[at].entries.end()) return std::nullopt;
            at = found->second;
        }
        return at;
    }

    struct entry_place {
        std::size_t dir = 0;
        std::string name;
    };

    // Where a path's entry lies: its directory (which must be there) and its name.
    std::optional<entry_place> entry_of(const logged_call& call, const logged_argument* dirfd,
                                        std::size_t index) {
        // The parent directory has to exist, but the name itself may be missing: open, link and
        // mkdir are about to make it. Callers that need the name to be there, or to be free, ask
        // entry afterwards.
        std::optional<std::string> path = path_of(call, dirfd, index);
        if (!path) return std::nullopt;
        std::optional<std::vector<std::string>> names = inside(*path);
        if (!names) return fail(call, "a change outside the mailbox"), std::nullopt;
        if (names->empty()) return fail(call, "a change of the mailbox itself"), std::nullopt;
        const std::string last = names->back();
        names->pop_back();
        std::optional<std::size_t> dir = lookup(*names);
        if (!dir || !nodes_[*dir].dir)
            return fail(call, "a directory the model does not have"), std::nullopt;
        return entry_place{*dir, last};
    }

    std::optional<std::size_t> entry(const entry_place& at) const {
        auto found = nodes_[at.dir].entries.find(at.name);
        if (found == nodes_[at.dir].entries.end()) return std::nullopt;
        return found->second;
    }

    // The open file of a descriptor; one outside the mailbox for a descriptor the run
    // did not open there (standard output, a pipe).
    std::shared_ptr<open_file> file_of(const logged_call& call, const logged_argument& a) {
        auto found = fds_.find(descriptor(a));
        if (found != fds_.end()) return found->second;
        // A descriptor shown with a path inside the mailbox must have come from an open the model
        // followed; missing it means that writes through it would be lost from the model.
        if (!a.fd || inside(a.fd_path))
            return fail(call, "a descriptor the model does not know"), nullptr;
        // Not stored in fds_: without an inode its offset has no effect on the mailbox, so a fresh
        // one for each call will do.
        return std::make_shared<open_file>();
    }

    bool open(const logged_call& call, const logged_argument* dirfd, std::size_t index,
              const std::string& flags) {
        if (call.failed) return true;
        std::optional<std::string> path = path_of(call, dirfd, index);
        if (!path) return false;
        auto file = std::make_shared<open_file>();
        file->append = has_flag(flags, "O_APPEND");
        const bool temporary = has_flag(flags, "O_TMPFILE");
        // Files outside the mailbox may be opened for reading, as a program does with its
        // libraries; any flag that could change one counts as writing and stops the replay.
        const bool writing = has_flag(flags, "O_WRONLY") || has_flag(flags, "O_RDWR") ||
                             has_flag(flags, "O_CREAT") || has_flag(flags, "O_TRUNC") || temporary;
        std::optional<std::vector<std::string>> names = inside(*path);
        bool made = false;
        if (!names) {
            if (writing) return fail(call, "a file outside the mailbox opened for writing");
        } else if (temporary) {
            std::optional<std::size_t> dir = lookup(*names);
            if (!dir || !nodes_[*dir].dir) return fail(call, "a nameless file in no directory");
            // A nameless file shows in no tree until linkat gives it a name, so opening it makes
            // no new state and needs no cut.
            file->inode = make_node(false);
        } else {
            std::optional<std::size_t> found = lookup(*names);
            if (!found) {
                if (!has_flag(flags, "O_CREAT"))
                    return fail(call, "a file the model does not have");
                std::optional<entry_place> at = entry_of(call, dirfd, index);
                if (!at) return false;
                found = make_node(false);
                nodes_[at->dir].entries[at->name] = *found;
                made = true;
            } else if (has_flag(flags, "O_TRUNC") && !nodes_[*found].dir) {
                // Only the live data goes; the durable bytes stay until a flush. A cut shows
                // durable data, so truncating an existing file makes no new state here.
                nodes_[*found].data.clear();
            }
            file->inode = found;
            // Compares the path the trace shows for the new descriptor with the one worked out
            // from the arguments. They differ, for example, when a symbolic link was followed,
            // which the model does not do.
            if (!call.result_deleted && call.result_path != *path)
                return fail(call, "the file opened is not the one the model has under the name");
        }
        // Replaces whatever stood under this number, since the kernel hands out closed numbers
        // again.
        fds_[call.result] = file;
        if (made) cut(call);
        return true;
    }

    bool moved(const logged_call& call) {
        if (call.failed) return true;
        std::shared_ptr<open_file> file = file_of(call, call.arguments.at(0));
        if (!file) return false;
        // The call's result is the count of bytes read, which may be less than was asked for.
        file->offset += static_cast<std::uint64_t>(call.result);
        return true;
    }

    bool sought(const logged_call& call) {
        if (call.failed) return true;
        std::shared_ptr<open_file> file = file_of(call, call.arguments.at(0));
        if (!file) return false;
        // lseek returns the new offset from the start of the file, so the kind of seek need not be
        // looked at.
        file->offset = static_cast<std::uint64_t>(call.result);
        return true;
    }

    // Changes the live data and makes no cut, because unflushed bytes appear in none of the
    // states. They count from the next flush of this file or of everything.
    bool written(const logged_call& call) {
        if (call.failed) return true;
        std::shared_ptr<open_file> file = file_of(call, call.arguments.at(0));
        if (!file) return false;
        if (!file->inode) return true;
        node& n = nodes_[*file->inode];
        if (n.dir) return fail(call, "a write to a directory");
        // Among the names sent here the letter v stands in writev, pwritev and pwritev2 but not in
        // write or pwrite64; those three pass a list of buffers, which is joined in order.
        const bool vector = call.name.find('v') != std::string::npos;
        std::string bytes;
        if (vector) {
            std::optional<std::vector<std::string>> buffers = strings_in(call.arguments.at(1).text);
            if (!buffers) return fail(call, "a buffer strace cut short (raise -s)");
            for (const std::string& b : *buffers) bytes += b;
        } else {
            if (!call.arguments.at(1).bytes) return fail(call, "a buffer strace cut short");
            bytes = *call.arguments.at(1).bytes;
        }
        const std::size_t count = static_cast<std::size_t>(call.result);
        if (bytes.size() < count) return fail(call, "fewer bytes shown than written (raise -s)");
        // The kernel may take less than it was given: of 100 bytes with a result of 60, the first
        // 60 count.
        bytes.resize(count);
        // True for pwrite64, pwritev and pwritev2, which have their offset as the fourth argument
        // and leave the file's own offset where it was.
        const bool positioned = call.name.starts_with("pwrite");
        std::uint64_t at = file->offset;
        if (positioned) {
            std::istringstream offset(call.arguments.at(3).text);
            if (!(offset >> at)) return fail(call, "an offset the model cannot read");
        }
        // Comes after the explicit offset is read and overrides it: on Linux a positioned write to
        // a file opened with O_APPEND still goes to the end.
        if (file->append) at = n.data.size();
        // A write beyond the end leaves a hole that reads as zeros: with 10 bytes there and an
        // offset of 15, five zeros come between.
        if (at > n.data.size()) n.data.resize(at, '\0');
        // Overwrites what is there and grows the file as needed: 5 bytes at offset 8 of a 10-byte
        // file replace the last 2 and make it 13 long.
        n.data.replace(at, bytes.size(), bytes);
        if (!positioned) file->offset = at + count;
        return true;
    }

    bool truncated(const logged_call& call) {
        if (call.failed) return true;
        std::optional<std::size_t> inode;
        if (call.name == "ftruncate") {
            std::shared_ptr<open_file> file = file_of(call, call.arguments.at(0));
            if (!file) return false;
            inode = file->inode;
        } else {
            std::optional<std::string> path = path_of(call, nullptr, 0);
            if (!path) return false;
            std::optional<std::vector<std::string>> names = inside(*path);
            if (names) inode = lookup(*names);
            if (!inode) return fail(call, "a truncation of a file the model does not have");
        }
        if (!inode) return fail(call, "a truncation outside the mailbox");
        std::uint64_t size = 0;
        std::istringstream length(call.arguments.at(1).text);
        if (!(length >> size)) return fail(call, "a length the model cannot read");
        // Cuts the live data, or lengthens it with zeros. The durable bytes stay as they were
        // until a flush, so no cut is needed.
        nodes_[*inode].data.resize(size, '\0');
        return true;
    }

    bool flushed(const logged_call& call) {
        if (call.failed) return true;
        std::shared_ptr<open_file> file = file_of(call, call.arguments.at(0));
        if (!file) return false;
        if (!file->inode) return true;
        // Flushing a file saves its data but not its name, and flushing a directory saves its
        // names but not the data of the files in it. Under the strict model a new file therefore
        // needs both to come through a cut whole.
        node& n = nodes_[*file->inode];
        if (n.dir)
            n.durable_entries = n.entries;
        else
            n.durable = n.data;
        cut(call);
        return true;
    }

    bool synced(const logged_call& call) {
        if (call.failed) return true;
        if (call.name == "syncfs") {
            std::shared_ptr<open_file> file = file_of(call, call.arguments.at(0));
            if (!file) return false;
            if (!file->inode) return fail(call, "a flush of a file system outside the mailbox");
        }
        // Reaches every node, nameless files included, so names and data become durable in one
        // step with no state between.
        for (node& n : nodes_) {
            n.durable = n.data;
            n.durable_entries = n.entries;
        }
        cut(call);
        return true;
    }

    // The inode a link is made to: a path, a descriptor (AT_EMPTY_PATH) or the
    // descriptor's entry in /proc (AT_SYMLINK_FOLLOW).
    std::optional<std::size_t> link_source(const logged_call& call, const logged_argument* dirfd,
                                           std::size_t index, const std::string& flags) {
        const std::optional<std::string>& text = call.arguments.at(index).bytes;
        std::shared_ptr<open_file> file;
        if (text && text->empty() && has_flag(flags, "AT_EMPTY_PATH") && dirfd) {
            file = file_of(call, *dirfd);
        } else if (text && text->starts_with("/proc/")) {
            std::vector<std::string> parts = split(*text, '/');
            const std::string self = std::to_string(call.pid);
            // "/proc/self/fd/7" splits into "", "proc", "self", "fd" and "7", hence five parts.
            // The process's own number may stand in place of "self".
            if (parts.size() != 5 || (parts[2] != "self" && parts[2] != self) || parts[3] != "fd")
                return fail(call, "a link from /proc the model does not know"), std::nullopt;
            // An argument made up with nothing but the number, which is enough for file_of to find
            // the open file in fds_.
            logged_argument fd;
            std::istringstream number(parts[4]);
            long long n = 0;
            if (!(number >> n)) return fail(call, "a descriptor path"), std::nullopt;
            fd.fd = n;
            file = file_of(call, fd);
        } else {
            std::optional<std::string> path = path_of(call, dirfd, index);
            if (!path) return std::nullopt;
            std::optional<std::vector<std::string>> names = inside(*path);
            std::optional<std::size_t> found = names ? lookup(*names) : std::nullopt;
            if (!found) return fail(call, "a link to a file the model does not have"), std::nullopt;
            return found;
        }
        if (!file) return std::nullopt;
        if (!file->inode) return fail(call, "a link to a file outside the mailbox"), std::nullopt;
        return file->inode;
    }

    bool linked(const logged_call& call, const logged_argument* from_dir, std::size_t from,
                const logged_argument* to_dir, std::size_t to, const std::string& flags) {
        if (call.failed) return true;
        std::optional<std::size_t> inode = link_source(call, from_dir, from, flags);
        if (!inode) return false;
        if (nodes_[*inode].dir) return fail(call, "a link to a directory");
        std::optional<entry_place> at = entry_of(call, to_dir, to);
        if (!at) return false;
        // The kernel refuses a link over an existing name, so success here means the model has
        // gone astray.
        if (entry(*at)) return fail(call, "a link over a name the model has");
        // Both names now hold the same index: a write or flush through one shows under the other.
        // For a file from O_TMPFILE this is its first name.
        nodes_[at->dir].entries[at->name] = *inode;
        cut(call);
        return true;
    }

    bool renamed(const logged_call& call, const logged_argument* from_dir, std::size_t from,
                 const logged_argument* to_dir, std::size_t to, const std::string& flags) {
        if (call.failed) return true;
        // Other flags, such as RENAME_EXCHANGE, do something different from the move made below.
        if (flags != "0" && flags != "RENAME_NOREPLACE")
            return fail(call, "a rename the model does not know");
        std::optional<entry_place> source = entry_of(call, from_dir, from);
        if (!source) return false;
        std::optional<entry_place> target = entry_of(call, to_dir, to);
        if (!target) return false;
        std::optional<std::size_t> inode = entry(*source);
        if (!inode) return fail(call, "a rename of a name the model does not have");
        if (nodes_[*inode].dir) return fail(call, "a rename of a directory, not modelled");
        std::optional<std::size_t> replaced = entry(*target);
        if (replaced == inode) return true;  // two names of one file: nothing happens
        if (replaced && nodes_[*replaced].dir) return fail(call, "a rename over a directory");
        if (replaced && flags == "RENAME_NOREPLACE")
            return fail(call, "a rename the model says had to fail");
        // Both entries change before the one cut, so the live names show no state between. With
        // one directory behind, a move between two directories can still show the file under both
        // names (the source behind) or without its new name (the target behind). A replaced file
        // keeps its node, so its old content can come back through flushed entries.
        nodes_[source->dir].entries.erase(source->name);
        nodes_[target->dir].entries[target->name] = *inode;
        cut(call);
        return true;
    }

    bool removed(const logged_call& call, const logged_argument* dirfd, std::size_t index,
                 bool directory) {
        if (call.failed) return true;
        std::optional<entry_place> at = entry_of(call, dirfd, index);
        if (!at) return false;
        std::optional<std::size_t> inode = entry(*at);
        if (!inode) return fail(call, "a removal of a name the model does not have");
        // The kernel would have refused a mismatch, so a successful call that finds one shows that
        // the model is wrong.
        if (nodes_[*inode].dir != directory)
            return fail(call, directory ? "rmdir of a file" : "unlink of a directory");
        if (directory && !nodes_[*inode].entries.empty())
            return fail(call, "rmdir of a directory the model does not have empty");
        // Takes out the live name alone. Until this directory is flushed, its durable entries keep
        // the name, and a cut under the strict model brings the file back.
        nodes_[at->dir].entries.erase(at->name);
        cut(call);
        return true;
    }

    bool made_dir(const logged_call& call, const logged_argument* dirfd, std::size_t index) {
        if (call.failed) return true;
        std::optional<entry_place> at = entry_of(call, dirfd, index);
        if (!at) return false;
        if (entry(*at)) return fail(call, "mkdir of a name the model has");
        const std::size_t made = make_node(true);
        // The new directory's own durable list starts empty, and its name lies in the parent's
        // live entries: files made in it need both directories flushed to survive under the strict
        // model.
        nodes_[at->dir].entries[at->name] = made;
        cut(call);
        return true;
    }

    bool duplicated(const logged_call& call) {
        if (call.failed) return true;
        std::shared_ptr<open_file> file = file_of(call, call.arguments.at(0));
        if (!file) return false;
        // Stores the same open file, not a copy, so a read, write or seek through either number
        // moves the offset for both. For dup2 and dup3 this also replaces what the target number
        // stood for.
        fds_[call.result] = file;
        return true;
    }

    bool controlled(const logged_call& call) {
        const std::string& command = call.arguments.at(1).text;
        if (call.failed) return true;
        if (command == "F_DUPFD" || command == "F_DUPFD_CLOEXEC") return duplicated(call);
        if (command == "F_SETFL") {
            std::shared_ptr<open_file> file = file_of(call, call.arguments.at(0));
            if (!file) return false;
            // F_SETFL sets the flags anew, so a list without O_APPEND turns appending off.
            // Duplicates of the descriptor see the change too.
            file->append = has_flag(call.arguments.at(2).text, "O_APPEND");
            return true;
        }
        static const std::set<std::string_view> harmless = {
            "F_GETFD",  "F_SETFD",     "F_GETFL",     "F_GETLK",      "F_SETLK",
            "F_SETLKW", "F_OFD_GETLK", "F_OFD_SETLK", "F_OFD_SETLKW", "F_GET_SEALS",
            "F_SETLEASE", "F_GETLEASE"};  // a lease changes nothing on disk
        return harmless.contains(command) || fail(call, "an fcntl the model does not know");
    }

    bool changed_dir(const logged_call& call) {
        if (call.failed) return true;
        if (call.name == "fchdir") {
            const logged_argument& a = call.arguments.at(0);
            if (!a.fd || a.fd_deleted) return fail(call, "fchdir to a directory without a path");
            // fchdir takes the path shown beside the descriptor. Relative paths in later calls
            // start from here.
            cwd_ = normalized(a.fd_path);
            return true;
        }
        std::optional<std::string> path = path_of(call, nullptr, 0);
        if (!path) return false;
        cwd_ = *path;
        return true;
    }

    // A shared writable mapping would change the file without any write call for the replay to
    // follow, so it is refused. Private or read-only mappings leave the file alone, and mappings
    // without a descriptor have no file.
    bool mapped(const logged_call& call) {
        if (call.arguments.size() < 5 || !call.arguments[4].fd) return true;
        if (has_flag(call.arguments[2].text, "PROT_WRITE") &&
            has_flag(call.arguments[3].text, "MAP_SHARED"))
            return fail(call, "a file mapped for writing, not modelled");
        return true;
    }

    // Which entries and data a tree shows: those flushed or those there now; the
    // flushed entries of every directory or of one directory alone.
    struct view {
        bool flushed_entries = false;
        // The node of the single directory to be shown as last flushed while the others show their
        // live entries.
        std::optional<std::size_t> behind;
        bool flushed_data = false;
    };

    // Descends from a directory and fills the tree with paths relative to the mailbox. A directory
    // whose name the view does not show is not entered, so its content is missing even if it was
    // flushed. The descent ends because linked and renamed refuse directories, which keeps cycles
    // out.
    void walk(std::size_t dir, const std::string& prefix, const view& v, file_tree& tree,
              std::map<std::size_t, std::string>* dirs = nullptr) const {
        const node& d = nodes_[dir];
        // An empty behind compares unequal to every index, so it picks no directory.
        const bool flushed = v.flushed_entries || v.behind == dir;
        for (const auto& [name, child] : flushed ? d.durable_entries : d.entries) {
            const std::string path = prefix.empty() ? name : prefix + "/" + name;
            const node& n = nodes_[child];
            if (n.dir) {
                tree.dirs.insert(path);
                // Gives the caller the nodes of the directories it met, for cut to try each of
                // them as the one behind.
                if (dirs) (*dirs)[child] = path;
                walk(child, path, v, tree, dirs);
            } else {
                tree.files[path] = v.flushed_data ? n.durable : n.data;
            }
        }
    }

    // The states a power cut right after this call leaves, kept when they are new.
    void cut(const logged_call& call) { cut(shown(call)); }
    // Each model shows file data as last flushed; they differ in the names. The strict one shows
    // flushed names, the others live names, and directory_behind adds one more tree for each
    // directory with unflushed changes.
    void cut(const std::string& where) {
        file_tree tree;
        // The root is put in by hand, because walk reports the directories it finds below its
        // start but not the start itself.
        std::map<std::size_t, std::string> dirs{{0, "."}};
        walk(0, "", {options_.model == crash_model::strict, std::nullopt, true}, tree, &dirs);
        keep(where, std::move(tree));
        if (options_.model != crash_model::directory_behind) return;
        for (const auto& [dir, path] : dirs) {
            // A directory with nothing unflushed would give the same tree as the walk above.
            if (nodes_[dir].entries == nodes_[dir].durable_entries) continue;
            file_tree behind;
            // One directory at a time is held back; combinations of several are not tried.
            walk(0, "", {false, dir, true}, behind);
            keep(where + ", " + path + " behind (its entries as last flushed)", std::move(behind));
        }
    }
    void keep(const std::string& where, file_tree tree) {
        // Equal trees are kept once, under the first call that led to them, so a caller need not
        // test the same state again.
        if (seen_.insert(tree).second) states_.push_back({where, std::move(tree)});
    }

    std::string root_;
    // An absolute, normalized path, moved by chdir and fchdir; path_of puts it before relative
    // paths.
    std::string cwd_;
    replay_options options_;
    int pid_ = 0;
    std::vector<node> nodes_;
    std::map<long long, std::shared_ptr<open_file>> fds_;
    std::vector<crash_state> states_;
    std::set<file_tree> seen_;
    // Empty while the replay agrees with the trace; finish returns no states once it is set.
    std::string error_;
};

}  // namespace

// Paths are relative to dir and use "/" on any platform, the same form walk produces, so a tree
// read from disk can be compared with a replayed one.
file_tree read_tree(const fs::path& dir) {
    file_tree tree;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string path = fs::relative(e.path(), dir).generic_string();
        if (e.is_directory()) {
            tree.dirs.insert(path);
        } else {
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream bytes;
            // For an empty file this inserts nothing and sets the fail bit of bytes, but str()
            // still gives the empty string that is wanted.
            bytes << in.rdbuf();
            tree.files[path] = bytes.str();
        }
    }
    return tree;
}

void write_tree(const file_tree& tree, const fs::path& dir) {
    // Directories come first because opening an output stream does not make them.
    // create_directories also makes missing parents and accepts those already there.
    for (const std::string& path : tree.dirs) fs::create_directories(dir / path);
    for (const auto& [path, data] : tree.files) {
        // Replaces the content of a file already there; files in dir that the tree does not name
        // are left in place.
        std::ofstream out(dir / path, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
}

replay_result replay_power_cuts(const std::vector<logged_call>& calls, const fs::path& root,
                                const file_tree& before, const replay_options& options) {
    // Begins from the tree as it was before the run, taken as fully flushed. With no calls at all,
    // finish still returns that tree as the one state.
    replayer model(root, before, options);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        bool followed = false;
        try {
            followed = model.apply(calls[i], i == 0);
        } catch (const std::out_of_range&) {
            // The model may have stopped in the middle of a call, so its states are not used: the
            // result holds the error and the text of the call.
            replay_result result;
            result.error = "fewer arguments than the model expects: " + calls[i].text;
            return result;
        }
        // The reason is already recorded in the model, and finish hands it back as the result's
        // error.
        if (!followed) break;
    }
    return model.finish();
}

}  // namespace velkarn::testing
