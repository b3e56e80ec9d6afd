// SPDX-License-Identifier: GPL-3.0-or-later
// Parts held in the export file, and their log.
#include "batch/held_parts.hpp"

#include <algorithm>
#include <vector>

#include "platform/anonymous_file.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_system_room.hpp"
#include "platform/letter_case.hpp"
#include "platform/nameless_file.hpp"
#include "platform/own_file.hpp"
#include "platform/range_copy.hpp"
#include "batch/record_coding.hpp"
#include "server/part_store.hpp"

namespace velkarn {
namespace {

constexpr char kind_held = 'H';
constexpr char kind_released = 'R';
// A part is read into memory whole to be decoded or stored: a larger one is stored at once.
constexpr std::int64_t largest_held_body = platform::anonymous_memory_limit;
// What the run keeps of each held part stays small beside its memory limit: four sets of
// the largest size.
constexpr std::size_t most_held_parts = 1020;

}  // namespace

// One log entry: its length and checksum, then the fields.
std::string held_parts::entry_of(char kind, const held_part& part) {
    record_writer w;
    w.number(static_cast<unsigned char>(kind));
    w.number(static_cast<std::uint64_t>(part.message_start));
    w.text(part.dir);
    w.text(part.path);
    w.text(part.head);
    w.number(static_cast<std::uint64_t>(part.body_at));
    w.number(static_cast<std::uint64_t>(part.body_length));
    w.number(part.body_copied);
    const std::string body = w.take();
    record_writer frame;
    frame.number(body.size());
    frame.number(fnv1a(body));
    return frame.take() + body;
}

std::string held_parts::key_of(std::string_view path) {
    std::string key(path);
    for (char& c : key) c = c == '/' ? '\\' : platform::to_lower_ascii(c);
    return key;
}

bool held_parts::room_for(std::string_view dir, std::size_t bytes) const {
    const std::optional<platform::file_system_room> room = platform::room_in_directory(dir);
    if (!room) return false;
    // Each held part, stored at the end, takes its blocks and one more.
    auto taken = [&](std::uint64_t size) {
        return (size + room->block_size - 1) / room->block_size * room->block_size +
               room->block_size;
    };
    std::uint64_t needed = taken(bytes);
    for (const auto& entry : parts_) needed += taken(entry.second.size());
    return needed <= room->bytes && parts_.size() + 1 <= room->files;
}

bool held_parts::log(char kind, const held_part& part) {
    if (!log_) {
        platform::own_file_found found;
        log_ = platform::open_own_stream(held_parts_log_name, platform::open_mode::append_binary,
                                         found);
        if (!log_) return false;
        log_exists_ = true;
        // A log that holds other bytes than the record knows of is not this run's.
        if (static_cast<std::uint64_t>(log_.tell()) != mark_.length) return false;
    }
    // Written at once: a run killed after this sees the entry.
    const std::string entry = entry_of(kind, part);
    mark_.length += entry.size();
    mark_.hash = fnv1a(entry, mark_.hash);
    return log_.write(entry) && log_.flush();
}

// A log that cannot be kept true is no log: what is held is stored now, and the log
// goes. A part that cannot be stored then stays held to the end of the batch.
void held_parts::give_up() {
    given_up_ = true;
    store_held(true);
}

// The record is written to know no log before the log goes: a kill between the two
// leaves a log the record does not know, whose parts of done messages the next run
// stores again, as they stand stored already.
void held_parts::remove_log(bool tell_record) {
    log_.close();
    if (!log_exists_) return;
    const bool changed = mark_ != hold_log_mark{};
    mark_ = {};
    if (tell_record && changed && watch_) watch_->hold_log_changing();
    platform::remove_file_as_spelled(held_parts_log_name);
    log_exists_ = false;
}

void held_parts::let_go_of_log() {
    remove_log(false);
}

bool held_parts::hold(std::string_view dir, std::string_view path, std::int64_t from,
                      std::size_t bytes) {
    if (!origin_ || given_up_ || from != 0) return false;
    const copy_origin& origin = *origin_;
    // Only a part that is the head and the export file's bytes, unchanged but for line
    // ends, is held: anything else of the copy could not be read there again.
    if (bytes != origin.head.size() + origin.body_copied) return false;
    if (origin.body_length > largest_held_body) return false;
    // A part that might not fit when it is stored at the end is stored now, so that a
    // full disk is met, and told, where it would be without holding.
    if (!file_size_limit_) file_size_limit_ = platform::file_size_limit();
    if (bytes > *file_size_limit_ || parts_.size() >= most_held_parts) return false;
    if (!room_for(dir, bytes)) return false;
    held_part part{origin.message_start, std::string(dir), std::string(path), origin.head,
                   origin.body_at, origin.body_length, origin.body_copied, ++last_number_};
    // A part sent again keeps the spelling of the name it is stored under.
    std::string key = key_of(path);
    auto before = parts_.find(key);
    if (before != parts_.end()) part.path = before->second.path;
    if (!log(kind_held, part)) {
        give_up();
        return false;
    }
    parts_[std::move(key)] = std::move(part);
    return true;
}

platform::stream held_parts::open(std::string_view path) {
    auto found = parts_.find(key_of(path));
    if (found == parts_.end()) return {};
    const held_part& part = found->second;
    return platform::copy_range_to_memory(export_file_, part.head, part.body_at,
                                          static_cast<std::size_t>(part.body_length),
                                          platform::open_mode::read_text);
}

std::uint64_t held_parts::held(std::string_view path) const {
    if (parts_.empty()) return 0;
    auto found = parts_.find(key_of(path));
    return found == parts_.end() ? 0 : found->second.number;
}

void held_parts::released(std::string_view path) {
    if (parts_.empty()) return;
    auto found = parts_.find(key_of(path));
    if (found == parts_.end()) return;
    held_part part = std::move(found->second);
    parts_.erase(found);
    part.message_start = origin_ ? origin_->message_start : -1;
    if (!log(kind_released, part)) give_up();
}

std::vector<held_parts::held_part*> held_parts::in_order() {
    std::vector<held_part*> order;
    for (auto& entry : parts_) order.push_back(&entry.second);
    std::sort(order.begin(), order.end(),
              [](const held_part* a, const held_part* b) { return a->number < b->number; });
    return order;
}

bool held_parts::store_all() {
    return store_held(false);
}

bool held_parts::store_held(bool remove_log_then) {
    std::vector<std::string> stored;
    for (held_part* part : in_order()) {
        platform::stream copy = open(part->path);
        if (copy && write_part(copy, part->dir, part->path) == part_written::written)
            stored.push_back(key_of(part->path));
    }
    for (const std::string& key : stored) parts_.erase(key);
    if (!parts_.empty()) {
        // The log is made anew to name only the parts still held.
        if (!given_up_) rewrite_log();
        return false;
    }
    log_.close();
    if (remove_log_then) remove_log(true);
    return true;
}

// The record is told of the new log before it takes the old one's place: a kill between
// the two has the next run find a log the record does not know, and handle the export
// file again from its start.
bool held_parts::rewrite_log() {
    log_.close();
    platform::stream fresh = platform::open_nameless("", platform::open_mode::write_binary);
    if (!fresh) return false;
    hold_log_mark fresh_mark;
    for (const held_part* part : in_order()) {
        const std::string entry = entry_of(kind_held, *part);
        fresh_mark.length += entry.size();
        fresh_mark.hash = fnv1a(entry, fresh_mark.hash);
        if (!fresh.write(entry)) return false;
    }
    const hold_log_mark old_mark = mark_;
    mark_ = fresh_mark;
    if (watch_) watch_->hold_log_changing();
    if (!platform::replace_with(fresh, held_parts_log_name, false)) {
        mark_ = old_mark;
        if (watch_) watch_->hold_log_changing();
        return false;
    }
    log_exists_ = true;
    return true;
}

void held_parts::discard_log() {
    platform::remove_file_as_spelled(held_parts_log_name);
}

bool held_parts::log_holds(const hold_log_mark& mark, const configured_paths& paths) {
    entries_.clear();
    platform::own_file_found found;
    platform::stream in =
        platform::open_own_stream(held_parts_log_name, platform::open_mode::read_binary, found);
    if (!in) {
        // No log at all, or one that cannot be used (told of): only a record that knows
        // of no log is trusted beside it.
        log_exists_ = found == platform::own_file_found::regular;
        return mark.length == 0 && found != platform::own_file_found::failed;
    }
    log_exists_ = true;
    std::string bytes;
    unsigned char block[4096];
    for (std::size_t n; (n = in.read(block)) != 0;)
        bytes.append(reinterpret_cast<const char*>(block), n);
    const bool read_whole = !in.error();
    in.close();
    if (!read_whole || bytes.size() < mark.length ||
        fnv1a(std::string_view(bytes).substr(0, mark.length)) != mark.hash)
        return false;
    found_mark_ = {bytes.size(), fnv1a(bytes)};

    // The entries up to the first that is not whole, in the order they were written;
    // within what the record knew every one is whole.
    std::string_view rest = bytes;
    while (rest.size() >= 16) {
        record_reader frame(rest.substr(0, 16));
        const std::uint64_t length = frame.number();
        const std::uint64_t checksum = frame.number();
        if (length > rest.size() - 16) break;
        const std::string_view body = rest.substr(16, length);
        if (fnv1a(body) != checksum) break;
        rest.remove_prefix(16 + length);
        record_reader r(body);
        log_entry entry;
        entry.kind = static_cast<char>(r.number());
        held_part& part = entry.part;
        part.message_start = r.signed_number();
        part.dir = r.text(body.size());
        part.path = r.text(body.size());
        part.head = r.text(body.size());
        part.body_at = r.signed_number();
        part.body_length = r.signed_number();
        part.body_copied = static_cast<std::size_t>(r.number());
        if (!r.good() || part.body_at < 0 || part.body_length < 0 ||
            part.body_length > largest_held_body)
            break;
        // A part is only ever stored in the configured work directory.
        if (part.dir != paths.work_dir || !is_work_dir_file(part.path, paths)) return false;
        entries_.push_back(std::move(entry));
    }
    return bytes.size() - rest.size() >= mark.length;
}

void held_parts::take_up(bool resumed, std::int64_t message_start) {
    if (!resumed) {
        entries_.clear();
        discard_log();
        log_exists_ = false;
        return;
    }
    // Those of the message in flight are its run's, which is made again.
    for (log_entry& entry : entries_) {
        held_part& part = entry.part;
        if (part.message_start >= message_start) continue;
        if (entry.kind == kind_held) {
            part.number = ++last_number_;
            parts_[key_of(part.path)] = std::move(part);
        } else if (entry.kind == kind_released) {
            parts_.erase(key_of(part.path));
        }
    }
    entries_.clear();
    // The log as it was found, until the stores that follow change it.
    if (log_exists_) mark_ = found_mark_;
    store_held(true);
}

}  // namespace velkarn
