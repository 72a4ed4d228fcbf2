/*
 * Pins down the exact text for temperatures, serial numbers, sizes, decimals and counts up to 128
 * bits. Most of it is tables of input and expected text, with the rows at the edges where
 * rounding, a unit or a width changes. The 128-bit functions take the low half first and the high
 * half second. Two kinds of rounding are kept apart: byte sizes round the binary value as printf
 * does, while formatFixed rounds the shortest decimal form of the number.
 */
#include "model/formatting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace korvane {
namespace {

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

TEST(Formatting, Temperature) {
    using U = TemperatureUnit;
    // A missing reading is a dash in both units, so it can't be mistaken for 0.
    const std::vector<std::tuple<std::optional<int>, U, std::string>> cases = {
        {std::nullopt, U::celsius, "\u2014"}, {std::nullopt, U::fahrenheit, "\u2014"},
        {41, U::celsius, "41 \u00B0C"},       {41, U::fahrenheit, "106 \u00B0F"},  // 105.8
        {37, U::fahrenheit, "99 \u00B0F"},                                         // 98.6
        {-40, U::celsius, "-40 \u00B0C"},     {-40, U::fahrenheit, "-40 \u00B0F"},
        {-41, U::fahrenheit, "-42 \u00B0F"},  // -41.8: away from zero
        {-18, U::fahrenheit, "0 \u00B0F"},    // -0.4 rounds to 0, never "-0"
        {0, U::fahrenheit, "32 \u00B0F"},     {150, U::fahrenheit, "302 \u00B0F"},
        {0, U::celsius, "0 \u00B0C"},
    };
    for (const auto& [celsius, unit, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(formatTemperature(celsius, unit), expected);
    }
}

TEST(Formatting, SerialMaskingCountsUserPerceivedCharacters) {
    const L10n l10n{AppLanguage::en, {}};
    const std::string notProvided = localizedText(l10n, "value.not_provided");
    // The mask has eight dots however many characters it hides, so it doesn't give away the length
    // of the serial. Serials too short to show both ends become six dots.
    const std::string eight = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
    const std::string six = "\u2022\u2022\u2022\u2022\u2022\u2022";
    const std::string eAcute = "e\u0301";  // two code points, one character
    // Two code points that show as one flag; cutting between them would leave half a flag at the
    // edge of the mask.
    const std::string flag = "\U0001F1E9\U0001F1EA";

    // The serial is trimmed first, then counted in visible characters. From seven on, the first
    // four and last four are shown, so with seven the fourth appears twice. "ABCD", the accented e
    // and "F" are seven code points but six characters, and so are masked completely.
    const std::vector<std::tuple<std::string, bool, std::string>> cases = {
        {"S4EVNF0M1234", true, "S4EV" + eight + "1234"},
        {"ABCDEFG", true, "ABCD" + eight + "DEFG"},  // the middle characters repeat
        {"ABCDEF", true, six},
        {"A", true, six},
        {"  ABCDEFGH\n", true, "ABCD" + eight + "EFGH"},
        {"ABCD" + eAcute + "FG", true, "ABCD" + eight + "D" + eAcute + "FG"},
        {"ABCD" + eAcute + "F", true, six},
        {flag + "12345" + flag, true, flag + "123" + eight + "345" + flag},
        {"   ", true, notProvided},
        {"", true, notProvided},
        {"", false, notProvided},
        {"\t\n", false, notProvided},
        {"  S1234  ", false, "S1234"},
        {"\u00A0S1 2\u3000", false, "S1 2"},
        {"ABCDEFGHIJ", false, "ABCDEFGHIJ"},
    };
    for (const auto& [serial, mask, expected] : cases) {
        SCOPED_TRACE(serial);
        EXPECT_EQ(displaySerial(serial, mask, l10n), expected);
    }

    const L10n chinese{AppLanguage::zhHans, {}};
    EXPECT_EQ(displaySerial(" ", false, chinese), localizedText(chinese, "value.not_provided"));
}

TEST(Formatting, ByteSizeUsesDecimalUnitsAndPrintfRounding) {
    // The unit is chosen from the byte count before rounding: whole megabytes below 10^9,
    // gigabytes with one decimal below 10^12, then terabytes with two. That is why values just
    // under a limit read 1000 in the smaller unit.
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 MB"},
        {1, "0 MB"},
        {1'500'000, "2 MB"},  // exact ties go to even, as printf does
        {2'500'000, "2 MB"},
        {3'500'000, "4 MB"},
        {999'999'999, "1000 MB"},  // the megabyte branch rounds up to 1000
        {1'000'000'000, "1.0 GB"},
        {500'100'000'000, "500.1 GB"},
        {999'950'000'000, "1000.0 GB"},  // 999.95 is a little above .95 in binary
        {999'999'999'999, "1000.0 GB"},
        {1'000'000'000'000, "1.00 TB"},
        {1'000'204'886'016, "1.00 TB"},
        {2'005'000'000'000, "2.00 TB"},  // 2.005 is a little below .005 in binary
        {kMax64, "18446744.07 TB"},
    };
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(formatByteSize(bytes), expected);
    }
}

TEST(Formatting, FixedRoundsTheShortestDecimalHalfToEven) {
    // A tie goes to the even digit: 0.125 keeps the 2 and gives 0.12, while 0.375 turns the odd 7
    // into 8. 0.0051 is past the half and goes up.
    const std::vector<std::tuple<int, double, std::string>> cases = {
        {2, 1234.5, "1234.50"},
        {2, 0.0, "0.00"},
        {0, 0.0, "0"},
        {2, 0.125, "0.12"},
        {2, 0.375, "0.38"},
        {2, 2.675, "2.68"},  // printf would write 2.67 from the binary value
        {2, 0.015, "0.02"},  // printf: 0.01
        {2, 0.005, "0.00"},  // half, the kept digit 0 is even
        {2, 0.0051, "0.01"},
        {2, 9.995, "10.00"},  // carry into the integer part
        {2, 999.999, "1000.00"},
        {0, 0.5, "0"},
        {0, 1.5, "2"},
        {0, 2.5, "2"},
        {0, 99.5, "100"},
        {2, 1e-7, "0.00"},
        {2, 123456789.125, "123456789.12"},
        {2, 1e20, "100000000000000000000.00"},
        {2, 18446744073709551616.0, "18446744073709552000.00"},  // shortest digits of 2^64
        {3, 1.0, "1.000"},
        {1, 0.05, "0.0"},
        {1, 0.15, "0.2"},
        {2, -1.5, "-1.50"},
        {-1, 2.5, "2"},  // fewer than 0 digits means 0
    };
    for (const auto& [digits, value, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(formatFixed(digits, value), expected);
    }
    EXPECT_EQ(formatFixed(2, std::numeric_limits<double>::infinity()), "INF");
    EXPECT_EQ(formatFixed(2, std::numeric_limits<double>::quiet_NaN()), "NaN");
    // The largest double has 309 digits before the point, and ".00" adds three. It is written out
    // in full, without an exponent.
    EXPECT_EQ(formatFixed(2, std::numeric_limits<double>::max()).size(), 309u + 3u);
}

TEST(Formatting, DataUnitsOf512000Bytes) {
    // A high half of 1 means 2^64 units. Times 512000 that no longer fits 64 bits, where the
    // product would wrap round to 0.
    const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> cases = {
        {0, 0, "0.00 GB"},
        {1, 0, "0.00 GB"},
        {976'562, 0, "500.00 GB"},     // 499.999744 GB
        {1'953'124, 0, "1000.00 GB"},  // 999.999488 GB, still the gigabyte branch
        {1'953'125, 0, "1.00 TB"},     // exactly 10^12 bytes
        {19'531'250, 0, "10.00 TB"},
        {0, 1, "9444732965739.29 TB"},
    };
    for (const auto& [lo, hi, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(formatDataUnits(lo, hi), expected);
    }
}

TEST(Formatting, RawHex) {
    // Short values are padded to 14 digits. Once the high half is set, the low half needs all its
    // 16 digits: without its zeros, the halves 0xAB and 1 would read as AB1.
    const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> cases = {
        {0, 0, "00000000000000"},
        {0x2A, 0, "0000000000002A"},
        {0xABCDEF, 0, "00000000ABCDEF"},
        {0xFFFFFFFFFFFFFF, 0, "FFFFFFFFFFFFFF"},
        {0x123456789ABCDEF, 0, "123456789ABCDEF"},  // wider than 14 is written in full
        {kMax64, 0, "FFFFFFFFFFFFFFFF"},
        {0, 1, "10000000000000000"},
        {1, 0xAB, "AB0000000000000001"},
        {kMax64, kMax64, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
    };
    for (const auto& [lo, hi, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(formatRawHex(lo, hi), expected);
    }
}

TEST(Formatting, Decimal128IsExact) {
    // The halves combine as high times 2^64 plus low: 5 times 18446744073709551616 plus
    // 7766279631452241920 is 10^20. The row with 10^27 + 5 has a long run of inner zeros, which
    // would get lost if digits were written in groups without padding.
    const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> cases = {
        {0, 0, "0"},
        {42, 0, "42"},
        {kMax64, 0, "18446744073709551615"},
        {0, 1, "18446744073709551616"},
        {1, 1, "18446744073709551617"},
        {7766279631452241920u, 5, "100000000000000000000"},                 // 10^20
        {11515845246265065477u, 54210108, "1000000000000000000000000005"},  // 10^27 + 5
        {kMax64, kMax64, "340282366920938463463374607431768211455"},
    };
    for (const auto& [lo, hi, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(formatDecimal128(lo, hi), expected);
    }
}

TEST(Formatting, CountIsPlainDigits) {
    // No thousands separators, however long the number.
    EXPECT_EQ(formatCount(0), "0");
    EXPECT_EQ(formatCount(1234567), "1234567");
    EXPECT_EQ(formatCount(kMax64), "18446744073709551615");
}

}  // namespace
}  // namespace korvane
