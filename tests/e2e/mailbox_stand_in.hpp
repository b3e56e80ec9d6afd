// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the mailbox that runs beside the program: it appends to the export file
// and takes in the import file step by step as Linux FBB or LinBPQ does, so that a test
// can make it act at any moment of a run and count what it took in and what it lost.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velkarn::testing {

enum class host_mailbox { fbb, linbpq };

// FBB's lock of a file: its name with the extension replaced by ".lck" in lower case.
std::string fbb_lock_name(std::string_view file_name);

class mailbox_stand_in {
  public:
    // The export and import files are names in the mailbox directory, spelt as the
    // mailbox spells them.
    mailbox_stand_in(host_mailbox kind, std::filesystem::path dir, std::string export_name,
                     std::string import_name);
    ~mailbox_stand_in();
    mailbox_stand_in(mailbox_stand_in&& other) noexcept;
    mailbox_stand_in(const mailbox_stand_in&) = delete;
    mailbox_stand_in& operator=(const mailbox_stand_in&) = delete;

    // Appends one message to the export file. FBB takes the export lock for it (O_EXCL),
    // opens the file read-write and seeks to its end; when the lock is held it writes
    // nothing and returns false (it tries again later). LinBPQ appends ("ab") unlocked.
    bool export_message(std::string_view message);

    // The same append left under way: the first half of the message written, the file
    // open (and FBB's lock held) until finish_export writes the rest and lets it go.
    bool begin_export(std::string_view message);
    void finish_export();

    // Takes in the import file. FBB reads one message a step from its saved offset, each
    // step under the import lock, and at the end removes the lock and unlinks the file;
    // when it meets a lock it stops (false): met at the start it waits, met in the middle
    // it begins the file again at offset 0 next time. LinBPQ reads the whole file and
    // unlinks it. Both drop a message cut off at the end of the file.
    bool import_file();

    // The same import left under way: FBB makes one step of it (a message, or the end of
    // the file); LinBPQ reads the whole file but deletes it only in finish_import. false
    // when FBB met a lock.
    bool begin_import();
    bool finish_import();

    // FBB only: an import already under way, whose first bytes were taken before.
    void resume_import_at(std::size_t offset) { offset_ = taken_up_to_ = offset; }

    // Whole messages taken in, in order, each as its bytes from its first line through
    // its end line.
    const std::vector<std::string>& imported() const { return imported_; }
    // Messages dropped because the import file ended inside them.
    const std::vector<std::string>& cut_off() const { return cut_off_; }
    // Messages read again when FBB began a file again, dropped by their IDs.
    int taken_again() const { return taken_again_; }

  private:
    enum class step { message, locked, finished };
    step fbb_import_step();
    void linbpq_read();

    host_mailbox kind_;
    std::filesystem::path dir_;
    std::string export_name_;
    std::string import_name_;
    std::size_t offset_ = 0;       // FBB: where the next step reads
    std::size_t taken_up_to_ = 0;  // FBB: messages before this were taken from this file
    std::vector<std::string> imported_;
    std::vector<std::string> cut_off_;
    int taken_again_ = 0;
    bool read_not_deleted_ = false;  // LinBPQ: the import file read, not yet deleted
    int export_fd_ = -1;             // an append under way
    std::string export_rest_;
};

}  // namespace velkarn::testing
