#include "model/health.h"

namespace korvane {

std::string_view labelKey(TemperatureLevel level) {
    switch (level) {
        case TemperatureLevel::normal:
            return "temp.normal";
        case TemperatureLevel::warm:
            return "temp.warm";
        case TemperatureLevel::high:
            return "temp.high";
        case TemperatureLevel::unavailable:
            break;
    }
    return "temp.unavailable";
}

StatusSeverity severity(TemperatureLevel level) {
    switch (level) {
        case TemperatureLevel::normal:
            return StatusSeverity::good;
        case TemperatureLevel::warm:
            return StatusSeverity::warm;
        case TemperatureLevel::high:
            return StatusSeverity::bad;
        case TemperatureLevel::unavailable:
            break;
    }
    return StatusSeverity::unknown;
}

HealthVerdict assessHealth(const std::optional<NVMeSmartSnapshot>& smart) {
    if (!smart) {
        return HealthVerdict{StatusSeverity::unknown, "status.unsupported", 0, true};
    }
    const NVMeSmartSnapshot& s = *smart;
    const int used = s.percentageUsed;
    if (used > kMaxPercentUsed) {
        return HealthVerdict{StatusSeverity::bad, "status.bad", 0, false};
    }
    const int health = kMaxPercentUsed - used;

    // The current temperature, unsafe shutdowns and error-log entries say
    // nothing about wear and stay out of the verdict.
    const bool failing = s.criticalWarning != 0 || s.availableSpare < s.availableSpareThreshold ||
                         used >= kWornOutPercentUsed || s.mediaErrorsLo != 0 ||
                         s.mediaErrorsHi != 0;
    if (failing) {
        return HealthVerdict{StatusSeverity::bad, "status.bad", health, false};
    }
    const bool caution = used >= kCautionPercentUsed || s.warningCompositeTempTime != 0 ||
                         s.criticalCompositeTempTime != 0;
    if (caution) {
        return HealthVerdict{StatusSeverity::warm, "status.caution", health, false};
    }
    return HealthVerdict{StatusSeverity::good, "status.good", health, false};
}

std::optional<int> temperatureCelsius(const std::optional<NVMeSmartSnapshot>& smart) {
    if (!smart) {
        return std::nullopt;
    }
    const int kelvin = smart->temperatureKelvin;
    if (kelvin < kMinValidKelvin || kelvin > kMaxValidKelvin) {
        return std::nullopt;
    }
    return kelvin - kKelvinOffset;
}

TemperatureLevel temperatureLevel(std::optional<int> celsius, std::int64_t warningCelsius) {
    if (!celsius) {
        return TemperatureLevel::unavailable;
    }
    // Widened so that no warning temperature can overflow the comparison.
    const std::int64_t t = *celsius;
    if (t >= warningCelsius) {
        return TemperatureLevel::high;
    }
    if (t + kWarmMarginCelsius >= warningCelsius) {
        return TemperatureLevel::warm;
    }
    return TemperatureLevel::normal;
}

}  // namespace korvane
