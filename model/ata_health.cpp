#include "model/ata_health.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "model/formatting.h"

namespace korvane {

namespace {

constexpr std::string_view kMissingValue = "\u2014";  // em dash

constexpr std::uint8_t kPowerOnHours = 9;
constexpr std::uint8_t kPowerCycles = 12;
constexpr std::uint8_t kAirflowTemperature = 190;
constexpr std::uint8_t kTemperature = 194;
constexpr std::uint8_t kLBAsWritten = 241;
constexpr std::uint8_t kLBAsRead = 242;

// Temperatures outside this span (degrees Celsius) are no reading: a raw 0
// is what disks without a sensor report, and a low byte of 128 or more is
// not a temperature either (smartmontools takes only 1 to 127 from 194 and
// 190); udisks' readings of the same attributes are held to the same span.
constexpr int kLowestTemperature = 1;
constexpr int kHighestTemperature = 127;
constexpr std::int64_t kMillisecondsPerHour = 3'600'000;
constexpr std::uint64_t kSecondsPerHour = 3600;

// Korvane's own attribute definitions, used where no drive database was
// read: how an attribute's raw value is read (its format, and so the width
// of the value that is shown and judged; above it many disks keep other
// data: the lowest and highest temperature, further counters, vendor
// fields), and smartctl's name for it, which the rules read (the counts,
// the wear figure). A number not listed is read as 48 bits and has no name.
// With a drive database, its DEFAULT entry takes this table's place and the
// entry that matches the drive refines it (model/known_drives.h).
//
// Sources: smartmontools' default attribute definitions (the DEFAULT entry of
// drivedb.h, smartmontools 7.3: "-v ID,FORMAT,NAME[,HDD|SSD]") and
// libatasmart 0.19, whose readings udisks passes on (make_pretty() in
// atasmart.c). Both read 187, 198, 12, 241, 242 and every attribute not
// below as 48 bits. Where they differ, smartmontools' definition is the rule:
// it is what smartctl and GSmartControl show for the same bytes, and the
// drive database that refines the reading per model starts from it.
//
//   ID   smartmontools        libatasmart  here  why
//   3    raw16(avg16)         low 16       16    both agree
//   5    raw16(raw16)         low 32       16    the upper words hold other counts
//   9    raw24(raw8)          low 32       24    byte 3 is no hours on some disks
//   190  tempminmax, byte 0   low 16       8     the lowest and highest lie above it
//   194  tempminmax, byte 0   low 16       8     as 190
//   196  raw16(raw16)         48           16    as 5
//   197  raw48                low 32       48    a count above 32 bits still counts;
//                                                libatasmart reads 197 in 5's branch
//   222  raw48                low 32       48    as 197
//   240  raw24(raw8)          low 32       24    as 9
struct BuiltInAttribute {
    std::uint8_t id;
    AtaRawFormat format;
    std::string_view name;
    AtaAttributeDefinition::DriveKind onlyFor = AtaAttributeDefinition::DriveKind::any;
};
constexpr auto kHddOnly = AtaAttributeDefinition::DriveKind::hdd;
constexpr auto kSsdOnly = AtaAttributeDefinition::DriveKind::ssd;
constexpr std::array<BuiltInAttribute, 17> kBuiltIn = {{
    {3, AtaRawFormat::raw16OptAvg16, "Spin_Up_Time"},
    {5, AtaRawFormat::raw16OptRaw16, "Reallocated_Sector_Ct"},
    {9, AtaRawFormat::raw24OptRaw8, "Power_On_Hours"},
    {12, AtaRawFormat::raw48, "Power_Cycle_Count"},
    {177, AtaRawFormat::raw48, "Wear_Leveling_Count", kSsdOnly},
    {187, AtaRawFormat::raw48, "Reported_Uncorrect"},
    {190, AtaRawFormat::tempminmax, "Airflow_Temperature_Cel"},
    {194, AtaRawFormat::tempminmax, "Temperature_Celsius"},
    {196, AtaRawFormat::raw16OptRaw16, "Reallocated_Event_Count"},
    {197, AtaRawFormat::raw48, "Current_Pending_Sector"},
    {198, AtaRawFormat::raw48, "Offline_Uncorrectable"},
    {222, AtaRawFormat::raw48, "Loaded_Hours", kHddOnly},
    {231, AtaRawFormat::raw48, "Temperature_Celsius", kHddOnly},
    {233, AtaRawFormat::raw48, "Media_Wearout_Indicator", kSsdOnly},
    {240, AtaRawFormat::raw24OptRaw8, "Head_Flying_Hours", kHddOnly},
    {241, AtaRawFormat::raw48, "Total_LBAs_Written"},
    {242, AtaRawFormat::raw48, "Total_LBAs_Read"},
}};

// The names under which each count the verdict reads is kept. A drive whose
// entry gives the number another name uses it for something else (libatasmart:
// "Unknown_Attribute"; drivedb.h: "Not_In_Use", "Host_Reads_GiB"...), and it
// is not judged as a count.
struct CountNames {
    std::uint8_t id;
    std::array<std::string_view, 5> names;
};
constexpr std::array<CountNames, 5> kCountNames = {{
    {kAtaReallocatedSectors,
     {"Reallocated_Sector_Ct", "Reallocated_Block_Count", "Reallocate_NAND_Blk_Cnt",
      "Retired_Block_Count"}},
    {kAtaReallocationEvents, {"Reallocated_Event_Count"}},
    {kAtaPendingSectors,
     {"Current_Pending_Sector", "Total_Pending_Sectors", "Pending_Sector_Count",
      "Current_Pending_ECC_Cnt"}},
    {kAtaOfflineUncorrectable,
     {"Offline_Uncorrectable", "Offline_Scan_UNC_SectCt", "Total_Offl_Uncorrectabl",
      "Uncor_Read_Error_Ct", "Uncorrectable_Sector_Ct"}},
    {kAtaReportedUncorrectable,
     {"Reported_Uncorrect", "Uncorrectable_Error_Cnt", "Reported_UE_Counts"}},
}};

// The attributes that give an SSD's wear, by the names drivedb.h gives them,
// in the order they are preferred, each read as its name says: the current
// (normalised) value is the share of rated life left, or the raw value is
// the share used.
struct WearName {
    std::string_view name;
    bool rawIsUsed;
};
constexpr std::array<WearName, 17> kWearNames = {{
    {"Media_Wearout_Indicator", false},  // Intel, and others after it
    {"SSD_Life_Left", false},            // SandForce, Kingston
    {"Percent_Lifetime_Remain", false},  // Crucial / Micron
    {"Remaining_Lifetime_Perc", false},
    {"Perc_Rated_Life_Remain", false},
    {"Percent_Life_Remaining", false},
    {"SSD_Life_Left_Perc", false},
    {"Lifetime_Remaining%", false},
    {"DriveLife_Remaining%", false},
    {"PCT_Life_Remaining", false},
    {"Remaining_Life", false},
    {"Wear_Leveling_Count", false},  // Samsung
    {"Perc_Rated_Life_Used", true},
    {"Percent_Lifetime_Used", true},
    {"Percent_Life_Used", true},
    {"Drive_Life_Used%", true},
    {"DriveLife_Used%", true},
}};

// The counts whose value above 0 asks for caution (sectors the disk had to
// move or could not read), in the order of their reasons.
constexpr std::array<std::uint8_t, 5> kSectorCounts = {
    kAtaReallocatedSectors, kAtaReallocationEvents, kAtaPendingSectors, kAtaOfflineUncorrectable,
    kAtaReportedUncorrectable};

// Names of the common attribute numbers; every other number is vendor-specific.
constexpr std::array<std::uint8_t, 49> kNamedAttributes = {
    1,   2,   3,   4,   5,   7,   8,   9,   10,  11,  12,  13,  170, 171, 172, 173, 174,
    177, 179, 181, 182, 183, 184, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197,
    198, 199, 200, 220, 222, 223, 224, 225, 231, 233, 235, 240, 241, 242, 254};

// The result decides which text key ataAttributeName asks for, so a number added to the list also
// needs its own "ata.attr.N" text.
bool named(std::uint8_t id) {
    return std::find(kNamedAttributes.begin(), kNamedAttributes.end(), id) !=
           kNamedAttributes.end();
}

AtaDriveKind driveKind(const AtaHealthSnapshot& ata) {
    if (!ata.identity || ata.identity->rotationRate == 0) {
        return AtaDriveKind::unknown;
    }
    return ata.identity->rotationRate == 1 ? AtaDriveKind::ssd : AtaDriveKind::hdd;
}

// What an attribute is on this disk: what was looked up for its model, else
// Korvane's own table.
AtaAttributeMeaning meaningOf(const AtaHealthSnapshot& ata, std::uint8_t id) {
    if (ata.drive) {
        return ata.drive->meaningOf(id);
    }
    AtaAttributeMeaning meaning;
    meaning.id = id;
    for (const BuiltInAttribute& builtIn : kBuiltIn) {
        if (builtIn.id != id) {
            continue;
        }
        meaning.layout.format = builtIn.format;
        meaning.name = attributeNameOnDrive(builtIn.name, builtIn.onlyFor, driveKind(ata));
    }
    return meaning;
}

AtaRawReading readingOf(const AtaAttribute& attribute, const AtaAttributeMeaning& meaning) {
    return readAtaRaw(AtaAttributeBytes::fromRaw48(attribute.raw.value_or(0), attribute.reserved,
                                                   attribute.current, attribute.worst),
                      meaning.layout);
}

bool isTemperatureFormat(AtaRawFormat format) {
    return format == AtaRawFormat::tempminmax || format == AtaRawFormat::temp10x;
}

// The one value of a raw attribute, as its format reads it: a count at its
// width, hours for the time formats, whole degrees for the temperatures;
// nothing for a format that holds several numbers.
std::optional<std::uint64_t> rawValueOf(const AtaAttribute& attribute,
                                        const AtaAttributeMeaning& meaning) {
    const AtaRawReading reading = readingOf(attribute, meaning);
    if (reading.number) {
        return reading.number;
    }
    if (reading.tenthsCelsius && *reading.tenthsCelsius >= 0) {
        return static_cast<std::uint64_t>((*reading.tenthsCelsius + 5) / 10);
    }
    return std::nullopt;
}

// A count the verdict reads: the number is one of them and the drive uses it
// for what its name says, in a format Korvane knows.
bool countsSectors(const AtaAttributeMeaning& meaning) {
    if (!meaning.unknownFormat.empty()) {
        return false;
    }
    for (const CountNames& count : kCountNames) {
        if (count.id == meaning.id) {
            return std::find(count.names.begin(), count.names.end(), meaning.name) !=
                   count.names.end();
        }
    }
    return false;
}

// Rounding comes before the range test, so 0.5 becomes 1 and passes while 0.4 becomes 0 and is
// dropped.
std::optional<int> plausibleCelsius(double celsius) {
    // NaN would pass through std::clamp unchanged, so it has to go first. The clamp then keeps
    // huge finite values within what std::lround can return; its bounds lie far outside the
    // accepted span and turn no bad reading into a good one.
    if (!std::isfinite(celsius)) {
        return std::nullopt;
    }
    const long rounded = std::lround(std::clamp(celsius, -1000.0, 1000.0));
    if (rounded < kLowestTemperature || rounded > kHighestTemperature) {
        return std::nullopt;
    }
    return static_cast<int>(rounded);
}

// udisks reports kelvin (or millikelvin) from whole degrees Celsius plus
// 273.15, which rounds back to the same degrees with the one offset of 273.
std::optional<int> plausibleCelsiusOfKelvin(double kelvin) {
    return plausibleCelsius(kelvin - kKelvinOffset);
}

// The attributes that hold the drive's temperature when their format is a
// temperature format, as smartctl reads them.
constexpr std::array<std::uint8_t, 3> kTemperatureAttributes = {kTemperature, kAirflowTemperature,
                                                                220};

std::optional<int> attributeCelsius(const AtaHealthSnapshot& ata, const AtaAttribute& attribute) {
    if (attribute.raw) {
        const AtaAttributeMeaning meaning = meaningOf(ata, attribute.id);
        if (!meaning.unknownFormat.empty() || !isTemperatureFormat(meaning.layout.format)) {
            return std::nullopt;  // the model uses the number for something else
        }
        const std::optional<int> tenths = readingOf(attribute, meaning).tenthsCelsius;
        return tenths ? plausibleCelsius(*tenths / 10.0) : std::nullopt;
    }
    if (attribute.interpreted && attribute.interpretedUnit == AtaValueUnit::millikelvin) {
        return plausibleCelsiusOfKelvin(static_cast<double>(*attribute.interpreted) / 1000.0);
    }
    return std::nullopt;
}

// The unit a data counter counts in, from the name the drive database gives
// it: "Host_Writes_32MiB", "Lifetime_Writes_GiB"; logical sectors otherwise.
std::optional<AtaDataUnit> dataUnitOf(const AtaHealthSnapshot& ata, std::uint8_t id) {
    const AtaAttributeMeaning meaning = meaningOf(ata, id);
    const std::string_view name = meaning.name;
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    if (name.find("32MiB") != std::string_view::npos) {
        return AtaDataUnit{32 * kMiB, "32 MiB"};
    }
    if (name.find("GiB") != std::string_view::npos) {
        return AtaDataUnit{1024 * kMiB, "GiB"};
    }
    if (name.find("MiB") != std::string_view::npos) {
        return AtaDataUnit{kMiB, "MiB"};
    }
    if (name.ends_with("_GB")) {
        return AtaDataUnit{1'000'000'000, "GB"};
    }
    if (name.find("Bytes") != std::string_view::npos) {
        return AtaDataUnit{1, "bytes"};
    }
    const std::uint32_t sectorSize = ata.identity ? ata.identity->logicalSectorSize : 0;
    if (sectorSize == 0) {
        return std::nullopt;
    }
    return AtaDataUnit{sectorSize, std::to_string(sectorSize) + "-byte sectors"};
}

std::optional<std::uint64_t> dataBytes(const AtaHealthSnapshot& ata, std::uint8_t id) {
    const AtaAttribute* attribute = ata.attribute(id);
    const std::optional<AtaDataUnit> unit = dataUnitOf(ata, id);
    const std::optional<std::uint64_t> count =
        attribute != nullptr ? ataAttributeValue(ata, *attribute) : std::nullopt;
    if (!count || !unit) {
        return std::nullopt;
    }
    // 48 bits of sectors times at most 2^21 bytes cannot wrap 64 bits, but
    // larger units or a udisks value may.
    if (*count > std::numeric_limits<std::uint64_t>::max() / unit->bytes) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return *count * unit->bytes;
}

// A missing or zero threshold never trips, so a value of 0 against a threshold of 0 is no failure.
// Equality counts: 36 against 36 is true.
bool atOrBelow(std::uint8_t value, const std::optional<std::uint8_t>& threshold) {
    return threshold && *threshold != 0 && value <= *threshold;
}

// The name a reason gives an attribute: the drive database's where it names
// the attribute on this model, else Korvane's own (empty here).
std::string databaseName(const AtaAttributeMeaning& meaning) {
    const bool fromModel = meaning.source == AtaMeaningSource::databaseEntry ||
                           meaning.source == AtaMeaningSource::libatasmart;
    if (!fromModel || meaning.name.empty() || meaning.name.starts_with("Unknown_")) {
        return {};
    }
    // The usual name of the number, which an entry keeps when it gives only
    // a format, has Korvane's own words.
    for (const BuiltInAttribute& builtIn : kBuiltIn) {
        if (builtIn.id == meaning.id && builtIn.name == meaning.name) {
            return {};
        }
    }
    std::string shown = meaning.name;
    std::replace(shown.begin(), shown.end(), '_', ' ');
    return shown;
}

VerdictReason attributeReason(std::string rule, StatusSeverity severity,
                              const AtaHealthSnapshot& ata, const AtaAttribute& attribute,
                              std::uint64_t value, std::optional<std::uint64_t> threshold) {
    VerdictReason reason = verdictReason(std::move(rule), severity, value, threshold);
    reason.attribute = attribute.id;
    reason.attributeName = databaseName(meaningOf(ata, attribute.id));
    return reason;
}

struct Wear {
    const AtaAttribute* attribute;
    int remaining;  // per cent of the rated life
};

// The wear of an SSD, from the attribute the drive database names as its
// remaining life or wear, read as its name says; never from a number alone.
std::optional<Wear> wearOf(const AtaHealthSnapshot& ata) {
    const AtaDriveKind kind = driveKind(ata);
    if (kind == AtaDriveKind::hdd) {
        return std::nullopt;
    }
    for (const WearName& wear : kWearNames) {
        for (const AtaAttribute& attribute : ata.attributes) {
            const AtaAttributeMeaning meaning = meaningOf(ata, attribute.id);
            if (meaning.name != wear.name || !meaning.unknownFormat.empty()) {
                continue;
            }
            // Korvane's own names and the DEFAULT entry's hold for SSDs
            // only; an entry for the model knows it is one.
            const bool fromModel = meaning.source == AtaMeaningSource::databaseEntry ||
                                   meaning.source == AtaMeaningSource::libatasmart;
            if (kind != AtaDriveKind::ssd && !fromModel) {
                return std::nullopt;
            }
            if (wear.rawIsUsed) {
                const std::optional<std::uint64_t> used = ataAttributeValue(ata, attribute);
                if (!used || *used > 100) {
                    return std::nullopt;
                }
                return Wear{&attribute, 100 - static_cast<int>(*used)};
            }
            // A normalised value above 100, or one the format reads as part
            // of the raw value, is on some other scale.
            if (attribute.current > 100 || !currentValueMeaningful(meaning.layout)) {
                return std::nullopt;
            }
            return Wear{&attribute, attribute.current};
        }
    }
    return std::nullopt;
}

// Attribute 194 reads "0xC2" in hex and "194" otherwise.
std::string idText(std::uint8_t id, RawValueFormat format) {
    return format == RawValueFormat::hex ? "0x" + formatHex(id, 2) : formatCount(id);
}

std::string hoursText(std::uint64_t hours, const L10n& l10n) {
    return localizedFormat(l10n, "unit.hours", {FormatArg{formatCount(hours)}});
}

std::string interpretedText(const AtaHealthSnapshot& ata, const AtaAttribute& attribute,
                            TemperatureUnit unit, const L10n& l10n) {
    if (attribute.raw) {
        // The raw bytes read as the model's format says, where that gives a
        // value with a unit.
        const AtaAttributeMeaning meaning = meaningOf(ata, attribute.id);
        if (!meaning.unknownFormat.empty()) {
            return {};
        }
        const AtaRawReading reading = readingOf(attribute, meaning);
        if (reading.inHours && reading.number) {
            return hoursText(*reading.number, l10n);
        }
        if (reading.tenthsCelsius) {
            return formatTemperature(attributeCelsius(ata, attribute), unit);
        }
        return {};
    }
    if (!attribute.interpreted) {
        return {};
    }
    const std::int64_t value = *attribute.interpreted;
    switch (attribute.interpretedUnit) {
        case AtaValueUnit::millikelvin:
            return formatTemperature(plausibleCelsiusOfKelvin(static_cast<double>(value) / 1000.0),
                                     unit);
        case AtaValueUnit::milliseconds:
            return hoursText(
                static_cast<std::uint64_t>(std::max<std::int64_t>(value, 0) / kMillisecondsPerHour),
                l10n);
        case AtaValueUnit::sectors:
            return localizedFormat(l10n, "ata.unit.sectors", {FormatArg{value}});
        case AtaValueUnit::none:
        case AtaValueUnit::unknown:
            break;
    }
    return value < 0 ? std::string("-") + formatCount(static_cast<std::uint64_t>(-(value + 1)) + 1)
                     : formatCount(static_cast<std::uint64_t>(value));
}

// The decimal column: the value as the model's format reads it (hours with
// their unit, since the name may say minutes), or smartctl's text for the
// formats that hold several numbers.
std::string decimalText(const AtaHealthSnapshot& ata, const AtaAttribute& attribute,
                        const L10n& l10n) {
    const AtaAttributeMeaning meaning = meaningOf(ata, attribute.id);
    const AtaRawReading reading = readingOf(attribute, meaning);
    if (reading.inHours && reading.number && meaning.unknownFormat.empty()) {
        return hoursText(*reading.number, l10n);
    }
    // A vendor field the database shows in hexadecimal stays so.
    const AtaRawFormat format = meaning.layout.format;
    if (meaning.unknownFormat.empty() &&
        (format == AtaRawFormat::hex48 || format == AtaRawFormat::hex56 ||
         format == AtaRawFormat::hex64)) {
        return reading.text;
    }
    if (const std::optional<std::uint64_t> value = rawValueOf(attribute, meaning)) {
        return formatCount(*value);
    }
    return reading.text;
}

// The rules one attribute slot meets. Each slot is judged on its own, so a
// number the disk lists twice counts in every slot, and the verdict and the
// slot's row read the same rules. Values the model's format reads into the
// raw value (64-bit formats) are not judged against the threshold.
std::optional<VerdictReason> failingNow(const AtaHealthSnapshot& ata,
                                        const AtaAttribute& attribute) {
    const AtaAttributeMeaning meaning = meaningOf(ata, attribute.id);
    if (!currentValueMeaningful(meaning.layout) ||
        !atOrBelow(attribute.current, attribute.threshold)) {
        return std::nullopt;
    }
    // A pre-fail attribute at its threshold is failing; an old-age one is
    // past its best, now.
    if (attribute.isPreFail()) {
        return attributeReason("ata.attribute_failing_now", StatusSeverity::bad, ata, attribute,
                               attribute.current, attribute.threshold);
    }
    return attributeReason("ata.old_age_failing_now", StatusSeverity::caution, ata, attribute,
                           attribute.current, attribute.threshold);
}

std::optional<VerdictReason> countAboveZero(const AtaHealthSnapshot& ata,
                                            const AtaAttribute& attribute) {
    if (!countsSectors(meaningOf(ata, attribute.id))) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> count = ataAttributeValue(ata, attribute);
    if (!count || *count == 0) {
        return std::nullopt;
    }
    return attributeReason("ata.attribute_count", StatusSeverity::caution, ata, attribute, *count,
                           0);
}

// The worst value at or below the threshold while the current one is above
// it: the attribute failed once and has come back.
std::optional<VerdictReason> failedInPast(const AtaHealthSnapshot& ata,
                                          const AtaAttribute& attribute) {
    const AtaAttributeMeaning meaning = meaningOf(ata, attribute.id);
    if (!worstValueMeaningful(meaning.layout) || !atOrBelow(attribute.worst, attribute.threshold) ||
        (currentValueMeaningful(meaning.layout) &&
         atOrBelow(attribute.current, attribute.threshold))) {
        return std::nullopt;
    }
    return attributeReason("ata.attribute_failed_in_past", StatusSeverity::caution, ata, attribute,
                           attribute.worst, attribute.threshold);
}

StatusSeverity rowStatus(const AtaHealthSnapshot& ata, const AtaAttribute& attribute) {
    if (const std::optional<VerdictReason> now = failingNow(ata, attribute)) {
        return now->severity;
    }
    if (failedInPast(ata, attribute) || countAboveZero(ata, attribute)) {
        return StatusSeverity::caution;
    }
    return StatusSeverity::good;
}

HealthVerdict judgeAtaHealth(const AtaHealthSnapshot& ata) {
    std::vector<VerdictReason> bad;
    if (ata.overallFailing == true) {
        bad.push_back(verdictReason("ata.overall_failing", StatusSeverity::bad, 1));
    }
    if (!ata.dataAvailable) {
        // SMART RETURN STATUS is a command of its own: a disk that says it is
        // failing is believed even when its data page could not be used.
        if (!bad.empty()) {
            return verdictFromReasons(std::move(bad), {}, std::nullopt);
        }
        return HealthVerdict{StatusSeverity::unknown, "status.unsupported", 0, true, false, {}};
    }
    for (const AtaAttribute& attribute : ata.attributes) {
        if (std::optional<VerdictReason> reason = failingNow(ata, attribute);
            reason && reason->severity == StatusSeverity::bad) {
            bad.push_back(std::move(*reason));
        }
    }
    std::vector<VerdictReason> caution;
    for (const std::uint8_t id : kSectorCounts) {
        for (const AtaAttribute& attribute : ata.attributes) {
            if (attribute.id != id) {
                continue;
            }
            if (std::optional<VerdictReason> reason = countAboveZero(ata, attribute)) {
                caution.push_back(std::move(*reason));
            }
        }
    }
    for (const AtaAttribute& attribute : ata.attributes) {
        if (std::optional<VerdictReason> reason = failingNow(ata, attribute);
            reason && reason->severity == StatusSeverity::caution) {
            caution.push_back(std::move(*reason));
        } else if (std::optional<VerdictReason> past = failedInPast(ata, attribute)) {
            caution.push_back(std::move(*past));
        }
    }
    const std::optional<Wear> wear = wearOf(ata);
    // The rule NVMe wear has, at the same share of the rated life used.
    if (wear && 100 - wear->remaining >= kCautionPercentUsed) {
        caution.push_back(attributeReason(
            "ata.wear_caution", StatusSeverity::caution, ata, *wear->attribute,
            static_cast<std::uint64_t>(100 - wear->remaining), kCautionPercentUsed));
    }
    // Known faults of the model or its firmware, in the database's words.
    if (ata.drive && !ata.drive->warning.empty()) {
        VerdictReason reason = verdictReason("ata.drive_database_warning", StatusSeverity::caution);
        reason.quoted = ata.drive->warning;
        caution.push_back(std::move(reason));
    }
    return verdictFromReasons(std::move(bad), std::move(caution),
                              wear ? std::optional<int>(wear->remaining) : std::nullopt);
}

VerdictReason note(std::string rule) {
    return verdictReason(std::move(rule), StatusSeverity::unknown);
}

std::optional<VerdictReason> dataPageNote(AtaPageProblem problem) {
    switch (problem) {
        case AtaPageProblem::checksumMismatch:
            return note("ata.data_checksum_mismatch");
        case AtaPageProblem::allOnes:
            return note("ata.data_all_ones");
        case AtaPageProblem::allZeros:
            return note("ata.data_all_zeros");
        case AtaPageProblem::none:
            break;
    }
    return std::nullopt;
}

std::optional<VerdictReason> thresholdsNote(AtaPageProblem problem) {
    if (problem == AtaPageProblem::none) {
        return std::nullopt;
    }
    return note("ata.thresholds_unusable");
}

}  // namespace

std::vector<AtaAttributeDefinition> ataBuiltInDefinitions() {
    std::vector<AtaAttributeDefinition> definitions;
    definitions.reserve(kBuiltIn.size());
    for (const BuiltInAttribute& builtIn : kBuiltIn) {
        AtaAttributeDefinition definition;
        definition.id = builtIn.id;
        definition.layout.format = builtIn.format;
        definition.name = std::string(builtIn.name);
        definition.onlyFor = builtIn.onlyFor;
        definitions.push_back(std::move(definition));
    }
    return definitions;
}

AtaDriveKind ataDriveKind(const AtaHealthSnapshot& ata) {
    return driveKind(ata);
}

std::optional<int> ataTemperatureCelsius(const AtaHealthSnapshot& ata) {
    for (const std::uint8_t id : kTemperatureAttributes) {
        if (const AtaAttribute* attribute = ata.attribute(id)) {
            if (const std::optional<int> celsius = attributeCelsius(ata, *attribute)) {
                return celsius;
            }
        }
    }
    if (ata.udisksTemperatureKelvin) {
        return plausibleCelsiusOfKelvin(*ata.udisksTemperatureKelvin);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> ataPowerOnHours(const AtaHealthSnapshot& ata) {
    if (const AtaAttribute* attribute = ata.attribute(kPowerOnHours)) {
        if (attribute->raw) {
            // Hours, or minutes, seconds or half-minutes as hours; nothing
            // where the model uses the number for something else.
            const AtaAttributeMeaning meaning = meaningOf(ata, kPowerOnHours);
            const AtaRawReading reading = readingOf(*attribute, meaning);
            if (meaning.unknownFormat.empty() && reading.number &&
                (reading.inHours || meaning.name.starts_with("Power_On_Hours"))) {
                return reading.number;
            }
        } else if (attribute->interpreted && *attribute->interpreted >= 0 &&
                   attribute->interpretedUnit == AtaValueUnit::milliseconds) {
            return static_cast<std::uint64_t>(*attribute->interpreted / kMillisecondsPerHour);
        }
    }
    if (ata.udisksPowerOnSeconds) {
        return *ata.udisksPowerOnSeconds / kSecondsPerHour;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> ataPowerCycles(const AtaHealthSnapshot& ata) {
    const AtaAttribute* attribute = ata.attribute(kPowerCycles);
    return attribute != nullptr ? ataAttributeValue(ata, *attribute) : std::nullopt;
}

std::optional<std::uint64_t> ataAttributeValue(const AtaHealthSnapshot& ata,
                                               const AtaAttribute& attribute) {
    if (attribute.raw) {
        return rawValueOf(attribute, meaningOf(ata, attribute.id));
    }
    // udisks gives libatasmart's reading instead, already at its own width.
    if (attribute.interpreted && *attribute.interpreted >= 0 &&
        (attribute.interpretedUnit == AtaValueUnit::none ||
         attribute.interpretedUnit == AtaValueUnit::sectors)) {
        return static_cast<std::uint64_t>(*attribute.interpreted);
    }
    return std::nullopt;
}

std::string ataAttributeFormat(const AtaHealthSnapshot& ata, std::uint8_t id) {
    const AtaAttributeMeaning meaning = meaningOf(ata, id);
    return meaning.unknownFormat.empty() ? valueLayoutText(meaning.layout) : meaning.unknownFormat;
}

std::optional<std::uint64_t> ataAttributeCount(const AtaHealthSnapshot& ata, std::uint8_t id) {
    if (!countsSectors(meaningOf(ata, id))) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> largest;
    for (const AtaAttribute& attribute : ata.attributes) {
        if (attribute.id != id) {
            continue;
        }
        if (const std::optional<std::uint64_t> count = ataAttributeValue(ata, attribute)) {
            largest = std::max(largest.value_or(0), *count);
        }
    }
    return largest;
}

std::optional<std::uint64_t> ataBytesRead(const AtaHealthSnapshot& ata) {
    return dataBytes(ata, kLBAsRead);
}

std::optional<std::uint64_t> ataBytesWritten(const AtaHealthSnapshot& ata) {
    return dataBytes(ata, kLBAsWritten);
}

std::optional<AtaDataUnit> ataDataReadUnit(const AtaHealthSnapshot& ata) {
    return ata.attribute(kLBAsRead) != nullptr ? dataUnitOf(ata, kLBAsRead) : std::nullopt;
}

std::optional<AtaDataUnit> ataDataWrittenUnit(const AtaHealthSnapshot& ata) {
    return ata.attribute(kLBAsWritten) != nullptr ? dataUnitOf(ata, kLBAsWritten) : std::nullopt;
}

HealthVerdict assessAtaHealth(const AtaHealthSnapshot& ata) {
    HealthVerdict verdict = judgeAtaHealth(ata);
    // What could not be judged is said beside any verdict: data that is not
    // data, thresholds that could not be used.
    for (const std::optional<VerdictReason>& unjudged :
         {dataPageNote(ata.dataPageProblem), thresholdsNote(ata.thresholdsPageProblem)}) {
        if (unjudged) {
            verdict.reasons.push_back(*unjudged);
        }
    }
    return verdict;
}

std::string ataAttributeName(std::uint8_t id, const L10n& l10n) {
    if (named(id)) {
        return localizedText(l10n, "ata.attr." + formatCount(id));
    }
    return localizedFormat(l10n, "ata.attr.vendor", {FormatArg{std::int64_t{id}}});
}

std::string ataAttributeName(const AtaHealthSnapshot& ata, std::uint8_t id, const L10n& l10n) {
    const AtaAttributeMeaning meaning = meaningOf(ata, id);
    if (meaning.name.starts_with("Unknown_")) {
        return localizedFormat(l10n, "ata.attr.vendor", {FormatArg{std::int64_t{id}}});
    }
    if (std::string name = databaseName(meaning); !name.empty()) {
        return name;
    }
    return ataAttributeName(id, l10n);
}

std::vector<AtaAttributeRow> ataAttributeRows(const AtaHealthSnapshot& ata, RawValueFormat format,
                                              TemperatureUnit unit, const L10n& l10n) {
    std::vector<AtaAttributeRow> rows;
    rows.reserve(ata.attributes.size());
    // The wear attribute's row tells the wear rule's caution.
    const std::optional<Wear> wear = wearOf(ata);
    const AtaAttribute* worn =
        wear && 100 - wear->remaining >= kCautionPercentUsed ? wear->attribute : nullptr;
    for (const AtaAttribute& attribute : ata.attributes) {
        AtaAttributeRow row;
        row.id = idText(attribute.id, format);
        row.name = ataAttributeName(ata, attribute.id, l10n);
        row.current = formatCount(attribute.current);
        row.worst = formatCount(attribute.worst);
        row.threshold =
            attribute.threshold ? formatCount(*attribute.threshold) : std::string(kMissingValue);
        row.interpreted = interpretedText(ata, attribute, unit, l10n);
        // The hexadecimal column shows the raw bytes as the disk wrote them,
        // the decimal one the value as the model's format reads it.
        if (attribute.raw) {
            row.raw = format == RawValueFormat::hex ? "0x" + formatHex(*attribute.raw, 12)
                                                    : decimalText(ata, attribute, l10n);
        } else {
            row.raw = row.interpreted.empty() ? std::string(kMissingValue) : row.interpreted;
        }
        row.hasRawBytes = attribute.raw.has_value();
        row.preFail = attribute.isPreFail();
        row.status = rowStatus(ata, attribute);
        if (&attribute == worn && row.status == StatusSeverity::good) {
            row.status = StatusSeverity::caution;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace korvane
