/*
 * Turns the text of the mount table into entries. parseMountInfo cuts the text into lines and
 * hands each non-empty one to parseLine, which splits it into fields, finds the "-" separator, and
 * converts numbers and escaped strings. Failure travels upward as an empty optional: one bad
 * number, escape or missing field rejects the whole line, which is then counted rather than
 * stored. Fields are views into the caller's text until decodeMountField copies them into strings,
 * so the resulting entries don't depend on that text.
 */
#include "platform/linux/mountinfo.h"

#include <charconv>

namespace korvane::linux_platform {

namespace {

bool isOctal(char c) {
    return c >= '0' && c <= '7';
}

std::optional<std::uint32_t> parseNumber(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check rejects trailing characters such as "12a", and from_chars reports an error for
    // a sign or a value above 2^32-1, so nothing is truncated or wrapped.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Splits at single spaces; an empty field (two spaces in a row) makes the line malformed.
bool splitFields(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    while (true) {
        const std::size_t space = line.find(' ');
        const std::string_view field = line.substr(0, space);
        if (field.empty()) {
            return false;
        }
        fields.push_back(field);
        // A trailing space doesn't end here: it leaves an empty line, whose empty field fails on
        // the next pass.
        if (space == std::string_view::npos) {
            return true;
        }
        line.remove_prefix(space + 1);
    }
}

std::optional<MountInfoEntry> parseLine(std::string_view line,
                                        std::vector<std::string_view>& fields) {
    // ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - FSTYPE SOURCE SUPEROPTIONS
    if (!splitFields(line, fields) || fields.size() < 10) {
        return std::nullopt;
    }
    // Indexes 0 to 5 are the fixed fields, so the search starts at the first possible optional
    // field. With no optional fields the "-" sits at 6 and the type at 7; with two it sits at 8
    // and the type at 9.
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") {
        ++separator;
    }
    // The separator is followed by the type, the source and the super options.
    if (separator >= fields.size() || fields.size() - separator < 4) {
        return std::nullopt;
    }
    MountInfoEntry entry;
    const auto mountID = parseNumber(fields[0]);
    const auto parentID = parseNumber(fields[1]);
    const std::size_t colon = fields[2].find(':');
    if (!mountID || !parentID || colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto major = parseNumber(fields[2].substr(0, colon));
    const auto minor = parseNumber(fields[2].substr(colon + 1));
    auto root = decodeMountField(fields[3]);
    auto mountPoint = decodeMountField(fields[4]);
    auto fsType = decodeMountField(fields[separator + 1]);
    auto source = decodeMountField(fields[separator + 2]);
    auto superOptions = decodeMountField(fields[separator + 3]);
    if (!major || !minor || !root || !mountPoint || !fsType || !source || !superOptions) {
        return std::nullopt;
    }
    entry.mountID = *mountID;
    entry.parentID = *parentID;
    entry.major = *major;
    entry.minor = *minor;
    entry.root = std::move(*root);
    entry.mountPoint = std::move(*mountPoint);
    entry.fsType = std::move(*fsType);
    entry.source = std::move(*source);
    entry.superOptions = std::move(*superOptions);
    return entry;
}

}  // namespace

std::optional<std::string> decodeMountField(std::string_view field) {
    std::string decoded;
    decoded.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // A first digit of at most 3 keeps the value within one byte: \377 gives 3*64 + 7*8 + 7 =
        // 255, while \400 is copied unchanged. \040 gives 4*8 = 32, a space.
        if (c == '\\' && i + 3 < field.size() && field[i + 1] <= '3' && isOctal(field[i + 1]) &&
            isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            const int value =
                (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            decoded.push_back(static_cast<char>(static_cast<unsigned char>(value)));
            i += 3;
        } else {
            decoded.push_back(c);
        }
    }
    if (decoded.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return decoded;
}

MountInfo parseMountInfo(std::string_view text) {
    MountInfo info;
    std::vector<std::string_view> fields;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line feed consumes the rest, which ends the loop. The line view
        // stays valid because only the view of the text moves, not its characters.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty()) {
            continue;
        }
        if (std::optional<MountInfoEntry> entry = parseLine(line, fields)) {
            info.entries.push_back(std::move(*entry));
        } else {
            ++info.malformedLines;
        }
    }
    return info;
}

}  // namespace korvane::linux_platform
