/*
 * Tests how the meaning of a drive's ATA attributes is put together from several sources. Presets
 * in the option syntax of smartctl are parsed into attribute definitions, and
 * resolveDriveKnowledge layers them: built-in or database defaults first, then the database entry
 * that matches the drive, with the facts taken from libatasmart weighed against that entry.
 * meaningOf then gives the format and name that won for one attribute number. Two tests look at
 * the libatasmart table by itself, for patterns that compile and for lookups by model and
 * firmware.
 */
#include "model/known_drives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/extended_regex.h"

namespace korvane {
namespace {

// Stands in for a database lookup that found the drive. The parse result is dereferenced directly,
// so the presets must be valid in the drive context.
DriveDatabaseMatch entryWith(std::string presets, bool namesFirmware = false,
                             std::string family = "Family") {
    DriveDatabaseMatch match;
    match.family = std::move(family);
    match.namesFirmware = namesFirmware;
    match.file = "drivedb.h";
    match.version = "VERSION: 7.3";
    match.presets = *parseDrivePresets(presets, DrivePresetsContext::drive);
    return match;
}

// The same for the DEFAULT entry, but parsed in the defaults context, which these tests use for
// names limited to HDD or SSD.
DriveDatabaseMatch defaultsWith(std::string presets) {
    DriveDatabaseMatch match;
    match.family = "DEFAULT";
    match.file = "drivedb.h";
    match.version = "VERSION: 7.3";
    match.presets = *parseDrivePresets(presets, DrivePresetsContext::defaults);
    return match;
}

// Folds format and name into one string, such as "raw24(raw8) Power_On_Hours", so that one
// comparison checks both. The placeholder makes a missing name visible.
std::string describe(const AtaAttributeMeaning& meaning) {
    return valueLayoutText(meaning.layout) + " " +
           (meaning.name.empty() ? std::string("(no name)") : meaning.name);
}

TEST(LibatasmartFacts, EveryEntryReads) {
    for (const AtaModelFacts& facts : libatasmartFacts()) {
        std::string error;
        EXPECT_TRUE(ExtendedRegex::compile(facts.modelPattern, &error)) << error;
        // An empty firmware pattern means the entry is not tied to any firmware, so there is
        // nothing to compile.
        if (!facts.firmwarePattern.empty()) {
            EXPECT_TRUE(ExtendedRegex::compile(facts.firmwarePattern, &error)) << error;
        }
        EXPECT_TRUE(parseDrivePresets(facts.presets, DrivePresetsContext::drive, &error))
            << facts.presets << ": " << error;
    }
}

TEST(LibatasmartFacts, NameTheModelsAndFirmwareTheyAreAbout) {
    const std::optional<AtaFactsMatch> fujitsu = lookupAtaFacts("FUJITSU MHY2120BH", "0085000B");
    ASSERT_TRUE(fujitsu.has_value());
    EXPECT_TRUE(fujitsu->namesFirmware);
    // The number of attributes is asserted before they are indexed. They are expected in the order
    // in which the presets list them.
    ASSERT_EQ(fujitsu->presets.attributes.size(), 3u);
    EXPECT_EQ(fujitsu->presets.attributes[0].layout.format, AtaRawFormat::min2hour);
    EXPECT_EQ(fujitsu->presets.attributes[1].id, 197);
    EXPECT_EQ(fujitsu->presets.attributes[1].name, "Unknown_Attribute");
    // Other firmware of the same model has no facts.
    EXPECT_FALSE(lookupAtaFacts("FUJITSU MHY2120BH", "0084000A").has_value());

    const std::optional<AtaFactsMatch> apple = lookupAtaFacts("MCCOE64GEMPP", "2.9.05");
    ASSERT_TRUE(apple.has_value());
    EXPECT_EQ(apple->presets.attributes[0].id, 5);
    EXPECT_EQ(apple->presets.attributes[1].id, 190);

    const std::optional<AtaFactsMatch> maxtor = lookupAtaFacts("Maxtor 6Y080L0", "YAR41BW0");
    ASSERT_TRUE(maxtor.has_value());
    // This entry was found by model alone, so it does not count as naming the firmware, which
    // matters when it is weighed against the database.
    EXPECT_FALSE(maxtor->namesFirmware);
    EXPECT_EQ(maxtor->presets.attributes[0].layout.format, AtaRawFormat::min2hour);

    EXPECT_EQ(lookupAtaFacts("SAMSUNG SV0412H", "x")->presets.attributes[1].layout.format,
              AtaRawFormat::temp10x);
    EXPECT_FALSE(lookupAtaFacts("Samsung SSD 870 EVO 1TB", "SVT02B6Q").has_value());
    // The X in front is enough to lose the match: a model pattern has to cover the whole name.
    EXPECT_FALSE(lookupAtaFacts("XFUJITSU MHR2040AT", "").has_value());
}

TEST(DriveKnowledge, TakesTheDefaultsThenTheEntry) {
    // The attributes are copied out of the temporary parse result before it goes away at the end
    // of the statement.
    const std::vector<AtaAttributeDefinition> builtIn =
        parseDrivePresets("-v 5,raw16(raw16),Reallocated_Sector_Ct -v 9,raw24(raw8),Power_On_Hours",
                          DrivePresetsContext::defaults)
            ->attributes;

    // Without a database: Korvane's own defaults.
    const AtaDriveKnowledge alone =
        resolveDriveKnowledge(builtIn, nullptr, std::nullopt, std::nullopt, AtaDriveKind::hdd);
    EXPECT_FALSE(alone.databaseRead);
    EXPECT_FALSE(alone.family.has_value());
    EXPECT_EQ(describe(alone.meaningOf(5)), "raw16(raw16) Reallocated_Sector_Ct");
    EXPECT_EQ(alone.meaningOf(5).source, AtaMeaningSource::builtIn);
    // No source defines 77. It still gets a usable meaning, the plain raw48 format with an empty
    // name.
    EXPECT_EQ(describe(alone.meaningOf(77)), "raw48 (no name)");

    // With one: its DEFAULT entry instead, the matching entry on top, and
    // names for one kind of drive only turned into smartctl's words.
    const DriveDatabaseMatch defaults = defaultsWith(
        "-v 5,raw16(raw16),Reallocated_Sector_Ct -v 7,raw48,Seek_Error_Rate,HDD "
        "-v 177,raw48,Wear_Leveling_Count,SSD -v 9,raw24(raw8),Power_On_Hours");
    // Replaces format and name of 5. "9,minutes" is a short form that supplies both, min2hour and
    // Power_On_Minutes, and -F adds to the firmware bugs, not to the attributes.
    const std::optional<DriveDatabaseMatch> entry =
        entryWith("-v 5,raw48,Retired_Block_Count -v 9,minutes -F samsung");
    const AtaDriveKnowledge ssd =
        resolveDriveKnowledge(builtIn, &defaults, entry, std::nullopt, AtaDriveKind::ssd);
    EXPECT_TRUE(ssd.databaseRead);
    EXPECT_EQ(ssd.family, "Family");
    EXPECT_EQ(ssd.file, "drivedb.h");
    EXPECT_EQ(ssd.firmwareBugs, std::vector<std::string>{"samsung"});
    EXPECT_EQ(describe(ssd.meaningOf(5)), "raw48 Retired_Block_Count");
    EXPECT_EQ(ssd.meaningOf(5).source, AtaMeaningSource::databaseEntry);
    EXPECT_EQ(describe(ssd.meaningOf(9)), "min2hour Power_On_Minutes");
    // The default for 7 is marked HDD and this drive is an SSD: the format stays raw48 and the
    // name is replaced. 177 is marked SSD and keeps its name here, while the HDD below sees the
    // opposite.
    EXPECT_EQ(describe(ssd.meaningOf(7)), "raw48 Unknown_SSD_Attribute");
    EXPECT_EQ(describe(ssd.meaningOf(177)), "raw48 Wear_Leveling_Count");
    EXPECT_EQ(ssd.meaningOf(177).source, AtaMeaningSource::databaseDefault);

    const AtaDriveKnowledge hdd =
        resolveDriveKnowledge(builtIn, &defaults, std::nullopt, std::nullopt, AtaDriveKind::hdd);
    EXPECT_FALSE(hdd.family.has_value()) << "not in the drive database";
    // The version is known although no entry matched, because it comes from the DEFAULT entry. An
    // empty family with a version therefore means that the database was read and does not know the
    // drive.
    EXPECT_EQ(hdd.version, "VERSION: 7.3");
    EXPECT_EQ(describe(hdd.meaningOf(177)), "raw48 Unknown_HDD_Attribute");
    EXPECT_EQ(describe(hdd.meaningOf(7)), "raw48 Seek_Error_Rate");

    // A format given without a name keeps the name there was; "N," reaches
    // every number.
    const AtaDriveKnowledge every = resolveDriveKnowledge(
        builtIn, &defaults, entryWith("-v N,raw16 -v 9,hex48"), std::nullopt, AtaDriveKind::hdd);
    // "N,raw16" changes the format of 5 from raw16(raw16) and leaves its name. For 9 the option
    // that follows it wins with hex48, and 200, which no source names, gets the format alone.
    EXPECT_EQ(describe(every.meaningOf(5)), "raw16 Reallocated_Sector_Ct");
    EXPECT_EQ(describe(every.meaningOf(9)), "hex48 Power_On_Hours");
    EXPECT_EQ(describe(every.meaningOf(200)), "raw16 (no name)");
}

// One weighing of an entry against the facts. The last two fields are written in the form describe
// gives, and an empty entry means that the database does not list the drive.
struct FactsCase {
    const char* what;
    std::optional<std::string> entry;  // presets
    bool entryNamesFirmware;
    bool factsNameFirmware;
    const char* nine;  // what attribute 9 ends up as
    const char* twelve;
};

// Of the database and libatasmart, the one that names the drive's firmware
// wins where they disagree; else the database.
TEST(DriveKnowledge, WeighsLibatasmartAgainstTheDatabase) {
    const DriveDatabaseMatch defaults =
        defaultsWith("-v 9,raw24(raw8),Power_On_Hours -v 12,raw48,Power_Cycle_Count");
    // The facts are the same in every row: 9 in minutes, 12 unknown. An entry with "9,seconds"
    // wins on 9 unless the facts alone name the firmware, and leaves 12 to the facts because it is
    // silent there. "N,raw48" speaks for every number, so the facts lose both, and the names fall
    // back to the defaults.
    const std::vector<FactsCase> cases = {
        {"no entry", std::nullopt, false, false, "min2hour Power_On_Minutes",
         "raw48 Unknown_Attribute"},  // libatasmart: 12 is not what it usually is
        {"an entry silent on 9", "-v 240,raw48,Transfer_Error_Rate", false, false,
         "min2hour Power_On_Minutes", "raw48 Unknown_Attribute"},
        {"an entry that says otherwise", "-v 9,seconds", false, false, "sec2hour Power_On_Seconds",
         "raw48 Unknown_Attribute"},
        {"facts that name the firmware", "-v 9,seconds", false, true, "min2hour Power_On_Minutes",
         "raw48 Unknown_Attribute"},
        {"both name the firmware", "-v 9,seconds", true, true, "sec2hour Power_On_Seconds",
         "raw48 Unknown_Attribute"},
        {"an entry for every number", "-v N,raw48", false, false, "raw48 Power_On_Hours",
         "raw48 Power_Cycle_Count"},
    };
    for (const FactsCase& item : cases) {
        AtaFactsMatch facts;
        facts.presets = *parseDrivePresets("-v 9,minutes -v 12,raw48,Unknown_Attribute",
                                           DrivePresetsContext::drive);
        facts.namesFirmware = item.factsNameFirmware;
        std::optional<DriveDatabaseMatch> entry;
        // Without an entry the row's entryNamesFirmware has no effect.
        if (item.entry) {
            entry = entryWith(*item.entry, item.entryNamesFirmware);
        }
        const AtaDriveKnowledge knowledge =
            resolveDriveKnowledge({}, &defaults, entry, facts, AtaDriveKind::hdd);
        // Expected even in the row where the entry overrules the facts on both numbers: the flag
        // says that facts were found, not that they prevailed.
        EXPECT_TRUE(knowledge.libatasmartFacts);
        EXPECT_EQ(describe(knowledge.meaningOf(9)), item.nine) << item.what;
        EXPECT_EQ(describe(knowledge.meaningOf(12)), item.twelve) << item.what;
    }
}

}  // namespace
}  // namespace korvane
