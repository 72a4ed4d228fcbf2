// How an ATA attribute's raw bytes are read: the formats of smartmontools'
// "-v ID,FORMAT" presets ("raw48", "raw16(raw16)", "min2hour", "tempminmax",
// "raw24/raw32:04321"...), and what each makes of the bytes. The meaning of
// each format and byte order follows smartctl(8) and its drive database, so
// that a value reads here as smartctl prints it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

enum class AtaRawFormat : std::uint8_t {
    raw8,   // six bytes, most significant first: "0 0 0 1 2 3"
    raw16,  // three words: "0 1 2"
    raw48,  // one number
    hex48,  // one number in hex, 12 digits
    raw56,  // with the reserved byte above the six
    hex56,
    raw64,  // with the current and worst bytes above
    hex64,
    raw16OptRaw16,  // "raw16(raw16)": the low word, the others in parentheses when set
    raw16OptAvg16,  // "raw16(avg16)": the low word, with "(Average N)" from the next
    raw24OptRaw8,   // "raw24(raw8)": the low 24 bits, the top three bytes in parentheses
    raw24DivRaw24,  // "raw24/raw24": two counts of 24 bits
    raw24DivRaw32,  // "raw24/raw32": 24 and 32 bits
    sec2hour,       // seconds, as hours
    min2hour,       // minutes (the low 32 bits), as hours
    halfmin2hour,   // half minutes, as hours
    msec24hour32,   // hours in the low 32 bits, milliseconds above
    tempminmax,     // degrees Celsius in the low byte, with a minimum and maximum
    temp10x,        // tenths of a degree Celsius in the low word
};

// The name a preset uses ("raw16(raw16)"), and back; nothing for a name that
// is no format.
std::string_view rawFormatName(AtaRawFormat format);
std::optional<AtaRawFormat> rawFormatFromName(std::string_view name);

// A format with the byte order and flags a preset gives it: "raw48",
// "raw24/raw32:04321", "raw48+".
struct AtaValueLayout {
    AtaRawFormat format = AtaRawFormat::raw48;
    // Which bytes make the value, most significant first: 0-5 the raw bytes,
    // r the reserved byte, v the current value, w the worst value, z a zero.
    // Empty: the format's own order.
    std::string byteOrder;
    // "+": the count is never reset by the drive (197, 198 on some Samsung
    // disks), so a value above 0 does not go away.
    bool increasing = false;

    bool operator==(const AtaValueLayout&) const = default;
};

// "FORMAT[+][:BYTEORDER]", as in a "-v" preset; nothing for anything else
// (an unknown format, more than 8 order bytes, a byte outside 012345rvwz).
std::optional<AtaValueLayout> parseValueLayout(std::string_view text);
// The same written back.
std::string valueLayoutText(const AtaValueLayout& layout);

// Whether the current and worst values still mean anything: a layout that
// reads them into the raw value (64-bit formats, v or w in the order) leaves
// them without their own meaning, and they are judged against nothing.
bool currentValueMeaningful(const AtaValueLayout& layout);
bool worstValueMeaningful(const AtaValueLayout& layout);

// The bytes of one attribute slot that a layout may read.
struct AtaAttributeBytes {
    std::array<std::uint8_t, 6> raw{};  // raw[0] is the least significant
    std::uint8_t reserved = 0;          // the slot's last byte
    std::uint8_t current = 0;
    std::uint8_t worst = 0;

    // The six raw bytes from a 48-bit value.
    static AtaAttributeBytes fromRaw48(std::uint64_t raw48, std::uint8_t reserved = 0,
                                       std::uint8_t current = 0, std::uint8_t worst = 0);
};

struct AtaRawReading {
    // The selected bytes as one number.
    std::uint64_t value = 0;
    // What the format counts: a count or quantity, or whole hours for the
    // time formats; nothing for the temperature formats and for formats that
    // hold several numbers (raw8, raw16, raw24/raw24, raw24/raw32).
    std::optional<std::uint64_t> number;
    bool inHours = false;  // number is in hours (sec2hour, min2hour, halfmin2hour, msec24hour32)
    // The temperature formats: the temperature in tenths of a degree
    // Celsius, and the limits found beside it (tempminmax).
    std::optional<int> tenthsCelsius;
    std::optional<int> minimumCelsius;
    std::optional<int> maximumCelsius;
    // The value as smartctl writes it: "1234", "0x0000001a2b3c", "9 (0 2)",
    // "1234h+05m", "35 (Min/Max 20/45)", "41.5".
    std::string text;
};

AtaRawReading readAtaRaw(const AtaAttributeBytes& bytes, const AtaValueLayout& layout);

}  // namespace korvane
