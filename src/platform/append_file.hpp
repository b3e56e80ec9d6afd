// SPDX-License-Identifier: GPL-3.0-or-later
// A file that whole lines are appended to, opened only when it already exists: each
// line goes out in one write() behind whatever the file holds by then.
#pragma once
#include <string_view>

#include "platform/file_descriptor.hpp"

namespace velkarn::platform {

class append_file {
  public:
    bool is_open() const { return fd_.is_open(); }
    explicit operator bool() const { return is_open(); }

    // Appends the text in one write(). False when it could not be written whole; the
    // file is then closed, so that no later line is glued to a cut one.
    bool append(std::string_view text);

    void close() { fd_.reset(); }

  private:
    friend append_file open_for_append(std::string_view dos_path);
    file_descriptor fd_;
};

// Opens an existing file (name matched without regard to case) for appending; it is
// never created. Unopened when it does not exist or cannot be written, or is a
// directory. A FIFO without a reader is refused rather than waited for.
append_file open_for_append(std::string_view dos_path);

}  // namespace velkarn::platform
