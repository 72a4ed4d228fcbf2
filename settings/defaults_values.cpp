/*
 * Reads one stored value as a Boolean or as an integer. Both public functions test the variant's
 * kinds in the same order and come last to a kept JSON value, whose text is parsed again to see
 * whether it is a number. Texts go through two parsers: the Boolean reading accepts fractions and
 * exponents, the integer reading only whole numbers, so the text "0.5" is true as a Boolean but 0
 * as an integer. Nothing is shared between calls, and what cannot be read becomes false or 0.
 */
#include "settings/defaults_values.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "settings/ascii_text.h"

namespace korvane {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::string_view trimAscii(std::string_view text) {
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// std::from_chars never looks at the process locale.
std::optional<double> parseNumber(std::string_view text) {
    text = trimAscii(text);
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    double value = 0;
    // from_chars also accepts "inf" and "nan", which the finite test below turns away. The test on
    // end refuses trailing characters, as in "5 km".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> parseWholeNumber(std::string_view text) {
    text = trimAscii(text);
    bool negative = false;
    if (text.starts_with('+') || text.starts_with('-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // Tested before the range error: on overflow from_chars still moves past all the digits, so
    // too many digits followed by a letter are refused here, while digits alone go on to be
    // clamped.
    if (end != text.data() + text.size()) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        return negative ? kMin : kMax;
    }
    if (negative) {
        // A magnitude of 2^63 is exactly kMin once negated, but does not fit a signed integer
        // before that, so it takes the kMin branch too.
        return magnitude > static_cast<std::uint64_t>(kMax) ? kMin
                                                            : -static_cast<std::int64_t>(magnitude);
    }
    return magnitude > static_cast<std::uint64_t>(kMax) ? kMax
                                                        : static_cast<std::int64_t>(magnitude);
}

std::int64_t clampToInteger(double value) {
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= kLimit) {
        return kMax;
    }
    // -2^63 is kMin itself and may be cast, hence the strict comparison. Casting a double outside
    // the 64-bit range would be undefined.
    if (value < -kLimit) {
        return kMin;
    }
    return static_cast<std::int64_t>(std::trunc(value));
}

// A kept JSON number (a fraction, or an integer beyond the 64-bit range).
std::optional<double> otherNumber(const OtherDefaultsValue& other) {
    // The last argument turns exceptions off: a text that does not parse comes back as a discarded
    // value.
    const auto json = nlohmann::json::parse(other.json, nullptr, false);
    if (json.is_discarded() || !json.is_number()) {
        return std::nullopt;
    }
    return json.get<double>();
}

}  // namespace

bool defaultsBoolValue(const DefaultsValue& value) {
    if (const auto* flag = std::get_if<bool>(&value)) {
        return *flag;
    }
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return *integer != 0;
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        const auto trimmed = trimAscii(*text);
        if (equalsIgnoringAsciiCase(trimmed, "yes") || equalsIgnoringAsciiCase(trimmed, "true")) {
            return true;
        }
        const auto number = parseNumber(trimmed);
        return number && *number != 0;
    }
    const auto number = otherNumber(std::get<OtherDefaultsValue>(value));
    return number && *number != 0;
}

std::int64_t defaultsIntegerValue(const DefaultsValue& value) {
    if (const auto* flag = std::get_if<bool>(&value)) {
        return *flag ? 1 : 0;
    }
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return *integer;
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return parseWholeNumber(*text).value_or(0);
    }
    // A kept 9223372036854775808 is one above kMax: it becomes the double 2^63 and is clamped to
    // kMax. A kept list or null gives 0.
    const auto number = otherNumber(std::get<OtherDefaultsValue>(value));
    return number ? clampToInteger(*number) : 0;
}

}  // namespace korvane
