#include "model/formatting.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "model/text_rules.h"

namespace korvane {

// Every number here is written by std::to_chars or by hand: the results must
// read the same on every machine, whatever the process locale says. The fixed
// formatting locale has a period as decimal separator and no digit grouping.

namespace {

constexpr std::string_view kMissingValue = "\u2014";  // em dash
constexpr std::string_view kBulletsLong = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
constexpr std::string_view kBulletsShort = "\u2022\u2022\u2022\u2022\u2022\u2022";
// A masked serial keeps this many characters at each end, but only when it
// is long enough that something stays hidden.
constexpr std::size_t kSerialKeptEachEnd = 4;
constexpr std::size_t kSerialShortLimit = 6;

constexpr double kBytesPerGB = 1e9;
constexpr double kBytesPerMB = 1e6;
constexpr double kGBPerTB = 1000.0;
// One NVMe data unit is 1000 blocks of 512 bytes.
constexpr double kBytesPerDataUnit = 512000.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

// A fraction wider than the number formatter allows is cut down to this.
constexpr int kMaxFractionDigits = 999;
// Width of a raw value whose high half is 0.
constexpr std::size_t kRawHexWidth = 14;
constexpr std::size_t kHalfHexWidth = 16;

std::string decimalDigits(std::uint64_t value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string decimalDigits(long long value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// Upper-case hexadecimal, zero-padded on the left to at least `width` digits.
std::string hexDigits(std::uint64_t value, std::size_t width) {
    std::array<char, 20> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, 16);
    std::string digits(buffer.data(), result.ptr);
    for (char& c : digits) {
        if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    if (digits.size() < width) {
        digits.insert(0, width - digits.size(), '0');
    }
    return digits;
}

// printf "%.Nf": the exact binary value rounded to N fraction digits.
std::string printfFixed(double value, int precision) {
    // The largest double has 309 integer digits.
    std::array<char, 320 + kMaxFractionDigits> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, precision);
    if (result.ec != std::errc{}) {
        return std::string(kMissingValue);
    }
    return std::string(buffer.data(), result.ptr);
}

// Adds one to a text of decimal digits.
void incrementDigits(std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

}  // namespace

std::string formatTemperature(std::optional<int> celsius, TemperatureUnit unit) {
    if (!celsius) {
        return std::string(kMissingValue);
    }
    if (unit == TemperatureUnit::celsius) {
        return decimalDigits(static_cast<long long>(*celsius)) + " \u00B0C";
    }
    // std::round takes halves away from zero.
    const double fahrenheit = std::round(static_cast<double>(*celsius) * 9.0 / 5.0 + 32.0);
    return decimalDigits(static_cast<long long>(fahrenheit)) + " \u00B0F";
}

std::string displaySerial(std::string_view serial, bool mask, const L10n& l10n) {
    std::string trimmed = trimWhitespace(serial);
    if (trimmed.empty()) {
        return localizedText(l10n, "value.not_provided");
    }
    if (!mask) {
        return trimmed;
    }
    if (graphemeCount(trimmed) > kSerialShortLimit) {
        return graphemePrefix(trimmed, kSerialKeptEachEnd) + std::string(kBulletsLong) +
               graphemeSuffix(trimmed, kSerialKeptEachEnd);
    }
    return std::string(kBulletsShort);
}

std::string formatByteSize(std::uint64_t bytes) {
    const double gigabytes = static_cast<double>(bytes) / kBytesPerGB;
    if (gigabytes >= kGBPerTB) {
        return printfFixed(gigabytes / kGBPerTB, 2) + " TB";
    }
    if (gigabytes >= 1.0) {
        return printfFixed(gigabytes, 1) + " GB";
    }
    return printfFixed(static_cast<double>(bytes) / kBytesPerMB, 0) + " MB";
}

// Behaves like a decimal number formatter: the double is taken at its
// shortest round-trip decimal value (0.125 stays 0.125, 2.675 stays 2.675)
// and rounded half to even, so 0.125 gives 0.12 and 2.675 gives 2.68.
std::string formatFixed(int fractionDigits, double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    const bool negative = std::signbit(value);
    if (std::isinf(value)) {
        return negative ? "-INF" : "INF";
    }
    const auto fraction =
        static_cast<std::size_t>(std::clamp(fractionDigits, 0, kMaxFractionDigits));

    // Shortest digits in scientific form: d[.ddd]e±XX.
    std::array<char, 40> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                      std::fabs(value), std::chars_format::scientific);
    const std::string_view text(buffer.data(),
                                static_cast<std::size_t>(result.ptr - buffer.data()));
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    int exponent = 0;
    const std::string_view exponentText = text.substr(e + 1);
    const char* exponentBegin = exponentText.data() + (exponentText.front() == '+' ? 1 : 0);
    std::from_chars(exponentBegin, exponentText.data() + exponentText.size(), exponent);

    // Split into integer and fraction digits of the exact decimal value.
    const long long integerCount = static_cast<long long>(exponent) + 1;
    std::string integerPart;
    std::string fractionPart;
    if (integerCount <= 0) {
        integerPart = "0";
        fractionPart = std::string(static_cast<std::size_t>(-integerCount), '0') + digits;
    } else if (static_cast<std::size_t>(integerCount) >= digits.size()) {
        integerPart =
            digits + std::string(static_cast<std::size_t>(integerCount) - digits.size(), '0');
    } else {
        integerPart = digits.substr(0, static_cast<std::size_t>(integerCount));
        fractionPart = digits.substr(static_cast<std::size_t>(integerCount));
    }

    if (fractionPart.size() > fraction) {
        const char next = fractionPart[fraction];
        const bool restNonZero =
            fractionPart.find_first_not_of('0', fraction + 1) != std::string::npos;
        fractionPart.resize(fraction);
        const char lastKept = fraction > 0 ? fractionPart.back() : integerPart.back();
        const bool lastOdd = (lastKept - '0') % 2 == 1;
        if (next > '5' || (next == '5' && (restNonZero || lastOdd))) {
            std::string all = integerPart + fractionPart;
            incrementDigits(all);
            integerPart = all.substr(0, all.size() - fraction);
            fractionPart = all.substr(all.size() - fraction);
        }
    } else {
        fractionPart.append(fraction - fractionPart.size(), '0');
    }

    std::string out = negative ? "-" : "";
    out += integerPart;
    if (fraction > 0) {
        out += '.';
        out += fractionPart;
    }
    return out;
}

std::string formatDataUnits(std::uint64_t lo, std::uint64_t hi) {
    const double units = static_cast<double>(hi) * kTwoTo64 + static_cast<double>(lo);
    return formatTotalBytes(units * kBytesPerDataUnit);
}

std::string formatTotalBytes(double bytes) {
    const double gigabytes = bytes / kBytesPerGB;
    if (gigabytes >= kGBPerTB) {
        return formatFixed(2, gigabytes / kGBPerTB) + " TB";
    }
    return formatFixed(2, gigabytes) + " GB";
}

std::string formatRawHex(std::uint64_t lo, std::uint64_t hi) {
    if (hi != 0) {
        return hexDigits(hi, 0) + hexDigits(lo, kHalfHexWidth);
    }
    return hexDigits(lo, kRawHexWidth);
}

std::string formatDecimal128(std::uint64_t lo, std::uint64_t hi) {
    if (hi == 0) {
        return formatCount(lo);
    }
    // Long division by 10^9 over four 32-bit limbs, most significant first;
    // each remainder is the next group of nine digits from the right.
    constexpr std::uint64_t kChunk = 1'000'000'000;
    constexpr std::size_t kChunkDigits = 9;
    constexpr std::uint64_t kLow32 = 0xFFFF'FFFFu;
    std::array<std::uint64_t, 4> limbs{hi >> 32, hi & kLow32, lo >> 32, lo & kLow32};
    std::string out;
    bool nonZero = true;
    while (nonZero) {
        std::uint64_t remainder = 0;
        nonZero = false;
        for (std::uint64_t& limb : limbs) {
            const std::uint64_t current = (remainder << 32) | limb;
            limb = current / kChunk;
            remainder = current % kChunk;
            nonZero = nonZero || limb != 0;
        }
        std::string group = decimalDigits(remainder);
        if (nonZero) {
            group.insert(0, kChunkDigits - group.size(), '0');
        }
        out.insert(0, group);
    }
    return out;
}

std::string formatCount(std::uint64_t value) {
    return decimalDigits(value);
}

std::string formatHex(std::uint64_t value, std::size_t width) {
    return hexDigits(value, width);
}

}  // namespace korvane
