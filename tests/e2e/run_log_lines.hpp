// Reading a run log back in tests: each line with its time stamp checked by pattern and
// taken off, and a run's duration masked, so that what is left is the same every run.
#pragma once
#include <regex>
#include <string>
#include <vector>

namespace velkarn::testing {

inline std::string log_line_words(const std::string& line) {
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d )");
    static const std::regex duration(R"(\b\d+\.\d{3} s\b)");
    std::smatch found;
    if (!std::regex_search(line, found, stamp)) return "no time stamp: " + line;
    return std::regex_replace(found.suffix().str(), duration, "N s");
}

// The words of every line of a log text from line `skip` on.
inline std::vector<std::string> log_text_words(const std::string& text, std::size_t skip = 0) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t n = 0; start < text.size(); ++n) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (n >= skip) words.push_back(log_line_words(text.substr(start, end - start)));
        start = end + 1;
    }
    return words;
}

}  // namespace velkarn::testing
