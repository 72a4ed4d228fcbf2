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

// The width of each attribute's raw value: how many of its 48 bits, from the
// lowest, hold the value that is shown and judged; above them many disks keep
// other data (the lowest and highest temperature, further counters, vendor
// fields). An attribute not listed uses all 48. This is the one reading of a
// raw value: the verdict, the table's decimal column, the notifications and
// the history all take it from here.
//
// Sources: smartmontools' default attribute definitions (the DEFAULT entry of
// drivedb.h, smartmontools 7.3: "-v ID,FORMAT,NAME") and libatasmart 0.19,
// whose readings udisks passes on (make_pretty() in atasmart.c). Both read
// 187, 198, 12, 241, 242 and every attribute not below as 48 bits. Where they
// differ, smartmontools' definition is the rule: it is what smartctl and
// GSmartControl show for the same bytes, and the drive database that refines
// the reading per model starts from it.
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
struct AtaRawWidth {
    std::uint8_t id;
    int bits;
};
constexpr std::array<AtaRawWidth, 7> kRawWidths = {{
    {3, 16},
    {5, 16},
    {9, 24},
    {190, 8},
    {194, 8},
    {196, 16},
    {240, 24},
}};
constexpr int kRawBits = 48;

// The counts whose value above 0 asks for caution (sectors the disk had to
// move or could not read), in the order of their reasons.
constexpr std::array<std::uint8_t, 5> kSectorCounts = {
    kAtaReallocatedSectors, kAtaReallocationEvents, kAtaPendingSectors, kAtaOfflineUncorrectable,
    kAtaReportedUncorrectable};

bool isSectorCount(std::uint8_t id) {
    return std::find(kSectorCounts.begin(), kSectorCounts.end(), id) != kSectorCounts.end();
}

// Wear indicators the project trusts: on a non-rotating disk the normalised
// value of these counts down from 100 as the rated life is used, so it is the
// remaining health in per cent. Taken in this order.
constexpr std::array<std::uint8_t, 4> kWearIndicators = {
    233,  // Media_Wearout_Indicator: Intel SSDs (Intel's SSD data sheets; smartmontools drivedb)
    231,  // SSD_Life_Left: SandForce-based SSDs, Kingston (smartmontools drivedb)
    202,  // Percent_Lifetime_Remain: Crucial / Micron SSDs (Micron TN-FD-22; drivedb)
    177,  // Wear_Leveling_Count: Samsung SSDs (Samsung SSD white papers; drivedb)
};

// Names of the common attribute numbers; every other number is vendor-specific.
constexpr std::array<std::uint8_t, 49> kNamedAttributes = {
    1,   2,   3,   4,   5,   7,   8,   9,   10,  11,  12,  13,  170, 171, 172, 173, 174,
    177, 179, 181, 182, 183, 184, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197,
    198, 199, 200, 220, 222, 223, 224, 225, 231, 233, 235, 240, 241, 242, 254};

bool named(std::uint8_t id) {
    return std::find(kNamedAttributes.begin(), kNamedAttributes.end(), id) !=
           kNamedAttributes.end();
}

std::optional<int> plausibleCelsius(double celsius) {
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

std::optional<int> attributeCelsius(const AtaAttribute& attribute) {
    if (attribute.raw) {
        return plausibleCelsius(static_cast<double>(*ataAttributeValue(attribute)));
    }
    if (attribute.interpreted && attribute.interpretedUnit == AtaValueUnit::millikelvin) {
        return plausibleCelsiusOfKelvin(static_cast<double>(*attribute.interpreted) / 1000.0);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> sectorBytes(const AtaHealthSnapshot& ata, std::uint8_t id) {
    const AtaAttribute* attribute = ata.attribute(id);
    const std::uint32_t sectorSize = ata.identity ? ata.identity->logicalSectorSize : 0;
    const std::optional<std::uint64_t> sectors =
        attribute != nullptr ? ataAttributeValue(*attribute) : std::nullopt;
    if (!sectors || sectorSize == 0) {
        return std::nullopt;
    }
    // 48 bits of sectors times at most 2^21 bytes cannot wrap 64 bits, but a
    // udisks value may be larger.
    if (*sectors > std::numeric_limits<std::uint64_t>::max() / sectorSize) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return *sectors * sectorSize;
}

bool atOrBelow(std::uint8_t value, const std::optional<std::uint8_t>& threshold) {
    return threshold && *threshold != 0 && value <= *threshold;
}

VerdictReason attributeReason(std::string rule, StatusSeverity severity,
                              const AtaAttribute& attribute, std::uint64_t value,
                              std::optional<std::uint64_t> threshold) {
    VerdictReason reason = verdictReason(std::move(rule), severity, value, threshold);
    reason.attribute = attribute.id;
    return reason;
}

std::optional<int> wearPercent(const AtaHealthSnapshot& ata) {
    if (!ata.identity || ata.identity->rotationRate != 1) {
        return std::nullopt;
    }
    for (const std::uint8_t id : kWearIndicators) {
        if (const AtaAttribute* attribute = ata.attribute(id)) {
            // A normalised value above 100 is on some other scale.
            if (attribute->current <= 100) {
                return attribute->current;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string idText(std::uint8_t id, RawValueFormat format) {
    return format == RawValueFormat::hex ? "0x" + formatHex(id, 2) : formatCount(id);
}

std::string interpretedText(const AtaAttribute& attribute, TemperatureUnit unit, const L10n& l10n) {
    if (!attribute.interpreted) {
        return {};
    }
    const std::int64_t value = *attribute.interpreted;
    switch (attribute.interpretedUnit) {
        case AtaValueUnit::millikelvin:
            return formatTemperature(plausibleCelsiusOfKelvin(static_cast<double>(value) / 1000.0),
                                     unit);
        case AtaValueUnit::milliseconds:
            return localizedFormat(l10n, "unit.hours",
                                   {FormatArg{formatCount(static_cast<std::uint64_t>(
                                       std::max<std::int64_t>(value, 0) / kMillisecondsPerHour))}});
        case AtaValueUnit::sectors:
            return localizedFormat(l10n, "ata.unit.sectors", {FormatArg{value}});
        case AtaValueUnit::none:
        case AtaValueUnit::unknown:
            break;
    }
    return value < 0 ? std::string("-") + formatCount(static_cast<std::uint64_t>(-(value + 1)) + 1)
                     : formatCount(static_cast<std::uint64_t>(value));
}

// The rules one attribute slot meets. Each slot is judged on its own, so a
// number the disk lists twice counts in every slot, and the verdict and the
// slot's row read the same rules.
std::optional<VerdictReason> failingNow(const AtaAttribute& attribute) {
    if (attribute.isPreFail() && atOrBelow(attribute.current, attribute.threshold)) {
        return attributeReason("ata.attribute_failing_now", StatusSeverity::bad, attribute,
                               attribute.current, attribute.threshold);
    }
    return std::nullopt;
}

std::optional<VerdictReason> countAboveZero(const AtaAttribute& attribute) {
    if (!isSectorCount(attribute.id)) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> count = ataAttributeValue(attribute);
    if (!count || *count == 0) {
        return std::nullopt;
    }
    return attributeReason("ata.attribute_count", StatusSeverity::caution, attribute, *count, 0);
}

// An old-age attribute at its threshold now has been there in the past too.
std::optional<VerdictReason> failedInPast(const AtaAttribute& attribute) {
    if (atOrBelow(attribute.worst, attribute.threshold) ||
        atOrBelow(attribute.current, attribute.threshold)) {
        return attributeReason("ata.attribute_failed_in_past", StatusSeverity::caution, attribute,
                               std::min(attribute.worst, attribute.current), attribute.threshold);
    }
    return std::nullopt;
}

StatusSeverity rowStatus(const AtaAttribute& attribute) {
    if (failingNow(attribute)) {
        return StatusSeverity::bad;
    }
    if (failedInPast(attribute) || countAboveZero(attribute)) {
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
        if (std::optional<VerdictReason> reason = failingNow(attribute)) {
            bad.push_back(std::move(*reason));
        }
    }
    std::vector<VerdictReason> caution;
    for (const std::uint8_t id : kSectorCounts) {
        for (const AtaAttribute& attribute : ata.attributes) {
            if (attribute.id != id) {
                continue;
            }
            if (std::optional<VerdictReason> reason = countAboveZero(attribute)) {
                caution.push_back(std::move(*reason));
            }
        }
    }
    for (const AtaAttribute& attribute : ata.attributes) {
        if (std::optional<VerdictReason> reason = failedInPast(attribute)) {
            caution.push_back(std::move(*reason));
        }
    }
    return verdictFromReasons(std::move(bad), std::move(caution), wearPercent(ata));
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

std::optional<int> ataTemperatureCelsius(const AtaHealthSnapshot& ata) {
    for (const std::uint8_t id : {kTemperature, kAirflowTemperature}) {
        if (const AtaAttribute* attribute = ata.attribute(id)) {
            if (const std::optional<int> celsius = attributeCelsius(*attribute)) {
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
            return ataAttributeValue(*attribute);
        }
        if (attribute->interpreted && *attribute->interpreted >= 0 &&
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
    return attribute != nullptr ? ataAttributeValue(*attribute) : std::nullopt;
}

int ataRawValueBits(std::uint8_t id) {
    for (const AtaRawWidth& width : kRawWidths) {
        if (width.id == id) {
            return width.bits;
        }
    }
    return kRawBits;
}

std::optional<std::uint64_t> ataAttributeValue(const AtaAttribute& attribute) {
    if (attribute.raw) {
        return *attribute.raw & ((std::uint64_t{1} << ataRawValueBits(attribute.id)) - 1);
    }
    // udisks gives libatasmart's reading instead, already at its own width.
    if (attribute.interpreted && *attribute.interpreted >= 0 &&
        (attribute.interpretedUnit == AtaValueUnit::none ||
         attribute.interpretedUnit == AtaValueUnit::sectors)) {
        return static_cast<std::uint64_t>(*attribute.interpreted);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> ataAttributeCount(const AtaHealthSnapshot& ata, std::uint8_t id) {
    std::optional<std::uint64_t> largest;
    for (const AtaAttribute& attribute : ata.attributes) {
        if (attribute.id != id) {
            continue;
        }
        if (const std::optional<std::uint64_t> count = ataAttributeValue(attribute)) {
            largest = std::max(largest.value_or(0), *count);
        }
    }
    return largest;
}

std::optional<std::uint64_t> ataBytesRead(const AtaHealthSnapshot& ata) {
    return sectorBytes(ata, kLBAsRead);
}

std::optional<std::uint64_t> ataBytesWritten(const AtaHealthSnapshot& ata) {
    return sectorBytes(ata, kLBAsWritten);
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

std::vector<AtaAttributeRow> ataAttributeRows(const AtaHealthSnapshot& ata, RawValueFormat format,
                                              TemperatureUnit unit, const L10n& l10n) {
    std::vector<AtaAttributeRow> rows;
    rows.reserve(ata.attributes.size());
    for (const AtaAttribute& attribute : ata.attributes) {
        AtaAttributeRow row;
        row.id = idText(attribute.id, format);
        row.name = ataAttributeName(attribute.id, l10n);
        row.current = formatCount(attribute.current);
        row.worst = formatCount(attribute.worst);
        row.threshold =
            attribute.threshold ? formatCount(*attribute.threshold) : std::string(kMissingValue);
        row.interpreted = interpretedText(attribute, unit, l10n);
        // The hexadecimal column shows the raw bytes as the disk wrote them,
        // the decimal one the value at its width.
        if (attribute.raw) {
            row.raw = format == RawValueFormat::hex ? "0x" + formatHex(*attribute.raw, 12)
                                                    : formatCount(*ataAttributeValue(attribute));
        } else {
            row.raw = row.interpreted.empty() ? std::string(kMissingValue) : row.interpreted;
        }
        row.preFail = attribute.isPreFail();
        row.status = rowStatus(attribute);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace korvane
