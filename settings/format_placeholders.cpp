/*
 * Splits format texts into tokens, then either checks which arguments they need or fills them in.
 * tokenizeFormat is the one scanner, and both argumentSignature and fillPlaceholders walk its
 * tokens, so they agree on what counts as a placeholder. Tokens are views into the caller's text,
 * which must outlive them. The check stops at the first fault, whereas filling carries on and
 * copies what it cannot resolve.
 */
#include "settings/format_placeholders.h"

#include <cstdint>

namespace korvane {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a placeholder starting at text[start] == '%'; returns its length, or 0.
std::size_t readPlaceholder(std::string_view text, std::size_t start, FormatToken& token) {
    std::size_t i = start + 1;
    std::size_t digitsEnd = i;
    while (digitsEnd < text.size() && isDigit(text[digitsEnd])) {
        ++digitsEnd;
    }
    // Digits count as a position only when '$' follows. Otherwise i stays right after the '%', so
    // "%5lld" matches neither form below and is refused.
    if (digitsEnd > i && digitsEnd < text.size() && text[digitsEnd] == '$') {
        // At most three digits: nobody needs a 1000th argument, and it keeps
        // the number far from overflow.
        if (digitsEnd - i > 3 || text[i] == '0') {
            // Refusing a leading zero also rules out position 0, from which the callers'
            // subtraction of 1 would wrap around.
            return 0;
        }
        std::size_t position = 0;
        for (std::size_t d = i; d < digitsEnd; ++d) {
            position = position * 10 + static_cast<std::size_t>(text[d] - '0');
        }
        token.position = position;
        i = digitsEnd + 1;
    }
    // The lengths returned below are measured from the '%': for "%12$@" at start 0, i is 4 here
    // and the result is 5.
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("lld")) {
        token.kind = PlaceholderKind::integer;
        return i + 3 - start;
    }
    if (rest.starts_with("@")) {
        token.kind = PlaceholderKind::text;
        return i + 1 - start;
    }
    return 0;
}

void appendDecimal(std::string& out, std::int64_t value) {
    // By hand, so no locale can group the digits or change the minus sign.
    const bool negative = value < 0;
    // Negated as an unsigned value, since the lowest 64-bit integer has no positive counterpart in
    // the signed type; it gives 2^63 here.
    auto magnitude =
        negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    char digits[20];
    std::size_t count = 0;
    // Digits come out lowest first, 305 as 5, 0, 3, and are read back in reverse below. The body
    // runs at least once so that 0 yields a digit.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) {
        out += '-';
    }
    while (count > 0) {
        out += digits[--count];
    }
}

}  // namespace

std::vector<FormatToken> tokenizeFormat(std::string_view text) {
    std::vector<FormatToken> tokens;
    // Start of the plain text not yet emitted. It is flushed before each '%' token and once at the
    // end, and empty stretches give no token: "a%%b" becomes "a", "%%", "b".
    std::size_t literalStart = 0;
    auto flushLiteral = [&](std::size_t end) {
        if (end > literalStart) {
            tokens.push_back(FormatToken{FormatToken::Type::literal,
                                         text.substr(literalStart, end - literalStart),
                                         PlaceholderKind::integer, std::nullopt});
        }
    };
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '%') {
            ++i;
            continue;
        }
        flushLiteral(i);
        FormatToken token;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            token.type = FormatToken::Type::percent;
            token.source = text.substr(i, 2);
        } else if (const std::size_t length = readPlaceholder(text, i, token); length > 0) {
            token.type = FormatToken::Type::placeholder;
            token.source = text.substr(i, length);
        } else {
            // Built anew because readPlaceholder may have set a position before giving up, as for
            // "%1$d". Only the '%' is taken; the characters after it are scanned as ordinary text.
            token = FormatToken{FormatToken::Type::invalid, text.substr(i, 1),
                                PlaceholderKind::integer, std::nullopt};
        }
        tokens.push_back(token);
        i += token.source.size();
        literalStart = i;
    }
    flushLiteral(text.size());
    return tokens;
}

ArgumentSignature argumentSignature(std::string_view text) {
    ArgumentSignature result;
    // Slot n - 1 belongs to argument n and stays empty until a placeholder names it.
    std::vector<std::optional<PlaceholderKind>> byPosition;
    bool sawPositional = false;
    bool sawSequential = false;
    std::size_t nextSequential = 1;
    for (const auto& token : tokenizeFormat(text)) {
        if (token.type == FormatToken::Type::invalid) {
            // The source is a view into text, so subtracting the pointers gives its offset. substr
            // shortens the excerpt near the end of the text.
            result.error = "unsupported placeholder at \"" +
                           std::string(text.substr(
                               static_cast<std::size_t>(token.source.data() - text.data()), 4)) +
                           "\" (use %lld, %@, %1$lld, %2$@ or %%)";
            return result;
        }
        if (token.type != FormatToken::Type::placeholder) {
            continue;
        }
        std::size_t position = 0;
        if (token.position) {
            sawPositional = true;
            position = *token.position;
        } else {
            sawSequential = true;
            position = nextSequential++;
        }
        if (sawPositional && sawSequential) {
            result.error = "positional and sequential placeholders are mixed";
            return result;
        }
        if (byPosition.size() < position) {
            byPosition.resize(position);
        }
        // Using an argument twice is fine when the kinds agree, as in "%1$@ %1$@".
        auto& slot = byPosition[position - 1];
        if (slot && *slot != token.kind) {
            result.error = "argument " + std::to_string(position) +
                           " is used both as an integer and as a text";
            return result;
        }
        slot = token.kind;
    }
    // Gaps can only be seen once all tokens are read: "%1$lld %3$@" leaves the second slot empty
    // and reports argument 2.
    for (std::size_t i = 0; i < byPosition.size(); ++i) {
        if (!byPosition[i]) {
            result.error = "argument " + std::to_string(i + 1) + " is never used";
            // Drops the kinds gathered before the gap, so a result with an error never carries a
            // partial list.
            result.arguments.clear();
            return result;
        }
        result.arguments.push_back(*byPosition[i]);
    }
    return result;
}

std::string_view placeholderKindName(PlaceholderKind kind) {
    return kind == PlaceholderKind::integer ? "integer (%lld)" : "text (%@)";
}

std::string fillPlaceholders(std::string_view format, const std::vector<FormatArg>& args) {
    std::string out;
    out.reserve(format.size() + 16);
    std::size_t nextSequential = 0;
    for (const auto& token : tokenizeFormat(format)) {
        switch (token.type) {
            case FormatToken::Type::literal:
            case FormatToken::Type::invalid:
                out += token.source;
                break;
            case FormatToken::Type::percent:
                out += '%';
                break;
            case FormatToken::Type::placeholder: {
                // Only sequential placeholders advance the counter, and they do so even when the
                // argument turns out to be of the wrong kind: "%@ %lld" with the integers 5 and 7
                // gives "%@ 7".
                const std::size_t index = token.position ? *token.position - 1 : nextSequential++;
                const FormatArg* arg = index < args.size() ? &args[index] : nullptr;
                if (arg != nullptr && token.kind == PlaceholderKind::integer &&
                    std::holds_alternative<std::int64_t>(*arg)) {
                    appendDecimal(out, std::get<std::int64_t>(*arg));
                } else if (arg != nullptr && token.kind == PlaceholderKind::text &&
                           std::holds_alternative<std::string>(*arg)) {
                    // The inserted text is not scanned again, so a "%@" inside an argument stays
                    // as it is.
                    out += std::get<std::string>(*arg);
                } else {
                    out += token.source;
                }
                break;
            }
        }
    }
    return out;
}

}  // namespace korvane
