// The health verdict and temperature level of a disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/disk_records.h"

namespace korvane {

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
