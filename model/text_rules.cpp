#include "model/text_rules.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "settings/ascii_text.h"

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

// The character break iterator of this thread. Creating one costs more than
// breaking a short text, and the report breaks thousands of them; an iterator
// must not be shared between threads, so each thread keeps its own. Nothing
// when ICU has no break rules.
icu::BreakIterator* characterBreaks() {
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            created.reset();
        }
        return created;
    }();
    return iterator.get();
}

// Byte offsets of the grapheme boundaries of a UTF-8 text, 0 and size included.
std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
    std::vector<std::size_t> bounds{0};
    if (text.empty()) {
        return bounds;
    }
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::BreakIterator* it = characterBreaks();
    if (it == nullptr) {
        // Without break rules, fall back to code points.
        std::size_t i = 0;
        while (i < text.size()) {
            nextCodePoint(text, i);
            bounds.push_back(i);
        }
        return bounds;
    }
    // The iterator keeps a reference to unicode until the next call gives it
    // another text; it is never read in between.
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

// Scalars that steer a terminal or reorder what follows them.
bool isUnsafeToShow(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

Utf8Step utf8Step(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        return {1, lead, true};
    }
    std::size_t length = 0;
    char32_t scalar = 0;
    // The range of the second byte narrows for E0, ED, F0 and F4: below it an
    // overlong form, above it a surrogate or a scalar past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        scalar = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        scalar = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        scalar = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= text.size() || byte(i + k) < low || byte(i + k) > high) {
            return {k, 0xFFFD, false};
        }
        scalar = (scalar << 6) | (byte(i + k) & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    return {length, scalar, true};
}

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

std::string safeDisplayText(std::string_view text) {
    constexpr std::string_view kReplacement = "\uFFFD";
    std::string out;
    out.reserve(text.size());
    std::size_t kept = 0;  // start of the bytes not yet copied
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Step step = utf8Step(text, i);
        if (!step.valid || isUnsafeToShow(step.scalar)) {
            out.append(text.substr(kept, i - kept));
            out.append(kReplacement);
            kept = i + step.length;
        }
        i += step.length;
    }
    out.append(text.substr(kept));
    return out;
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
    // ASCII lowercases the same by ASCII's rules, without ICU's locale set-up.
    if (isAscii(text)) {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(), asciiLower);
        return out;
    }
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
