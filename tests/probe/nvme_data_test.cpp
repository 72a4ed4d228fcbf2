/*
 * Checks that fixed-layout NVMe byte buffers are decoded into the raw records, field by field.
 * Each test writes known values into a zeroed buffer at literal offsets and compares the parsed
 * result, so the offsets here are a second, independent statement of the layout. Numbers go in
 * through a little-endian writer and texts as plain bytes without a terminator. The last test
 * feeds the text trimming helper directly, without a buffer around it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "probe/physical_disk_probe.h"

namespace korvane {
namespace {

// Writes the lowest byte first, whatever the host's byte order: 0x0136 at offset 1 puts 0x36 in
// byte 1 and 0x01 in byte 2. The width may be at most 8, since a shift by 64 bits or more is
// undefined.
void put(std::span<std::uint8_t> buffer, std::size_t offset, std::uint64_t value,
         std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        buffer[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Copies without a bounds check and adds no NUL, so the text must fit its field. A shorter text
// ends at the zeros already in the buffer.
void putText(std::span<std::uint8_t> buffer, std::size_t offset, std::string_view text) {
    std::memcpy(buffer.data() + offset, text.data(), text.size());
}

TEST(SmartLog, EveryFieldAtItsOffsetLittleEndian) {
    std::array<std::uint8_t, kSmartLogSize> log{};
    log[0] = 0x1F;
    put(log, 1, 0x0136, 2);
    log[3] = 97;
    log[4] = 10;
    log[5] = 255;
    // Each 128-bit counter gets a distinct low and high half.
    for (std::size_t k = 0; k < 10; ++k) {
        // Each counter takes 16 bytes, low half first. The last one, k = 9, starts at 176 and ends
        // right before the field at 192. Adding k to both halves makes a read from a neighbouring
        // counter visible.
        put(log, 32 + 16 * k, 0x0102030405060700ULL + k, 8);
        put(log, 40 + 16 * k, 0xA0B0C0D0E0F00000ULL + k, 8);
    }
    put(log, 192, 0xDEADBEEF, 4);
    put(log, 196, 0x00C0FFEE, 4);
    log[200] = 0xFF;  // reserved bytes are not read
    log[511] = 0xFF;

    VellRawNVMeSmartData data;
    parseSmartLog(log, data);
    EXPECT_EQ(data.criticalWarning, 0x1F);
    EXPECT_EQ(data.temperatureKelvin, 0x0136);
    EXPECT_EQ(data.availableSpare, 97);
    EXPECT_EQ(data.availableSpareThreshold, 10);
    EXPECT_EQ(data.percentageUsed, 255);
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> counters = {
        {data.dataUnitsReadLo, data.dataUnitsReadHi},
        {data.dataUnitsWrittenLo, data.dataUnitsWrittenHi},
        {data.hostReadCommandsLo, data.hostReadCommandsHi},
        {data.hostWriteCommandsLo, data.hostWriteCommandsHi},
        {data.controllerBusyTimeLo, data.controllerBusyTimeHi},
        {data.powerCyclesLo, data.powerCyclesHi},
        {data.powerOnHoursLo, data.powerOnHoursHi},
        {data.unsafeShutdownsLo, data.unsafeShutdownsHi},
        {data.mediaErrorsLo, data.mediaErrorsHi},
        {data.errorLogEntriesLo, data.errorLogEntriesHi},
    };
    // The pairs above stand in the order of the counters in the log, so index k here belongs to
    // the k used when writing.
    for (std::size_t k = 0; k < counters.size(); ++k) {
        EXPECT_EQ(counters[k].first, 0x0102030405060700ULL + k) << "counter " << k;
        EXPECT_EQ(counters[k].second, 0xA0B0C0D0E0F00000ULL + k) << "counter " << k;
    }
    EXPECT_EQ(data.warningCompositeTempTime, 0xDEADBEEFu);
    EXPECT_EQ(data.criticalCompositeTempTime, 0x00C0FFEEu);
    EXPECT_FALSE(data.ok) << "parsing does not decide success";
}

TEST(IdentifyData, FieldsAndCapabilityBits) {
    std::array<std::uint8_t, kIdentifyDataSize> data{};
    put(data, 0, 0x144D, 2);
    // This text fills its 20 bytes and ends where the model begins at 24, with no NUL between
    // them. The parser has to stop at the field width.
    putText(data, 4, "  S6B0NL0T123456X   ");
    putText(data, 24, "Samsung SSD 980 PRO 2TB                 ");
    putText(data, 64, "5B2QGXA7");
    put(data, 516, 0x01020304, 4);
    put(data, 266, 0x0157, 2);  // the warning threshold beside it is not taken
    put(data, 268, 0x0161, 2);

    VellRawNVMeIdentifyData identify = parseIdentifyData(data);
    EXPECT_EQ(identify.criticalCompositeTemperatureKelvin, 0x0161);
    EXPECT_EQ(identify.pciVendorID, 0x144D);
    EXPECT_EQ(identify.serialNumber, "S6B0NL0T123456X");
    EXPECT_EQ(identify.modelNumber, "Samsung SSD 980 PRO 2TB");
    EXPECT_EQ(identify.firmwareRevision, "5B2QGXA7");
    EXPECT_EQ(identify.numberOfNamespaces, 0x01020304u);
    EXPECT_FALSE(identify.supportsTRIM);
    EXPECT_FALSE(identify.supportsVolatileWriteCache);
    EXPECT_FALSE(identify.supportsFormatNVM);

    // Only the named bit counts: neighbours set, the bit itself clear.
    data[520] = static_cast<std::uint8_t>(~0x04U);
    // The complement is a wide unsigned value, and the cast keeps its low byte, 0xFE: all bits but
    // the tested one.
    data[525] = static_cast<std::uint8_t>(~0x01U);
    data[256] = static_cast<std::uint8_t>(~0x02U);
    identify = parseIdentifyData(data);
    EXPECT_FALSE(identify.supportsTRIM);
    EXPECT_FALSE(identify.supportsVolatileWriteCache);
    EXPECT_FALSE(identify.supportsFormatNVM);

    // Now the reverse: each byte holds its tested bit alone, so the flags must not depend on the
    // neighbouring bits.
    data[520] = 0x04;
    data[525] = 0x01;
    data[256] = 0x02;
    identify = parseIdentifyData(data);
    EXPECT_TRUE(identify.supportsTRIM);
    EXPECT_TRUE(identify.supportsVolatileWriteCache);
    EXPECT_TRUE(identify.supportsFormatNVM);
}

TEST(IdentifyData, TextsEndAtTheFirstNulThenAreTrimmed) {
    struct Case {
        std::string bytes;  // the 40-byte model field, zero-padded
        std::string expected;
    };
    // The explicit lengths keep the bytes after an embedded NUL, which a plain literal would lose.
    // Non-ASCII bytes behind the NUL do no harm, as the cut comes before the ASCII check, while
    // one in front of it empties the whole text. Forty X's fill the field and have no NUL at all.
    const std::vector<Case> cases = {
        {std::string("WD_BLACK SN770\0\0\0", 17), "WD_BLACK SN770"},
        {std::string("Model  \0garbage after the end", 29), "Model"},
        {std::string("Model\0\xff\xfe", 8), "Model"},
        {std::string("\0Model", 6), ""},
        {"Caf\xc3\xa9 SSD", ""},  // not ASCII
        {"  \t padded both ends \r\n", "padded both ends"},
        {std::string(40, ' '), ""},
        {std::string(40, 'X'), std::string(40, 'X')},
    };
    for (const Case& c : cases) {
        // A new zeroed buffer for each case keeps the tail of a longer text from following a
        // shorter one.
        std::array<std::uint8_t, kIdentifyDataSize> data{};
        putText(data, 24, c.bytes);
        EXPECT_EQ(parseIdentifyData(data).modelNumber, c.expected);
    }
}

TEST(TrimmedASCIIString, TrimsBothEndsAndRefusesNonASCII) {
    const auto trimmed = [](std::string_view text) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        return VellIOKitBridge::trimmedASCIIString(
            std::span<const std::uint8_t>(bytes, text.size()));
    };
    // Only the ends are trimmed, so the space in "A B" stays. A single byte of 0x80 or above gives
    // an empty result, not the readable part before it.
    EXPECT_EQ(trimmed("  S1234  "), "S1234");
    EXPECT_EQ(trimmed("\t\n\v\f\rA B\r\n"), "A B");
    EXPECT_EQ(trimmed(""), "");
    EXPECT_EQ(trimmed("     "), "");
    EXPECT_EQ(trimmed("ok\x80"), "");
    EXPECT_EQ(trimmed("\xff"), "");
}

}  // namespace
}  // namespace korvane
