#include "model/text_rules.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <vector>

namespace korvane {

namespace {

// ICU's UTF-8 macros use C casts; keep them in one place.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wconversion"
// The code point at byte i (U+FFFD-like negative on malformed input); advances i.
UChar32 nextCodePoint(std::string_view text, std::size_t& i) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t pos = static_cast<int32_t>(i);
    UChar32 c = 0;
    U8_NEXT(bytes, pos, static_cast<int32_t>(text.size()), c);
    i = static_cast<std::size_t>(pos);
    return c;
}
// The code point ending at byte i; moves i back to its start.
UChar32 previousCodePoint(std::string_view text, std::size_t& i) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t pos = static_cast<int32_t>(i);
    UChar32 c = 0;
    U8_PREV(bytes, 0, pos, c);
    i = static_cast<std::size_t>(pos);
    return c;
}
#pragma GCC diagnostic pop

bool isTrimmable(UChar32 c) {
    return u_isUWhiteSpace(c) != 0 || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// Byte offsets of the grapheme boundaries of a UTF-8 text, 0 and size included.
std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
    std::vector<std::size_t> bounds{0};
    if (text.empty()) {
        return bounds;
    }
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // Without break rules, fall back to code points.
        std::size_t i = 0;
        while (i < text.size()) {
            nextCodePoint(text, i);
            bounds.push_back(i);
        }
        return bounds;
    }
    it->setText(unicode);
    // Map UTF-16 boundaries back to UTF-8 offsets by walking both in step.
    std::size_t byte = 0;
    int32_t unit = 0;
    for (int32_t next = it->next(); next != icu::BreakIterator::DONE; next = it->next()) {
        while (unit < next && byte < text.size()) {
            const UChar32 c = nextCodePoint(text, byte);
            unit += (c < 0 || c <= 0xFFFF) ? 1 : 2;
        }
        bounds.push_back(byte);
    }
    if (bounds.back() != text.size()) {
        bounds.push_back(text.size());
    }
    return bounds;
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const UChar32 c = nextCodePoint(text, i);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

bool isAsciiDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

char32_t folded(char32_t c) {
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

int compareFolded(const std::u32string& a, const std::u32string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isAsciiDigit(a[i]) && isAsciiDigit(b[j])) {
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && isAsciiDigit(a[ei])) {
                ++ei;
            }
            while (ej < b.size() && isAsciiDigit(b[ej])) {
                ++ej;
            }
            // Compare by value: skip leading zeros, then length, then digits.
            std::size_t si = i;
            std::size_t sj = j;
            while (si + 1 < ei && a[si] == U'0') {
                ++si;
            }
            while (sj + 1 < ej && b[sj] == U'0') {
                ++sj;
            }
            const std::size_t li = ei - si;
            const std::size_t lj = ej - sj;
            if (li != lj) {
                return li < lj ? -1 : 1;
            }
            for (std::size_t k = 0; k < li; ++k) {
                if (a[si + k] != b[sj + k]) {
                    return a[si + k] < b[sj + k] ? -1 : 1;
                }
            }
            i = ei;
            j = ej;
            continue;
        }
        const char32_t ca = folded(a[i]);
        const char32_t cb = folded(b[j]);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i < a.size()) {
        return 1;
    }
    if (j < b.size()) {
        return -1;
    }
    return 0;
}

}  // namespace

std::string trimWhitespace(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        std::size_t next = begin;
        const UChar32 c = nextCodePoint(text, next);
        if (c < 0 || !isTrimmable(c)) {
            break;
        }
        begin = next;
    }
    while (end > begin) {
        std::size_t previous = end;
        const UChar32 c = previousCodePoint(text, previous);
        if (c < 0 || !isTrimmable(c) || previous < begin) {
            break;
        }
        end = previous;
    }
    return std::string(text.substr(begin, end - begin));
}

std::size_t graphemeCount(std::string_view text) {
    return graphemeBoundaries(text).size() - 1;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    const auto bounds = graphemeBoundaries(text);
    if (count + 1 >= bounds.size()) {
        return std::string(text);
    }
    return std::string(text.substr(0, bounds[count]));
}

std::string graphemeSuffix(std::string_view text, std::size_t count) {
    const auto bounds = graphemeBoundaries(text);
    const std::size_t clusters = bounds.size() - 1;
    if (count >= clusters) {
        return std::string(text);
    }
    return std::string(text.substr(bounds[clusters - count]));
}

std::string lowercased(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

int localizedStandardCompare(std::string_view a, std::string_view b) {
    const int byFold = compareFolded(decode(a), decode(b));
    if (byFold != 0) {
        return byFold;
    }
    const int bytes = a.compare(b);
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

}  // namespace korvane
