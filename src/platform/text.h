#pragma once
// Text positions counted from 1, where the program's algorithms count them so: position 1 is
// the first character, and 0 means "not found". Plain std::string underneath.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The 1-based position of the first `what` at or after position `from`, or 0.
inline std::size_t IndexOf1(std::string_view text, std::string_view what, std::size_t from = 1) {
    if (from == 0) {
        from = 1;
    }
    if (from > text.size() + 1) {
        return 0;
    }
    const std::size_t found = text.find(what, from - 1);
    return found == std::string_view::npos ? 0 : found + 1;
}

// The 1-based position of the last `what`, or 0.
inline std::size_t LastIndexOf1(std::string_view text, std::string_view what) {
    const std::size_t found = text.rfind(what);
    return found == std::string_view::npos ? 0 : found + 1;
}

// `length` characters from 1-based position `start` (fewer at the end of the text; none when
// `start` is 0 or beyond the end).
inline std::string Substring1(std::string_view text, std::size_t start,
                              std::size_t length = std::string::npos) {
    if (start == 0 || start > text.size()) {
        return std::string();
    }
    return std::string(text.substr(start - 1, length));
}

} // namespace platform
