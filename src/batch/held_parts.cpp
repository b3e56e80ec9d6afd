// Parts held in the export file, and their log.
#include "batch/held_parts.hpp"

#include <algorithm>
#include <vector>

#include "platform/anonymous_file.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_system_room.hpp"
#include "platform/letter_case.hpp"
#include "platform/nameless_file.hpp"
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
        log_ = platform::open_file(held_parts_log_name, platform::open_mode::append_binary);
        if (!log_) return false;
        log_exists_ = true;
    }
    // Written at once: a run killed after this sees the entry.
    return log_.write(entry_of(kind, part)) && log_.flush();
}

// A log that cannot be kept true is no log: what is held is stored now, and the log
// goes. A part that cannot be stored then stays held to the end of the batch.
void held_parts::give_up() {
    given_up_ = true;
    store_all();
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
    if (log_exists_) platform::remove_file_as_spelled(held_parts_log_name);
    log_exists_ = false;
    return true;
}

bool held_parts::rewrite_log() {
    log_.close();
    platform::stream fresh = platform::open_nameless("", platform::open_mode::write_binary);
    if (!fresh) return false;
    for (const held_part* part : in_order())
        if (!fresh.write(entry_of(kind_held, *part))) return false;
    if (!platform::replace_with(fresh, held_parts_log_name, false)) return false;
    log_exists_ = true;
    return true;
}

void held_parts::discard_log() {
    platform::remove_file_as_spelled(held_parts_log_name);
}

void held_parts::take_up(bool resumed, std::int64_t message_start) {
    if (!resumed) {
        discard_log();
        return;
    }
    platform::stream in = platform::open_file(held_parts_log_name, platform::open_mode::read_binary);
    if (!in) return;
    log_exists_ = true;
    std::string bytes;
    unsigned char block[4096];
    for (std::size_t n; (n = in.read(block)) != 0;)
        bytes.append(reinterpret_cast<const char*>(block), n);
    in.close();

    // The entries up to the first that is not whole, in the order they were written;
    // those of the message in flight are its run's, which is made again.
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
        const char kind = static_cast<char>(r.number());
        held_part part;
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
        if (part.message_start >= message_start) continue;
        if (kind == kind_held) {
            part.number = ++last_number_;
            parts_[key_of(part.path)] = std::move(part);
        } else if (kind == kind_released) {
            parts_.erase(key_of(part.path));
        }
    }
    store_all();
}

}  // namespace velkarn
