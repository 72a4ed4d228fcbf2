// korvane-report's option handling and its three printers, on hand-made disks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/app_settings.h"
#include "settings/memory_defaults_store.h"
#include "tests/report/golden.h"
#include "tests/report/promtool.h"
#include "tests/report/sample_disks.h"
#include "tools/korvane-report/cli.h"
#include "tools/korvane-report/exact_decimal.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using cli::OutputFormat;
using testing::expectMatchesGolden;
using testing::sampleNVMeDisk;
using testing::sampleUSBDisk;
using testing::splitLines;

// Stands for 2^64 - 1. Used as both halves of a two-part counter it gives 2^128 - 1, the largest
// value such a counter can hold.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// A fixed moment keeps the golden files and timestamp checks independent of the clock. The count
// is 15:05:06 UTC on 18 December 2026; the one-hour offset makes JSON show 16:05:06+01:00, while
// Prometheus samples use the bare seconds.
const LocalDateTime kGenerated =
    localDateTime(std::chrono::sys_seconds{std::chrono::seconds{1'797'606'306}}, 1h);

// Names English outright and passes an empty list of system languages, so the expected texts do
// not depend on the machine that runs the tests. The other options keep their defaults, so serial
// numbers come out unmasked unless a test asks for masking.
ReportOptions englishOptions() {
    ReportOptions options;
    options.l10n = L10n{AppLanguage::en, {}};
    return options;
}

// A disk whose texts need escaping and whose counters sit at the limits.
PhysicalDisk extremeDisk() {
    // Starts from the NVMe sample because the lines below write through smart, which must hold
    // data by then.
    PhysicalDisk disk = sampleNVMeDisk();
    disk.id = "nvme1n1";
    disk.bsdName = "nvme1n1";
    // One string covers a quote, a backslash, a line feed and the byte 0xFF, which is not valid
    // anywhere in UTF-8. JSON and Prometheus treat the line feed differently, so both printers are
    // tested with this disk.
    disk.model = "Odd \"Quoted\" \\ Model\nLine \xff";
    disk.serialNumber = "SER\"IAL";
    disk.sizeBytes = kMax;
    disk.interconnect = DiskInterconnect::other("Virtio");
    disk.nvmeRevision.reset();
    disk.mountedVolumes.clear();
    disk.smart->dataUnitsReadLo = kMax;
    disk.smart->dataUnitsReadHi = kMax;
    // High half 1 and low half 0 make exactly 2^64 hours, the first value that no longer fits in
    // 64 bits. A printer that dropped the high half would show 0.
    disk.smart->powerOnHoursHi = 1;
    disk.smart->powerOnHoursLo = 0;
    disk.smart->mediaErrorsLo = kMax;
    // Zero stands for a sensor without a reading. The Prometheus test relies on it and expects no
    // temperature sample for this disk.
    disk.smart->temperatureKelvin = 0;
    // Has to come after the changes above, because the verdict is worked out from the counters as
    // they are at the time of the call.
    assessDisk(disk, 60);
    return disk;
}

// The value under test is (hi * 2^64 + lo) * factor, written without rounding or an exponent.
TEST(ExactDecimal, WritesEveryDigitOfScaledCounters) {
    struct Case {
        std::uint64_t lo;
        std::uint64_t hi;
        std::uint32_t factor;
        const char* expected;
    };
    // The pair 999999999 and 1000000000 sits on both sides of a power of ten, where inner zeros
    // are easily lost. In the last row the product needs about 147 bits, so neither 64-bit nor
    // 128-bit arithmetic could hold it.
    const Case cases[] = {
        {0, 0, 1, "0"},
        {0, 0, 512'000, "0"},
        {1, 0, 1, "1"},
        {1'000'000'000, 0, 1, "1000000000"},
        {999'999'999, 0, 1, "999999999"},
        {kMax, 0, 1, "18446744073709551615"},
        {0, 1, 1, "18446744073709551616"},
        {kMax, kMax, 1, "340282366920938463463374607431768211455"},
        {1, 0, 512'000, "512000"},
        {kMax, 0, 512'000, "9444732965739290426880000"},
        {0, 1, 3'600, "66408278665354385817600"},
        {kMax, kMax, 512'000, "174224571863520493293247799005065324264960000"},
    };
    for (const auto& c : cases) {
        // The low half comes first in the call, the reverse of how the number is written. Swapping
        // the two would turn {0, 1} from 2^64 into 1.
        EXPECT_EQ(exactDecimal(c.lo, c.hi, c.factor), c.expected)
            << c.lo << " " << c.hi << " x" << c.factor;
    }
}

TEST(ParseArguments, AcceptsEveryOptionInBothSpellings) {
    // Mixes a value given as the next argument with one joined by an equals sign, plus a switch
    // without a value, so one call covers both spellings.
    const std::vector<std::string> arguments{"--format",
                                             "json",
                                             "--machine=m.machine.json",
                                             "--disk",
                                             "nvme0n1",
                                             "--language=zh-Hans",
                                             "--unit",
                                             "F",
                                             "--raw",
                                             "dec",
                                             "--mask-serial"};
    const auto parsed = cli::parseArguments(arguments);
    // A failed parse leaves options empty and puts the reason in error. The assertion stops the
    // test here, before the empty optional is dereferenced below.
    ASSERT_TRUE(parsed.options) << parsed.error;
    const cli::Options& options = *parsed.options;
    EXPECT_EQ(options.format, OutputFormat::json);
    EXPECT_EQ(options.machineFile, "m.machine.json");
    EXPECT_EQ(options.diskId, "nvme0n1");
    EXPECT_EQ(options.language, AppLanguage::zhHans);
    EXPECT_EQ(options.temperatureUnit, TemperatureUnit::fahrenheit);
    EXPECT_EQ(options.rawValueFormat, RawValueFormat::dec);
    EXPECT_TRUE(options.maskSerial);
    EXPECT_FALSE(options.help);

    // No arguments at all is a valid call. The language stays unset rather than becoming a
    // default, which lets effectiveOptions tell "not given" from "given" and fall back to the
    // stored preference.
    const auto empty = cli::parseArguments({});
    ASSERT_TRUE(empty.options);
    EXPECT_EQ(empty.options->format, OutputFormat::text);
    EXPECT_FALSE(empty.options->language);
    EXPECT_FALSE(empty.options->maskSerial);
}

// Only the format name ignores letter case; the next test shows that language, unit and raw format
// do not. A path such as /dev/vda is cut down to vda, the form in which disk ids are compared.
TEST(ParseArguments, FormatsInAnyLetterCaseAndDisksByKernelNameOrPath) {
    struct Case {
        std::vector<std::string> arguments;
        OutputFormat format;
        std::optional<std::string> diskId;
    };
    // The last row pairs CSV with --history, which that format requires, and shows that a disk
    // argument such as S1234 without a /dev/ prefix passes through unchanged.
    const Case cases[] = {
        {{"--format", "JSON"}, OutputFormat::json, std::nullopt},
        {{"--format=Prometheus"}, OutputFormat::prometheus, std::nullopt},
        {{"--format", "TEXT", "--disk", "/dev/vda"}, OutputFormat::text, "vda"},
        {{"--disk=vda"}, OutputFormat::text, "vda"},
        {{"--history", "--format", "CSV", "--disk", "S1234"}, OutputFormat::csv, "S1234"},
    };
    for (const auto& c : cases) {
        const auto parsed = cli::parseArguments(c.arguments);
        ASSERT_TRUE(parsed.options) << c.arguments[0] << ": " << parsed.error;
        EXPECT_EQ(parsed.options->format, c.format) << c.arguments[1];
        EXPECT_EQ(parsed.options->diskId, c.diskId) << c.arguments[0];
    }
}

// Each refusal must leave options empty and also explain itself, so both halves of the result are
// checked.
TEST(ParseArguments, RefusesWhatItDoesNotKnow) {
    struct Case {
        std::vector<std::string> arguments;
        const char* messagePart;
    };
    // The rows cover an unknown value, a format lacking its companion option, a missing value, the
    // wrong letter case, an empty value after the equals sign, an unknown option, a stray word,
    // and a value given to a switch. CSV in capitals is recognised first and then refused for want
    // of --history, so the message names it in lower case.
    const Case cases[] = {
        {{"--format", "xml"},
         "unknown format 'xml' (expected text, json or prometheus; with "
         "--history csv or json)"},
        {{"--format", "CSV"}, "--format csv needs --history"},
        {{"--format"}, "--format needs a value"},
        {{"--language", "zh-hans"}, "unknown language 'zh-hans'"},
        {{"--unit", "c"}, "unknown temperature unit 'c'"},
        {{"--raw", "DEC"}, "unknown raw format 'DEC'"},
        {{"--machine="}, "--machine needs a file name"},
        {{"--colour"}, "unknown option '--colour'"},
        {{"nvme0n1"}, "unexpected argument 'nvme0n1'"},
        {{"--mask-serial=yes"}, "--mask-serial takes no value"},
    };
    for (const auto& c : cases) {
        const auto parsed = cli::parseArguments(c.arguments);
        EXPECT_FALSE(parsed.options) << c.messagePart;
        // Looks for a part of the message only, so text around it may change without breaking the
        // test.
        EXPECT_NE(parsed.error.find(c.messagePart), std::string::npos) << parsed.error;
    }
}

TEST(EffectiveOptions, StoredPreferencesWithOverridesAndNoSystemLanguageList) {
    // The test keeps its own pointer to the store that it hands to the settings, so that it can
    // still read the write counter afterwards.
    auto store = std::make_shared<InMemoryDefaultsStore>();
    store->setObject("F", AppSettings::kTempUnitKey);
    store->setObject("dec", AppSettings::kRawFormatKey);
    store->setInteger(65, AppSettings::kWarningTempKey);
    // Even settings that know a Chinese desktop give English for `system`
    // here: the command never reads the desktop's languages.
    const AppSettings settings(store, {"zh-Hans-CN"});
    // Taken after the three preferences are set and the settings object is built, so that only
    // writes made by effectiveOptions would change the count.
    const std::size_t writesBefore = store->writeCount();

    // With nothing given on the command line each checked value comes from the store, or from a
    // default where the store has no entry, as with the serial mask.
    const ReportOptions stored = cli::effectiveOptions(settings, cli::Options{});
    EXPECT_EQ(stored.l10n.code(), LanguageCode::en);
    EXPECT_EQ(stored.temperatureUnit, TemperatureUnit::fahrenheit);
    EXPECT_EQ(stored.rawValueFormat, RawValueFormat::dec);
    EXPECT_EQ(stored.warningTempCelsius, 65);
    EXPECT_FALSE(stored.maskSerialNumber);

    // Sets the opposite of each stored choice, so a stored value that slipped through would show
    // up. The warning temperature has no override here and must stay at the stored 65.
    cli::Options overrides;
    overrides.language = AppLanguage::zhHans;
    overrides.temperatureUnit = TemperatureUnit::celsius;
    overrides.rawValueFormat = RawValueFormat::hex;
    overrides.maskSerial = true;
    const ReportOptions overridden = cli::effectiveOptions(settings, overrides);
    EXPECT_EQ(overridden.l10n.code(), LanguageCode::zhHans);
    EXPECT_EQ(overridden.temperatureUnit, TemperatureUnit::celsius);
    EXPECT_EQ(overridden.rawValueFormat, RawValueFormat::hex);
    EXPECT_EQ(overridden.warningTempCelsius, 65);
    EXPECT_TRUE(overridden.maskSerialNumber);
    // Overrides last for one run: nothing is written back.
    EXPECT_EQ(store->writeCount(), writesBefore);
}

TEST(SelectDisks, OneDiskByIdOrNothing) {
    const std::vector<PhysicalDisk> disks{sampleNVMeDisk(), sampleUSBDisk()};
    // Without an id the whole list comes back in its original order.
    EXPECT_EQ(cli::selectDisks(disks, std::nullopt), disks);
    const auto one = cli::selectDisks(disks, std::string("sda"));
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->front().id, "sda");
    // An unknown id gives no value at all instead of an empty list, so a caller can tell a
    // mistyped disk from a machine without disks. An empty string is looked up like any other id
    // and finds nothing; it does not mean "all disks".
    EXPECT_FALSE(cli::selectDisks(disks, std::string("sdz")));
    EXPECT_FALSE(cli::selectDisks(disks, std::string("")));
}

TEST(SmartAccessNote, OnlyForNVMeDisksWithoutDataAndWithoutRights) {
    PhysicalDisk unread = sampleNVMeDisk();
    unread.smart.reset();
    // Copied after smart was cleared, so this disk lacks data too. It shows that an NVMe disk
    // behind Thunderbolt counts the same as an internal one.
    PhysicalDisk external = unread;
    external.interconnect = DiskInterconnect::pcieThunderbolt();
    // A USB stick never has SMART data: no reason for a note.
    EXPECT_FALSE(cli::smartAccessNote({sampleNVMeDisk(), sampleUSBDisk()}, false));
    // The second argument says whether the process has the rights to read SMART data. With them,
    // missing data has some other cause and the note would mislead.
    EXPECT_FALSE(cli::smartAccessNote({unread}, true));
    // The USB disk lacks data as well but is left out of the count, hence "1 NVMe disk" in the
    // singular. The second call below checks the plural.
    const auto one = cli::smartAccessNote({unread, sampleUSBDisk()}, false);
    ASSERT_TRUE(one);
    EXPECT_NE(one->find("1 NVMe disk without SMART data"), std::string::npos) << *one;
    const auto two = cli::smartAccessNote({unread, external}, false);
    ASSERT_TRUE(two);
    EXPECT_NE(two->find("2 NVMe disks without"), std::string::npos) << *two;
}

// The expected text is put together from makeReportText, so this test is about the joining only.
// Two line feeds separate the reports and one ends the output; an empty list gives an empty string
// without even that last line feed.
TEST(RenderText, OneEmptyLineBetweenReportsAndALineFeedAtTheEnd) {
    const ReportOptions options = englishOptions();
    const std::string one = makeReportText(sampleNVMeDisk(), options, kGenerated);
    const std::string two = makeReportText(sampleUSBDisk(), options, kGenerated);
    EXPECT_EQ(cli::renderText({sampleNVMeDisk(), sampleUSBDisk()}, options, kGenerated),
              one + "\n\n" + two + "\n");
    EXPECT_EQ(cli::renderText({}, options, kGenerated), "");
}

TEST(RenderJson, EveryFieldExactAndTheDerivedValues) {
    ReportOptions options = englishOptions();
    // The serial S5H9NS0N123456X keeps its first four and last four characters. The seven between
    // them become eight bullets, so the masked text does not have the length of the real one.
    options.maskSerialNumber = true;
    const std::string text =
        cli::renderJson({sampleNVMeDisk(), sampleUSBDisk(), extremeDisk()}, options, kGenerated);
    // The golden file pins the whole output byte for byte. The checks after it spell out the
    // values that matter, so that a regenerated golden file cannot quietly change them.
    expectMatchesGolden("three-disks.json", text);

    const auto document = nlohmann::json::parse(text);
    EXPECT_EQ(document["format"], "korvane-report/1");
    EXPECT_EQ(document["generatedAt"], "2026-12-18T16:05:06+01:00");
    ASSERT_EQ(document["disks"].size(), 3u);
    const auto& nvme = document["disks"][0];
    EXPECT_EQ(nvme["serialNumber"], "S5H9••••••••456X");
    // Compares the whole object, so an extra text key would fail. Only the "other" kind, checked
    // on the third disk, carries a text.
    EXPECT_EQ(nvme["interconnect"], nlohmann::json({{"kind", "pcieInternal"}}));
    EXPECT_EQ(nvme["verdict"]["severity"], "good");
    EXPECT_EQ(nvme["verdict"]["healthPercent"], 97);
    EXPECT_EQ(nvme["temperatureCelsius"], 45);
    EXPECT_EQ(nvme["temperatureLevel"], "normal");
    EXPECT_EQ(nvme["attributes"].size(), 17u);
    // Attribute ids are hexadecimal: the seventeenth and last one is 11, which is 17 in decimal.
    EXPECT_EQ(nvme["attributes"][16]["id"], "11");

    const auto& usb = document["disks"][1];
    // Missing values are written as null rather than left out. Reading an absent key from a const
    // document is not allowed by the JSON library, so these lines need the keys to be present.
    EXPECT_TRUE(usb["smart"].is_null());
    EXPECT_TRUE(usb["nvmeRevision"].is_null());
    EXPECT_TRUE(usb["temperatureCelsius"].is_null());
    EXPECT_EQ(usb["temperatureLevel"], "unavailable");
    EXPECT_EQ(usb["verdict"]["isUnsupported"], true);
    EXPECT_TRUE(usb["attributes"].empty());

    const auto& extreme = document["disks"][2];
    // Read back as an unsigned 64-bit integer, since a detour through a double would round 2^64 -
    // 1 up to 2^64.
    EXPECT_EQ(extreme["sizeBytes"].get<std::uint64_t>(), kMax);
    EXPECT_EQ(extreme["interconnect"], nlohmann::json({{"kind", "other"}, {"text", "Virtio"}}));
    EXPECT_EQ(extreme["smart"]["dataUnitsReadLo"].get<std::uint64_t>(), kMax);
    EXPECT_EQ(extreme["smart"]["dataUnitsReadHi"].get<std::uint64_t>(), kMax);
    // The joined 128-bit value is a string because common JSON readers cannot hold it as a number.
    // It is the plain counter, 2^128 - 1, not the byte count that the Prometheus output derives
    // from it.
    EXPECT_EQ(extreme["smart"]["dataUnitsRead"], "340282366920938463463374607431768211455");
    EXPECT_EQ(extreme["smart"]["powerOnHours"], "18446744073709551616");
    // The stray byte of the model became U+FFFD rather than an exception.
    EXPECT_EQ(extreme["model"], "Odd \"Quoted\" \\ Model\nLine \uFFFD");
}

TEST(RenderJson, ControlsAreEscapedSoTheTextIsExactAndTheBytesAreSafe) {
    struct Case {
        std::string raw;      // as the device gave it
        std::string written;  // inside the quotes of the document
        std::string parsed;   // what a JSON reader gets back
    };
    // The CSI literal is split in two because a hex escape takes in every hex digit that follows,
    // so the 2 of "2J" would join \x9B. In the broken UTF-8 row a cut-off but so far valid
    // sequence (E2 82) gives one U+FFFD, while ED A0 80, a surrogate, gives three and F4 90,
    // beyond U+10FFFF, gives two. The zero-width joiner stays as it is, since scripts and emoji
    // need it.
    const std::vector<Case> cases = {
        {"plain Ünïcödé 中文", "plain Ünïcödé 中文", "plain Ünïcödé 中文"},
        {"CSI \xC2\x9B"
         "2J",
         "CSI \\u009b2J", "CSI \u009B2J"},
        {"C1 \xC2\x80 \xC2\x85 \xC2\x9F", "C1 \\u0080 \\u0085 \\u009f", "C1 \u0080 \u0085 \u009F"},
        {"ESC \x1b[8m BEL \x07 DEL \x7f", "ESC \\u001b[8m BEL \\u0007 DEL \\u007f",
         "ESC \x1b[8m BEL \x07 DEL \x7f"},
        {"tab\tline\n\"q\" \\", "tab\\tline\\n\\\"q\\\" \\\\", "tab\tline\n\"q\" \\"},
        {"bidi \u202E\u202A\u2066\u2069\u200E\u200F\u061C",
         "bidi \\u202e\\u202a\\u2066\\u2069\\u200e\\u200f\\u061c",
         "bidi \u202E\u202A\u2066\u2069\u200E\u200F\u061C"},
        {"lines \u2028\u2029 zwj \u200D", "lines \\u2028\\u2029 zwj \u200D",
         "lines \u2028\u2029 zwj \u200D"},
        // Not UTF-8: each broken part becomes one U+FFFD.
        {"bad \xC0 \xE2\x82 \xED\xA0\x80 \xF4\x90 end",
         "bad \uFFFD \uFFFD \uFFFD\uFFFD\uFFFD \uFFFD\uFFFD end",
         "bad \uFFFD \uFFFD \uFFFD\uFFFD\uFFFD \uFFFD\uFFFD end"},
        {"cut \xE4\xB8", "cut \uFFFD", "cut \uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        PhysicalDisk disk = sampleNVMeDisk();
        disk.model = c.raw;
        const std::string text = cli::renderJson({disk}, englishOptions(), kGenerated);
        // Checks the bytes as written, then the next line checks what a reader gets back. Escaping
        // loses nothing, so only broken UTF-8 makes the parsed text differ from the raw one.
        EXPECT_NE(text.find("\"model\": \"" + c.written + "\""), std::string::npos) << text;
        EXPECT_EQ(nlohmann::json::parse(text)["disks"][0]["model"], c.parsed);
        // Nothing a terminal would act on, whatever the text held.
        for (std::size_t k = 0; k + 1 < text.size(); ++k) {
            // char may be signed, and then bytes from 0x80 up would compare as negative numbers;
            // hence the casts.
            const auto c0 = static_cast<unsigned char>(text[k]);
            const auto c1 = static_cast<unsigned char>(text[k + 1]);
            // The layout's own line breaks are the only control bytes allowed. A line feed inside
            // a device text has already become a backslash and an n.
            ASSERT_TRUE(c0 >= 0x20 || c0 == '\n') << "byte " << k;
            ASSERT_NE(c0, 0x7F) << "byte " << k;
            // C2 80 to C2 9F is the UTF-8 form of U+0080 to U+009F, the C1 controls.
            ASSERT_FALSE(c0 == 0xC2 && c1 >= 0x80 && c1 <= 0x9F) << "byte " << k;
            // E2 80 A8 to E2 80 AE covers U+2028 to U+202E: the line and paragraph separators and
            // the bidirectional embeddings and overrides.
            ASSERT_FALSE(c0 == 0xE2 && c1 == 0x80 && k + 2 < text.size() &&
                         static_cast<unsigned char>(text[k + 2]) >= 0xA8 &&
                         static_cast<unsigned char>(text[k + 2]) <= 0xAE)
                << "byte " << k;
        }
    }
}

TEST(RenderJson, KeysAndTextsOfAnyLengthInTheSameLayoutAsTheParserWrites) {
    // Texts across the eight-byte steps of the writer, with a special
    // character at every place.
    PhysicalDisk disk = sampleNVMeDisk();
    // Lengths 0 to 19 pass the steps at 8 and 16 and leave remainders of different sizes after
    // them.
    for (std::size_t length = 0; length < 20; ++length) {
        // The round in which at equals length places no special character, so each length is also
        // tried as plain text, and length 0 still runs once.
        for (std::size_t at = 0; at <= length; ++at) {
            std::string model(length, 'm');
            if (at < length) {
                // Alternates between a quote, which grows to two characters, and the control 0x01,
                // which grows to six, so both kinds of escape fall on different places within a
                // step.
                model[at] = at % 2 == 0 ? '"' : '\x01';
            }
            disk.model = model;
            const std::string text = cli::renderJson({disk}, englishOptions(), kGenerated);
            // The ordered variant keeps the keys in the order of the text. The default type sorts
            // them, and the comparison with dump below would then fail.
            const auto document = nlohmann::ordered_json::parse(text);
            ASSERT_EQ(document["disks"][0]["model"], model) << length << " " << at;
            if (at == 0 && length == 0) {
                // The parser's own layout of the same document, byte for byte.
                EXPECT_EQ(text, document.dump(2) + "\n");
            }
        }
    }
}

TEST(RenderPrometheus, EscapedLabelsExactValuesAndAValidExposition) {
    const std::string text = cli::renderPrometheus(
        {sampleNVMeDisk(), sampleUSBDisk(), extremeDisk()}, englishOptions(), kGenerated);
    expectMatchesGolden("three-disks.prom", text);

    const std::string labels = R"(disk="nvme1n1",device="nvme1n1",model="Odd \"Quoted\" \\ Model)"
                               "\uFFFDLine \uFFFD"
                               R"(",serial="SER\"IAL")";
    // Data units are scaled to bytes: (2^128 - 1) * 512000. A double would lose most of these
    // digits, so the text is compared digit by digit.
    EXPECT_NE(text.find("korvane_disk_data_read_bytes_total{" + labels +
                        "} 174224571863520493293247799005065324264960000\n"),
              std::string::npos);
    // 2^64 hours times 3600 seconds.
    EXPECT_NE(
        text.find("korvane_disk_power_on_seconds_total{" + labels + "} 66408278665354385817600\n"),
        std::string::npos);
    // No temperature sample for a sensor that gave no reading.
    EXPECT_EQ(text.find("korvane_disk_temperature_celsius{" + labels), std::string::npos);
    EXPECT_NE(text.find("korvane_disk_verdict{disk=\"sda\",device=\"sda\",model=\"SanDisk Ultra\","
                        "serial=\"4C530001230101117460\",state=\"unsupported\"} 1\n"),
              std::string::npos);
    EXPECT_NE(text.find("korvane_disks 3\n"), std::string::npos);

    // Runs last because a skip leaves the test at once; the checks above have been made by then,
    // whether or not promtool is installed.
    const auto check = testing::promtoolCheck(text);
    if (!check.available) {
        GTEST_SKIP() << "promtool is not installed (Debian package prometheus); the exposition "
                        "was not checked by it";
    }
    EXPECT_TRUE(check.passed) << check.output;
}

// Label values have escapes only for backslash, quote and line feed, so unlike in JSON a control
// character cannot be spelled out. It is replaced by U+FFFD and the original is lost.
TEST(RenderPrometheus, DeviceTextsInLabelsCannotSteerATerminal) {
    PhysicalDisk disk = sampleNVMeDisk();
    // The length is given because the text ends in a zero byte, at which a plain literal would
    // stop: M, ESC, [, 8, m and NUL make six.
    disk.model = std::string("M\x1b[8m\0", 6);
    disk.serialNumber = "S\x1b]52;c;ZXZpbA==\x07";
    disk.firmwareRevision = "F\xC2\x85\x7f";
    disk.interconnect = DiskInterconnect::other("Bus\u202E\u2069\xC0");
    const std::string text = cli::renderPrometheus({disk}, englishOptions(), kGenerated);
    for (std::size_t k = 0; k < text.size(); ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        EXPECT_TRUE((c >= 0x20 && c != 0x7F) || c == '\n') << "byte " << k;
    }
    const std::string fffd = "\uFFFD";
    // One U+FFFD stands for each replaced character, not for each byte: C2 85 in the firmware text
    // is a single control and 7F a second one, so two marks follow the F. The bus text ends in
    // three, for two bidirectional controls and one broken byte.
    EXPECT_NE(
        text.find("korvane_disk_info{disk=\"nvme0n1\",device=\"nvme0n1\",model=\"M" + fffd + "[8m" +
                  fffd + "\",serial=\"S" + fffd + "]52;c;ZXZpbA==" + fffd + "\",firmware=\"F" +
                  fffd + fffd + "\",location=\"internal\",interconnect=\"other\"," +
                  "interconnect_text=\"Bus" + fffd + fffd + fffd + "\",family=\"\"} 1\n"),
        std::string::npos)
        << text;
    // Nothing is skipped when promtool is absent, since the byte checks above are the point of
    // this test.
    const auto check = testing::promtoolCheck(text);
    if (check.available) {
        EXPECT_TRUE(check.passed) << check.output;
    }
}

TEST(RenderPrometheus, TheVerdictIsOneSeriesCarryingItsState) {
    struct Case {
        const char* state;
        std::uint8_t percentageUsed;
        std::uint64_t mediaErrors;
        bool smart;
    };
    // Each row changes one thing: wear of 75 percent is enough for caution, two media errors give
    // bad even with little wear, and missing SMART data gives unsupported.
    const Case cases[] = {
        {"good", 3, 0, true},
        {"caution", 75, 0, true},
        {"bad", 3, 2, true},
        {"unsupported", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        PhysicalDisk disk = sampleNVMeDisk();
        // The counters are set before smart may be cleared below; after the reset there would be
        // nothing to write to.
        disk.smart->percentageUsed = c.percentageUsed;
        disk.smart->mediaErrorsLo = c.mediaErrors;
        if (!c.smart) {
            disk.smart.reset();
        }
        // The verdict is stored in the disk, so without this call the printer would show the one
        // from the unchanged sample.
        assessDisk(disk, 60);
        const std::string text = cli::renderPrometheus({disk}, englishOptions(), kGenerated);
        std::vector<std::string> verdicts;
        // The leading line feed and the opening brace limit the search to sample lines, leaving
        // out the HELP and TYPE lines.
        for (std::size_t at = text.find("\nkorvane_disk_verdict{"); at != std::string::npos;
             at = text.find("\nkorvane_disk_verdict{", at + 1)) {
            // Here at is the line feed before the sample. With at 100 and the next line feed at
            // 150, this takes 49 characters from 101, the line without either line feed.
            verdicts.push_back(text.substr(at + 1, text.find('\n', at + 1) - at - 1));
        }
        ASSERT_EQ(verdicts.size(), 1u) << text;
        EXPECT_TRUE(verdicts[0].ends_with(std::string(",state=\"") + c.state + "\"} 1"))
            << verdicts[0];
    }
}

TEST(RenderPrometheus, RatiosAreThePercentagesWrittenExactly) {
    // The previous release's *_percent name stays beside each *_ratio one.
    const std::string labels =
        R"({disk="nvme0n1",device="nvme0n1",model="Example SSD 1TB",serial="S5H9NS0N123456X"})";
    // 5 needs a zero after the point, 10 loses its trailing zero, and 100 becomes a bare 1. A
    // device may report up to 255, which is passed on as 2.55 and not cut to 1.
    for (const auto& [percent, ratio] : std::vector<std::pair<std::uint8_t, std::string>>{
             {0, "0"}, {5, "0.05"}, {10, "0.1"}, {97, "0.97"}, {100, "1"}, {255, "2.55"}}) {
        PhysicalDisk disk = sampleNVMeDisk();
        disk.smart->availableSpare = percent;
        const std::string text = cli::renderPrometheus({disk}, englishOptions(), kGenerated);
        // The line feed in the search text ends the number, so 0.1 would not be found in 0.10 or
        // 0.100.
        EXPECT_NE(text.find("korvane_disk_available_spare_ratio" + labels + " " + ratio + "\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("korvane_disk_available_spare_percent" + labels + " " +
                            std::to_string(percent) + "\n"),
                  std::string::npos);
    }
}

TEST(RenderPrometheus, ReadTimesSayWhenAndFromWhichSource) {
    // Builds on the USB sample, which has no SMART data, so the read time can come only from the
    // ATA snapshot added here.
    const auto ataDisk = [](AtaSource source, std::optional<std::int64_t> updatedAt, bool asleep,
                            bool data) {
        PhysicalDisk disk = sampleUSBDisk();
        disk.interconnect = DiskInterconnect::other("SATA");
        AtaHealthSnapshot ata;
        ata.source = source;
        ata.updatedAt = updatedAt;
        ata.asleep = asleep;
        ata.dataAvailable = data;
        disk.ata = ata;
        return disk;
    };
    struct Case {
        std::string name;
        PhysicalDisk disk;
        std::string sample;  // empty: no read time
    };
    // kGenerated is 1797606306 whatever its offset.
    const std::vector<Case> cases = {
        {"NVMe, read now", sampleNVMeDisk(), R"(source="direct"} 1797606306)"},
        {"udisks, its last update", ataDisk(AtaSource::udisks, 1797595200, false, true),
         R"(source="udisks"} 1797595200)"},
        {"udisks asleep, its last update", ataDisk(AtaSource::udisks, 1797595200, true, true),
         R"(source="udisks"} 1797595200)"},
        {"reader, read now", ataDisk(AtaSource::reader, std::nullopt, false, true),
         R"(source="reader"} 1797606306)"},
        {"asleep, time unknown", ataDisk(AtaSource::direct, std::nullopt, true, true), ""},
        {"no data", ataDisk(AtaSource::direct, std::nullopt, false, false), ""},
        {"no health source", sampleUSBDisk(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = cli::renderPrometheus({c.disk}, englishOptions(), kGenerated);
        const auto at = text.find("\nkorvane_disk_read_timestamp_seconds{");
        if (c.sample.empty()) {
            EXPECT_EQ(at, std::string::npos) << text;
        } else {
            ASSERT_NE(at, std::string::npos) << text;
            // Skips to the first comma after the serial and compares from there, as many
            // characters as the sample has. This needs serial numbers without a comma and the
            // source label directly after the serial.
            EXPECT_EQ(text.substr(text.find(',', text.find("serial=", at)) + 1, c.sample.size()),
                      c.sample);
        }
    }
}

// The same metric with the same labels may occur only once in an exposition, so a table that lists
// an attribute twice must not yield two samples.
TEST(RenderPrometheus, AnAttributeListedTwiceIsOneSeries) {
    PhysicalDisk disk = sampleUSBDisk();
    disk.interconnect = DiskInterconnect::other("SATA");
    AtaHealthSnapshot ata;
    ata.dataAvailable = true;
    AtaAttribute reallocated;
    reallocated.id = 5;
    reallocated.flags = 0x0001;  // pre-fail, at its threshold: failing now
    reallocated.current = 10;
    reallocated.worst = 10;
    reallocated.threshold = 10;
    reallocated.raw = 8;
    AtaAttribute repeat = reallocated;
    // A different value makes it visible which entry is kept. The check for 10 below shows that
    // the first one wins.
    repeat.current = 90;
    ata.attributes = {reallocated, repeat};
    disk.ata = ata;
    // Called once the attributes are in place, because the failing-now reason counted below comes
    // out of this assessment.
    assessDisk(disk, 60);
    const std::string text = cli::renderPrometheus({disk}, englishOptions(), kGenerated);
    const auto count = [&](const std::string& needle) {
        std::size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
            ++n;
        }
        return n;
    };
    // The brace in the search text keeps the HELP and TYPE lines out of the count.
    EXPECT_EQ(count("korvane_disk_ata_attribute_value{"), 1u) << text;
    EXPECT_NE(text.find(R"(id="5",name="Reallocated Sectors Count"} 10)"), std::string::npos);
    EXPECT_EQ(count(R"(reason="ata.attribute_failing_now")"), 1u) << text;
}

// Only the disk count remains, with value 0; the per-disk metrics leave out their HELP and TYPE
// lines as well as their samples.
TEST(RenderPrometheus, WithoutDisksStillValid) {
    EXPECT_EQ(cli::renderPrometheus({}, englishOptions(), kGenerated),
              "# HELP korvane_disks Number of physical disks reported.\n"
              "# TYPE korvane_disks gauge\nkorvane_disks 0\n");
}

}  // namespace
}  // namespace korvane
