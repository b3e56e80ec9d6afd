// Whole messages in import files.
#include "context/import_append.hpp"

#include <algorithm>
#include <array>

#include "platform/dos_path.hpp"

namespace velkarn {
namespace {

constexpr std::size_t tail_bytes = 64;

}  // namespace

bool ends_whole_message(std::string_view tail, bool at_file_start) {
    std::size_t end = tail.find_last_not_of("\r\n");
    if (end == std::string_view::npos) return true;
    std::string_view text = tail.substr(0, end + 1);
    if (!text.ends_with("/EX")) return false;
    if (text.size() == 3) return at_file_start;
    return text[text.size() - 4] == '\n';
}

platform::stream open_import_file(std::string_view path) {
    std::array<char, tail_bytes> tail{};
    std::size_t length = 0;
    bool at_file_start = true;
    {
        platform::stream in = platform::open_file(path, platform::open_mode::read_binary);
        if (in) {
            const std::int64_t size = in.size();
            const std::int64_t from = std::max<std::int64_t>(0, size - std::int64_t{tail_bytes});
            at_file_start = from == 0;
            if (size > 0 && in.seek(from))
                for (int c; length < tail.size() && (c = in.get()) != platform::end_of_file;)
                    tail[length++] = static_cast<char>(c);
        }
    }
    platform::stream out = platform::open_file(path, platform::open_mode::append_text);
    std::string_view last(tail.data(), length);
    if (out && !ends_whole_message(last, at_file_start)) {
        if (!last.ends_with('\n')) out.write("\n");
        out.write("/EX\n");
    }
    return out;
}

bool take_back_import(std::string_view path, std::int64_t size) {
    return platform::truncate_file(path, size);
}

}  // namespace velkarn
