/*
 * Turns the text of a preset into an AtaValueLayout and uses that layout to read the bytes of one
 * attribute slot. parseValueLayout splits the text and looks the format up in a name table, which
 * valueLayoutText uses in the other direction. readAtaRaw first joins the selected bytes into one
 * number in the layout's byte order, then cuts that number up as the format asks and fills an
 * AtaRawReading; the tempminmax format is handed on to readTemperature. The functions share
 * nothing but constant tables, so they can be called in any order.
 */
#include "model/ata_raw_format.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace korvane {

namespace {

struct FormatName {
    AtaRawFormat format;
    std::string_view name;
};

// Both lookups search this table. A format without a row here would be written as "raw48" by
// rawFormatName and its name refused by the parser; it also needs a case in readAtaRaw, or its
// reading has no text.
constexpr std::array<FormatName, 19> kFormatNames = {{
    {AtaRawFormat::raw8, "raw8"},
    {AtaRawFormat::raw16, "raw16"},
    {AtaRawFormat::raw48, "raw48"},
    {AtaRawFormat::hex48, "hex48"},
    {AtaRawFormat::raw56, "raw56"},
    {AtaRawFormat::hex56, "hex56"},
    {AtaRawFormat::raw64, "raw64"},
    {AtaRawFormat::hex64, "hex64"},
    {AtaRawFormat::raw16OptRaw16, "raw16(raw16)"},
    {AtaRawFormat::raw16OptAvg16, "raw16(avg16)"},
    {AtaRawFormat::raw24OptRaw8, "raw24(raw8)"},
    {AtaRawFormat::raw24DivRaw24, "raw24/raw24"},
    {AtaRawFormat::raw24DivRaw32, "raw24/raw32"},
    {AtaRawFormat::sec2hour, "sec2hour"},
    {AtaRawFormat::min2hour, "min2hour"},
    {AtaRawFormat::halfmin2hour, "halfmin2hour"},
    {AtaRawFormat::msec24hour32, "msec24hour32"},
    {AtaRawFormat::tempminmax, "tempminmax"},
    {AtaRawFormat::temp10x, "temp10x"},
}};

// Eight bytes fill the 64-bit value exactly; a ninth would push the first one out.
constexpr std::size_t kMaxByteOrder = 8;

bool isWide(AtaRawFormat format) {
    return format == AtaRawFormat::raw64 || format == AtaRawFormat::hex64;
}

// The order a format reads when the preset names none.
std::string_view defaultByteOrder(AtaRawFormat format) {
    switch (format) {
        case AtaRawFormat::raw64:
        case AtaRawFormat::hex64:
            // The first letter becomes the most significant byte, so the six raw bytes take the
            // upper 48 bits here, then the worst value, with the current value lowest.
            return "543210wv";
        case AtaRawFormat::raw56:
        case AtaRawFormat::hex56:
        case AtaRawFormat::raw24DivRaw32:
        case AtaRawFormat::msec24hour32:
            return "r543210";
        default:
            return "543210";
    }
}

std::string decimal(std::uint64_t value) {
    // The longest 64-bit number has 20 digits, so to_chars cannot run out of room. It writes no
    // terminating zero, which is why the string is built from the end pointer.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string signedDecimal(std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string twoDigits(std::uint64_t value) {
    return value < 10 ? "0" + decimal(value) : decimal(value);
}

std::string hex(std::uint64_t value, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(static_cast<std::size_t>(digits), '0');
    // Digits are filled in from the right over a string of zeros, so a short value keeps its
    // leading zeros: 0x1a2b with 12 digits gives "0x000000001a2b".
    for (int i = digits - 1; i >= 0 && value != 0; --i) {
        text[static_cast<std::size_t>(i)] = kDigits[value & 0xFU];
        value >>= 4U;
    }
    return "0x" + text;
}

// The little-endian word at raw[at].
unsigned wordOf(const std::array<std::uint8_t, 6>& raw, std::size_t at) {
    return static_cast<unsigned>(raw[at]) | (static_cast<unsigned>(raw[at + 1]) << 8U);
}

// The temperature word classes of tempminmax: a word that can hold a
// signed byte or word of a temperature at or above zero (0x11), below zero as
// a byte (0x01) or as a word (0x10), or none (0).
unsigned temperatureWordKind(unsigned word) {
    // The results are bit sets meant to be ANDed: 0x0023 gives 0x11 and fits either way of writing
    // negatives, while 0x00FB (0x01) and 0xFFFB (0x10) have no bit in common and so cannot belong
    // to the same layout.
    if (word <= 0x7F) {
        return 0x11;
    }
    if (word <= 0xFF) {
        return 0x01;
    }
    if (word >= 0xFF80) {
        return 0x10;
    }
    return 0x00;
}

// Two bytes that can be the minimum and maximum around temperature t.
bool temperatureRange(int t, std::uint8_t first, std::uint8_t second, int& low, int& high) {
    int a = static_cast<std::int8_t>(first);
    int b = static_cast<std::int8_t>(second);
    if (a > b) {
        std::swap(a, b);
    }
    // The bytes may come in either order, but t must lie between them and both within -60 to 120.
    // The last test turns down the pairs FF FF and FF 00, which would otherwise pass as -1/-1 or
    // -1/0. low and high are written only on success, so a failed try leaves nothing behind for
    // the next.
    if (-60 <= a && a <= t && t <= b && b <= 120 && !(a == -1 && b <= 0)) {
        low = a;
        high = b;
        return true;
    }
    return false;
}

// tempminmax: the temperature in the low byte, and a minimum and maximum
// where the drive keeps them in one of the layouts drives use:
//   xx HH xx LL xx TT (Hitachi/HGST)     xx LL xx HH xx TT (Kingston)
//   00 00 HH LL xx TT (Maxtor, Samsung, Seagate, Toshiba)
//   00 00 00 HH LL TT (WDC)              CC CC HH LL xx TT (WDC, CC a count)
void readTemperature(const std::array<std::uint8_t, 6>& raw, AtaRawReading& reading) {
    const unsigned word0 = wordOf(raw, 0);
    const unsigned word1 = wordOf(raw, 2);
    const unsigned word2 = wordOf(raw, 4);
    const int t = static_cast<std::int8_t>(raw[0]);
    int low = 0;
    int high = 0;
    const unsigned kind0 = temperatureWordKind(word0);
    enum class Layout { alone, minMax, minMaxCount, unknown };
    Layout layout = Layout::unknown;
    if (word2 == 0) {
        if (word1 == 0 && kind0 != 0) {
            layout = Layout::alone;
        } else if (kind0 != 0 && temperatureRange(t, raw[2], raw[3], low, high)) {
            layout = Layout::minMax;
        } else if (raw[3] == 0 && temperatureRange(t, raw[1], raw[2], low, high)) {
            // The minimum shares a word with the temperature here, so kind0 is usually 0 and is
            // not asked for. Bytes 00 00 00 2D 14 23, highest first, give 35 with 20/45.
            layout = Layout::minMax;
        }
    } else if (kind0 != 0) {
        // All three words must agree on how negatives are written before their low bytes are taken
        // as temperature and limits.
        if ((kind0 & temperatureWordKind(word1) & temperatureWordKind(word2)) != 0 &&
            temperatureRange(t, raw[2], raw[4], low, high)) {
            layout = Layout::minMax;
        } else if (word2 < 0x7FFF && temperatureRange(t, raw[2], raw[3], low, high) && high >= 40) {
            // Bytes 00 07 2D 14 00 23 end here: word1 is 0x2D14, which is no temperature word, but
            // its two bytes enclose 35, so the text is "35 (Min/Max 20/45 #7)". The maximum of at
            // least 40 makes a chance match less likely.
            layout = Layout::minMaxCount;
        }
    }
    // Set whatever the layout, so a reading whose other bytes fit no pattern still carries the low
    // byte as its temperature.
    reading.tenthsCelsius = t * 10;
    switch (layout) {
        case Layout::alone:
            reading.text = signedDecimal(t);
            break;
        case Layout::minMax:
        case Layout::minMaxCount:
            reading.minimumCelsius = low;
            reading.maximumCelsius = high;
            reading.text =
                signedDecimal(t) + " (Min/Max " + signedDecimal(low) + "/" + signedDecimal(high);
            if (layout == Layout::minMaxCount) {
                reading.text += " #" + decimal(word2);
            }
            reading.text += ")";
            break;
        case Layout::unknown:
            reading.text = decimal(raw[0]) + " (" + decimal(raw[5]) + " " + decimal(raw[4]) + " " +
                           decimal(raw[3]) + " " + decimal(raw[2]) + " " + decimal(raw[1]) + ")";
            break;
    }
}

}  // namespace

std::string_view rawFormatName(AtaRawFormat format) {
    for (const FormatName& entry : kFormatNames) {
        if (entry.format == format) {
            return entry.name;
        }
    }
    return "raw48";
}

std::optional<AtaRawFormat> rawFormatFromName(std::string_view name) {
    for (const FormatName& entry : kFormatNames) {
        if (entry.name == name) {
            return entry.format;
        }
    }
    return std::nullopt;
}

std::optional<AtaValueLayout> parseValueLayout(std::string_view text) {
    AtaValueLayout layout;
    std::string_view name = text;
    std::string_view order;
    if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        name = text.substr(0, colon);
        order = text.substr(colon + 1);
        // An empty order after the colon is refused, since an empty byteOrder stands for the
        // format's own order. Letters may repeat or be left out.
        if (order.empty() || order.size() > kMaxByteOrder ||
            order.find_first_not_of("012345rvwz") != std::string_view::npos) {
            return std::nullopt;
        }
    }
    // The flag belongs to the name, before the colon: "raw48+:543210" parses, while
    // "raw48:543210+" has already failed on the order's characters. One plus is removed, so
    // "raw48++" matches no name.
    if (!name.empty() && name.back() == '+') {
        layout.increasing = true;
        name.remove_suffix(1);
    }
    const std::optional<AtaRawFormat> format = rawFormatFromName(name);
    if (!format) {
        return std::nullopt;
    }
    layout.format = *format;
    layout.byteOrder = std::string(order);
    return layout;
}

std::string valueLayoutText(const AtaValueLayout& layout) {
    std::string text(rawFormatName(layout.format));
    if (layout.increasing) {
        text += '+';
    }
    if (!layout.byteOrder.empty()) {
        text += ':' + layout.byteOrder;
    }
    return text;
}

// An explicit order decides alone, whatever the format: raw64 with the order "543210" leaves the
// current value its meaning.
bool currentValueMeaningful(const AtaValueLayout& layout) {
    if (layout.byteOrder.empty()) {
        return !isWide(layout.format);
    }
    return layout.byteOrder.find('v') == std::string::npos;
}

bool worstValueMeaningful(const AtaValueLayout& layout) {
    if (layout.byteOrder.empty()) {
        return !isWide(layout.format);
    }
    // Stricter than for the current value: the worst value is a record of past current values, so
    // it loses its meaning as soon as either byte serves as raw data.
    return layout.byteOrder.find_first_of("vw") == std::string::npos;
}

AtaAttributeBytes AtaAttributeBytes::fromRaw48(std::uint64_t raw48, std::uint8_t reserved,
                                               std::uint8_t current, std::uint8_t worst) {
    AtaAttributeBytes bytes;
    // Bits above the 48th are ignored. 0x1234 gives raw[0] = 0x34 and raw[1] = 0x12.
    for (std::size_t i = 0; i < bytes.raw.size(); ++i) {
        bytes.raw[i] = static_cast<std::uint8_t>(raw48 >> (8 * i));
    }
    bytes.reserved = reserved;
    bytes.current = current;
    bytes.worst = worst;
    return bytes;
}

AtaRawReading readAtaRaw(const AtaAttributeBytes& bytes, const AtaValueLayout& layout) {
    AtaRawReading reading;
    const std::string_view order =
        layout.byteOrder.empty() ? defaultByteOrder(layout.format) : layout.byteOrder;
    std::uint64_t value = 0;
    // A layout need not come from the parser, so the length is limited here as well. The letter z,
    // like any unknown one, adds a zero byte that still takes up a place.
    for (const char which : order.substr(0, kMaxByteOrder)) {
        std::uint8_t byte = 0;
        if (which >= '0' && which <= '5') {
            byte = bytes.raw[static_cast<std::size_t>(which - '0')];
        } else if (which == 'r') {
            byte = bytes.reserved;
        } else if (which == 'v') {
            byte = bytes.current;
        } else if (which == 'w') {
            byte = bytes.worst;
        }
        // With the order "04321" and raw bytes 3, 0x10, 0x27, 0, 0, 0 from raw[0] up, this builds
        // 0x300002710, which raw24/raw32 prints as "3/10000".
        value = (value << 8U) | byte;
    }
    reading.value = value;

    // These are the bytes after reordering, not the slot's own: the formats below must use this
    // array and its words, or a preset's byte order would have no effect on them. Anything above
    // 48 bits remains in value alone.
    std::array<std::uint8_t, 6> raw{};
    for (std::size_t i = 0; i < raw.size(); ++i) {
        raw[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    const unsigned word0 = wordOf(raw, 0);
    const unsigned word1 = wordOf(raw, 2);
    const unsigned word2 = wordOf(raw, 4);
    constexpr std::uint64_t kLow24 = 0x00FF'FFFFU;
    constexpr std::uint64_t kLow32 = 0xFFFF'FFFFU;

    switch (layout.format) {
        case AtaRawFormat::raw8:
            reading.text = decimal(raw[5]) + " " + decimal(raw[4]) + " " + decimal(raw[3]) + " " +
                           decimal(raw[2]) + " " + decimal(raw[1]) + " " + decimal(raw[0]);
            break;
        case AtaRawFormat::raw16:
            reading.text = decimal(word2) + " " + decimal(word1) + " " + decimal(word0);
            break;
        case AtaRawFormat::raw48:
        case AtaRawFormat::raw56:
        case AtaRawFormat::raw64:
            reading.number = value;
            reading.text = decimal(value);
            break;
        case AtaRawFormat::hex48:
        case AtaRawFormat::hex56:
        case AtaRawFormat::hex64:
            reading.number = value;
            // The width comes from the format's own order, two digits a byte, even where the
            // preset names a shorter one: 12, 14 or 16 digits.
            reading.text = hex(value, static_cast<int>(2 * defaultByteOrder(layout.format).size()));
            break;
        case AtaRawFormat::raw16OptRaw16:
            reading.number = word0;
            reading.text = decimal(word0);
            if (word1 != 0 || word2 != 0) {
                reading.text += " (" + decimal(word2) + " " + decimal(word1) + ")";
            }
            break;
        case AtaRawFormat::raw16OptAvg16:
            reading.number = word0;
            reading.text = decimal(word0);
            if (word1 != 0) {
                reading.text += " (Average " + decimal(word1) + ")";
            }
            break;
        case AtaRawFormat::raw24OptRaw8:
            reading.number = value & kLow24;
            reading.text = decimal(value & kLow24);
            if (raw[3] != 0 || raw[4] != 0 || raw[5] != 0) {
                reading.text +=
                    " (" + decimal(raw[5]) + " " + decimal(raw[4]) + " " + decimal(raw[3]) + ")";
            }
            break;
        case AtaRawFormat::raw24DivRaw24:
            reading.text = decimal((value >> 24U) & kLow32) + "/" + decimal(value & kLow24);
            break;
        case AtaRawFormat::raw24DivRaw32:
            reading.text = decimal((value >> 32U) & kLow32) + "/" + decimal(value & kLow32);
            break;
        case AtaRawFormat::min2hour: {
            // The top word is kept out of the count and shown only in the text. 74045 minutes give
            // the number 1234 and "1234h+05m".
            const std::uint64_t minutes = value & kLow32;
            reading.number = minutes / 60;
            reading.inHours = true;
            reading.text = decimal(minutes / 60) + "h+" + twoDigits(minutes % 60) + "m";
            if (word2 != 0) {
                reading.text += " (" + decimal(word2) + ")";
            }
            break;
        }
        case AtaRawFormat::sec2hour:
            reading.number = value / 3600;
            reading.inHours = true;
            reading.text = decimal(value / 3600) + "h+" + twoDigits(value % 3600 / 60) + "m+" +
                           twoDigits(value % 60) + "s";
            break;
        case AtaRawFormat::halfmin2hour:
            reading.number = value / 120;
            reading.inHours = true;
            // The remainder is in half minutes, hence the division by 2, which drops an odd half:
            // 250 and 251 both read "2h+05m".
            reading.text = decimal(value / 120) + "h+" + twoDigits(value % 120 / 2) + "m";
            break;
        case AtaRawFormat::msec24hour32: {
            const std::uint64_t hours = value & kLow32;
            // The reserved byte, first in this format's own order, is the top byte of the
            // milliseconds. 125007 of them beside 10 hours read "10h+02m+05.007s".
            const std::uint64_t milliseconds = (value >> 32U) & kLow32;
            const std::uint64_t seconds = milliseconds / 1000;
            reading.number = hours;
            reading.inHours = true;
            // The remainder is below 1000, so this has one to three digits and the padding length
            // below cannot go negative.
            const std::string thousandths = decimal(milliseconds % 1000);
            reading.text = decimal(hours) + "h+" + twoDigits(seconds / 60) + "m+" +
                           twoDigits(seconds % 60) + "." +
                           std::string(3 - thousandths.size(), '0') + thousandths + "s";
            break;
        }
        case AtaRawFormat::tempminmax:
            readTemperature(raw, reading);
            break;
        case AtaRawFormat::temp10x:
            // The word is taken as unsigned, so no reading is below zero; 415 is kept as it is and
            // printed as "41.5".
            reading.tenthsCelsius = static_cast<int>(word0);
            reading.text = decimal(word0 / 10) + "." + decimal(word0 % 10);
            break;
    }
    return reading;
}

}  // namespace korvane
