// The health verdict and temperature level of a disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "model/disk_records.h"
#include "settings/localization.h"

namespace korvane {

// Thresholds shared by the verdict and the SMART attribute table.
// The controller reports 0 K for a sensor it could not read, and values far
// outside the range a drive can survive are garbage; -40 to 150 degrees
// Celsius is the span NVMe drives are specified for.
inline constexpr int kKelvinOffset = 273;
inline constexpr int kMinValidKelvin = 233;
inline constexpr int kMaxValidKelvin = 423;
// Degrees below the user's warning temperature at which a disk counts as warm.
inline constexpr int kWarmMarginCelsius = 12;
// Rated life used: from 90 % the drive is near its end, from 70 % it is worth
// watching.
inline constexpr int kWornOutPercentUsed = 90;
inline constexpr int kCautionPercentUsed = 70;
// A value above 100 % means the drive has outlived its rated endurance.
inline constexpr int kMaxPercentUsed = 100;

// Why a verdict is what it is: one rule that matched, with what it looked at.
struct VerdictReason {
    // "nvme.critical_warning", "nvme.spare_below_threshold",
    // "nvme.percentage_used_over_limit", "nvme.worn_out", "nvme.media_errors",
    // "nvme.wear_caution", "nvme.warning_temperature_time",
    // "nvme.critical_temperature_time", "ata.overall_failing",
    // "ata.attribute_failing_now", "ata.attribute_count",
    // "ata.attribute_failed_in_past". Its text is "reason." + rule.
    std::string rule;
    StatusSeverity severity = StatusSeverity::bad;  // bad or caution
    std::optional<int> attribute;                   // the ATA attribute number
    std::optional<int> warningBit;                  // the NVMe critical-warning bit
    std::uint64_t value = 0;  // what was seen (larger counts stay at the largest value)
    std::optional<std::uint64_t> threshold;  // the limit it was held against

    bool operator==(const VerdictReason&) const = default;
};

struct HealthVerdict {
    StatusSeverity severity = StatusSeverity::unknown;
    std::string labelKey;   // "status.good", "status.caution", "status.bad", "status.unsupported"
    int healthPercent = 0;  // 0 to 100
    bool isUnsupported = true;
    // Whether healthPercent means anything: always for NVMe data, for ATA
    // only where the disk has a known wear indicator.
    bool hasHealthPercent = false;
    // The rules behind a bad or caution verdict, those of its own severity,
    // in rule order; empty for good and unsupported.
    std::vector<VerdictReason> reasons = {};

    bool operator==(const HealthVerdict&) const = default;
};

enum class TemperatureLevel { normal, warm, high, unavailable };

// "temp.normal", "temp.warm", "temp.high", "temp.unavailable".
std::string_view labelKey(TemperatureLevel level);
// good, caution, bad, unknown.
StatusSeverity severity(TemperatureLevel level);

HealthVerdict assessHealth(const std::optional<NVMeSmartSnapshot>& smart);
// NVMe data when the disk has it, else ATA data, else unsupported.
HealthVerdict assessHealth(const PhysicalDisk& disk);
// The temperature of either kind of health data.
std::optional<int> temperatureCelsius(const PhysicalDisk& disk);
// One reason in words.
std::string reasonText(const VerdictReason& reason, const L10n& l10n);
// All reasons of a verdict in words, in order, joined by "; " (a full-width
// semicolon in Chinese); empty when it has none.
std::string reasonsLine(const HealthVerdict& verdict, const L10n& l10n);
// Kelvin - 273 within 233 to 423 K; nothing otherwise or without a snapshot.
std::optional<int> temperatureCelsius(const std::optional<NVMeSmartSnapshot>& smart);
TemperatureLevel temperatureLevel(std::optional<int> celsius, std::int64_t warningCelsius);

}  // namespace korvane
