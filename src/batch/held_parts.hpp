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

#include "context/part_holder.hpp"
#include "platform/stream.hpp"
#include "relay/copy_journal.hpp"

namespace velkarn {

inline constexpr std::string_view held_parts_log_name = "VELKARN.HLD";

class held_parts final : public part_holder, public server_copy_watch {
  public:
    // The parts are held in this stream's file, which must stay open while any is.
    explicit held_parts(const platform::stream& export_file) : export_file_(export_file) {}

    // At the run's start, once the progress record is taken up. With resumed (a record
    // of this export file was) the parts that a run cut off held for its done messages,
    // those before message_start, are stored; otherwise its log is of no use and goes.
    void take_up(bool resumed, std::int64_t message_start);

    // The server runs on a copy of this origin, up to served(): only such a copy is held.
    void serving(const copy_origin& origin) override { origin_ = origin; }
    void served() override { origin_.reset(); }

    // Stores every part still held. true when every one is, and the log is gone; false
    // when one could not be: it stays held, the export file must stay, and the log too.
    bool store_all();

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
    std::vector<held_part*> in_order();  // as they were held
    void give_up();

    const platform::stream& export_file_;
    std::optional<copy_origin> origin_;
    std::unordered_map<std::string, held_part> parts_;
    std::uint64_t last_number_ = 0;
    platform::stream log_;
    std::optional<std::uint64_t> file_size_limit_;  // asked once
    bool log_exists_ = false;  // a log file may stand beside the record
    bool given_up_ = false;    // the log could not be kept: nothing more is held
};

}  // namespace velkarn
