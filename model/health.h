// The health verdict and temperature level of a disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/disk_records.h"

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

struct HealthVerdict {
    StatusSeverity severity = StatusSeverity::unknown;
    std::string labelKey;   // "status.good", "status.caution", "status.bad", "status.unsupported"
    int healthPercent = 0;  // 0 to 100
    bool isUnsupported = true;

    bool operator==(const HealthVerdict&) const = default;
};

enum class TemperatureLevel { normal, warm, high, unavailable };

// "temp.normal", "temp.warm", "temp.high", "temp.unavailable".
std::string_view labelKey(TemperatureLevel level);
// good, warm, bad, unknown.
StatusSeverity severity(TemperatureLevel level);

HealthVerdict assessHealth(const std::optional<NVMeSmartSnapshot>& smart);
// Kelvin - 273 within 233 to 423 K; nothing otherwise or without a snapshot.
std::optional<int> temperatureCelsius(const std::optional<NVMeSmartSnapshot>& smart);
TemperatureLevel temperatureLevel(std::optional<int> celsius, std::int64_t warningCelsius);

}  // namespace korvane
