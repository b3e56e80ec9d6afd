// SPDX-License-Identifier: GPL-3.0-or-later
// Removing the sets that waited too long, chosen from the grouping status shows.
#include "commands/clean_command.hpp"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "commands/status_command.hpp"
#include "commands/waiting_sets.hpp"
#include "platform/dos_path.hpp"
#include "platform/io_failure.hpp"

namespace velkarn {
namespace {

constexpr std::int64_t seconds_per_day = 86400;

bool is_old(const std::optional<std::int64_t>& changed, const clean_request& request) {
    return changed && request.now - *changed > request.older_than * seconds_per_day;
}

bool is_old(const waiting_set& set, const clean_request& request) {
    return is_old(set.newest, request);
}

// Only what went is counted as removed: a set of which a file stays, stays.
struct tally {
    std::size_t sets = 0;     // every file of it removed, or that would be
    std::size_t damaged = 0;  // damaged parts of no set removed, or that would be
    std::size_t files = 0;   // removed, or that would be
    std::size_t failed = 0;  // could not be removed
};

// "1 set", "2 sets and 1 damaged part", "1 damaged part".
std::string what_went(const tally& done) {
    std::string text;
    if (done.sets > 0 || done.damaged == 0) text = plural(done.sets, "set");
    if (done.sets > 0 && done.damaged > 0) text += " and ";
    if (done.damaged > 0) text += plural(done.damaged, "damaged part");
    return text;
}

class cleaner {
  public:
    cleaner(const work_directory& listing, const clean_request& request, std::ostream& out,
            std::ostream& err)
        : listing_(listing),
          request_(request),
          out_(out),
          err_(err),
          whole_(listing.sets.size(), false) {}

    // Takes one file, unless this is a dry run; true when it went.
    bool take(const std::string& name) {
        if (request_.dry_run) {
            out_ << "    would remove " << name << '\n';
            ++tally_.files;
            return true;
        }
        const std::string path = listing_.directory + name;
        const int error = platform::remove_file_with_reason(path);
        if (error == 0) {
            out_ << "    removed " << name << '\n';
            ++tally_.files;
            return true;
        }
        out_ << "    could not remove " << name << ": " << std::strerror(error) << '\n';
        err_ << "velkarn: " << platform::failure_words(platform::failure_of("remove", path, error))
             << '\n';
        ++tally_.failed;
        return false;
    }

    // The set's parts, the second copies of them, and then the correction files and error
    // reports of its name that are decided with it.
    void clean_set(std::size_t index) {
        const waiting_set& set = listing_.sets[index];
        write_entry(out_, stored_file_name(set.parts.front().summary), set_text(set, request_.now));
        bool whole = true;
        for (const stored_part& part : set.parts) whole = take(part.name) && whole;
        for (const other_entry& other : listing_.others)
            if (other.ties == tie::copy_of_part && other.goes_with.front() == index)
                whole = take(other.name) && whole;
        whole_[index] = whole;
        if (whole) ++tally_.sets;
        for (const other_entry& other : listing_.others)
            if (other.ties == tie::beside_set && last_old_set(other) == index) clean_beside(other);
    }

    // A stored part too damaged to join a set, old enough to go.
    void clean_damaged(const other_entry& damaged) {
        write_entry(out_, damaged.name, damaged.what);
        if (take(damaged.name)) ++tally_.damaged;
    }

    const tally& result() const { return tally_; }

  private:
    // The last of the sets of its name that go, with which an entry beside them is
    // decided; none when no set of its name is old.
    std::optional<std::size_t> last_old_set(const other_entry& other) const {
        std::optional<std::size_t> last;
        for (std::size_t index : other.goes_with)
            if (is_old(listing_.sets[index], request_) && (!last || index > *last)) last = index;
        return last;
    }

    // A correction file or error report goes when every set of its name went whole;
    // beside parts that stay it is still of use.
    void clean_beside(const other_entry& other) {
        for (std::size_t index : other.goes_with) {
            if (!whole_[index]) {
                out_ << "    " << other.name << " stays: parts of its name stay\n";
                return;
            }
        }
        take(other.name);
    }

    const work_directory& listing_;
    const clean_request& request_;
    std::ostream& out_;
    std::ostream& err_;
    std::vector<bool> whole_;  // by set: old, and every file of it went
    tally tally_;
};

}  // namespace

int clean_waiting_sets(std::string_view work_dir, const clean_request& request, std::ostream& out,
                       std::ostream& err) {
    write_work_dir_heading(out, work_dir);
    std::optional<work_directory> listing = read_work_directory(work_dir);
    if (!listing) {
        out << "  cannot be read\n";
        err << "velkarn: cannot read the work directory " << work_dir << '\n';
        return 1;
    }
    cleaner clean(*listing, request, out, err);
    for (std::size_t i = 0; i < listing->sets.size(); ++i)
        // The parts of a decoded file wait for nothing: they go whatever their age.
        if (is_old(listing->sets[i], request) || listing->sets[i].decoded_file) clean.clean_set(i);
    std::size_t damaged_staying = 0;
    for (const other_entry& other : listing->others) {
        if (other.ties != tie::damaged_part) continue;
        if (is_old(other.changed, request))
            clean.clean_damaged(other);
        else
            ++damaged_staying;
    }

    const tally& done = clean.result();
    const std::string limit = "older than " + plural(request.older_than, "day");
    if (done.sets == 0 && done.files == 0 && done.failed == 0)
        out << "No set " << limit << ".";
    else
        out << (request.dry_run ? "Would remove " : "Removed ") << what_went(done) << ' ' << limit
            << " (" << plural(done.files, "file") << ")"
            << (done.failed > 0 ? "; " + plural(done.failed, "file") + " could not be removed"
                                : std::string())
            << (request.dry_run ? "; nothing was removed." : ".");
    const std::size_t staying = listing->sets.size() - done.sets;
    out << ' ' << (staying == 0 ? std::string("No set") : plural(staying, "set"))
        << (staying > 1 ? " stay" : " stays");
    std::size_t untouched = 0;
    for (const other_entry& other : listing->others) untouched += other.ties == tie::none;
    untouched += damaged_staying;
    if (untouched == 1) out << ", 1 other entry left alone";
    if (untouched > 1) out << ", " << untouched << " other entries left alone";
    out << ".\n";
    return done.failed == 0 ? 0 : 1;
}

int run_clean(const clean_request& request, std::ostream& out, std::ostream& err) {
    std::optional<std::string> work_dir = configured_work_dir(err);
    if (!work_dir) return 1;
    return clean_waiting_sets(*work_dir, request, out, err);
}

}  // namespace velkarn
