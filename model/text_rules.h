// Unicode text operations shared by the core (ICU behind them, never the
// process locale). All texts are UTF-8; malformed bytes count as U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane {

// Removes Unicode white space and line ends (U+0020, U+00A0, U+3000, tabs,
// CR, LF, ...) from both ends.
std::string trimWhitespace(std::string_view text);

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);
std::string graphemePrefix(std::string_view text, std::size_t count);
std::string graphemeSuffix(std::string_view text, std::size_t count);

// A text from a device, a file or the command line made safe to show on a
// terminal, in a window or on the clipboard: every C0 and C1 control character
// (line feed and tab included), DEL, bidirectional override and isolate
// (U+202A to U+202E, U+2066 to U+2069) and every maximal invalid subpart of
// malformed UTF-8 becomes one U+FFFD. Everything else, and so a clean text,
// is kept byte for byte.
std::string safeDisplayText(std::string_view text);

// One step of strict UTF-8 decoding at byte i (i < text.size()): a
// well-formed sequence, or the maximal subpart of one that is not (at least
// one byte), which stands for one U+FFFD as Unicode recommends.
struct Utf8Step {
    std::size_t length = 1;
    char32_t scalar = 0xFFFD;
    bool valid = false;
};
Utf8Step utf8Step(std::string_view text, std::size_t i);

// Full Unicode lower-casing with root-locale rules.
std::string lowercased(std::string_view text);

// The order a file browser uses for names: letter case ignored (Unicode case
// folding), runs of ASCII digits compared by numeric value ("Data 2" before
// "Data 10"). Texts that compare equal that way are ordered by their bytes, so
// the result is 0 only for identical texts and every sort is deterministic.
// Returns a negative number, 0 or a positive number.
int localizedStandardCompare(std::string_view a, std::string_view b);

// The value of one ASCII hexadecimal digit, or -1.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace korvane
