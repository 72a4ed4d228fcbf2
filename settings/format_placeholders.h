// The placeholders of the string tables: %lld for an integer, %@ for a text,
// each optionally positional (%2$@), and %% for a percent sign.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/localization.h"

namespace korvane {

enum class PlaceholderKind { integer, text };

struct FormatToken {
    enum class Type {
        literal,      // text copied as it is
        percent,      // "%%"
        placeholder,  // "%lld", "%@", "%1$lld", "%2$@"
        invalid,      // a "%" that starts nothing we know; copied as it is
    };
    Type type = Type::literal;
    std::string_view source;  // the characters of the token in the text
    PlaceholderKind kind = PlaceholderKind::integer;
    std::optional<std::size_t> position;  // 1-based, for positional forms
};

// Splits a format text into tokens; the sources of the tokens concatenated
// give the text back.
std::vector<FormatToken> tokenizeFormat(std::string_view text);

// The kinds of the arguments a format text consumes, by argument position.
struct ArgumentSignature {
    std::vector<PlaceholderKind> arguments;
    std::string error;  // empty when the text is well-formed
};

// Well-formed means: no unknown "%" sequence, positional and sequential forms
// not mixed, every argument up to the highest one used, and no argument used
// as both an integer and a text.
ArgumentSignature argumentSignature(std::string_view text);

std::string_view placeholderKindName(PlaceholderKind kind);

// C-style formatting of the table placeholders, the same in every process
// locale (integers in plain ASCII digits, no grouping). A placeholder whose
// argument is missing, or is of the other kind (a text for %lld, an integer
// for %@), is left in the result as written, so the fault shows instead of a
// wrong value; arguments no placeholder uses are ignored; an unknown "%"
// sequence is copied as it is.
std::string fillPlaceholders(std::string_view format, const std::vector<FormatArg>& args);

}  // namespace korvane
