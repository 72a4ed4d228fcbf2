/*
 * Builds indented JSON text in a string, adding commas, line breaks and escapes as values arrive.
 * Each key, value or opening bracket first asks separate() for its prefix, which depends on the
 * nesting depth, on whether the level already has a member and on whether a key was just written.
 * Within an object the caller must therefore write a key before its value, and close what it
 * opened. String contents go through appendJsonString, which copies plain ASCII in runs and looks
 * closely at the rest.
 */
#include "tools/korvane-report/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/text_rules.h"

namespace korvane::cli {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendEscape(std::string& out, char32_t code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kHex[(code >> shift) & 0xF];
    }
}

}  // namespace

// The CSV export uses this test too, so a change here alters both formats.
bool actsOnOutput(char32_t code) {
    return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) || code == 0x061C ||
           code == 0x200E || code == 0x200F || (code >= 0x2028 && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

// Whether any of the eight bytes needs a look of its own: a control, DEL
// or more, a quote or a backslash (bit tricks on a 64-bit word).
bool anySpecial(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    // Subtracting one from a zero byte borrows and sets its high bit, and ~v rules out bytes that
    // had it set already. The XOR below turns a quote or backslash into such a zero byte.
    const auto hasZero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
    // The same borrow finds controls: 0x1F - 0x20 gives 0xFF, whose high bit is set.
    const bool belowSpace = ((word - kOnes * 0x20) & ~word & kHigh) != 0;
    // Adding one lifts 0x7F to 0x80; the OR catches bytes that were 0x80 or more before.
    const bool delOrMore = ((word + kOnes * 0x01) | word) & kHigh;
    return belowSpace || delOrMore || hasZero(word ^ (kOnes * '"')) ||
           hasZero(word ^ (kOnes * '\\'));
}

void appendJsonString(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Plain printable ASCII, the bulk of every report, in one run: eight
        // bytes at a time, then byte by byte.
        std::size_t plain = i;
        while (plain + 8 <= text.size()) {
            std::uint64_t word = 0;
            // memcpy reads the eight bytes at any alignment. Their order in the word does not
            // matter, as the test just answers yes or no for the whole block.
            std::memcpy(&word, text.data() + plain, 8);
            if (anySpecial(word)) {
                break;
            }
            plain += 8;
        }
        while (plain < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[plain]);
            // Must stop at the same bytes as anySpecial; this loop finds the exact place within
            // the block that was refused, or finishes a tail of under eight bytes.
            if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
                break;
            }
            ++plain;
        }
        out.append(text.data() + i, plain - i);
        i = plain;
        if (i == text.size()) {
            break;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    // Takes the remaining controls and DEL, which have no short form.
                    appendEscape(out, c);
                    break;
            }
            ++i;
            continue;
        }
        const Utf8Step step = utf8Step(text, i);
        if (!step.valid) {
            out += "\xEF\xBF\xBD";
        } else if (actsOnOutput(step.scalar)) {
            // Characters that could act on a terminal stay in the data as escapes, so a JSON
            // reader gets them back unchanged.
            appendEscape(out, step.scalar);
        } else {
            out.append(text.data() + i, step.length);
        }
        i += step.length;
    }
}

// Writes into the caller's buffer and returns the new end, so prefix and token can be appended
// together. The buffer needs room for kMaxPrefix characters.
char* JsonWriter::separate(char* at) {
    // A value after its key stays on the key's line and takes no comma; the flag is used up by
    // that one value.
    if (afterKey_) {
        afterKey_ = false;
        return at;
    }
    if (depth_ == 0) {
        return at;
    }
    bool& filled = filled_[std::min(depth_, kMaxDepth) - 1];
    if (filled) {
        *at++ = ',';
    }
    *at++ = '\n';
    filled = true;
    return std::fill_n(at, std::min(depth_, kMaxDepth) * 2, ' ');
}

void JsonWriter::beforeValue() {
    char buffer[kMaxPrefix];
    out_.append(buffer, separate(buffer));
}

void JsonWriter::key(std::string_view name, std::string_view suffix) {
    // Name and suffix are each cut at kMaxName, which keeps them within the buffer; the 4 covers
    // the opening quote and the three characters after the name. Neither is escaped, so they must
    // be plain text.
    char buffer[kMaxPrefix + 2 * kMaxName + 4];
    char* at = separate(buffer);
    *at++ = '"';
    at = std::copy_n(name.begin(), std::min(name.size(), kMaxName), at);
    at = std::copy_n(suffix.begin(), std::min(suffix.size(), kMaxName), at);
    at = std::copy_n("\": ", 3, at);
    out_.append(buffer, at);
    afterKey_ = true;
}

void JsonWriter::open(char bracket) {
    char buffer[kMaxPrefix + 1];
    // Called before depth_ grows, so the bracket is placed as a member of the enclosing level.
    char* at = separate(buffer);
    *at++ = bracket;
    out_.append(buffer, at);
    ++depth_;
    if (depth_ <= kMaxDepth) {
        filled_[depth_ - 1] = false;
    }
}

void JsonWriter::close(char bracket) {
    // A close without a matching open is ignored, which keeps depth_ from wrapping below zero.
    if (depth_ == 0) {
        return;
    }
    const bool filled = filled_[std::min(depth_, kMaxDepth) - 1];
    --depth_;
    // An empty container closes on the same line, as in "[]". Otherwise depth_ is already reduced
    // here, so the bracket lines up with the line that opened it.
    if (filled) {
        out_ += '\n';
        out_.append(std::min(depth_, kMaxDepth) * 2, ' ');
    }
    out_ += bracket;
}

void JsonWriter::string(std::string_view text) {
    char buffer[kMaxPrefix + 1];
    char* at = separate(buffer);
    *at++ = '"';
    out_.append(buffer, at);
    appendJsonString(out_, text);
    out_ += '"';
}

void JsonWriter::boolean(bool value) {
    beforeValue();
    out_ += value ? "true" : "false";
}

void JsonWriter::null() {
    beforeValue();
    out_ += "null";
}

void JsonWriter::number(std::int64_t value) {
    beforeValue();
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.append(digits, end);
}

void JsonWriter::number(std::uint64_t value) {
    beforeValue();
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.append(digits, end);
}

void JsonWriter::number(double value) {
    // JSON has no infinity or NaN. null() writes its own prefix, so this must come before
    // beforeValue().
    if (!std::isfinite(value)) {
        null();
        return;
    }
    beforeValue();
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.append(digits, end);
    // to_chars writes 5.0 as "5"; the added ".0" keeps it recognisable as a floating-point number.
    // A text with an exponent, such as "1e+30", is left alone.
    if (std::find_if(digits, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
        out_.append(".0");
    }
}

}  // namespace korvane::cli
