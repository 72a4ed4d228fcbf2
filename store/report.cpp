/*
 * Builds the plain-text health report of one disk, along with the file name to save it under.
 * makeReportText collects lines in a fixed order: a header block of labelled fields, then at most
 * one health table (NVMe, ATA or eMMC), then the self-test and error logs where present, all
 * joined with newlines at the end. Columns rest on pad, which measures text either in characters
 * or in terminal columns; the Chinese layout mostly uses the first, the English one the second.
 * Times in one report share the UTC offset stored in generatedAt, so they can be compared with
 * each other.
 */
#include "store/report.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "model/array_status.h"
#include "model/ata_health.h"
#include "model/emmc_health.h"
#include "model/formatting.h"
#include "model/health.h"
#include "model/labels.h"
#include "model/log_tables.h"
#include "model/smart_table.h"
#include "model/text_rules.h"
#include "settings/ascii_text.h"

namespace korvane {

namespace {

// U+3000 falls inside kWideRanges, so it counts as two columns in displayWidth but as one
// character in characterCount.
constexpr std::string_view kIdeographicSpace = "\u3000";
constexpr std::string_view kEmDash = "\u2014";

// East Asian wide ranges, inclusive.
constexpr char32_t kWideRanges[][2] = {
    {0x1100, 0x115F}, {0x2E80, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
    {0xFE10, 0xFE6F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x20000, 0x2FFFD},
};

bool isWide(char32_t scalar) {
    for (const auto& range : kWideRanges) {
        if (scalar >= range[0] && scalar <= range[1]) {
            return true;
        }
    }
    return false;
}

// The scalar starting at byte i; advances i. A malformed sequence yields
// U+FFFD and consumes one byte.
char32_t nextScalar(std::string_view text, std::size_t& i) {
    // Plain char may be signed, which would turn bytes from 0x80 up into negative numbers and
    // spoil the comparisons and masks below. The caller must pass an i inside the text, since the
    // lead byte is read at once.
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t scalar = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        scalar = lead & 0x1Fu;
        // The smallest scalar that needs this many bytes. The check at the end uses it to refuse
        // overlong forms: C0 80 decodes to 0, which is under 0x80.
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        scalar = lead & 0x0Fu;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        scalar = lead & 0x07u;
        minimum = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
    // never reads past it.
    if (i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char continuation = byte(i + k);
        if ((continuation & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits. For E4 B8 AD the lead gives 4, then 0x138, then
        // 0x4E2D.
        scalar = (scalar << 6) | (continuation & 0x3Fu);
    }
    // Surrogates and values over 0x10FFFF are no Unicode scalars. As in the other failures, i
    // moves by one byte, so the bytes after the bad lead are each tried again as a start.
    if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += length;
    return scalar;
}

// User-perceived characters. Plain ASCII without a CR LF pair has one per
// byte, which spares the break iterator for raw values and English text.
std::size_t characterCount(std::string_view text) {
    if (isAscii(text) && text.find("\r\n") == std::string_view::npos) {
        return text.size();
    }
    return graphemeCount(text);
}

// Writes value in decimal with zeros in front up to width: 7 in width 2 gives "07". width is a
// minimum, so longer numbers are written whole, and a minus sign is not counted in it.
void appendDigits(std::string& out, std::int64_t value, int width) {
    if (value < 0) {
        out += '-';
        value = -value;
    }
    char buffer[24];
    int count = 0;
    // Digits come out lowest first and are written back in reverse below. The do loop runs once
    // even for 0, which therefore still gets a digit.
    do {
        buffer[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 24);
    for (int k = count; k < width; ++k) {
        out += '0';
    }
    while (count > 0) {
        out += buffer[--count];
    }
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t k = 0; k < times; ++k) {
        out += piece;
    }
    return out;
}

// Chinese layout: labels of up to three characters are filled to four with
// ideographic spaces, so the colons line up in a CJK font.
std::string chineseLabel(std::string_view text) {
    std::string label(text);
    const std::size_t count = characterCount(text);
    // A label of two characters gets two ideographic spaces and one of three gets one; from four
    // on nothing is added.
    if (count <= 3) {
        label += repeated(kIdeographicSpace, 4 - count);
    }
    label += ":  ";
    return label;
}

// English layout: every value starts in column 21.
std::string englishLabel(std::string_view text) {
    std::string label(text);
    label += ':';
    // The colon counts towards the 20 columns: a label of 11 columns is followed by 8 spaces. One
    // that fills all 20 or more still gets a single space from pad, which moves its value further
    // right.
    return pad(label, 20, WidthMeasure::displayWidth);
}

// The fixed Chinese attribute names of the report, shorter than the table's.
std::string chineseAttributeName(const SmartAttributeRow& row, const L10n& l10n) {
    if (row.id == "0B") {
        return "启动关闭循环次数";
    }
    if (row.id == "0C") {
        return "累计通电小时数";
    }
    return l10n.text(row.nameKey);
}

// Needs disk.smart to be set, as it is dereferenced without asking; makeReportText calls this only
// in that case. The two layouts also order the columns differently: Chinese puts the raw value
// second, English puts it last.
void appendSmartSection(std::vector<std::string>& lines, const PhysicalDisk& disk,
                        const ReportOptions& options, bool chinese) {
    const L10n& l10n = options.l10n;
    const bool decimal = options.rawValueFormat == RawValueFormat::dec;
    const std::vector<SmartAttributeRow> rows =
        smartAttributeRows(*disk.smart, disk.temperature,
                           options.temperatureUnit == TemperatureUnit::fahrenheit, l10n);
    // Returns a reference into the row to spare a copy, so the result is good only as long as rows
    // is.
    const auto raw = [decimal](const SmartAttributeRow& row) -> const std::string& {
        return decimal ? row.rawDecimal : row.rawHex;
    };

    lines.emplace_back();
    lines.push_back(l10n.text("report.section.smart"));

    if (chinese) {
        constexpr auto kChars = WidthMeasure::characters;
        std::size_t rawWidth = 0;
        for (const auto& row : rows) {
            rawWidth = std::max(rawWidth, characterCount(raw(row)));
        }
        // Two spaces of gap after the longest raw value, and at least 16 in all: a longest value
        // of 10 characters gives 16, one of 20 gives 22.
        rawWidth = std::max<std::size_t>(rawWidth + 2, 16);

        // The title of four characters plus seven ideographic spaces is 11 wide, the same width
        // the names below are filled to. Changing one of the two means changing the other.
        lines.push_back(pad("ID", 4, kChars) +
                        pad(decimal ? "RAW(DEC)" : "RAW(HEX)", rawWidth, kChars) + "属性名称" +
                        repeated(kIdeographicSpace, 7) + "  解读值");
        for (const auto& row : rows) {
            std::string name = chineseAttributeName(row, l10n);
            const std::size_t count = characterCount(name);
            // A name of 8 characters gets 3 ideographic spaces. One of 11 or more gets none and is
            // parted from the reading only by the two plain spaces that follow.
            if (count <= 10) {
                name += repeated(kIdeographicSpace, 11 - count);
            }
            lines.push_back(pad(row.id, 4, kChars) + pad(raw(row), rawWidth, kChars) + name + "  " +
                            row.readableValue);
        }
        return;
    }

    constexpr auto kColumns = WidthMeasure::displayWidth;
    lines.push_back(pad("ID", 4, kColumns) + pad(l10n.text("table.col.name"), 42, kColumns) +
                    pad(l10n.text("table.col.readable"), 20, kColumns) +
                    l10n.text(decimal ? "table.col.raw_dec" : "table.col.raw_hex"));
    // The raw value comes last and is not padded, so however long it is it cannot push another
    // column out of line. It starts in column 67, after 4 + 42 + 20.
    for (const auto& row : rows) {
        lines.push_back(pad(row.id, 4, kColumns) + pad(l10n.text(row.nameKey), 42, kColumns) +
                        pad(row.readableValue, 20, kColumns) + raw(row));
    }
}

void appendAtaSection(std::vector<std::string>& lines, const AtaHealthSnapshot& ata,
                      const ReportOptions& options, bool chinese) {
    const L10n& l10n = options.l10n;
    const std::vector<AtaAttributeRow> rows =
        ataAttributeRows(ata, options.rawValueFormat, options.temperatureUnit, l10n);

    lines.emplace_back();
    lines.push_back(l10n.text("report.section.ata"));

    if (chinese) {
        // Names in ideographs padded as the NVMe table's; the numbers under
        // their ideographic headers by columns.
        constexpr auto kChars = WidthMeasure::characters;
        constexpr auto kColumns = WidthMeasure::displayWidth;
        // The name title is again 11 characters wide to match the rows. The number columns are
        // measured by display width, because a header of two ideographs takes four columns where a
        // two-digit number takes two.
        lines.push_back(pad("ID", 6, kChars) + "属性名称" + repeated(kIdeographicSpace, 7) + "  " +
                        pad(l10n.text("table.col.current"), 8, kColumns) +
                        pad(l10n.text("table.col.worst"), 8, kColumns) +
                        pad(l10n.text("table.col.threshold"), 8, kColumns) +
                        l10n.text("table.col.raw"));
        for (const auto& row : rows) {
            // The name is passed through safeDisplayText before it is counted, so the filling fits
            // the text that is printed and not the text as received.
            std::string name = safeDisplayText(row.name);
            const std::size_t count = characterCount(name);
            if (count <= 10) {
                name += repeated(kIdeographicSpace, 11 - count);
            }
            lines.push_back(pad(row.id, 6, kChars) + name + "  " + pad(row.current, 8, kColumns) +
                            pad(row.worst, 8, kColumns) + pad(row.threshold, 8, kColumns) +
                            row.raw);
        }
        return;
    }

    constexpr auto kColumns = WidthMeasure::displayWidth;
    lines.push_back(pad("ID", 6, kColumns) + pad(l10n.text("table.col.name"), 42, kColumns) +
                    pad(l10n.text("table.col.current"), 9, kColumns) +
                    pad(l10n.text("table.col.worst"), 7, kColumns) +
                    pad(l10n.text("table.col.threshold"), 11, kColumns) +
                    l10n.text("table.col.raw"));
    // Headers and rows repeat the same widths (6, 42, 9, 7, 11), which puts the raw value in
    // column 76; a width changed in one place has to change in the other.
    for (const auto& row : rows) {
        lines.push_back(pad(row.id, 6, kColumns) + pad(safeDisplayText(row.name), 42, kColumns) +
                        pad(row.current, 9, kColumns) + pad(row.worst, 7, kColumns) +
                        pad(row.threshold, 11, kColumns) + row.raw);
    }
}

// ", " or, in Chinese, the full-width comma.
std::string_view listComma(const L10n& l10n) {
    // Both results are string literals, so the returned view stays valid for the whole run.
    return l10n.code() == LanguageCode::zhHans ? "\uFF0C" : ", ";
}

// Uses the offset the report was generated with, not the one in force at that moment: with an
// offset of 3600, second 0 reads 1970-01-01 01:00:00.
std::string reportTime(std::int64_t unixSeconds, const LocalDateTime& generatedAt) {
    const auto instant = std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds));
    return formatReportDateTime(
        localDateTime(instant, std::chrono::seconds(generatedAt.utcOffsetSeconds)));
}

// A log table: the titles and the rows, in columns as wide as given (the
// last column runs on). Widths are display columns, so Chinese text lines up
// in a monospaced terminal too.
void appendLogTable(std::vector<std::string>& lines, const std::vector<std::string>& titles,
                    const std::vector<std::size_t>& widths, const std::vector<LogRow>& rows) {
    constexpr auto kColumns = WidthMeasure::displayWidth;
    // Pads each cell but the last, so widths needs an entry for every column except the final one.
    // Titles and rows go through the same lambda, which keeps them in line.
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string out;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            out += i + 1 < cells.size() ? pad(cells[i], widths[i], kColumns) : cells[i];
        }
        return out;
    };
    lines.push_back(line(titles));
    for (const LogRow& row : rows) {
        // The cell order is fixed here: id, name, the row's values, then the LBA. The titles
        // handed in must follow the same order.
        std::vector<std::string> cells{row.id, safeDisplayText(row.name)};
        cells.insert(cells.end(), row.values.begin(), row.values.end());
        cells.push_back(row.lba);
        lines.push_back(line(cells));
    }
}

std::vector<std::string> titlesOf(const std::vector<std::string>& keys, const L10n& l10n) {
    std::vector<std::string> titles;
    for (const std::string& key : keys) {
        titles.push_back(l10n.text(key));
    }
    return titles;
}

void appendSelfTestSection(std::vector<std::string>& lines, const DiskSelfTests& tests,
                           const ReportOptions& options, const LocalDateTime& generatedAt) {
    const L10n& l10n = options.l10n;
    lines.emplace_back();
    lines.push_back(l10n.text("report.section.selftests"));
    // Comes before the log is looked at, so a test in progress is shown even when no log could be
    // read.
    if (tests.running) {
        // Tests whether a percentage exists, not its value, so a test at 0 % still shows its
        // progress.
        lines.push_back(
            tests.running->percentComplete
                ? l10n.format("selftest.running", {std::int64_t{*tests.running->percentComplete}})
                : l10n.text("selftest.running_no_progress"));
    }
    // Without a log, the last known result is shown if there is one, followed by a line saying why
    // there is no table: only udisks supplied the status, or the log was not read.
    if (!tests.log) {
        if (tests.lastStatus) {
            lines.push_back(
                l10n.format("selftest.last_status", {selfTestResultText(*tests.lastStatus, l10n)}));
        }
        lines.push_back(
            l10n.text(tests.statusFromUdisks ? "selftest.udisks_only" : "log.empty.not_read"));
        return;
    }
    const SelfTestLog& log = *tests.log;
    lines.push_back(selfTestLogName(log, tests.protocol, l10n) + std::string(listComma(l10n)) +
                    l10n.format("log.read_at", {reportTime(log.readAt, generatedAt)}));
    // A problem takes precedence over the entries: when it is set neither the table nor the "no
    // entries" line appears, so a failed read is not mistaken for an empty log.
    if (log.problem) {
        lines.push_back(logProblemText(log.problemKind, *log.problem, l10n));
    } else if (log.entries.empty()) {
        lines.push_back(l10n.text("log.empty.selftests"));
    } else {
        appendLogTable(lines, titlesOf(selfTestColumnKeys(), l10n), {5, 34, 12, 10},
                       selfTestRows(log, options.rawValueFormat, l10n));
    }
}

void appendErrorLogSection(std::vector<std::string>& lines, const ErrorLog& log,
                           LogProtocol protocol, const ReportOptions& options,
                           const LocalDateTime& generatedAt) {
    const L10n& l10n = options.l10n;
    lines.emplace_back();
    lines.push_back(l10n.text("report.section.errors"));
    std::string source = errorLogName(log, protocol, l10n) + std::string(listComma(l10n)) +
                         l10n.format("log.read_at", {reportTime(log.readAt, generatedAt)});
    // A count of zero is left out just like a missing one. The minimum is taken while the number
    // is still unsigned, so a count above the largest signed value becomes that value and does not
    // turn negative in the cast.
    if (log.count && *log.count > 0) {
        source += std::string(listComma(l10n)) +
                  l10n.format("log.error_count",
                              {static_cast<std::int64_t>(std::min<std::uint64_t>(
                                  *log.count, std::numeric_limits<std::int64_t>::max()))});
    }
    lines.push_back(std::move(source));
    if (log.problem) {
        lines.push_back(logProblemText(log.problemKind, *log.problem, l10n));
    } else if (log.entries.empty()) {
        lines.push_back(l10n.text("log.empty.errors"));
    } else {
        // The NVMe table has one more padded column than the ATA one. The list must stay in step
        // with errorLogColumnKeys and errorLogRows for the same protocol, as appendLogTable takes
        // one width per padded cell.
        const std::vector<std::size_t> widths = protocol == LogProtocol::nvme
                                                    ? std::vector<std::size_t>{8, 50, 7, 9}
                                                    : std::vector<std::size_t>{8, 40, 10};
        appendLogTable(lines, titlesOf(errorLogColumnKeys(protocol), l10n), widths,
                       errorLogRows(log, protocol, options.rawValueFormat));
    }
}

// "45 °C (warning at 60 °C, as chosen)": the temperature and the
// warning temperature it is judged against, with where that came from.
std::string temperatureText(const DiskTemperature& temperature, const ReportOptions& options) {
    const std::string reading = formatTemperature(temperature.celsius, options.temperatureUnit);
    // Without a reading there is nothing to judge, so the warning temperature is not mentioned
    // either.
    if (!temperature.celsius) {
        return reading;
    }
    // Also stands for the chosen case, which leaves it unchanged in the switch.
    const char* key = "report.temperature.chosen";
    switch (temperature.warningSource) {
        case WarningTemperatureSource::disk:
            key = "report.temperature.disk";
            break;
        case WarningTemperatureSource::standard:
            key = "report.temperature.standard";
            break;
        case WarningTemperatureSource::chosen:
            break;
    }
    const std::optional<int> warning = static_cast<int>(temperature.warningCelsius);
    // The reading and the warning go through the same formatter with the same unit, so a
    // Fahrenheit report never mixes the two scales.
    return localizedFormat(
        options.l10n, key,
        {FormatArg{reading}, FormatArg{formatTemperature(warning, options.temperatureUnit)}});
}

// "udisks, 2026-12-18 10:00:00" in the report's own zone; a disk in standby
// says so.
std::string ataSourceText(const AtaHealthSnapshot& ata, const PhysicalDisk& disk,
                          const LocalDateTime& generatedAt, const L10n& l10n) {
    std::string text = ataSourceLabel(ata.source, l10n);
    std::optional<std::string> readAt;
    // A time before 1970 or after 9999 is no clock's (a hostile machine
    // file): left out rather than overflowing the clock's nanoseconds.
    constexpr std::int64_t kLastShownSecond = 253402300799;  // 9999-12-31T23:59:59Z
    if (ata.updatedAt && *ata.updatedAt >= 0 && *ata.updatedAt <= kLastShownSecond) {
        const auto instant =
            std::chrono::system_clock::time_point(std::chrono::seconds(*ata.updatedAt));
        readAt = formatReportDateTime(
            localDateTime(instant, std::chrono::seconds(generatedAt.utcOffsetSeconds)));
    }
    // A note about a sleeping disk ends the text here. It has been given readAt, so the time is
    // not appended a second time after it.
    if (const std::optional<std::string> note = ataAsleepNote(disk, readAt, l10n)) {
        return text + " (" + *note + ")";
    }
    // Reached only when there is no note. Sleep is named ahead of an error message, and a disk
    // with data gets neither.
    if (!ata.dataAvailable) {
        if (ata.asleep) {
            text += " (" + l10n.text("ata.asleep_not_woken") + ")";
        } else if (ata.errorMessage) {
            text += " (" + localizedHealthMessage(*ata.errorMessage, l10n) + ")";
        }
    }
    if (readAt) {
        text += ", " + *readAt;
    }
    return text;
}

}  // namespace

// Sums terminal columns: a wide scalar takes two and everything else one, so an ideograph followed
// by "a" is 3. A malformed byte decodes to U+FFFD and counts as one.
std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        width += isWide(nextScalar(text, i)) ? 2u : 1u;
    }
    return width;
}

std::size_t measureText(std::string_view text, WidthMeasure measure) {
    return measure == WidthMeasure::displayWidth ? displayWidth(text) : characterCount(text);
}

std::string pad(std::string_view text, std::size_t width, WidthMeasure measure) {
    std::string out(text);
    const std::size_t measured = measureText(text, measure);
    // Text is never cut. When it fills or exceeds the width it still gets one space, so
    // neighbouring columns cannot run together: "ID" in width 4 gets two spaces, in width 2 it
    // gets one.
    out.append(measured < width ? width - measured : 1, ' ');
    return out;
}

LocalDateTime localDateTime(std::chrono::system_clock::time_point instant,
                            std::optional<std::chrono::seconds> utcOffset) {
    using namespace std::chrono;
    // Rounds down, not towards zero: half a second before 1970 becomes second -1. A cast would
    // give 0.
    const sys_seconds utc = floor<seconds>(instant);
    seconds offset{0};
    // A given offset is used as it is. Otherwise the system zone is asked about this very instant,
    // so daylight saving follows the date shown and not today's.
    if (utcOffset) {
        offset = *utcOffset;
    } else {
        const std::time_t t = static_cast<std::time_t>(utc.time_since_epoch().count());
        // Re-read the zone: a long-running application sees a zone change
        // (TZ, /etc/localtime) with its next report.
        ::tzset();
        std::tm parts{};
        // Without a zone reading (an instant far outside what the C library
        // handles) the time is shown in UTC rather than not at all.
        if (localtime_r(&t, &parts) != nullptr) {
            offset = seconds{parts.tm_gmtoff};
        }
    }
    // Shifts the time by the offset and then splits it as if it were UTC. With 1970-01-01 00:30
    // and an offset of -3600, wall is -1800, the day rounds down to 1969-12-31 and the clock reads
    // 23:30.
    const sys_seconds wall = utc + offset;
    const sys_days day = floor<days>(wall);
    const year_month_day date{day};
    const hh_mm_ss<seconds> clock{wall - day};
    LocalDateTime result;
    result.year = static_cast<int>(date.year());
    result.month = static_cast<unsigned>(date.month());
    result.day = static_cast<unsigned>(date.day());
    result.hour = static_cast<unsigned>(clock.hours().count());
    result.minute = static_cast<unsigned>(clock.minutes().count());
    result.second = static_cast<unsigned>(clock.seconds().count());
    // Kept with the result so that the other times of the report can be converted with the same
    // offset.
    result.utcOffsetSeconds = offset.count();
    return result;
}

// Built from digits by hand, so the result does not depend on the locale.
std::string formatReportDateTime(const LocalDateTime& time) {
    std::string out;
    appendDigits(out, time.year, 4);
    out += '-';
    appendDigits(out, time.month, 2);
    out += '-';
    appendDigits(out, time.day, 2);
    out += ' ';
    appendDigits(out, time.hour, 2);
    out += ':';
    appendDigits(out, time.minute, 2);
    out += ':';
    appendDigits(out, time.second, 2);
    return out;
}

// Has no colons or spaces, for use in a file name: 20261218-100000. The fixed widths make an
// alphabetical order also an order in time.
std::string formatFileNameDateTime(const LocalDateTime& time) {
    std::string out;
    appendDigits(out, time.year, 4);
    appendDigits(out, time.month, 2);
    appendDigits(out, time.day, 2);
    out += '-';
    appendDigits(out, time.hour, 2);
    appendDigits(out, time.minute, 2);
    appendDigits(out, time.second, 2);
    return out;
}

// Reads the settings once, up front; the report code works from the resulting options and does not
// come back to the settings.
ReportOptions ReportOptions::fromSettings(const AppSettings& settings) {
    ReportOptions options;
    options.l10n = settings.l10n();
    options.temperatureUnit = settings.temperatureUnit();
    options.rawValueFormat = settings.rawValueFormat();
    options.maskSerialNumber = settings.maskSerialNumber();
    options.warningTempCelsius = settings.warningTempCelsius();
    options.warningTempChosen = settings.warningTempChosen();
    return options;
}

// What the disk's stacked volumes stand on, and each array it is part of
// with its members, one line each.
template <typename Field>
void appendStackLines(std::vector<std::string>& lines, const PhysicalDisk& disk, const Field& field,
                      const L10n& l10n) {
    for (const MountedVolume& volume : disk.mountedVolumes) {
        // A volume with no layers under it stands directly on the disk and gets no line.
        if (!volume.stack.layers.empty()) {
            lines.push_back(field("report.field.stack",
                                  volume.name + " (" + volume.mountPoint +
                                      "): " + stackText(volume.stack, disk.arrays, l10n)));
        }
    }
    for (const DiskArray& array : disk.arrays) {
        std::string summary = arraySummary(array, l10n);
        for (const std::string& note : arrayNotes(array, l10n)) {
            summary += " \u00b7 " + note;
        }
        lines.push_back(field("report.field.array", summary));
        lines.push_back(field("array.members_title", memberList(array, l10n)));
    }
}

std::string makeReportText(const PhysicalDisk& disk, const ReportOptions& options,
                           const LocalDateTime& generatedAt) {
    const L10n& l10n = options.l10n;
    const bool chinese = l10n.code() == LanguageCode::zhHans;
    const auto label = [&](std::string_view key) {
        const std::string text = l10n.text(key);
        return chinese ? chineseLabel(text) : englishLabel(text);
    };
    const auto& smart = disk.smart;
    const std::string dash(kEmDash);

    const HealthVerdict& verdict = disk.verdict;
    std::string health = l10n.text(verdict.labelKey);
    // The percentage is printed only where the verdict really holds one, since the number alone
    // cannot show that it was never set.
    if (!verdict.isUnsupported && verdict.hasHealthPercent) {
        health += " (" + std::to_string(verdict.healthPercent) + "%)";
    }
    const std::string reasons = reasonsLine(verdict, l10n);
    // Points into disk and owns nothing. It is null when NVMe data exists or the ATA snapshot
    // holds no health data, and then no ATA table is written.
    const AtaHealthSnapshot* ata = !smart && disk.hasAtaHealthData() ? &*disk.ata : nullptr;
    const DiskTotals totals = diskTotals(disk, l10n);

    std::string features;
    for (const auto& feature : featureList(disk, l10n)) {
        if (!features.empty()) {
            features += ", ";
        }
        features += feature;
    }

    // Every value goes through safeDisplayText: models, serials, firmware and
    // volume names come from the device and reach a terminal, the clipboard
    // and saved files as they are written here.
    const auto field = [&](std::string_view key, std::string_view value) {
        return label(key) + safeDisplayText(value);
    };

    std::vector<std::string> lines;
    lines.reserve(36);
    lines.push_back(l10n.text("report.header_title"));
    lines.emplace_back(48, '=');
    lines.push_back(field("report.field.generated", formatReportDateTime(generatedAt)));
    lines.push_back(
        field("report.field.model", disk.model + " (" + formatByteSize(disk.sizeBytes) + ")"));
    lines.push_back(field("report.field.device", "/dev/" + disk.bsdName + " (" +
                                                     locationLabel(disk.location, l10n) + ")"));
    lines.push_back(field("report.field.firmware",
                          disk.firmwareRevision.empty() ? dash : disk.firmwareRevision));
    // What the drive database says of an ATA disk's model, and where it says so.
    if (const std::optional<std::string> family = ataModelFamily(disk, l10n)) {
        lines.push_back(field("report.field.model_family", *family));
        if (const auto& drive = disk.ata->drive; drive && drive->databaseRead) {
            std::string source = drive->file;
            if (!drive->version.empty()) {
                source += " (" + driveDatabaseVersion(drive->version) + ")";
            }
            lines.push_back(field("report.field.drive_database", source));
        }
    }
    lines.push_back(field("report.field.serial",
                          displaySerial(disk.serialNumber, options.maskSerialNumber, l10n)));
    lines.push_back(field("report.field.interface", interfaceLabel(disk.interconnect, l10n) +
                                                        " / " + standardLabel(disk, l10n)));
    lines.push_back(field("report.field.volumes", volumeSummary(disk, l10n)));
    appendStackLines(lines, disk, field, l10n);
    lines.push_back(field("report.field.health", health));
    if (!reasons.empty()) {
        lines.push_back(field("report.field.reasons", reasons));
    }
    // Asks for the snapshot itself and not for ata: a disk that is asleep or could not be read has
    // no table, and this line is where the report says why.
    if (!smart && disk.ata) {
        lines.push_back(
            field("report.field.source", ataSourceText(*disk.ata, disk, generatedAt, l10n)));
    }
    lines.push_back(field("report.field.temperature", temperatureText(disk.temperature, options)));
    lines.push_back(field("report.field.total_read", totals.totalRead));
    lines.push_back(field("report.field.total_write", totals.totalWritten));
    lines.push_back(field("report.field.power_cycles", totals.powerCycles));
    lines.push_back(field("report.field.power_hours", totals.powerOnHours));
    lines.push_back(field("report.field.features", features));

    // The order decides which table is written: NVMe data first, then ATA, then eMMC. With none of
    // them the report goes straight on to the logs.
    if (smart) {
        appendSmartSection(lines, disk, options, chinese);
    } else if (ata != nullptr) {
        appendAtaSection(lines, *ata, options, chinese);
    } else if (disk.emmc) {
        lines.emplace_back();
        lines.push_back(l10n.text("report.section.emmc"));
        lines.push_back(field("report.field.emmc_life_a",
                              emmcLifeTimeText(disk.emmc->lifeTimeEstimateA, l10n)));
        lines.push_back(field("report.field.emmc_life_b",
                              emmcLifeTimeText(disk.emmc->lifeTimeEstimateB, l10n)));
        lines.push_back(
            field("report.field.emmc_pre_eol", emmcPreEolText(disk.emmc->preEolInfo, l10n)));
    }
    // The logs do not depend on the table above, so a disk without health data can still show
    // them.
    if (disk.selfTests) {
        appendSelfTestSection(lines, *disk.selfTests, options, generatedAt);
    }
    if (disk.errorLog) {
        appendErrorLogSection(lines, *disk.errorLog, logProtocol(disk), options, generatedAt);
    }

    std::string text;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // The newline goes between lines, so the text does not end with one.
        if (k > 0) {
            text += '\n';
        }
        text += lines[k];
    }
    return text;
}

std::string makeReportText(const PhysicalDisk& disk, const AppSettings& settings,
                           std::chrono::system_clock::time_point generatedAt,
                           std::optional<std::chrono::seconds> utcOffset) {
    return makeReportText(disk, ReportOptions::fromSettings(settings),
                          localDateTime(generatedAt, utcOffset));
}

std::string makeReportFileName(const PhysicalDisk& disk, const LocalDateTime& date) {
    std::string model;
    model.reserve(disk.model.size());
    for (const char c : safeDisplayText(disk.model)) {
        // A slash would be taken for a directory separator, and some file systems refuse a colon.
        // "Disk A/B 1" becomes "Disk_A-B_1". Going byte by byte is fine for UTF-8, where no byte
        // of a longer sequence equals an ASCII character.
        if (c == '/' || c == ':') {
            model += '-';
        } else if (c == ' ') {
            model += '_';
        } else {
            model += c;
        }
    }
    return "Korvane-" + model + "-" + formatFileNameDateTime(date) + ".txt";
}

// Passing the same instant and offset as for the report text gives the file the time printed
// inside it; without an offset the system zone applies.
std::string makeReportFileName(const PhysicalDisk& disk, std::chrono::system_clock::time_point date,
                               std::optional<std::chrono::seconds> utcOffset) {
    return makeReportFileName(disk, localDateTime(date, utcOffset));
}

}  // namespace korvane
