// SPDX-License-Identifier: GPL-3.0-or-later
// The uploaded parts the batch run holds in its export file instead of storing them as
// they come (part_holder.hpp), and the log beside the progress record that names each,
// so that the run after a kill stores those its done messages held.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "batch/record_coding.hpp"
#include "batch/record_paths.hpp"
#include "context/part_holder.hpp"
#include "platform/stream.hpp"
#include "relay/copy_journal.hpp"

namespace velkarn {

inline constexpr std::string_view held_parts_log_name = "VELKARN.HLD";

class held_parts final : public part_holder, public server_copy_watch {
  public:
    // The parts are held in this stream's file, which must stay open while any is.
    explicit held_parts(const platform::stream& export_file) : export_file_(export_file) {}

    // Told before the log is removed or made anew (the progress record, which keeps
    // count of it).
    void set_watch(hold_log_watch* watch) { watch_ = watch; }

    // Whether the log a run cut off left is the one its record knew (mark): its first
    // mark.length bytes have that checksum, and every entry names a part in the
    // configured work directory. Behind them may stand entries the record did not know
    // of yet, of the message in flight (a part held, then the kill).
    bool log_holds(const hold_log_mark& mark, const configured_paths& paths);

    // At the run's start, once the progress record is taken up. With resumed (a record
    // of this export file was, and log_holds said yes) the parts that a run cut off held
    // for its done messages, those before message_start, are stored; otherwise its log
    // is of no use and goes.
    void take_up(bool resumed, std::int64_t message_start);

    // The log as this run left it, for the record: none when there is none.
    const hold_log_mark& log_mark() const { return mark_; }

    // The server runs on a copy of this origin, up to served(): only such a copy is held.
    void serving(const copy_origin& origin) override { origin_ = origin; }
    void served() override { origin_.reset(); }

    // Stores every part still held. true when every one is; the log stays until
    // let_go_of_log (the record knows it until the record goes). false when one could not
    // be: it stays held, the export file must stay, and the log, made anew to name only
    // the parts still held, too.
    bool store_all();

    // The run is over and its record gone: the log goes too.
    void let_go_of_log();

    // A run that finds no export file: a log left behind is of no use.
    static void discard_log();

    bool hold(std::string_view dir, std::string_view path, std::int64_t from,
              std::size_t bytes) override;
    platform::stream open(std::string_view path) override;
    std::uint64_t held(std::string_view path) const override;
    void released(std::string_view path) override;

  private:
    struct held_part {
        std::int64_t message_start = 0;  // of the message that brought it; -1: none
        std::string dir;
        std::string path;
        std::string head;
        std::int64_t body_at = 0;
        std::int64_t body_length = 0;
        std::size_t body_copied = 0;
        std::uint64_t number = 0;
        std::size_t size() const { return head.size() + body_copied; }
    };
    static std::string key_of(std::string_view path);
    static std::string entry_of(char kind, const held_part& part);
    bool room_for(std::string_view dir, std::size_t bytes) const;
    bool log(char kind, const held_part& part);
    bool rewrite_log();
    void remove_log(bool tell_record);
    bool store_held(bool remove_log_then);
    std::vector<held_part*> in_order();  // as they were held
    void give_up();

    struct log_entry {
        char kind = 0;
        held_part part;
    };

    const platform::stream& export_file_;
    std::optional<copy_origin> origin_;
    std::unordered_map<std::string, held_part> parts_;
    std::uint64_t last_number_ = 0;
    platform::stream log_;
    hold_log_mark mark_;                  // what the log file holds, as this run knows it
    std::vector<log_entry> entries_;  // of the log a run cut off left, as log_holds read it
    hold_log_mark found_mark_;        // of that log, whole
    hold_log_watch* watch_ = nullptr;
    std::optional<std::uint64_t> file_size_limit_;  // asked once
    bool log_exists_ = false;  // a log file may stand beside the record
    bool given_up_ = false;    // the log could not be kept: nothing more is held
};

}  // namespace velkarn
