// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable run under strace: once to record the calls it makes on files (each
// descriptor shown with the path it stands for), and again killed on entering the n-th
// call of one kind, before that call is made. The program makes the same calls in the
// same order on the same mailbox, so the kill lands at the same moment every time.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "child_run.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::testing {

// The calls a record holds: what files are written, named, renamed, removed and flushed.
inline const char* const recorded_calls =
    "trace=openat,write,linkat,rename,renameat2,unlink,fsync,fdatasync,syncfs";

// The leak check of a sanitizer build cannot work under strace; it is left out there.
inline const char* const no_leak_check = "ASAN_OPTIONS=detect_leaks=0";

inline std::string strace_executable() {
    for (const char* path : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"})
        if (::access(path, X_OK) == 0) return path;
    return {};
}

struct traced_call {
    std::string name;  // "write", "linkat", ...
    std::string line;  // as strace shows it
    int ordinal = 0;   // 1 for the first call of its name in the run
};

// The calls of one run of the executable in the directory (with the arguments given), in
// order: those of recorded_calls, or of another "trace=..." set.
inline std::vector<traced_call> record_calls(const std::string& executable,
                                             const std::filesystem::path& dir,
                                             const std::string& traced = recorded_calls,
                                             const std::vector<std::string>& arguments = {}) {
    temp_dir record_dir;  // the record is kept out of the mailbox
    const std::string record = record_dir / "calls";
    std::vector<std::string> traced_run = {"-qq", "-y",          "-s", "0",    "-o",
                                           record, "-E", no_leak_check, "-e", traced,
                                           executable};
    traced_run.insert(traced_run.end(), arguments.begin(), arguments.end());
    run_child(strace_executable(), dir, {}, traced_run);
    std::vector<traced_call> calls;
    std::ifstream in(record);
    std::map<std::string, int> counts;
    for (std::string line; std::getline(in, line);) {
        const std::size_t paren = line.find('(');
        if (paren == std::string::npos) continue;
        traced_call call{line.substr(0, paren), line, 0};
        call.ordinal = ++counts[call.name];
        calls.push_back(std::move(call));
    }
    return calls;
}

// The calls that match.
inline std::vector<traced_call> calls_where(const std::vector<traced_call>& calls,
                                            const std::function<bool(const traced_call&)>& match) {
    std::vector<traced_call> found;
    for (const traced_call& call : calls)
        if (match(call)) found.push_back(call);
    return found;
}

inline bool holds(const traced_call& call, std::string_view text) {
    return call.line.find(text) != std::string::npos;
}

// A fault to inject at one call: a kill, or a failure with an error.
struct injected_fault {
    std::string call;  // "write"
    int ordinal = 1;
    std::string error;  // empty: the program is killed; else the call fails with it
};

inline injected_fault kill_at(const traced_call& call) {
    return {call.name, call.ordinal, {}};
}

inline injected_fault fail_at(const traced_call& call, const std::string& error) {
    return {call.name, call.ordinal, error};
}

// Runs the executable in the directory with the faults injected. killed in the result
// tells whether a kill landed (the program did not end by itself).
inline child_result run_injected(const std::string& executable, const std::filesystem::path& dir,
                                 const std::vector<injected_fault>& faults,
                                 const std::vector<std::string>& options = {}) {
    std::vector<std::string> arguments = {"-qq", "-o", "/dev/null", "-E", no_leak_check};
    std::string traced = "trace=";
    for (const injected_fault& fault : faults) {
        traced += (traced.back() == '=' ? "" : ",") + fault.call;
        arguments.push_back("-e");
        arguments.push_back("inject=" + fault.call + ":" +
                            (fault.error.empty() ? "signal=KILL" : "error=" + fault.error) +
                            ":when=" + std::to_string(fault.ordinal));
    }
    arguments.push_back("-e");
    arguments.push_back(traced);
    arguments.push_back(executable);
    arguments.insert(arguments.end(), options.begin(), options.end());
    child_result result = run_child(strace_executable(), dir, {}, arguments);
    result.killed = !result.exited && !result.timed_out;
    return result;
}

}  // namespace velkarn::testing
