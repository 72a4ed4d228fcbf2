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
// A disk's own warning temperature (NVMe WCTEMP) is used only within this
// span of degrees Celsius, and below its critical one: lower, the disk would
// be warm in any room; higher, no drive runs.
inline constexpr int kLowestDiskWarningCelsius = 40;
inline constexpr int kHighestDiskWarningCelsius = 100;
// Rated life used: from 90 % the drive is near its end, from 70 % it is worth
// watching.
inline constexpr int kWornOutPercentUsed = 90;
inline constexpr int kCautionPercentUsed = 70;
// A value above 100 % means the drive has outlived its rated endurance.
inline constexpr int kMaxPercentUsed = 100;

// A disk whose error log grew stays at caution this long after the growth
// was last seen: long enough to be noticed, and a disk that stopped logging
// errors recovers by itself.
inline constexpr std::int64_t kErrorGrowthHoldSeconds = 24 * 60 * 60;

// "temp.normal", "temp.warm", "temp.high", "temp.unavailable".
std::string_view labelKey(TemperatureLevel level);
// good, caution, bad, unknown.
StatusSeverity severity(TemperatureLevel level);

// One reason, with what was seen and the limit it was held against.
VerdictReason verdictReason(std::string rule, StatusSeverity severity, std::uint64_t value = 0,
                            std::optional<std::uint64_t> threshold = std::nullopt);
// The verdict the reasons found make: bad with the bad ones where there are
// any, else caution with the caution ones, else good; with the health figure
// where the data has one.
HealthVerdict verdictFromReasons(std::vector<VerdictReason> bad, std::vector<VerdictReason> caution,
                                 std::optional<int> healthPercent);

// The verdict of an NVMe SMART snapshot; unsupported without one.
HealthVerdict assessHealth(const std::optional<NVMeSmartSnapshot>& smart);
// Works out the disk's verdict (NVMe data when the disk has it, else ATA
// data, else eMMC wear estimates, else unsupported) and its temperature with
// the level against the warning temperature. The store does this once for every list it publishes
// (and again when the warning temperature changes); every view, the report,
// the notifications and the history read disk.verdict and disk.temperature.
//
// The warning temperature is the user's where one was chosen; where none
// was, the disk's own when it gives a plausible one, else the default given.
struct WarningTemperature {
    // Not explicit: a bare number is a chosen warning temperature.
    WarningTemperature(std::int64_t degrees, bool wasChosen = true)
        : celsius(degrees), chosen(wasChosen) {}
    std::int64_t celsius;
    bool chosen;
};
void assessDisk(PhysicalDisk& disk, WarningTemperature warning);
void assessDisks(std::vector<PhysicalDisk>& disks, WarningTemperature warning);
// How many errors the disk's error log counts: NVMe the SMART log's
// error-log entries (read at every refresh), ATA the device error count of
// its error log; nothing where neither was read.
std::optional<std::uint64_t> errorLogCount(const PhysicalDisk& disk);
// Sets disk.errorLogGrowth from the same disk as the previous list had it
// (its id and serial number the same): a count above the previous one is a
// growth seen now; an earlier growth stays for kErrorGrowthHoldSeconds.
void trackErrorLogGrowth(PhysicalDisk& disk, const PhysicalDisk* previous, std::int64_t nowUnix);
// What an NVMe critical-warning bit says, in words (the bits the standard
// leaves reserved by number).
std::string criticalWarningText(int bit, const L10n& l10n);
// One reason in words.
std::string reasonText(const VerdictReason& reason, const L10n& l10n);
// All reasons of a verdict in words, in order, joined by "; " (a full-width
// semicolon in Chinese); empty when it has none.
std::string reasonsLine(const HealthVerdict& verdict, const L10n& l10n);
// Kelvin - 273 within 233 to 423 K; nothing otherwise or without a snapshot.
std::optional<int> temperatureCelsius(const std::optional<NVMeSmartSnapshot>& smart);
TemperatureLevel temperatureLevel(std::optional<int> celsius, std::int64_t warningCelsius);

}  // namespace korvane
