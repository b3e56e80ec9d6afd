// SPDX-License-Identifier: GPL-3.0-or-later
// Makes every write beyond a size of any file fail for the life of a guard: a full disk
// as the platform layer sees it (the tests run with privileges that ignore file
// permissions, so this is how a write that fails is had).
#pragma once
#include <sys/resource.h>

#include <csignal>

namespace velkarn::testing {

class file_size_limit {
  public:
    explicit file_size_limit(rlim_t bytes) {
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~file_size_limit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;

  private:
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
};

}  // namespace velkarn::testing
