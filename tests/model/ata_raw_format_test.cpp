/*
 * Checks how the raw bytes of an ATA attribute become text, numbers and temperatures. The reading
 * tests parse a layout string, pack bytes with AtaAttributeBytes::fromRaw48 and compare what
 * readAtaRaw gives with values worked out by hand. The layout decides which bytes are read and in
 * which order, so a fault in parsing shows up as a wrong reading too.
 */
#include "model/ata_raw_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvane {
namespace {

// One layout with its input bytes and the expected reading. An empty number means the format
// yields no single figure, as with the pair "3/9"; inHours says the number counts whole hours.
struct ReadingCase {
    const char* layout;
    std::uint64_t raw48;
    std::uint8_t reserved;
    const char* text;
    std::optional<std::uint64_t> number;
    bool inHours;
};

// What each format makes of the bytes, as smartctl prints the same bytes
// (the numbers are worked out by hand from smartctl(8)'s description).
TEST(AtaRawFormat, ReadsEachFormatAsSmartctlDoes) {
    // min2hour of 0x1e240 is 123456 minutes, or 2057 * 60 + 36, so the text keeps the minutes
    // while the number is 2057 whole hours. In the msec24hour32 row 0xf03c is 61500 milliseconds,
    // shown as 01m+01.500s. For raw56 the reserved byte sits above the six raw bytes: 1 there adds
    // 2^48 to the low 1 and gives 281474976710657.
    const std::vector<ReadingCase> cases = {
        {"raw48", 0x0000'0012'3456, 0, "1193046", 1193046, false},
        {"raw8", 0x0000'1234'5678, 0, "0 0 18 52 86 120", std::nullopt, false},
        {"raw16", 0x0001'0002'0003, 0, "1 2 3", std::nullopt, false},
        {"hex48", 0x0000'0012'abcd, 0, "0x00000012abcd", 0x12abcd, false},
        // The low word counts; the vendor's high words are shown apart.
        {"raw16(raw16)", 0x0001'0002'0005, 0, "5 (1 2)", 5, false},
        {"raw16(raw16)", 0x0000'0000'0005, 0, "5", 5, false},
        {"raw16(avg16)", 0x0000'03e8'04d2, 0, "1234 (Average 1000)", 1234, false},
        {"raw24(raw8)", 0x0504'0300'3039, 0, "12345 (5 4 3)", 12345, false},
        {"raw24/raw24", 0x0000'0500'0007, 0, "5/7", std::nullopt, false},
        {"raw24/raw32", 0x0000'0003'0000'0009, 0x00, "3/9", std::nullopt, false},
        {"raw56", 0x0000'0000'0001, 0x01, "281474976710657", 281474976710657ULL, false},
        {"hex56", 0x0000'0000'0001, 0x01, "0x01000000000001", 0x01000000000001ULL, false},
        {"min2hour", 0x0000'0001'e240, 0, "2057h+36m", 2057, true},
        {"min2hour", 0x0007'0001'e240, 0, "2057h+36m (7)", 2057, true},
        {"sec2hour", 3725, 0, "1h+02m+05s", 1, true},
        {"halfmin2hour", 245, 0, "2h+02m", 2, true},
        // Hours in the low 32 bits, milliseconds above (with the reserved byte).
        {"msec24hour32", 0xf03c'0000'03e8, 0, "1000h+01m+01.500s", 1000, true},
        {"temp10x", 415, 0, "41.5", std::nullopt, false},
        // Byte orders: "04321" puts byte 0 above bytes 4 to 1.
        {"raw24/raw32:04321", 0x0000'0000'0102'0305, 0, "5/66051", std::nullopt, false},
        {"raw48:54321", 0x0000'0000'0100, 0, "1", 1, false},
    };
    for (const ReadingCase& item : cases) {
        const std::optional<AtaValueLayout> layout = parseValueLayout(item.layout);
        ASSERT_TRUE(layout.has_value()) << item.layout;
        const AtaRawReading reading =
            readAtaRaw(AtaAttributeBytes::fromRaw48(item.raw48, item.reserved), *layout);
        EXPECT_EQ(reading.text, item.text) << item.layout;
        EXPECT_EQ(reading.number, item.number) << item.layout;
        EXPECT_EQ(reading.inHours, item.inHours) << item.layout;
    }
}

TEST(AtaRawFormat, WideFormatsTakeTheCurrentAndWorstBytes) {
    // After the raw value come the reserved byte 0x09, the current value 0x64 and the worst value
    // 0x63. They all differ, so a swapped byte changes the result.
    const AtaAttributeBytes bytes =
        AtaAttributeBytes::fromRaw48(0x0000'0000'0001, 0x09, 0x64, 0x63);
    const AtaRawReading wide = readAtaRaw(bytes, *parseValueLayout("raw64"));
    EXPECT_EQ(wide.value, 0x0000'0000'0001'6364ULL);  // 543210wv
    // An order string names bytes from the highest down: w gives 63, byte 0 gives 01, bytes 1 to 5
    // give zeros and r gives 09.
    const AtaRawReading ordered = readAtaRaw(bytes, *parseValueLayout("hex64:w012345r"));
    EXPECT_EQ(ordered.text, "0x6301000000000009");

    // A layout that uses v or w for the raw value leaves that byte without its usual meaning.
    // raw64 does so even without an order string.
    const std::vector<std::tuple<const char*, bool, bool>> meaning = {
        {"raw48", true, true},
        {"raw64", false, false},
        {"hex64:w012345r", true, false},
        {"raw24/raw24:w01z23", true, false},
        {"raw24/raw32:zvzzzw", false, false},
        {"raw48:54321", true, true},
    };
    for (const auto& [text, current, worst] : meaning) {
        const AtaValueLayout layout = *parseValueLayout(text);
        EXPECT_EQ(currentValueMeaningful(layout), current) << text;
        EXPECT_EQ(worstValueMeaningful(layout), worst) << text;
    }
}

// The layouts drives keep their temperatures in.
TEST(AtaRawFormat, FindsTemperatureLimitsWhereDrivesKeepThem) {
    const AtaValueLayout layout = *parseValueLayout("tempminmax");
    struct Case {
        std::uint64_t raw48;
        const char* text;
        int tenths;
        std::optional<int> minimum;
        std::optional<int> maximum;
    };
    // 0x3214 splits into a high 0x32 = 50 and a low 0x14 = 20, beside the current 0x25 = 37. Bytes
    // that fit no known arrangement, such as ffff, are printed one by one from byte 5 to byte 1
    // and set no limits. The temperature byte is signed, so 0xfe reads as -2.
    const std::vector<Case> cases = {
        {0x0000'0000'0025, "37", 370, std::nullopt, std::nullopt},
        {0x0000'3214'0025, "37 (Min/Max 20/50)", 370, 20, 50},     // 00 00 HH LL xx TT
        {0x0032'0014'0025, "37 (Min/Max 20/50)", 370, 20, 50},     // xx HH xx LL xx TT
        {0x0003'2d14'0025, "37 (Min/Max 20/45 #3)", 370, 20, 45},  // CC CC HH LL xx TT
        {0x0000'ffff'0025, "37 (0 0 255 255 0)", 370, std::nullopt, std::nullopt},
        {0x0000'0000'00fe, "-2", -20, std::nullopt, std::nullopt},
    };
    for (const Case& item : cases) {
        const AtaRawReading reading = readAtaRaw(AtaAttributeBytes::fromRaw48(item.raw48), layout);
        EXPECT_EQ(reading.text, item.text);
        EXPECT_EQ(reading.tenthsCelsius, item.tenths) << item.text;
        EXPECT_EQ(reading.minimumCelsius, item.minimum) << item.text;
        EXPECT_EQ(reading.maximumCelsius, item.maximum) << item.text;
        EXPECT_FALSE(reading.number.has_value());
    }
}

TEST(AtaRawFormat, ParsesLayoutsOfPresetsAndNothingElse) {
    const std::optional<AtaValueLayout> increasing = parseValueLayout("raw48+");
    ASSERT_TRUE(increasing.has_value());
    EXPECT_TRUE(increasing->increasing);
    EXPECT_EQ(valueLayoutText(*increasing), "raw48+");
    EXPECT_EQ(valueLayoutText(*parseValueLayout("raw24/raw32:04321")), "raw24/raw32:04321");
    // Names are case-sensitive and blanks are not trimmed. An order may not be empty, given twice
    // or, as in 012345rvw, name nine bytes. minutes is a shorthand of the -v option, not a layout.
    for (const char* bad : {"", "raw49", "raw48:", "raw48:012345rvw", "raw48:x", "+", "RAW48",
                            "raw48 ", "raw48:01:2", "minutes"}) {
        EXPECT_FALSE(parseValueLayout(bad).has_value()) << bad;
    }
    for (AtaRawFormat format : {AtaRawFormat::raw8, AtaRawFormat::raw16OptRaw16,
                                AtaRawFormat::msec24hour32, AtaRawFormat::temp10x}) {
        EXPECT_EQ(rawFormatFromName(rawFormatName(format)), format);
    }
}

}  // namespace
}  // namespace korvane
