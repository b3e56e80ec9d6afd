// SPDX-License-Identifier: GPL-3.0-or-later
// Whole messages in import files.
#include "context/import_append.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include "context/server_context.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_identity.hpp"
#include "platform/file_status.hpp"
#include "platform/lock_file.hpp"
#include "platform/own_file.hpp"

namespace velkarn {
namespace {

constexpr std::size_t tail_bytes = 64;

// The defaults describe an empty file, and tail_of returns them unchanged when the file cannot be
// opened.
struct file_tail {
    std::array<char, tail_bytes> bytes{};
    std::size_t length = 0;
    std::int64_t size = 0;
    bool at_file_start = true;  // the bytes are the whole file

    std::string_view view() const { return {bytes.data(), length}; }
};

// The last bytes of a file; nothing when it does not exist or cannot be read.
file_tail tail_of(std::string_view path) {
    file_tail tail;
    platform::stream in = platform::open_file(path, platform::open_mode::read_binary);
    if (!in) return tail;
    tail.size = std::max<std::int64_t>(0, in.size());
    // A file of 100 bytes is read from offset 36 and its start is not seen; one of 64 bytes or
    // fewer is read from 0, and the tail is then the whole file.
    const std::int64_t from = std::max<std::int64_t>(0, tail.size - std::int64_t{tail_bytes});
    tail.at_file_start = from == 0;
    if (tail.size > 0 && in.seek(from))
        for (int c; tail.length < tail.bytes.size() && (c = in.get()) != platform::end_of_file;)
            tail.bytes[tail.length++] = static_cast<char>(c);
    return tail;
}

}  // namespace

// A message is whole when its last line, trailing line ends aside, is exactly "/EX". "73\n/EX\r\n"
// passes, "see /EX\n" does not. An empty tail or one of line ends alone passes too, as no message
// is left open.
bool ends_whole_message(std::string_view tail, bool at_file_start) {
    std::size_t end = tail.find_last_not_of("\r\n");
    if (end == std::string_view::npos) return true;
    std::string_view text = tail.substr(0, end + 1);
    if (!text.ends_with("/EX")) return false;
    // With nothing before "/EX" in the tail, only the start of the file proves that it begins a
    // line. This test also keeps the index below from wrapping under zero.
    if (text.size() == 3) return at_file_start;
    return text[text.size() - 4] == '\n';
}

// Closes a message that an earlier write left unfinished, so that the next one does not run into
// it. A file ending in "abc" gets "\n/EX\n" added; one ending in "abc\n" gets just "/EX\n".
platform::stream open_import_file(std::string_view path, bool own) {
    platform::file_end end;
    platform::own_file_found found;
    platform::stream out = own ? platform::open_own_to_append(path, end, found)
                               : platform::open_to_append(path, platform::open_mode::append_text,
                                                          end);
    const std::string_view tail(end.bytes, end.length);
    // When the file is no longer than the buffer, the end that was read is all of it.
    const bool at_file_start = end.size <= static_cast<std::int64_t>(sizeof end.bytes);
    if (out && !ends_whole_message(tail, at_file_start)) {
        if (!tail.ends_with('\n')) out.write("\n");
        out.write("/EX\n");
    }
    return out;
}

// Unlike open_import_file, this neither takes a lock nor looks at how the file ends, so it adds no
// "/EX" even when the file stops inside a message.
platform::stream reopen_import_file(const server_context& ctx) {
    if (!ctx.stage_imports) return platform::open_file(ctx.output_path, platform::open_mode::append_text);
    platform::file_end end;
    platform::own_file_found found;
    return platform::open_own_to_append(ctx.output_path, end, found);
}

// The reference is to a field of ctx, and a later call with another path changes the text behind
// it.
const std::string& import_lock_name(server_context& ctx, std::string_view path) {
    // Looked up once: a missing file's name is looked for in its whole directory.
    if (ctx.lock_name.empty() || ctx.lock_name_of.view() != path) {
        ctx.lock_name = platform::mailbox_lock_name(platform::host_path(path));
        ctx.lock_name_of = path;
    }
    return ctx.lock_name;
}

// The lock is taken before the file is opened, so the check of its end and an added "/EX" happen
// under it. When the lock is not obtained within import_lock_wait_ms, the stream returned is empty
// and the file is untouched.
platform::stream open_import_file(server_context& ctx, std::string_view path) {
    if (ctx.lock_imports) {
        platform::lock_file* free_slot = nullptr;
        std::size_t free_index = 0;
        bool held = false;
        for (std::size_t i = 0; i < ctx.import_locks.size(); ++i) {
            platform::lock_file& slot = ctx.import_locks[i];
            // import_lock_for[i] is the import file that slot i was last used for; it counts only
            // while the slot is held.
            if (slot.held() && ctx.import_lock_for[i].view() == path) held = true;
            if (!slot.held() && !free_slot) {
                free_slot = &slot;
                free_index = i;
            }
        }
        // More names than locks (numbered import files): the oldest lock goes; its file
        // was left behind for the next one.
        if (!held && !free_slot) {
            ctx.import_locks.front().release();
            free_slot = &ctx.import_locks.front();
            free_index = 0;
        }
        const std::string lock = held ? std::string() : import_lock_name(ctx, path);
        // Numbered import files share one lock name: the one held already does.
        for (std::size_t i = 0; i < ctx.import_locks.size() && !held; ++i)
            if (ctx.import_locks[i].held() && ctx.import_locks[i].path() == lock) {
                // The slot now goes by the newest path, so the next call for that path finds it in
                // the first loop without a name lookup.
                ctx.import_lock_for[i] = path;
                held = true;
            }
        if (!held) {
            if (free_slot->take(lock, std::chrono::milliseconds(ctx.import_lock_wait_ms)) !=
                platform::lock_taking::taken)
                return {};
            ctx.import_lock_for[free_index] = path;
        }
    }
    return open_import_file(path, ctx.stage_imports);
}

bool still_names(const platform::stream& file, std::string_view path) {
    const std::optional<platform::file_identity> open = file.identity();
    return open && still_names(*open, path);
}

// False once the file under path was deleted or replaced by another, even though the opened one
// can still be written to.
bool still_names(const platform::file_identity& open, std::string_view path) {
    const std::optional<platform::file_status> named = platform::status_of(path);
    return named && named->identity == open;
}

// The paths in import_lock_for stay behind, but they are compared only for held slots.
void release_import_locks(server_context& ctx) {
    for (platform::lock_file& lock : ctx.import_locks) lock.release();
}

// size is the length to keep, so it has to be the file's length from before the append.
bool take_back_import(std::string_view path, std::int64_t size) {
    return platform::truncate_file(path, size);
}

// Looks through the open stream first and falls back to reading by path when that fails. since is
// the file's length before the append.
bool appended_whole(platform::stream& file, std::string_view path, std::int64_t since) {
    platform::file_end end;
    if (!platform::read_file_end(file, end)) return appended_whole(path, since);
    // The file did not grow, so no partial message can have been added, whatever its older end
    // looks like.
    if (end.size <= since) return true;
    return ends_whole_message(std::string_view(end.bytes, end.length),
                              end.size <= static_cast<std::int64_t>(sizeof end.bytes));
}

// A file that is missing or cannot be opened counts as size 0 and so as whole for a since of 0 or
// more.
bool appended_whole(std::string_view path, std::int64_t since) {
    const file_tail tail = tail_of(path);
    if (tail.size <= since) return true;
    return ends_whole_message(tail.view(), tail.at_file_start);
}

}  // namespace velkarn
