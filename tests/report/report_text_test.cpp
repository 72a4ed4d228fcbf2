/*
 * Checks the plain-text disk report from its building blocks up: column width and padding, local
 * time, file names, then whole reports. The report tests take a sample disk, change some fields,
 * render it through makeReportText with a fixed time, and split the text into lines addressed by
 * index. Those indexes rest on one layout: fields at 2 to 15, a blank line at 16, the table header
 * at 18 and attribute rows from 19. A field added to the report therefore shifts the indexes in
 * several tests at once. The last test compares complete reports with golden files.
 */
#include <gtest/gtest.h>

#include <limits>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/text_rules.h"
#include "settings/app_settings.h"
#include "store/report.h"
#include "tests/report/golden.h"
#include "tests/report/sample_disks.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using testing::expectMatchesGolden;
using testing::sampleNVMeDisk;
using testing::sampleUSBDisk;
using testing::splitLines;

// Three bytes in UTF-8, one character and two columns wide, so it has to be a string piece and not
// a char.
constexpr std::string_view kIdeographicSpace = "\u3000";

// 2026-12-18 15:05:06 UTC.
constexpr std::chrono::sys_seconds kInstant{std::chrono::seconds{1'797'606'306}};
// The explicit zero offset keeps the expected texts and golden files independent of the time zone
// of the machine running the tests.
const LocalDateTime kGenerated = localDateTime(kInstant, 0s);

// The list of preferred languages stays empty, so AppLanguage::system comes out as English here.
// Options not named as parameters, such as the serial mask and the warning temperature, keep their
// defaults; a test that needs others sets them on the result.
ReportOptions optionsFor(AppLanguage language, RawValueFormat raw = RawValueFormat::hex,
                         TemperatureUnit unit = TemperatureUnit::celsius) {
    ReportOptions options;
    options.l10n = L10n{language, {}};
    options.rawValueFormat = raw;
    options.temperatureUnit = unit;
    return options;
}

// Does for a multi-byte piece what std::string(count, char) does for one byte. Zero times gives an
// empty string, which the label test relies on for labels that need no filling.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t k = 0; k < times; ++k) {
        out += piece;
    }
    return out;
}

// Width is counted per Unicode scalar, not per byte or per visible character. That is why a letter
// with a combining mark counts 2 here, although the Pad test treats it as a single character under
// the other measure.
TEST(DisplayWidth, CountsWideRangesTwiceAndEverythingElseOnce) {
    struct Case {
        const char* text;
        std::size_t width;
    };
    // The rows of four scalars probe both ends of a wide range: the last scalar before it, its
    // first, its last, and the first one after it. That gives 1 + 2 + 2 + 1 = 6, and a range end
    // that is off by one changes the sum to 5 or 7.
    const Case cases[] = {
        {"", 0},
        {"Model:", 6},
        {"中文", 4},
        {"e\u0301", 2},  // a combining mark is a scalar of its own
        {"\u10FF\u1100\u115F\u1160", 6},
        {"\u2E7F\u2E80\uA4CF\uA4D0", 6},
        {"\uABFF\uAC00\uD7A3\uD7A4", 6},
        {"\uF8FF\uF900\uFAFF\uFB00", 6},
        {"\uFE0F\uFE10\uFE6F\uFE70", 6},
        {"\uFEFF\uFF00\uFF60\uFF61", 6},
        {"\uFFDF\uFFE0\uFFE6\uFFE7", 6},
        {"\U0001FFFF\U00020000\U0002FFFD\U0002FFFE", 6},
        {"\U0001F600", 1},    // emoji are outside the listed ranges
        {"\u3000", 2},        // ideographic space
        {"\xff", 1},          // a stray byte counts as one replacement character
        {"\xe4\xb8", 2},      // a cut-off sequence: two stray bytes
        {"\xed\xa0\x80", 3},  // an encoded surrogate is malformed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(displayWidth(c.text), c.width) << "text: " << c.text;
    }
}

// The width is a minimum and text is not cut. A text that already fills it still gets one space,
// so that a label and its value cannot run together: 20 columns become 21, and 25 become 26.
TEST(Pad, FillsToTheWidthOrAddsExactlyOneSpace) {
    struct Case {
        std::string text;
        std::size_t width;
        WidthMeasure measure;
        std::string expected;
    };
    // The same text can need different filling under the two measures. The letter with a combining
    // mark is 1 character but 2 columns, so a width of 4 takes 3 spaces in one case and 2 in the
    // other.
    const Case cases[] = {
        {"Model:", 20, WidthMeasure::displayWidth, "Model:" + std::string(14, ' ')},
        {"Serial Number:", 20, WidthMeasure::displayWidth, "Serial Number:      "},
        // 12 columns wide: 8 spaces, so the value starts in column 21.
        {"Temperature:", 20, WidthMeasure::displayWidth, "Temperature:        "},
        {std::string(19, 'x') + ":", 20, WidthMeasure::displayWidth, std::string(19, 'x') + ": "},
        {std::string(25, 'x'), 20, WidthMeasure::displayWidth, std::string(25, 'x') + " "},
        // Eight ideographs and a colon are 17 columns: 3 spaces.
        {"通电时间通电时间:", 20, WidthMeasure::displayWidth, "通电时间通电时间:   "},
        // Counted in characters the same text is 9 wide.
        {"通电时间通电时间:", 20, WidthMeasure::characters,
         "通电时间通电时间:" + std::string(11, ' ')},
        // One user-perceived character made of two scalars.
        {"e\u0301", 4, WidthMeasure::characters, "e\u0301   "},
        {"e\u0301", 4, WidthMeasure::displayWidth, "e\u0301  "},
        // CR LF is one character, also in otherwise plain ASCII.
        {"a\r\nb", 5, WidthMeasure::characters, "a\r\nb  "},
        {"", 4, WidthMeasure::characters, "    "},
        {"ID", 0, WidthMeasure::characters, "ID "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pad(c.text, c.width, c.measure), c.expected) << "text: " << c.text;
    }
}

// The offset is added to the instant before the calendar date is worked out, so day, month and
// year can all change: 02:00 on 1 January 2027 at five hours west is 21:00 on 31 December 2026.
TEST(LocalDateTime, FixedOffsetsCrossDayAndYearBoundaries) {
    struct Case {
        std::chrono::system_clock::time_point instant;
        std::chrono::seconds offset;
        const char* report;
        const char* fileName;
    };
    using std::chrono::sys_days;
    using namespace std::chrono;
    // The last row tells rounding down from cutting off the fraction. Half a second before 1970
    // has to become second -1, shown as 23:59:59; cutting towards zero would give 00:00:00 on 1
    // January.
    const Case cases[] = {
        {kInstant, 0s, "2026-12-18 15:05:06", "20261218-150506"},
        // Sub-second parts never round up into the next second.
        {sys_days{2026y / 12 / 31} + 23h + 59min + 59s + 900ms, 8h, "2027-01-01 07:59:59",
         "20270101-075959"},
        {sys_days{2027y / 1 / 1} + 2h, -5h, "2026-12-31 21:00:00", "20261231-210000"},
        {sys_days{2024y / 2 / 29} + 12h, 5h + 30min, "2024-02-29 17:30:00", "20240229-173000"},
        // Before 1970 the fraction still goes towards the past.
        {sys_days{1970y / 1 / 1} - 500ms, 0s, "1969-12-31 23:59:59", "19691231-235959"},
    };
    for (const auto& c : cases) {
        const LocalDateTime time = localDateTime(c.instant, c.offset);
        EXPECT_EQ(formatReportDateTime(time), c.report);
        EXPECT_EQ(formatFileNameDateTime(time), c.fileName);
        // The offset stays with the broken-down time, in seconds: 5h + 30min is kept as 19800.
        EXPECT_EQ(time.utcOffsetSeconds, c.offset.count());
    }
}

// Only this test touches the process's time zone, and it puts it back.
TEST(LocalDateTime, WithoutAnOffsetFollowsTheMachineTimeZone) {
    // The pointer refers to the environment itself, and setenv may invalidate it. The value is
    // therefore copied before TZ is changed.
    const char* previous = std::getenv("TZ");
    // An unset variable and an empty one are kept apart, because they have to be put back in
    // different ways.
    const std::optional<std::string> saved =
        previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    // A POSIX zone rule needs no time-zone database: 8 hours east of UTC.
    ::setenv("TZ", "KVT-8", 1);
    ::tzset();
    // Both results are computed while the changed zone is in force. Moved below the second tzset,
    // they would follow the zone of the machine.
    const LocalDateTime time = localDateTime(kInstant);
    // This overload takes an instant and does its own conversion to local time, so it depends on
    // TZ as well.
    const std::string fileName = makeReportFileName(sampleNVMeDisk(), kInstant);
    // The environment is put back before the checks, and the tzset after it makes the C library
    // take up the restored value for later tests in this process.
    if (saved) {
        ::setenv("TZ", saved->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();

    // 15:05:06 UTC plus 8 hours is 23:05:06, still on the same day.
    EXPECT_EQ(formatReportDateTime(time), "2026-12-18 23:05:06");
    EXPECT_EQ(time.utcOffsetSeconds, 8 * 3600);
    EXPECT_EQ(fileName, "Korvane-Example_SSD_1TB-20261218-230506.txt");
}

// Slash and colon become a hyphen, a space becomes an underscore and a control character becomes
// U+FFFD. Each character is replaced on its own and runs are not merged, so two slashes leave two
// hyphens. Other text, Chinese included, passes unchanged.
TEST(ReportFileName, ReplacesSlashesColonsAndSpaces) {
    struct Case {
        const char* model;
        const char* expected;
    };
    // An empty model is not replaced by a placeholder: the hyphens on either side of it simply
    // meet.
    const Case cases[] = {
        {"Example SSD/1TB: X", "Korvane-Example_SSD-1TB-_X-20261218-150506.txt"},
        {"", "Korvane--20261218-150506.txt"},
        {"a//b::c  d", "Korvane-a--b--c__d-20261218-150506.txt"},
        {"三星 980", "Korvane-三星_980-20261218-150506.txt"},
        {"X\x1b]0;t\x07", "Korvane-X\uFFFD]0;t\uFFFD-20261218-150506.txt"},
    };
    for (const auto& c : cases) {
        PhysicalDisk disk;
        disk.model = c.model;
        EXPECT_EQ(makeReportFileName(disk, kGenerated), c.expected);
    }
}

// A report without SMART data ends after the fields: 2 lines of heading and 14 fields make 16.
// With SMART data a blank line and the attribute table follow, for 36 in all. Both counts have to
// be the same in either language.
TEST(ReportText, LineCountsAndSeparators) {
    for (const auto language : {AppLanguage::en, AppLanguage::zhHans}) {
        const std::string withSmart =
            makeReportText(sampleNVMeDisk(), optionsFor(language), kGenerated);
        const std::string without =
            makeReportText(sampleUSBDisk(), optionsFor(language), kGenerated);
        EXPECT_EQ(splitLines(withSmart).size(), 36u);
        EXPECT_EQ(splitLines(without).size(), 16u);
        for (const auto& text : {withSmart, without}) {
            EXPECT_EQ(text.find('\r'), std::string::npos);
            // The text ends without a line break; a caller that wants one adds it, as the golden
            // test does.
            EXPECT_NE(text.back(), '\n');
            // Three line breaks in a row would mean two blank lines together.
            EXPECT_EQ(text.find("\n\n\n"), std::string::npos);
        }
        // Index 16 is the line between the 14 fields and the attribute table.
        EXPECT_EQ(splitLines(withSmart)[16], "");
    }
}

// A device that tries to hide the rest of the report, print its own verdict,
// set the clipboard and reverse what follows, in every text the report shows.
TEST(ReportText, DeviceTextsCannotSteerTheTerminal) {
    PhysicalDisk disk = sampleNVMeDisk();
    disk.model = "Evil\x1b[2J\x1b[8m SSD";
    disk.bsdName = "nvme0n1\x1b]52;c;ZXZpbA==\x07";
    // The length is passed because the text holds a zero byte; without it the string would end
    // after "FW".
    disk.firmwareRevision = std::string("FW\0\x7f", 4);
    // The literal is split because a hexadecimal escape takes in every hex digit after it: written
    // in one piece, the 3 and 1 of "31m" would join the 9B. The bytes C2 9B encode U+009B, a
    // control character beyond the ASCII range.
    disk.serialNumber =
        "S\xC2\x9B"
        "31mN\u202E\u2066";
    disk.nvmeRevision = "1.4\r\nHealth: Good";
    // An unfinished UTF-8 sequence at the end of a name, which must not swallow the text the
    // report puts after it.
    disk.mountedVolumes.front().name = "root\xE2\x80";
    disk.mountedVolumes.front().formatDescription = "ext4\x9b";
    for (const auto language : {AppLanguage::en, AppLanguage::zhHans}) {
        // The mask rewrites the serial number, so the replacement of control characters has to
        // hold with it and without it.
        for (const bool masked : {false, true}) {
            ReportOptions options = optionsFor(language);
            options.maskSerialNumber = masked;
            const std::string text = makeReportText(disk, options, kGenerated);
            const auto lines = splitLines(text);
            ASSERT_EQ(lines.size(), 36u);  // the CR LF made no line of its own
            for (std::size_t k = 0; k < text.size(); ++k) {
                // Plain char may be signed. Without the cast, the bytes of Chinese text could be
                // negative and fail the comparison with 0x20.
                const auto c = static_cast<unsigned char>(text[k]);
                EXPECT_TRUE((c >= 0x20 && c != 0x7F) || c == '\n') << "byte " << k;
            }
            // Running the display filter over the finished line must change nothing, which shows
            // that no character it would replace is left there.
            EXPECT_EQ(safeDisplayText(lines[3]), lines[3]);  // model
            // These are made of bytes from 0x80 up, which the loop over single bytes lets through,
            // so they need a search of their own.
            for (const char* unsafe : {"\xC2\x9B", "\u202E", "\u2066"}) {
                EXPECT_EQ(text.find(unsafe), std::string::npos);
            }
        }
    }
    // The replacement is one for one and the rest stays visible: only the escape character goes,
    // and "[2J" remains as harmless text. The value starts at index 20, after the padded label.
    const auto english = splitLines(makeReportText(disk, optionsFor(AppLanguage::en), kGenerated));
    EXPECT_EQ(english[3].substr(20), "Evil\uFFFD[2J\uFFFD[8m SSD (1.00 TB)");
    EXPECT_EQ(english[4].substr(20), "/dev/nvme0n1\uFFFD]52;c;ZXZpbA==\uFFFD (Internal)");
    EXPECT_EQ(english[5].substr(20), "FW\uFFFD\uFFFD");
    // The two bytes of U+009B count as one character and leave one U+FFFD, while the two direction
    // marks leave one each.
    EXPECT_EQ(english[6].substr(20),
              "S\uFFFD"
              "31mN\uFFFD\uFFFD");
    EXPECT_NE(english[7].find("NVM Express 1.4\uFFFD\uFFFDHealth: Good"), std::string::npos);
    EXPECT_NE(english[8].find("root\uFFFD (ext4\uFFFD)"), std::string::npos);
}

// Labels are filled with spaces to 20 columns, so a value begins at index 20 of its line, which is
// column 21.
TEST(ReportText, EnglishValuesStartInColumn21) {
    const L10n l10n{AppLanguage::en, {}};
    const auto lines =
        splitLines(makeReportText(sampleNVMeDisk(), optionsFor(AppLanguage::en), kGenerated));
    // In the order the report prints them: entry k belongs to line k + 2, after the two heading
    // lines. A new field has to be entered here at its place.
    const char* keys[] = {
        "report.field.generated",   "report.field.model",       "report.field.device",
        "report.field.firmware",    "report.field.serial",      "report.field.interface",
        "report.field.volumes",     "report.field.health",      "report.field.temperature",
        "report.field.total_read",  "report.field.total_write", "report.field.power_cycles",
        "report.field.power_hours", "report.field.features",
    };
    ASSERT_GE(lines.size(), 16u);
    for (std::size_t k = 0; k < std::size(keys); ++k) {
        const std::string labelText = l10n.text(keys[k]) + ":";
        // A label of 20 columns or more would push its value to the right. It would also make the
        // unsigned subtraction below wrap round or leave no filling to check, so the test stops
        // here.
        ASSERT_LT(displayWidth(labelText), 20u) << keys[k];
        const std::string& line = lines[k + 2];
        EXPECT_EQ(line.substr(0, labelText.size()), labelText);
        EXPECT_EQ(line.substr(labelText.size(), 20 - labelText.size()),
                  std::string(20 - labelText.size(), ' '))
            << line;
        // The sample's serial number is stored with two spaces in front, so for that line this
        // also shows that the report trims it.
        EXPECT_NE(line[20], ' ') << line;
    }
    EXPECT_EQ(lines[2], "Generated:          2026-12-18 15:05:06");
    EXPECT_EQ(lines[1], std::string(48, '='));
}

// A Chinese label is lined up by its number of characters, and the filling goes before the colon,
// not after it as in English.
TEST(ReportText, ChineseLabelsArePaddedWithIdeographicSpaces) {
    const L10n l10n{AppLanguage::zhHans, {}};
    const auto lines =
        splitLines(makeReportText(sampleNVMeDisk(), optionsFor(AppLanguage::zhHans), kGenerated));
    ASSERT_GE(lines.size(), 16u);
    // Labels of up to three characters are filled to four; longer ones are not.
    const struct {
        std::size_t line;
        const char* key;
    } fields[] = {{2, "report.field.generated"},
                  {3, "report.field.model"},
                  {6, "report.field.serial"},
                  {8, "report.field.volumes"},
                  {9, "report.field.health"}};
    for (const auto& field : fields) {
        const std::string text = l10n.text(field.key);
        const std::size_t count = graphemeCount(text);
        // A label of two characters gets two ideographic spaces and one of three gets one. The
        // condition also keeps 4 - count from wrapping round for labels longer than four, since
        // the count is unsigned.
        const std::string expected =
            text + repeated(kIdeographicSpace, count <= 3 ? 4 - count : 0) + ":  ";
        EXPECT_EQ(lines[field.line].substr(0, expected.size()), expected) << field.key;
    }
}

TEST(ReportText, ChineseRawColumnWidthFollowsTheWidestRawValue) {
    // Hexadecimal: 14 digits for small fields, so the column is 16 wide.
    auto hexLines = splitLines(makeReportText(
        sampleNVMeDisk(), optionsFor(AppLanguage::zhHans, RawValueFormat::hex), kGenerated));
    ASSERT_EQ(hexLines.size(), 36u);
    // "ID" with two spaces takes 4 columns, then "RAW(HEX)" is filled from 8 to 16. The name
    // column is 11 characters wide: 4 in this heading and 7 ideographic spaces.
    EXPECT_EQ(hexLines[18],
              "ID  RAW(HEX)        属性名称" + repeated(kIdeographicSpace, 7) + "  解读值");
    EXPECT_EQ(hexLines[19].substr(0, 20), "01  00000000000000  ");

    // A 128-bit counter of 20 decimal digits widens it to 22.
    PhysicalDisk disk = sampleNVMeDisk();
    // A high half of 1 and a low half of 0 make 2 to the power 64, which is 18446744073709551616
    // and has 20 digits. With the two spaces between columns that makes 22.
    disk.smart->hostReadCommandsHi = 1;
    disk.smart->hostReadCommandsLo = 0;
    auto decLines = splitLines(
        makeReportText(disk, optionsFor(AppLanguage::zhHans, RawValueFormat::dec), kGenerated));
    ASSERT_EQ(decLines.size(), 36u);
    EXPECT_EQ(decLines[18], "ID  RAW(DEC)" + std::string(14, ' ') + "属性名称" +
                                repeated(kIdeographicSpace, 7) + "  解读值");
    EXPECT_EQ(decLines[19 + 7].substr(0, 4 + 22), "08  18446744073709551616  ");
    // A row with a single digit is filled to the same 22 columns: the width comes from the widest
    // value in the table, not from the row itself.
    EXPECT_EQ(decLines[19].substr(0, 4 + 22), "01  0" + std::string(21, ' '));
}

// The English layout takes both names from the text table and prints them straight after the ID.
// The Chinese one has its own wording for them, placed after the raw value.
TEST(ReportText, RowsOBAndOCUseFixedChineseNamesOnlyInTheChineseLayout) {
    const L10n english{AppLanguage::en, {}};
    const auto zh =
        splitLines(makeReportText(sampleNVMeDisk(), optionsFor(AppLanguage::zhHans), kGenerated));
    const auto en =
        splitLines(makeReportText(sampleNVMeDisk(), optionsFor(AppLanguage::en), kGenerated));
    // The rows below are reached by index, so a shorter report has to stop the test here.
    ASSERT_EQ(zh.size(), 36u);
    ASSERT_EQ(en.size(), 36u);
    // Rows start at line 19 (index); 0B is the eleventh row, 0C the twelfth.
    EXPECT_NE(zh[19 + 10].find("启动关闭循环次数" + repeated(kIdeographicSpace, 3) + "  1520 "),
              std::string::npos)
        << zh[29];
    // Seven characters and four ideographic spaces fill the 11 of the name column; the eight
    // characters of row 0B take three.
    EXPECT_NE(zh[19 + 11].find("累计通电小时数" + repeated(kIdeographicSpace, 4) + "  8760 "),
              std::string::npos)
        << zh[30];
    EXPECT_EQ(en[19 + 10].substr(0, 4 + english.text("smart.attr.0B").size()),
              "0B  " + english.text("smart.attr.0B"));
    EXPECT_EQ(en[19 + 11].substr(0, 4 + english.text("smart.attr.0C").size()),
              "0C  " + english.text("smart.attr.0C"));
}

// Missing and blank are different things for the firmware: an empty text shows the dash, while one
// made of spaces is printed as it is.
TEST(ReportText, MissingValuesShowTheDashAndFirmwareIsNotTrimmed) {
    const auto usb =
        splitLines(makeReportText(sampleUSBDisk(), optionsFor(AppLanguage::en), kGenerated));
    const L10n l10n{AppLanguage::en, {}};
    ASSERT_EQ(usb.size(), 16u);
    EXPECT_EQ(usb[9].substr(20), l10n.text("status.unsupported"));
    // Temperature, total read, total written, power cycles and power-on hours, all of which come
    // from SMART data that this disk lacks.
    for (std::size_t line = 10; line <= 14; ++line) {
        EXPECT_EQ(usb[line].substr(20), "\u2014") << usb[line];
    }

    PhysicalDisk disk = sampleUSBDisk();
    disk.firmwareRevision = "";
    EXPECT_EQ(
        splitLines(makeReportText(disk, optionsFor(AppLanguage::en), kGenerated))[5].substr(20),
        "\u2014");
    disk.firmwareRevision = "   ";
    EXPECT_EQ(
        splitLines(makeReportText(disk, optionsFor(AppLanguage::en), kGenerated))[5].substr(20),
        "   ");
}

// An in-memory defaults store for the settings-based entry point.
class MemoryDefaults final : public DefaultsStore {
  public:
    // The typed readers below go through this one, and they do not convert: a value of another
    // type counts as missing and gives false, 0 or nothing.
    std::optional<DefaultsValue> objectForKey(std::string_view key) const override {
        const auto it = values_.find(std::string(key));
        return it == values_.end() ? std::nullopt : std::optional<DefaultsValue>(it->second);
    }
    bool boolForKey(std::string_view key) const override {
        const auto value = objectForKey(key);
        // The type is tested first because std::get throws when the variant holds another one.
        return value && std::holds_alternative<bool>(*value) && std::get<bool>(*value);
    }
    std::int64_t integerForKey(std::string_view key) const override {
        const auto value = objectForKey(key);
        return value && std::holds_alternative<std::int64_t>(*value)
                   ? std::get<std::int64_t>(*value)
                   : 0;
    }
    std::optional<std::string> stringForKey(std::string_view key) const override {
        const auto value = objectForKey(key);
        return value && std::holds_alternative<std::string>(*value)
                   ? std::optional<std::string>(std::get<std::string>(*value))
                   : std::nullopt;
    }
    void setBool(bool value, std::string_view key) override { values_[std::string(key)] = value; }
    void setInteger(std::int64_t value, std::string_view key) override {
        values_[std::string(key)] = value;
    }
    void setObject(const std::string& value, std::string_view key) override {
        values_[std::string(key)] = value;
    }

  private:
    // A write replaces both the value and its type, so a key that held a text can hold an integer
    // afterwards.
    std::map<std::string, DefaultsValue, std::less<>> values_;
};

TEST(ReportText, ReadsThePreferencesAtTheMomentOfTheCall) {
    auto store = std::make_shared<MemoryDefaults>();
    // Written before the settings object exists, because it loads its values when it is created.
    // The serial mask is set through the object instead, as it is not read from the store.
    store->setObject("zh-Hans", AppSettings::kLanguageKey);
    store->setObject("F", AppSettings::kTempUnitKey);
    store->setObject("dec", AppSettings::kRawFormatKey);
    store->setInteger(55, AppSettings::kWarningTempKey);
    AppSettings settings(store);
    settings.setMaskSerialNumber(true);

    ReportOptions expected =
        optionsFor(AppLanguage::zhHans, RawValueFormat::dec, TemperatureUnit::fahrenheit);
    expected.maskSerialNumber = true;
    expected.warningTempCelsius = 55;
    const PhysicalDisk disk = sampleNVMeDisk();
    // The instant with a zero offset on one side equals kGenerated on the other, so a difference
    // can only come from the options.
    EXPECT_EQ(makeReportText(disk, settings, kInstant, 0s),
              makeReportText(disk, expected, kGenerated));

    // The same settings object now has to give an English report, so nothing from the first call
    // may be kept for the second.
    settings.setLanguage(AppLanguage::en);
    expected.l10n.language = AppLanguage::en;
    EXPECT_EQ(makeReportText(disk, settings, kInstant, 0s),
              makeReportText(disk, expected, kGenerated));
}

// The first preferred language decides, and a Traditional Chinese one selects the Simplified
// Chinese texts too. With an empty list the report is in English.
TEST(ReportText, SystemLanguageFollowsThePreferredLanguages) {
    ReportOptions chinese = optionsFor(AppLanguage::system);
    chinese.l10n.preferredLanguages = {"zh-Hant-TW", "en-GB"};
    EXPECT_EQ(makeReportText(sampleUSBDisk(), chinese, kGenerated),
              makeReportText(sampleUSBDisk(), optionsFor(AppLanguage::zhHans), kGenerated));
    EXPECT_EQ(makeReportText(sampleUSBDisk(), optionsFor(AppLanguage::system), kGenerated),
              makeReportText(sampleUSBDisk(), optionsFor(AppLanguage::en), kGenerated));
}

// Whole reports of hand-made disks, reviewed by eye in the golden files.
TEST(ReportText, AnAtaReadTimeNoClockGivesIsLeftOut) {
    // A sleeping drive whose earlier values are still available gets a note, which names the read
    // time only if that can be shown as a date. The extreme values guard the conversion, since
    // scaling them to a finer clock unit would overflow.
    PhysicalDisk disk = sampleUSBDisk();
    disk.interconnect = DiskInterconnect::other("SATA");
    AtaHealthSnapshot ata;
    ata.source = AtaSource::udisks;
    ata.dataAvailable = true;
    ata.asleep = true;
    AtaAttribute hours;
    hours.id = 9;
    hours.current = 99;
    hours.worst = 99;
    hours.raw = 1000;
    ata.attributes = {hours};
    struct Case {
        std::int64_t updatedAt;
        const char* note;
    };
    const Case cases[] = {
        {std::numeric_limits<std::int64_t>::max(), "Asleep: showing the last values read"},
        {std::numeric_limits<std::int64_t>::min(), "Asleep: showing the last values read"},
        {-1, "Asleep: showing the last values read"},
        {1766000000, "Asleep: showing the values read at 2025-12-17 19:33:20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.updatedAt);
        // Set before the snapshot is assigned, because the disk holds a copy of it.
        ata.updatedAt = c.updatedAt;
        disk.ata = ata;
        const std::string text = makeReportText(disk, optionsFor(AppLanguage::en), kGenerated);
        EXPECT_NE(text.find(c.note), std::string::npos) << text;
    }
}

TEST(ReportGolden, HandMadeDisks) {
    // Counters beyond 64 bits, wear above 100 percent and a model in mixed scripts. The host read
    // count becomes 2 to the power 64 plus 987654321, or 18446744074697205937, which widens the
    // raw column in decimal.
    PhysicalDisk wide = sampleNVMeDisk();
    wide.smart->hostReadCommandsHi = 1;
    wide.smart->mediaErrorsLo = 2;
    wide.smart->criticalWarning = 0x04;
    wide.smart->percentageUsed = 101;
    wide.smart->temperatureKelvin = 0;
    wide.smart->warningCompositeTempTime = 30;
    wide.smart->criticalCompositeTempTime = 5;
    wide.smart->unsafeShutdownsLo = 1000;
    wide.smart->dataUnitsWrittenHi = 1;
    wide.model = "三星 SSD 990 PRO 2TB";
    wide.firmwareRevision = "";

    // Texts that are empty or only spaces, no volumes and an unknown location, to show how each
    // field looks with nothing useful in it.
    PhysicalDisk odd = sampleUSBDisk();
    odd.interconnect = DiskInterconnect::other("SATA");
    odd.firmwareRevision = "  ";
    odd.serialNumber = "   ";
    odd.mountedVolumes.clear();
    odd.bsdName = "";
    odd.location = DiskLocation::unknown;

    PhysicalDisk warm = sampleNVMeDisk();
    warm.smart->temperatureKelvin = 330;  // 57 °C against 60: warm
    warm.smart->percentageUsed = 75;
    // A third volume equal to the first; equal entries are not expected to upset the list.
    // push_back may be given an element of the same vector, even if the vector has to grow.
    warm.mountedVolumes.push_back(warm.mountedVolumes.front());

    struct Case {
        const char* golden;
        PhysicalDisk disk;
        ReportOptions options;
    };
    ReportOptions masked =
        optionsFor(AppLanguage::zhHans, RawValueFormat::dec, TemperatureUnit::fahrenheit);
    masked.maskSerialNumber = true;
    const Case cases[] = {
        {"sample-nvme.en.txt", sampleNVMeDisk(), optionsFor(AppLanguage::en)},
        {"sample-nvme.zh-Hans.txt", sampleNVMeDisk(), optionsFor(AppLanguage::zhHans)},
        {"sample-usb.en.txt", sampleUSBDisk(), optionsFor(AppLanguage::en)},
        {"sample-usb.zh-Hans.txt", sampleUSBDisk(), optionsFor(AppLanguage::zhHans)},
        {"worn-wide.en.dec.F.txt", wide,
         optionsFor(AppLanguage::en, RawValueFormat::dec, TemperatureUnit::fahrenheit)},
        {"worn-wide.zh-Hans.dec.F.masked.txt", wide, masked},
        {"odd-sata.en.txt", odd, optionsFor(AppLanguage::en)},
        {"odd-sata.zh-Hans.txt", odd, optionsFor(AppLanguage::zhHans)},
        {"warm.en.F.txt", warm,
         optionsFor(AppLanguage::en, RawValueFormat::hex, TemperatureUnit::fahrenheit)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        // A copy, because the cases are constant and the assessment writes to the disk.
        PhysicalDisk disk = c.disk;
        // The samples were assessed before the fields above were changed, so without this the
        // report would show the verdict of the unchanged disk.
        assessDisk(disk, c.options.warningTempCelsius);
        // The report has no line break at its end, but the golden files do.
        expectMatchesGolden(c.golden, makeReportText(disk, c.options, kGenerated) + "\n");
    }
}

}  // namespace
}  // namespace korvane
