/*
 * Turns the text of a string table into entries in one forward pass, after a first pass has
 * checked the whole input for valid UTF-8 and NUL bytes. That check lets the later steps compare
 * and copy single bytes. The reading methods share one position and one line counter, and each
 * leaves them just past what it consumed. The first failure is recorded in the result and passed
 * up as false or nothing, which ends the run, so a caller gets either the whole table or one error
 * with its line.
 */
#include "settings/strings_file.h"

#include <cstdint>
#include <map>
#include <optional>

namespace korvane {
namespace {

// Length of the valid UTF-8 sequence at text[i], or 0.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
    // The cast keeps bytes from 0x80 up from turning negative where char is signed.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads length - 1 bytes past the lead.
    if (i + length > text.size()) {
        return 0;
    }
    // Keeps the payload bits of the lead byte: for length 3 the mask is 0xFF >> 4 = 0x0F, so 0xE2
    // gives 2.
    std::uint32_t cp = lead & (0xFFu >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    // Right bit patterns are not enough: overlong forms, surrogates and values past U+10FFFF are
    // refused too. C0 80 decodes to 0, below the two-byte minimum of 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// Puts the high bits in the first byte and six more in each later one: U+20AC becomes E2 82 AC. It
// checks nothing itself; readUnicodeEscape has already refused zero and lone surrogates.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Good for one run, since run() moves the result out. It holds only a view, so the text must
// outlive it.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    StringsParseResult run() {
        if (text_.starts_with("\xEF\xBB\xBF")) {
            // Steps over a byte order mark, which readQuoted would otherwise meet in place of the
            // first quote.
            pos_ = 3;
        }
        if (!checkEncoding()) {
            return std::move(result_);
        }
        std::map<std::string, std::size_t, std::less<>> seen;
        // A false here means the error is already recorded, so falling out of the loop still
        // returns a failure.
        while (skipSpaceAndComments()) {
            if (atEnd()) {
                break;
            }
            const std::size_t keyLine = line_;
            auto key = readQuoted("a quoted key");
            if (!key) {
                return std::move(result_);
            }
            std::size_t endLine = line_;
            if (!skipSpaceAndComments() || !expect('=', "'=' after the key", endLine)) {
                return std::move(result_);
            }
            if (!skipSpaceAndComments()) {
                return std::move(result_);
            }
            auto value = readQuoted("a quoted value after '='");
            if (!value) {
                return std::move(result_);
            }
            endLine = line_;
            if (!skipSpaceAndComments() || !expect(';', "';' after the value", endLine)) {
                return std::move(result_);
            }
            // Tested once the whole entry has been read, so a syntax error in a repeated entry is
            // reported rather than the duplicate.
            if (const auto it = seen.find(*key); it != seen.end()) {
                fail(keyLine, "duplicate key \"" + *key + "\" (first defined on line " +
                                  std::to_string(it->second) + ")");
                return std::move(result_);
            }
            seen.emplace(*key, keyLine);
            // The key can be moved away here because seen took its own copy above.
            result_.entries.push_back(StringsEntry{std::move(*key), std::move(*value), keyLine});
        }
        return std::move(result_);
    }

  private:
    bool atEnd() const { return pos_ >= text_.size(); }

    // Keeps the first error and drops the entries read so far, so a failed result carries no
    // partial table.
    void fail(std::size_t line, std::string message) {
        if (result_.error.empty()) {
            result_.error = std::move(message);
            result_.errorLine = line;
            result_.entries.clear();
        }
    }

    // Counts lines by itself and leaves pos_ and line_ alone for the parsing that follows.
    bool checkEncoding() {
        std::size_t line = 1;
        for (std::size_t i = pos_; i < text_.size();) {
            const std::size_t length = utf8SequenceLength(text_, i);
            if (length == 0) {
                fail(line, "the file is not valid UTF-8");
                return false;
            }
            // Looking at the first byte is enough, as the bytes of longer sequences are all 0x80
            // or above.
            if (text_[i] == '\n') {
                ++line;
            }
            if (text_[i] == '\0') {
                fail(line, "NUL byte in the file");
                return false;
            }
            i += length;
        }
        return true;
    }

    // Must not be called at the end of the text. Parsing moves through here byte by byte so that
    // line_ stays right.
    void advance() {
        if (text_[pos_] == '\n') {
            ++line_;
        }
        ++pos_;
    }

    // Skips white space and comments; false (with an error) on an
    // unterminated block comment.
    bool skipSpaceAndComments() {
        while (!atEnd()) {
            const char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                advance();
            } else if (text_.substr(pos_).starts_with("//")) {
                // Stops in front of the line break, which the blank branch then consumes and
                // counts.
                while (!atEnd() && text_[pos_] != '\n') {
                    advance();
                }
            } else if (text_.substr(pos_).starts_with("/*")) {
                const std::size_t startLine = line_;
                advance();
                advance();
                while (!atEnd() && !text_.substr(pos_).starts_with("*/")) {
                    advance();
                }
                if (atEnd()) {
                    fail(startLine, "unterminated comment");
                    return false;
                }
                advance();
                advance();
            } else {
                break;
            }
        }
        return true;
    }

    // A missing separator is reported on the line of what it should follow.
    bool expect(char c, const char* what, std::size_t line) {
        if (atEnd() || text_[pos_] != c) {
            fail(line, std::string("expected ") + what + found());
            return false;
        }
        advance();
        return true;
    }

    std::string found() const {
        if (atEnd()) {
            return ", found the end of the file";
        }
        // Quotes a whole character rather than one byte. The length is not 0, because pos_ is at
        // the start of a sequence that checkEncoding accepted.
        const std::size_t length = utf8SequenceLength(text_, pos_);
        return ", found '" + std::string(text_.substr(pos_, length)) + "'";
    }

    // Takes digits in either case, four bits each: 00E9 gives 14 * 16 + 9 = 233. On failure the
    // digits already read stay consumed, which is harmless as the run ends there.
    std::optional<std::uint32_t> readHex4() {
        std::uint32_t value = 0;
        for (int k = 0; k < 4; ++k) {
            if (atEnd()) {
                return std::nullopt;
            }
            const char c = text_[pos_];
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return std::nullopt;
            }
            value = value * 16 + digit;
            advance();
        }
        return value;
    }

    // \UXXXX, with a following \UXXXX for the low half of a surrogate pair.
    bool readUnicodeEscape(std::string& out) {
        const std::size_t escapeLine = line_;
        const auto unit = readHex4();
        if (!unit) {
            fail(escapeLine, "\\U needs four hexadecimal digits");
            return false;
        }
        std::uint32_t cp = *unit;
        // A low half that follows a high one is consumed further down, so one met here stands
        // alone.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            fail(escapeLine, "\\U escape holds a lone low surrogate");
            return false;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            const std::string_view rest = text_.substr(pos_);
            if (!(rest.starts_with("\\U") || rest.starts_with("\\u"))) {
                fail(escapeLine, "\\U escape holds a high surrogate without its low half");
                return false;
            }
            advance();
            advance();
            const auto low = readHex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) {
                fail(escapeLine, "\\U escape holds a high surrogate without its low half");
                return false;
            }
            // Each half brings ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        // checkEncoding sees only raw bytes, so a NUL written as an escape has to be caught here.
        if (cp == 0) {
            fail(escapeLine, "\\U0000 is not allowed in a text");
            return false;
        }
        appendUtf8(out, cp);
        return true;
    }

    // Nothing means that an error has been recorded; an empty string is a valid result. The
    // argument only words the message.
    std::optional<std::string> readQuoted(const char* what) {
        if (atEnd() || text_[pos_] != '"') {
            fail(line_, std::string("expected ") + what + found());
            return std::nullopt;
        }
        const std::size_t startLine = line_;
        advance();
        std::string out;
        while (true) {
            if (atEnd()) {
                fail(startLine, "unterminated string");
                return std::nullopt;
            }
            const char c = text_[pos_];
            if (c == '"') {
                advance();
                return out;
            }
            if (c == '\n') {
                // Almost always a missing closing quote; a line break in a
                // text is written \n.
                fail(startLine, "line break inside a string (missing '\"'? write \\n)");
                return std::nullopt;
            }
            // Longer characters are copied byte by byte; none of their bytes can look like a quote
            // or a backslash.
            if (c != '\\') {
                out += c;
                advance();
                continue;
            }
            advance();
            if (atEnd()) {
                fail(startLine, "unterminated string");
                return std::nullopt;
            }
            const char e = text_[pos_];
            // Read before advance(), which would raise the count if the escaped byte were a line
            // break.
            const std::size_t escapeLine = line_;
            advance();
            switch (e) {
                case '"':
                case '\\':
                case '\'':
                    out += e;
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'U':
                case 'u':
                    // Consumes the digits, and the second escape of a pair, and appends the
                    // character to out.
                    if (!readUnicodeEscape(out)) {
                        return std::nullopt;
                    }
                    break;
                default:
                    fail(escapeLine, std::string("unknown escape \\") + e);
                    return std::nullopt;
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    StringsParseResult result_;
};

}  // namespace

StringsParseResult parseStringsTable(std::string_view text) {
    return Parser(text).run();
}

}  // namespace korvane
