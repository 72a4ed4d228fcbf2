/*
 * Turns an ATA health snapshot into a temperature, usage counters, a verdict and display rows,
 * keeping no state between calls. Attributes are found by number in the snapshot; the raw value is
 * preferred, and the value interpreted by udisks stands in only when raw is absent. The small
 * helpers in the unnamed namespace hold the shared rules for thresholds, counts and plausible
 * temperatures. The verdict and the dot of a table row both build on these, so a change to one
 * helper shifts both together.
 */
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
// is what disks without a sensor report, and no running disk survives more.
constexpr int kLowestTemperature = 1;
constexpr int kHighestTemperature = 150;
constexpr double kKelvinZero = 273.15;
constexpr std::int64_t kMillisecondsPerHour = 3'600'000;
constexpr std::uint64_t kSecondsPerHour = 3600;
constexpr std::uint64_t kLow32 = 0xFFFF'FFFFU;

// Only the low 32 bits of these are counted: some disks keep vendor data in
// the top two bytes.
constexpr std::array<std::uint8_t, 5> kSectorCounts = {
    kAtaReallocatedSectors, kAtaReallocationEvents, kAtaPendingSectors, kAtaOfflineUncorrectable,
    kAtaReportedUncorrectable};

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

// The result decides which text key ataAttributeName asks for, so a number added to the list also
// needs its own "ata.attr.N" text.
bool named(std::uint8_t id) {
    return std::find(kNamedAttributes.begin(), kNamedAttributes.end(), id) !=
           kNamedAttributes.end();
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

std::optional<int> attributeCelsius(const AtaAttribute& attribute) {
    // Only the lowest byte is the reading: raw 0x002D00140025 gives 0x25, which is 37. A raw value
    // that turns out implausible ends the attempt here, without a look at the interpreted one.
    if (attribute.raw) {
        return plausibleCelsius(static_cast<double>(*attribute.raw & 0xFFU));
    }
    // 310150 millikelvin is 310.15 K, less 273.15 gives 37 degrees.
    if (attribute.interpreted && attribute.interpretedUnit == AtaValueUnit::millikelvin) {
        return plausibleCelsius(static_cast<double>(*attribute.interpreted) / 1000.0 - kKelvinZero);
    }
    return std::nullopt;
}

// A counting attribute's value: the low 32 bits of the raw value, else
// udisks' plain number.
std::optional<std::uint64_t> countOf(const AtaAttribute* attribute) {
    // Accepting nullptr lets callers pass the result of a lookup straight in. It also means that a
    // returned count proves the attribute exists, which assessAtaHealth relies on.
    if (attribute == nullptr) {
        return std::nullopt;
    }
    if (attribute->raw) {
        return *attribute->raw & kLow32;
    }
    // The sign is tested before the cast because -1 would become 2^64 - 1. Values with a time,
    // sector or temperature unit are not plain counts and give nothing.
    if (attribute->interpreted && *attribute->interpreted >= 0 &&
        attribute->interpretedUnit == AtaValueUnit::none) {
        return static_cast<std::uint64_t>(*attribute->interpreted);
    }
    return std::nullopt;
}

// Unlike countOf, this uses the whole raw value, since sector totals outgrow 32 bits: at 512 bytes
// per sector, 2^32 sectors are only about 2.2 TB.
std::optional<std::uint64_t> sectorBytes(const AtaHealthSnapshot& ata, std::uint8_t id) {
    const AtaAttribute* attribute = ata.attribute(id);
    const std::uint32_t sectorSize = ata.identity ? ata.identity->logicalSectorSize : 0;
    // A missing identity and an unknown sector size both arrive here as 0. Returning now also
    // keeps the division below from dividing by zero.
    if (attribute == nullptr || sectorSize == 0) {
        return std::nullopt;
    }
    std::uint64_t sectors = 0;
    if (attribute->raw) {
        sectors = *attribute->raw;
    } else if (attribute->interpreted && *attribute->interpreted >= 0 &&
               (attribute->interpretedUnit == AtaValueUnit::sectors ||
                attribute->interpretedUnit == AtaValueUnit::none)) {
        sectors = static_cast<std::uint64_t>(*attribute->interpreted);
    } else {
        return std::nullopt;
    }
    // 48 bits of sectors times at most 2^21 bytes cannot wrap 64 bits, but a
    // udisks value may be larger.
    if (sectors > std::numeric_limits<std::uint64_t>::max() / sectorSize) {
        // Saturates instead of wrapping to a small, believable total. With 512-byte sectors this
        // starts at 2^55 sectors; 1,953,125 sectors still give exactly 1,000,000,000 bytes.
        return std::numeric_limits<std::uint64_t>::max();
    }
    return sectors * sectorSize;
}

// A missing or zero threshold never trips, so a value of 0 against a threshold of 0 is no failure.
// Equality counts: 36 against 36 is true.
bool atOrBelow(std::uint8_t value, const std::optional<std::uint8_t>& threshold) {
    return threshold && *threshold != 0 && value <= *threshold;
}

// The meaning of value depends on the rule: a normalised value for the threshold rules, a count of
// events or sectors for "ata.attribute_count".
VerdictReason attributeReason(std::string rule, StatusSeverity severity,
                              const AtaAttribute& attribute, std::uint64_t value,
                              std::optional<std::uint64_t> threshold) {
    VerdictReason reason;
    reason.rule = std::move(rule);
    reason.severity = severity;
    reason.attribute = attribute.id;
    reason.value = value;
    reason.threshold = threshold;
    return reason;
}

std::optional<int> wearPercent(const AtaHealthSnapshot& ata) {
    // Rotation rate 1 means non-rotating. Without an identity, or with an unknown rate of 0, no
    // wear figure is given.
    if (!ata.identity || ata.identity->rotationRate != 1) {
        return std::nullopt;
    }
    // The first indicator present decides alone. With 231 at 97 and 177 at 90 the result is 97.
    for (const std::uint8_t id : kWearIndicators) {
        if (const AtaAttribute* attribute = ata.attribute(id)) {
            // A normalised value above 100 is on some other scale.
            if (attribute->current <= 100) {
                return attribute->current;
            }
            // An off-scale value ends the search; the later indicators are not tried in its place.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Attribute 194 reads "0xC2" in hex and "194" otherwise.
std::string idText(std::uint8_t id, RawValueFormat format) {
    return format == RawValueFormat::hex ? "0x" + formatHex(id, 2) : formatCount(id);
}

// An empty result means there is no interpreted value, and ataAttributeRows tests for exactly that
// when it fills the raw column.
std::string interpretedText(const AtaAttribute& attribute, TemperatureUnit unit, const L10n& l10n) {
    if (!attribute.interpreted) {
        return {};
    }
    const std::int64_t value = *attribute.interpreted;
    switch (attribute.interpretedUnit) {
        case AtaValueUnit::millikelvin:
            // An implausible temperature comes out as the em dash, not as an empty text.
            return formatTemperature(
                plausibleCelsius(static_cast<double>(value) / 1000.0 - kKelvinZero), unit);
        case AtaValueUnit::milliseconds:
            // Negative times are raised to 0 before the unsigned cast, and part hours are dropped:
            // 5,400,000 ms shows as 1 hour.
            return localizedFormat(l10n, "unit.hours",
                                   {FormatArg{formatCount(static_cast<std::uint64_t>(
                                       std::max<std::int64_t>(value, 0) / kMillisecondsPerHour))}});
        case AtaValueUnit::sectors:
            return localizedFormat(l10n, "ata.unit.sectors", {FormatArg{value}});
        case AtaValueUnit::none:
        case AtaValueUnit::unknown:
            break;
    }
    // Negating the lowest 64-bit value would overflow, so one is added before the negation and
    // again after the cast: -5 becomes 4, then 5, and prints as "-5".
    return value < 0 ? std::string("-") + formatCount(static_cast<std::uint64_t>(-(value + 1)) + 1)
                     : formatCount(static_cast<std::uint64_t>(value));
}

// Applies the verdict's attribute rules to a single row, worst outcome first. The disk's overall
// assessment plays no part, so a failing disk can still show only good rows.
StatusSeverity rowStatus(const AtaAttribute& attribute) {
    if (attribute.isPreFail() && atOrBelow(attribute.current, attribute.threshold)) {
        return StatusSeverity::bad;
    }
    // A pre-fail attribute gets this far only while its current value is above the threshold, so
    // the second test matters for old-age attributes alone.
    if (atOrBelow(attribute.worst, attribute.threshold) ||
        atOrBelow(attribute.current, attribute.threshold)) {
        return StatusSeverity::warm;
    }
    if (std::find(kSectorCounts.begin(), kSectorCounts.end(), attribute.id) !=
        kSectorCounts.end()) {
        const std::optional<std::uint64_t> count = countOf(&attribute);
        if (count && *count > 0) {
            return StatusSeverity::warm;
        }
    }
    return StatusSeverity::good;
}

}  // namespace

std::optional<int> ataTemperatureCelsius(const AtaHealthSnapshot& ata) {
    for (const std::uint8_t id : {kTemperature, kAirflowTemperature}) {
        if (const AtaAttribute* attribute = ata.attribute(id)) {
            // Returns only on a plausible reading, so a raw 0 in 194 lets a 31 in 190 through, and
            // the udisks reading is reached when neither attribute serves.
            if (const std::optional<int> celsius = attributeCelsius(*attribute)) {
                return celsius;
            }
        }
    }
    if (ata.udisksTemperatureKelvin) {
        return plausibleCelsius(*ata.udisksTemperatureKelvin - kKelvinZero);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> ataPowerOnHours(const AtaHealthSnapshot& ata) {
    if (const AtaAttribute* attribute = ata.attribute(kPowerOnHours)) {
        if (attribute->raw) {
            return *attribute->raw & kLow32;
        }
        // For this attribute udisks reports milliseconds, not a plain number, which is why countOf
        // is not used. Another unit or a negative value falls through to the seconds below.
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
    return countOf(ata.attribute(kPowerCycles));
}

std::optional<std::uint64_t> ataAttributeCount(const AtaHealthSnapshot& ata, std::uint8_t id) {
    return countOf(ata.attribute(id));
}

std::optional<std::uint64_t> ataBytesRead(const AtaHealthSnapshot& ata) {
    return sectorBytes(ata, kLBAsRead);
}

std::optional<std::uint64_t> ataBytesWritten(const AtaHealthSnapshot& ata) {
    return sectorBytes(ata, kLBAsWritten);
}

// Runs in two passes, failures first and cautions only if there were none, so a bad verdict lists
// no caution reasons.
HealthVerdict assessAtaHealth(const AtaHealthSnapshot& ata) {
    if (!ata.dataAvailable) {
        return HealthVerdict{StatusSeverity::unknown, "status.unsupported", 0, true, false, {}};
    }
    const std::optional<int> percent = wearPercent(ata);
    // Later steps replace only severity, label and reasons, so the wear figure survives into bad
    // and caution verdicts. It never changes the severity itself: a disk at 3 per cent with no
    // other finding stays good. The has_value flag separates a measured 0 from no figure.
    HealthVerdict verdict{
        StatusSeverity::good, "status.good", percent.value_or(0), false, percent.has_value(), {}};

    std::vector<VerdictReason> bad;
    // An absent assessment compares unequal to true and so does not count as failing.
    if (ata.overallFailing == true) {
        VerdictReason reason;
        reason.rule = "ata.overall_failing";
        reason.severity = StatusSeverity::bad;
        reason.value = 1;
        bad.push_back(std::move(reason));
    }
    for (const AtaAttribute& attribute : ata.attributes) {
        if (attribute.isPreFail() && atOrBelow(attribute.current, attribute.threshold)) {
            bad.push_back(attributeReason("ata.attribute_failing_now", StatusSeverity::bad,
                                          attribute, attribute.current, attribute.threshold));
        }
    }
    if (!bad.empty()) {
        verdict.severity = StatusSeverity::bad;
        verdict.labelKey = "status.bad";
        verdict.reasons = std::move(bad);
        return verdict;
    }

    std::vector<VerdictReason> caution;
    for (const std::uint8_t id : kSectorCounts) {
        const AtaAttribute* attribute = ata.attribute(id);
        const std::optional<std::uint64_t> count = countOf(attribute);
        if (count && *count > 0) {
            // The threshold of 0 records the limit the count went over.
            caution.push_back(attributeReason("ata.attribute_count", StatusSeverity::warm,
                                              *attribute, *count, 0));
        }
    }
    // Pre-fail attributes at their threshold have already led to the return above. One attribute
    // may add two reasons, for instance number 5 with a count above 0 and a low worst value.
    for (const AtaAttribute& attribute : ata.attributes) {
        // An old-age attribute at its threshold now has been there in the past too.
        if (atOrBelow(attribute.worst, attribute.threshold) ||
            atOrBelow(attribute.current, attribute.threshold)) {
            // Reports the lower of the two values: worst 30, current 45 and threshold 36 give 30.
            caution.push_back(
                attributeReason("ata.attribute_failed_in_past", StatusSeverity::warm, attribute,
                                std::min(attribute.worst, attribute.current), attribute.threshold));
        }
    }
    if (!caution.empty()) {
        verdict.severity = StatusSeverity::warm;
        verdict.labelKey = "status.caution";
        verdict.reasons = std::move(caution);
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
        // Must be filled before the raw column, which falls back on it.
        row.interpreted = interpretedText(attribute, unit, l10n);
        if (attribute.raw) {
            // Twelve hex digits cover the 48 raw bits, so 37 shows as "0x000000000025".
            row.raw = format == RawValueFormat::hex ? "0x" + formatHex(*attribute.raw, 12)
                                                    : formatCount(*attribute.raw);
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
