/*
 * Exercises the reader of drive database files in the drivedb.h format of smartmontools, from text
 * to presets. A DriveDatabase takes named file texts in search order; lookup returns the first
 * entry whose model and firmware patterns match, defaults gives the DEFAULT entry, and checkAll
 * goes through the whole database. Faults gather as warnings until takeWarnings hands them over,
 * so the tests call it after the steps whose faults they want to see. readDriveDatabaseEntries and
 * parseDrivePresets are also tested directly, on small texts.
 */
#include "model/drive_database.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "model/ata_health.h"

namespace korvane {
namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string and no error, so a missing fixture shows up later as a failed lookup.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The paths are relative, so the tests have to run from the directory that holds tests/. They also
// serve as the file names given to the database, which is what a match reports in file.
const std::string kTestDatabase = "tests/fixtures/drivedb/drivedb.h";
const std::string kTestLocal = "tests/fixtures/drivedb/smart_drivedb.h";

DriveDatabase testDatabase(bool withLocal) {
    std::vector<DriveDatabaseText> files;
    if (withLocal) {
        files.push_back({kTestLocal, readFile(kTestLocal)});
    }
    files.push_back({kTestDatabase, readFile(kTestDatabase)});
    return DriveDatabase(std::move(files));
}

// The presets' definition of a number; one of number 0 when they have none.
AtaAttributeDefinition definition(const DrivePresets& presets, std::uint8_t id) {
    // The first definition with the number is taken. Number 0 also occurs as a parsed value, for
    // -v N, so callers that check for presence ask for a number from 1 up and compare the id.
    for (const AtaAttributeDefinition& item : presets.attributes) {
        if (item.id == id) {
            return item;
        }
    }
    return {};
}

TEST(DriveDatabase, FindsTheFirstEntryThatMatchesModelAndFirmware) {
    DriveDatabase database = testDatabase(false);
    const std::optional<DriveDatabaseMatch> minutes = database.lookup("KORVANE TM1000", "A1");
    ASSERT_TRUE(minutes.has_value());
    EXPECT_EQ(minutes->family, "Korvane Test HDD, power-on minutes");
    EXPECT_EQ(minutes->file, kTestDatabase);
    EXPECT_EQ(minutes->version, "VERSION: 7.3 $Id: drivedb.h 9001 2024-03-01 12:00:00Z korvane $");
    const AtaAttributeDefinition nine = definition(minutes->presets, 9);
    EXPECT_EQ(nine.id, 9);
    EXPECT_EQ(nine.layout.format, AtaRawFormat::min2hour);
    EXPECT_EQ(nine.name, "Power_On_Minutes");
    EXPECT_FALSE(minutes->namesFirmware);

    // Only the whole model matches; a model no entry names matches nothing.
    EXPECT_FALSE(database.lookup("KORVANE TM1000X", "A1").has_value());
    EXPECT_FALSE(database.lookup("XKORVANE TM1000", "A1").has_value());
    EXPECT_FALSE(database.lookup("Some Other Disk", "A1").has_value());

    // The firmware pattern narrows the entry: other firmware goes on to the
    // next entry of the model, which has no warning.
    const std::optional<DriveDatabaseMatch> faulty = database.lookup("KORVANE TF2000", "KF02");
    ASSERT_TRUE(faulty.has_value());
    EXPECT_TRUE(faulty->namesFirmware);
    EXPECT_EQ(faulty->warning,
              "This drive may hang after 5184 hours of power-on time:\n"
              "https://example.invalid/korvane-tf-firmware\n"
              "Update the firmware before it does.");
    const std::optional<DriveDatabaseMatch> fixed = database.lookup("KORVANE TF2000", "KF03");
    ASSERT_TRUE(fixed.has_value());
    EXPECT_EQ(fixed->family, "Korvane Test HDD, fixed firmware");
    EXPECT_TRUE(fixed->warning.empty());

    // USB bridge entries are read but never stand for a drive.
    EXPECT_FALSE(database.lookup("0x1d6b:0x0104", "").has_value());
    EXPECT_TRUE(database.takeWarnings().empty());
}

TEST(DriveDatabase, SearchesLocalEntriesFirstAndTakesTheDefaults) {
    DriveDatabase database = testDatabase(true);
    const std::optional<DriveDatabaseMatch> local = database.lookup("KORVANE TM1000", "A1");
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->family, "Korvane Test HDD, local entry");
    EXPECT_EQ(local->file, kTestLocal);
    EXPECT_EQ(local->version, "") << "the local file has no version line";
    // The local file has no match for this model, so the search goes on into the main database.
    EXPECT_EQ(database.lookup("KORVANE TM2000", "A1")->file, kTestDatabase);

    const DriveDatabaseMatch* defaults = database.defaults();
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->file, kTestDatabase);
    EXPECT_EQ(definition(defaults->presets, 7).id, 7);
    EXPECT_EQ(definition(defaults->presets, 7).onlyFor, AtaAttributeDefinition::DriveKind::hdd);
    EXPECT_EQ(definition(defaults->presets, 5).layout.format, AtaRawFormat::raw16OptRaw16);
    // Index 1 is the main database, since testDatabase pushes the local file first, as index 0.
    EXPECT_EQ(database.versionOf(1), defaults->version);

    DriveDatabase none({});
    EXPECT_EQ(none.defaults(), nullptr);
    EXPECT_FALSE(none.lookup("KORVANE TM1000", "A1").has_value());
}

TEST(DriveDatabase, ReadsTheSyntaxOfTheFormat) {
    // Adjacent strings join into one field even with a comment between them, as in C, which is how
    // Fam and ily become Family. The blank at the end of "-v 9,minutes " is what separates it from
    // the next option after joining. The commented-out -v 12 must leave no trace in the presets.
    const std::string text =
        "/* a comment with \"quotes\" and { braces } */\n"
        "  { \"Fam\" /* between */ \"ily \\\"A\\\"\", // a comment after a string\n"
        "    \"MODEL\" \"-\\\\.(1|2)\", \"\", \"line one\\nline two\",\n"
        "    \"-v 9,minutes \"\n"
        "    // \"-v 12,raw48,Commented_Out \"\n"
        "    \"-v 194,tempminmax,Temperature_Celsius\",\n"  // a trailing comma, as C allows
        "  },\n"
        "  { \"Second\", \"M2\", \"\", \"\", \"\" }\n";  // no comma at the end of the file
    std::vector<std::string> warnings;
    const std::vector<DriveDatabaseEntry> entries =
        readDriveDatabaseEntries(text, "syntax.h", warnings);
    // GoogleTest evaluates the streamed message only when the check fails, so front() is not
    // reached on an empty list.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].family, "Family \"A\"");
    EXPECT_EQ(entries[0].modelPattern, "MODEL-\\.(1|2)");
    EXPECT_EQ(entries[0].warning, "line one\nline two");
    EXPECT_EQ(entries[0].presets, "-v 9,minutes -v 194,tempminmax,Temperature_Celsius");
    EXPECT_EQ(entries[0].line, 2u);
    EXPECT_EQ(entries[1].family, "Second");
    EXPECT_EQ(entries[1].line, 8u);

    DriveDatabase database({{"syntax.h", text}});
    ASSERT_TRUE(database.lookup("MODEL-.2", "x").has_value());
    EXPECT_EQ(database.lookup("MODEL-.2", "x")->family, "Family \"A\"");
}

struct BrokenCase {
    const char* what;
    std::string entry;
    const char* fault;
    int line = 2;  // where the fault is
};

// Each faulty entry stands between two good ones: it is skipped with one
// warning naming its line, and the entries around it read as they are.
TEST(DriveDatabase, SkipsAFaultyEntryAndKeepsTheOthers) {
    // The two neighbours give attribute 9 different formats, minutes and seconds, so the presets
    // found show which entry was really used.
    const std::string before = "  { \"Before\", \"GOOD ONE\", \"\", \"\", \"-v 9,minutes\" },\n";
    const std::string after = "  { \"After\", \"GOOD TWO\", \"\", \"\", \"-v 9,seconds\" },\n";
    // In the missing comma row, "Broken", "BAD" and the empty string run together into one field,
    // which leaves four fields, so the reader reports field 4 and not field 1. The NUL row is put
    // together with std::string because a plain literal would end at the zero byte. Two rows sit
    // one past their limits: a name of 33 characters and a string of kMaxStringBytes + 1 bytes.
    const std::vector<BrokenCase> cases = {
        {"a quote left open", "  { \"Broken\", \"BAD, \"\", \"\", \"\" },\n",
         "string not closed on its line"},
        {"a quote left open at the end of a field",
         "  { \"Broken\",\n    \"BAD\",\n    \"\", \"\",\n    \"-v 9,minutes\n  },\n",
         "string not closed on its line", 5},
        {"a character outside a string", "  #if 0\n  { \"Broken\", \"BAD\", \"\", \"\", \"\" },\n",
         "unexpected character outside a string"},
        {"a NUL byte", std::string("  { \"Bro") + '\0' + "ken\", \"BAD\", \"\", \"\", \"\" },\n",
         "a NUL byte in a string"},
        {"four fields", "  { \"Broken\", \"BAD\", \"\", \"\" },\n", "no comma after field 4"},
        {"six fields", "  { \"Broken\", \"BAD\", \"\", \"\", \"\", \"\" },\n",
         "more than 5 fields"},
        {"a missing comma", "  { \"Broken\" \"BAD\" \"\", \"\", \"\", \"\" },\n",
         "no comma after field 4"},
        {"an unknown escape", "  { \"Broken\", \"B\\AD\", \"\", \"\", \"\" },\n",
         "unknown escape \\A"},
        {"a pattern that does not compile", "  { \"Broken\", \"GOOD (ONE\", \"\", \"\", \"\" },\n",
         "model pattern: unmatched ("},
        {"a firmware pattern that does not compile",
         "  { \"Broken\", \"GOOD ONE\", \"[\", \"\", \"\" },\n", "firmware pattern: unmatched ["},
        {"an empty model pattern", "  { \"Broken\", \"\", \"\", \"\", \"\" },\n",
         "empty model pattern"},
        {"an attribute number out of range",
         "  { \"Broken\", \"GOOD ONE\", \"\", \"\", \"-v 300,raw48,Huge\" },\n",
         "presets: attribute number not from 1 to 255"},
        {"attribute zero", "  { \"Broken\", \"GOOD ONE\", \"\", \"\", \"-v 0,raw48\" },\n",
         "attribute number not from 1 to 255"},
        {"a format that is not printable",
         "  { \"Broken\", \"GOOD ONE\", \"\", \"\", \"-v 9,raw\x01,Nine\" },\n",
         "presets: format not printable"},
        {"HDD outside the DEFAULT entry",
         "  { \"Broken\", \"GOOD ONE\", \"\", \"\", \"-v 9,raw48,Nine,HDD\" },\n",
         "HDD or SSD outside the DEFAULT entry"},
        {"an unknown option", "  { \"Broken\", \"GOOD ONE\", \"\", \"\", \"-x 9\" },\n",
         "option -x not allowed here"},
        {"an unknown firmware bug",
         "  { \"Broken\", \"GOOD ONE\", \"\", \"\", \"-F nonsense\" },\n", "unknown firmware bug"},
        {"a name longer than 32",
         "  { \"Broken\", \"GOOD ONE\", \"\", \"\", \"-v 9,raw48,"
         "A_Name_Of_Thirty_Three_Letters_XY\" },\n",
         "attribute name empty or longer than 32"},
        {"a string over the bound",
         "  { \"Broken\", \"GOOD ONE\", \"\", \"" +
             std::string(DriveDatabase::kMaxStringBytes + 1, 'w') + "\", \"\" },\n",
         "string longer than"},
    };
    for (const BrokenCase& item : cases) {
        const std::string text = before + item.entry + after;
        DriveDatabase database({{"broken.h", text}});
        // The broken entry names GOOD ONE where it can, so a wrong reading
        // would show as the wrong family here.
        const std::optional<DriveDatabaseMatch> one = database.lookup("GOOD ONE", "");
        const std::optional<DriveDatabaseMatch> two = database.lookup("GOOD TWO", "");
        // checkAll runs after both lookups and before the warnings are taken, so faults that only
        // a full check meets are included. The count of one below then also requires that a fault
        // met more than once is reported once.
        database.checkAll();
        const std::vector<std::string> warnings = database.takeWarnings();
        ASSERT_TRUE(one.has_value()) << item.what;
        ASSERT_TRUE(two.has_value()) << item.what;
        EXPECT_EQ(one->family, "Before") << item.what;
        EXPECT_EQ(definition(one->presets, 9).layout.format, AtaRawFormat::min2hour);
        EXPECT_EQ(two->family, "After") << item.what;
        EXPECT_EQ(definition(two->presets, 9).layout.format, AtaRawFormat::sec2hour);
        ASSERT_EQ(warnings.size(), 1u) << item.what << ": " << testing::PrintToString(warnings);
        // rfind with position 0 can only match at the start, so this checks the prefix of file and
        // line, for example "broken.h:5: " for the open quote at the end of a field.
        EXPECT_EQ(warnings[0].rfind("broken.h:" + std::to_string(item.line) + ": ", 0), 0u)
            << item.what << ": " << warnings[0];
        EXPECT_NE(warnings[0].find(item.fault), std::string::npos)
            << item.what << ": " << warnings[0];
    }
}

TEST(DriveDatabase, SaysSoWhenAFileEndsInsideAnEntryOrComment) {
    std::vector<std::string> warnings;
    readDriveDatabaseEntries("  { \"Good\", \"G\", \"\", \"\", \"\" },\n  { \"Cut\", \"C\"",
                             "cut.h", warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "cut.h:2: no comma after field 2; entry skipped");
    warnings.clear();
    const std::vector<DriveDatabaseEntry> entries = readDriveDatabaseEntries(
        "  { \"Good\", \"G\", \"\", \"\", \"\" },\n  /* never closed", "open.h", warnings);
    EXPECT_EQ(entries.size(), 1u);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("comment not closed"), std::string::npos);
}

// Ten megabytes of faulty entries are read to the end without running long,
// and the warnings stop at a bound. Faults of the format cost nothing to
// skip, so the good entry at the end is found; patterns that are costly to
// compile or match add up, and the search stops, saying where, before it
// gets long.
TEST(DriveDatabase, BoundsTheWorkOfAHostileFile) {
    struct Case {
        const char* what;
        std::vector<std::string> faults;
        bool lastFound;
    };
    const std::vector<Case> cases = {
        {"faults of the format",
         {"  { \"F\", \"unclosed, \"\", \"\", \"\" },\n", "  { \"F\" \"x\" },\n", "  #define X 1\n",
          std::string("  { \"F\", \"a") + '\0' + "\", \"\", \"\", \"\" },\n"},
         true},
        {"costly patterns",
         {"  { \"F\", \"((((((((((\", \"\", \"\", \"\" },\n",
          "  { \"F\", \"(a*)*(b*)*(c*)*x\", \"\", \"\", \"-v 999,raw48\" },\n",
          "  { \"F\", \"(x{255}){255}{255}\", \"\", \"\", \"\" },\n",
          "  { \"F\", \"(.*){40}z\", \"\", \"\", \"\" },\n"},
         false},
    };
    for (const Case& item : cases) {
        std::string text;
        // The faults take turns until the text reaches 10,000,000 bytes, so the search meets every
        // kind early and again and again.
        for (std::size_t i = 0; text.size() < 10 * 1000 * 1000; ++i) {
            text += item.faults[i % item.faults.size()];
        }
        text += "  { \"Last\", \"(a*)*(b*)*(c*)*x\", \"\", \"\", \"\" },\n";
        DriveDatabase database({{"hostile.h", text}});
        // Forty letters a and an x match the pattern of the last entry. The same model fails
        // (.*){40}z for want of a z, and a matcher that tried every way of splitting the letters
        // would run very long on it.
        const std::string model = std::string(40, 'a') + "x";
        const std::optional<DriveDatabaseMatch> last = database.lookup(model, "");
        EXPECT_EQ(last.has_value(), item.lastFound) << item.what;
        // This takes the warnings of the lookups alone; those of checkAll are added to the same
        // list further down, so the limit is tested over both together.
        std::vector<std::string> warnings = database.takeWarnings();
        if (!item.lastFound) {
            ASSERT_FALSE(warnings.empty());
            EXPECT_NE(warnings.back().find("searching stopped here"), std::string::npos)
                << item.what << ": " << warnings.back();
            EXPECT_FALSE(database.lookup(model, "").has_value());
            EXPECT_TRUE(database.takeWarnings().empty()) << "the same lookup again is remembered";
        }
        database.checkAll();
        for (std::string& warning : database.takeWarnings()) {
            warnings.push_back(std::move(warning));
        }
        EXPECT_LE(warnings.size(), 52u) << item.what;  // 50, the one that says so, where it stopped
        EXPECT_NE(warnings.back().find("more faults not listed"), std::string::npos)
            << item.what << ": " << warnings.back();
    }
}

TEST(DrivePresets, ReadEveryOptionForm) {
    std::string error;
    // Blanks and tabs both separate options. Shorthands expand to a format and, where they have
    // one, a name: minutes becomes min2hour with Power_On_Minutes, while loadunload gives
    // raw24/raw24 and no name. N stands for every attribute and is stored as number 0.
    const std::optional<DrivePresets> presets = parseDrivePresets(
        "-v 9,minutes -v 194,10xCelsius\t-v 197,increasing -v 198,offlinescanuncsectorct "
        "-v 193,loadunload -v 234,raw24/raw32:04321,Thermal_Throttle -v N,raw48,Every "
        "-F samsung -F xerrorlba",
        DrivePresetsContext::drive, &error);
    ASSERT_TRUE(presets.has_value()) << error;
    ASSERT_EQ(presets->attributes.size(), 7u);
    const std::vector<std::tuple<int, std::string, std::string>> expected = {
        {9, "min2hour", "Power_On_Minutes"},
        {194, "temp10x", "Temperature_Celsius_x10"},
        {197, "raw48+", "Total_Pending_Sectors"},
        {198, "raw48", "Offline_Scan_UNC_SectCt"},
        {193, "raw24/raw24", ""},
        {234, "raw24/raw32:04321", "Thermal_Throttle"},
        {0, "raw48", "Every"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [id, layout, name] = expected[i];
        EXPECT_EQ(presets->attributes[i].id, id);
        EXPECT_EQ(valueLayoutText(presets->attributes[i].layout), layout) << id;
        EXPECT_EQ(presets->attributes[i].name, name) << id;
    }
    EXPECT_EQ(presets->firmwareBugs, (std::vector<std::string>{"samsung", "xerrorlba"}));

    const std::optional<DrivePresets> usb =
        parseDrivePresets("-d usbjmicron,x", DrivePresetsContext::usb);
    ASSERT_TRUE(usb.has_value());
    EXPECT_EQ(usb->deviceType, "usbjmicron,x");
    // The context decides which options count: -v is for drives and the DEFAULT entry, -d for USB
    // bridges.
    EXPECT_FALSE(parseDrivePresets("-v 9,minutes", DrivePresetsContext::usb));
    EXPECT_FALSE(parseDrivePresets("-d sat", DrivePresetsContext::drive));
    // A byte order is accepted for a drive, as with raw24/raw32:04321 above, but not in the
    // DEFAULT entry; HDD and SSD are the other way round.
    EXPECT_FALSE(parseDrivePresets("-v 9,raw48:543210", DrivePresetsContext::defaults, &error));
    EXPECT_NE(error.find("byte order in the DEFAULT entry"), std::string::npos);
    EXPECT_TRUE(parseDrivePresets("-v 9,raw48,Nine,SSD", DrivePresetsContext::defaults));
    EXPECT_FALSE(parseDrivePresets("-v 9,raw48,Nine,XYZ", DrivePresetsContext::defaults));
    EXPECT_FALSE(parseDrivePresets("-v", DrivePresetsContext::drive));
    EXPECT_FALSE(parseDrivePresets("9,minutes", DrivePresetsContext::drive));
    // Blank text is valid and means no presets, unlike a -v that lacks its argument.
    EXPECT_TRUE(parseDrivePresets("  ", DrivePresetsContext::drive)->attributes.empty());

    // A format of a newer smartmontools keeps its entry: the attribute is
    // shown raw and never judged.
    const std::optional<DrivePresets> newer =
        parseDrivePresets("-v 9,raw32(avg16),Nine -v 12,raw48", DrivePresetsContext::drive);
    ASSERT_TRUE(newer.has_value());
    // The unknown format is kept word for word, next to the name. This covers printable text only:
    // a format with an unprintable byte makes the whole entry faulty, as a row of the broken cases
    // shows.
    EXPECT_EQ(newer->attributes[0].unknownFormat, "raw32(avg16)");
    EXPECT_EQ(newer->attributes[0].name, "Nine");
    EXPECT_TRUE(newer->attributes[1].unknownFormat.empty());
}

// The system's drive database: Debian's smartmontools installs it, and
// scripts/fetch-drivedb unpacks Debian's package into build/smartmontools
// without installing it. Every entry must be read and every format known.
TEST(DriveDatabase, ReadsEveryEntryOfTheSystemDatabase) {
    // The first candidate that is a regular file wins: the path from the environment, then the
    // installed file, then the unpacked one. A path in the environment that leads to no file is
    // passed over without a message.
    std::vector<std::filesystem::path> candidates;
    if (const char* named = std::getenv("KORVANE_SYSTEM_DRIVEDB")) {
        candidates.emplace_back(named);
    }
    candidates.emplace_back("/usr/share/smartmontools/drivedb.h");
    candidates.emplace_back("build/smartmontools/usr/share/smartmontools/drivedb.h");
    std::filesystem::path found;
    for (const std::filesystem::path& candidate : candidates) {
        if (std::filesystem::is_regular_file(candidate)) {
            found = candidate;
            break;
        }
    }
    if (found.empty()) {
        GTEST_SKIP() << "no drivedb.h: install smartmontools or run scripts/fetch-drivedb";
    }
    DriveDatabase database({{found.string(), readFile(found)}});
    const DriveDatabaseCheck check = database.checkAll();
    const std::vector<std::string> warnings = database.takeWarnings();
    EXPECT_TRUE(warnings.empty()) << testing::PrintToString(warnings);
    EXPECT_EQ(check.skipped, 0u);
    EXPECT_TRUE(check.unknownFormats.empty()) << testing::PrintToString(check.unknownFormats);
    // These are floors, not exact counts, so the test still passes when the database grows.
    EXPECT_GT(check.drives, 400u);
    EXPECT_GT(check.usb, 100u);
    ASSERT_NE(database.defaults(), nullptr);
    EXPECT_GT(database.defaults()->presets.attributes.size(), 50u);
    // Korvane's own table, used without a database, holds the DEFAULT
    // entry's values for the numbers it lists.
    for (const AtaAttributeDefinition& builtIn : ataBuiltInDefinitions()) {
        // A number missing from the DEFAULT entry fails here too, because definition then returns
        // one of number 0. int{} is there for the message: a std::uint8_t would be printed as a
        // character.
        EXPECT_EQ(definition(database.defaults()->presets, builtIn.id), builtIn) << int{builtIn.id};
    }
    std::string formats;
    for (const auto& [format, count] : check.formats) {
        formats += format + " " + std::to_string(count) + "\n";
    }
    RecordProperty("formats", formats);
    std::cout << found.string() << ": " << check.entries << " entries, " << check.drives
              << " drives, " << check.usb << " USB bridges, " << check.formats.size()
              << " formats:\n"
              << formats;
}

}  // namespace
}  // namespace korvane
