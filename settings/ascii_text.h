// ASCII letter case and range: for texts whose rules are ASCII's (language
// tags, stored Booleans), and as the fast path where ASCII text needs none of
// Unicode's rules.
#pragma once

#include <algorithm>
#include <string_view>

namespace korvane {

constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace korvane
