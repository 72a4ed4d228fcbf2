/*
 * Works out what each SMART attribute number of an ATA drive means by laying definitions from
 * several sources over one another. lookupAtaFacts searches a constant table of model and firmware
 * patterns, and resolveDriveKnowledge takes such a result together with the base definitions and
 * the matching database entry. It feeds them to a Building in the order base, entry, facts; a
 * later definition overwrites an earlier one of the same number, so that order decides which
 * source wins. The sorted outcome lands in AtaDriveKnowledge, where meaningOf looks numbers up.
 * Nothing is kept between calls.
 */
#include "model/known_drives.h"

#include <algorithm>
#include <array>

#include "model/extended_regex.h"

namespace korvane {

namespace {

// libatasmart's quirk table (quirk_database in atasmart.c of libatasmart
// 0.19, as Debian's libatasmart4 0.19-5 ships it), which udisks applies.
// The patterns are as libatasmart writes them, anchored; each quirk is
// written as the smartctl preset that says the same:
//   9_POWERONMINUTES / SECONDS / HALFMINUTES  -v 9,minutes / seconds / halfminutes
//   192_EMERGENCYRETRACTCYCLECT               -v 192,emergencyretractcyclect
//   193_LOADUNLOAD                            -v 193,loadunload
//   194_10XCELSIUS                            -v 194,10xCelsius
//   194_UNKNOWN, 5_, 190_, 197_, 198_UNKNOWN  -v N,raw48,Unknown_Attribute: not
//                                             what the number usually counts
//   200_WRITEERRORCOUNT, 201_DETECTEDTACOUNT  -v 200,writeerrorcount, -v 201,detectedtacount
//   3_UNUSED, 4_UNUSED                        -v 3,raw48, -v 4,raw48: shown raw
//   225_TOTALLBASWRITTEN                      -v 225,raw48,Host_Writes_32MiB (libatasmart
//                                             reads it as 65536 sectors of 512 bytes)
//   226_, 227_, 228_, 232_, 233_              the names drivedb.h gives the Intel 320
constexpr std::array<AtaModelFacts, 15> kLibatasmartFacts = {{
    {"^(FUJITSU MHY2120BH|FUJITSU MHY2250BH)$", "^0085000B$",
     "-v 9,minutes -v 197,raw48,Unknown_Attribute -v 198,raw48,Unknown_Attribute"},
    {"^FUJITSU MHR2040AT$", "",
     "-v 9,seconds -v 192,emergencyretractcyclect -v 200,writeerrorcount"},
    {"^FUJITSU MHS20[6432]0AT(  .)?$", "",
     "-v 9,seconds -v 192,emergencyretractcyclect -v 200,writeerrorcount "
     "-v 201,detectedtacount"},
    {"^(FUJITSU M1623TAU|FUJITSU MHG2...ATU?.*|FUJITSU MHH2...ATU?.*|FUJITSU MHJ2...ATU?.*|"
     "FUJITSU MHK2...ATU?.*|FUJITSU MHL2300AT|FUJITSU MHM2(20|15|10|06)0AT|FUJITSU MHN2...AT|"
     "FUJITSU MHR2020AT|FUJITSU MHT2...(AH|AS|AT|BH)U?.*|FUJITSU MHU2...ATU?.*|"
     "FUJITSU MHV2...(AH|AS|AT|BH|BS|BT).*|FUJITSU MP[A-G]3...A[HTEV]U?.*)$",
     "", "-v 9,seconds"},
    {"^(SAMSUNG SV4012H|SAMSUNG SP(0451|08[0124]2|12[0145]3|16[0145]4)[CN])$", "",
     "-v 9,halfminutes"},
    {"^(SAMSUNG SV0412H|SAMSUNG SV1204H)$", "", "-v 9,halfminutes -v 194,10xCelsius"},
    {"^SAMSUNG SP40A2H$", "^RR100-07$", "-v 9,halfminutes"},
    {"^SAMSUNG SP80A4H$", "^RT100-06$", "-v 9,halfminutes"},
    {"^SAMSUNG SP8004H$", "^QW100-61$", "-v 9,halfminutes"},
    {"^(Maxtor 2B0(0[468]|1[05]|20)H1|Maxtor 4G(120J6|160J[68])|Maxtor 4D0(20H1|40H2|60H3|80H4))$",
     "", "-v 9,minutes -v 194,unknown"},
    {"^(Maxtor 2F0[234]0[JL]0|Maxtor 8(1280A2|2160A4|2560A4|3840A6|4000A6|5120A8)|"
     "Maxtor 8(2160D2|3228D3|3240D3|4320D4|6480D6|8400D8|8455D8)|"
     "Maxtor 9(0510D4|0576D4|0648D5|0720D5|0840D6|0845D6|0864D6|1008D7|1080D8|1152D8)|"
     "Maxtor 9(1(360|350|202)D8|1190D7|10[12]0D6|0840D5|06[48]0D4|0510D3|1(350|202)E8|1010E6|"
     "0840E5|0640E4)|"
     "Maxtor 9(0512D2|0680D3|0750D3|0913D4|1024D4|1360D6|1536D6|1792D7|2048D8)|"
     "Maxtor 9(2732U8|2390U7|204[09]U6|1707U5|1366U4|1024U3|0845U3|0683U2)|"
     "Maxtor 4(R0[68]0[JL]0|R1[26]0L0|A160J0|R120L4)|"
     "Maxtor (91728D8|91512D7|91303D6|91080D5|90845D4|90645D3|90648D[34]|90432D2)|"
     "Maxtor 9(0431U1|0641U2|0871U2|1301U3|1741U4)|"
     "Maxtor (94091U8|93071U6|92561U5|92041U4|91731U4|91531U3|91361U3|91021U2|90841U2|90651U2)|"
     "Maxtor (33073U4|32049U3|31536U2|30768U1|33073H4|32305H3|31536H2|30768H1)|"
     "Maxtor (93652U8|92739U6|91826U4|91369U3|90913U2|90845U2|90435U1)|"
     "Maxtor 9(0684U2|1024U2|1362U3|1536U3|2049U4|2562U5|3073U6|4098U8)|"
     "Maxtor (54098[UH]8|53073[UH]6|52732[UH]6|52049[UH]4|51536[UH]3|51369[UH]3|51024[UH]2)|"
     "Maxtor 3(1024H1|1535H2|2049H2|3073H3|4098H4)( B)?|"
     "Maxtor 5(4610H6|4098H6|3073H4|2049H3|1536H2|1369H2|1023H2)|"
     "Maxtor 9(1023U2|1536U2|2049U3|2305U3|3073U4|4610U6|6147U8)|"
     "Maxtor 9(1023H2|1536H2|2049H3|2305H3|3073H4|4098H6|4610H6|6147H8)|"
     "Maxtor 5T0(60H6|40H4|30H3|20H2|10H1)|Maxtor (98196H8|96147H6)|"
     "Maxtor 4W(100H6|080H6|060H4|040H3|030H2)|Maxtor 6(E0[234]|K04)0L0|"
     "Maxtor 6(B(30|25|20|16|12|10|08)0[MPRS]|L(080[MLP]|(100|120)[MP]|160[MP]|200[MPRS]|"
     "250[RS]|300[RS]))0|"
     "Maxtor 6Y((060|080|120|160)L0|(060|080|120|160|200|250)P0|(060|080|120|160|200|250)M0)|"
     "Maxtor 7Y250[PM]0|Maxtor [45]A(25|30|32)0[JN]0|Maxtor 7L(25|30)0[SR]0)$",
     "", "-v 9,minutes"},
    {"^(HITACHI_DK14FA-20B|HITACHI_DK23..-..B?|HITACHI_DK23FA-20J|HTA422020F9AT[JN]0|"
     "HE[JN]4230[23]0F9AT00|HTC4260[23]0G5CE00|HTC4260[56]0G8CE00)$",
     "", "-v 9,minutes -v 193,loadunload"},
    {"^HTS541010G9SA00$", "^MBZOC60P$", "-v 5,raw48,Unknown_Attribute"},
    // An Apple SSD made by Samsung.
    {"^MCCOE64GEMPP$", "^2.9.0[3-9]$",
     "-v 5,raw48,Unknown_Attribute -v 190,raw48,Unknown_Attribute"},
    {"^INTEL SSDSA2(CT|BT|CW|BW)[0-9]{3}G3.*$", "",
     "-v 3,raw48 -v 4,raw48 -v 225,raw48,Host_Writes_32MiB -v 226,raw48,Workld_Media_Wear_Indic "
     "-v 227,raw48,Workld_Host_Reads_Perc -v 228,raw48,Workload_Minutes "
     "-v 232,raw48,Available_Reservd_Space -v 233,raw48,Media_Wearout_Indicator"},
}};

// True only when the pattern covers the whole text. The pattern is compiled anew on each call, so
// mayMatchWhole is asked first: when it says no, the compilation is skipped, which counts when
// lookupAtaFacts walks the whole table for one drive.
bool matches(std::string_view pattern, std::string_view text) {
    if (!ExtendedRegex::mayMatchWhole(pattern, text)) {
        return false;
    }
    // A pattern that does not compile counts as no match, so a lookup moves on to the next entry
    // instead of failing.
    const std::optional<ExtendedRegex> regex = ExtendedRegex::compile(pattern);
    return regex && regex->matchesWhole(text);
}

// The definition of one number in a preset list, "N," counting for all.
const AtaAttributeDefinition* definitionIn(const DrivePresets& presets, std::uint8_t id) {
    // Points into presets, so it must not outlive them; null means the list says nothing of the
    // number. With definitions for 9, 0 and 194 in that order, asking for 9 gives the one for 0,
    // because it comes later and covers 9 too.
    const AtaAttributeDefinition* found = nullptr;
    for (const AtaAttributeDefinition& definition : presets.attributes) {
        if (definition.id == id || definition.id == 0) {
            found = &definition;  // the last one given wins, as in smartctl
        }
    }
    return found;
}

// The meanings by number as they are put together: an index of 256 small
// slots, not 256 meanings.
struct Building {
    static constexpr std::uint8_t kNone = 0xFF;
    // Filled with kNone because the zeros of a fresh array would send every number to slot 0.
    std::array<std::uint8_t, 256> slotOf = [] {
        std::array<std::uint8_t, 256> none{};
        none.fill(kNone);
        return none;
    }();
    std::vector<AtaAttributeMeaning> meanings;

    // Lays one definition over what earlier calls left. Layout, unknown format and source are
    // replaced together, even by empty values, so a format set by a weaker source does not linger.
    // The name alone can survive, so a meaning may carry the source of one definition and the name
    // of an earlier one.
    void apply(const AtaAttributeDefinition& definition, AtaMeaningSource source,
               AtaDriveKind kind) {
        // A definition for 0 runs over 1 to 255, one for 9 runs once. The counter is wider than
        // the 8-bit number on purpose: after 255 it must reach 256 to end the loop, where an 8-bit
        // one would wrap to 0 and go on forever. Number 0 itself never gets a slot.
        for (unsigned id = definition.id == 0 ? 1 : definition.id;
             id <= (definition.id == 0 ? 255U : definition.id); ++id) {
            if (slotOf[id] == kNone) {
                // 255 numbers at most, so a slot number fits below kNone.
                slotOf[id] = static_cast<std::uint8_t>(meanings.size());
                // Follows the slot assignment, which needs the size before the new element is
                // added.
                meanings.emplace_back();
            }
            // Taken only after the possible emplace_back, which may move the vector's elements and
            // leave an older reference dangling.
            AtaAttributeMeaning& meaning = meanings[slotOf[id]];
            meaning.id = static_cast<std::uint8_t>(id);
            meaning.layout = definition.layout;
            meaning.unknownFormat = definition.unknownFormat;
            meaning.source = source;
            // Without a name the number keeps the one it has.
            if (!definition.name.empty()) {
                meaning.name = attributeNameOnDrive(definition.name, definition.onlyFor, kind);
            }
        }
    }

    // Ends the building: sorting moves the meanings away from the positions slotOf holds, so apply
    // must not be called afterwards. The && makes the caller write std::move to say so. Each
    // number has one slot, so no two ids compare equal and the order is fully determined.
    std::vector<AtaAttributeMeaning> byNumber() && {
        std::sort(
            meanings.begin(), meanings.end(),
            [](const AtaAttributeMeaning& a, const AtaAttributeMeaning& b) { return a.id < b.id; });
        // A member is not moved on return by itself; without std::move the whole vector would be
        // copied.
        return std::move(meanings);
    }
};

}  // namespace

// Returns either a literal or the view it was given, so the result lives as long as the caller's
// name does. A drive of unknown kind keeps the name even when it is meant for one kind only.
std::string_view attributeNameOnDrive(std::string_view name,
                                      AtaAttributeDefinition::DriveKind onlyFor,
                                      AtaDriveKind kind) {
    if (onlyFor == AtaAttributeDefinition::DriveKind::hdd && kind == AtaDriveKind::ssd) {
        return "Unknown_SSD_Attribute";
    }
    if (onlyFor == AtaAttributeDefinition::DriveKind::ssd && kind == AtaDriveKind::hdd) {
        return "Unknown_HDD_Attribute";
    }
    return name;
}

// The table is constant and lasts for the whole run, so the span may be kept.
std::span<const AtaModelFacts> libatasmartFacts() {
    return kLibatasmartFacts;
}

std::optional<AtaFactsMatch> lookupAtaFacts(std::string_view model, std::string_view firmware) {
    // Table order matters, as the first entry that fits ends the search. An entry with a firmware
    // pattern needs both to match: the one with ^RR100-07$ is passed over for the same model with
    // other firmware. Without a firmware pattern the drive's firmware is not looked at.
    for (const AtaModelFacts& facts : kLibatasmartFacts) {
        if (!matches(facts.modelPattern, model) ||
            (!facts.firmwarePattern.empty() && !matches(facts.firmwarePattern, firmware))) {
            continue;
        }
        std::optional<DrivePresets> presets =
            parseDrivePresets(facts.presets, DrivePresetsContext::drive);
        if (!presets) {
            return std::nullopt;  // cannot be: the table's own test reads every entry
        }
        // Whether the entry was tied to a firmware is passed on, because resolveDriveKnowledge
        // lets such facts override a database entry that is not.
        return AtaFactsMatch{std::move(*presets), !facts.firmwarePattern.empty()};
    }
    return std::nullopt;
}

AtaAttributeMeaning AtaDriveKnowledge::meaningOf(std::uint8_t id) const {
    const auto found =
        std::find_if(attributes.begin(), attributes.end(),
                     [id](const AtaAttributeMeaning& item) { return item.id == id; });
    // The meaning is returned as a copy, so it stays valid when the knowledge is changed or
    // destroyed.
    if (found != attributes.end()) {
        return *found;
    }
    // A number without a meaning still gets a usable answer: its id, the default layout and an
    // empty name, with the source telling whether a database had been read.
    AtaAttributeMeaning unnamed;
    unnamed.id = id;
    unnamed.source = databaseRead ? AtaMeaningSource::databaseDefault : AtaMeaningSource::builtIn;
    return unnamed;
}

AtaDriveKnowledge resolveDriveKnowledge(std::span<const AtaAttributeDefinition> builtIn,
                                        const DriveDatabaseMatch* defaults,
                                        const std::optional<DriveDatabaseMatch>& entry,
                                        const std::optional<AtaFactsMatch>& facts,
                                        AtaDriveKind kind) {
    AtaDriveKnowledge knowledge;
    // A matching entry alone also counts as a database read, even when no defaults came with it;
    // the base below is then the built-in list.
    knowledge.databaseRead = defaults != nullptr || entry.has_value();
    Building building;
    // Only a size hint: repeated numbers need fewer places, and later sources or a definition for
    // 0 may need more, in which case the vector grows.
    building.meanings.reserve(defaults != nullptr ? defaults->presets.attributes.size()
                                                  : builtIn.size());
    if (defaults != nullptr) {
        for (const AtaAttributeDefinition& definition : defaults->presets.attributes) {
            building.apply(definition, AtaMeaningSource::databaseDefault, kind);
        }
    } else {
        for (const AtaAttributeDefinition& definition : builtIn) {
            building.apply(definition, AtaMeaningSource::builtIn, kind);
        }
    }
    if (entry) {
        knowledge.family = entry->family;
        knowledge.warning = entry->warning;
        knowledge.file = entry->file;
        knowledge.version = entry->version;
        knowledge.firmwareBugs = entry->presets.firmwareBugs;
        for (const AtaAttributeDefinition& definition : entry->presets.attributes) {
            building.apply(definition, AtaMeaningSource::databaseEntry, kind);
        }
    } else if (defaults != nullptr) {
        // With defaults but no matching entry, file and version still tell which database was
        // read, while family stays empty to show that the drive was not found in it.
        knowledge.file = defaults->file;
        knowledge.version = defaults->version;
    }
    if (facts) {
        // Set as soon as the model has facts, even if the entry overrides each of them below.
        knowledge.libatasmartFacts = true;
        // True only when the facts name a firmware and no entry does. If both name one, or neither
        // does, the entry keeps its say.
        const bool factsKnowBetter = facts->namesFirmware && !(entry && entry->namesFirmware);
        for (const AtaAttributeDefinition& definition : facts->presets.attributes) {
            // Decided number by number. Take facts for 9, 192 and 200 that name no firmware, and
            // an entry that defines only 9: the entry's 9 stays, while 192 and 200 come from the
            // facts. An entry definition for 0 speaks for all numbers and would hold back all
            // three.
            const bool entrySpeaks =
                entry && definitionIn(entry->presets, definition.id) != nullptr;
            if (!entrySpeaks || factsKnowBetter) {
                building.apply(definition, AtaMeaningSource::libatasmart, kind);
            }
        }
    }
    knowledge.attributes = std::move(building).byNumber();
    return knowledge;
}

}  // namespace korvane
