/*
 * Converts each preference enum to its raw number or text and back. The way back searches the list
 * of options by calling rawValue(), so each pair of values is written down once, and an option has
 * to be in its kAll list to be found.
 */
#include "settings/preferences.h"

namespace korvane {

std::int64_t rawValue(RefreshIntervalOption option) {
    switch (option) {
        case RefreshIntervalOption::oneMinute:
            return 60;
        case RefreshIntervalOption::fiveMinutes:
            return 300;
        case RefreshIntervalOption::tenMinutes:
            return 600;
        case RefreshIntervalOption::manual:
            return 0;
    }
    // Reached only by a value outside the enumerators, such as one made by a cast; it is treated
    // as five minutes.
    return 300;
}

std::string_view rawValue(TemperatureUnit unit) {
    return unit == TemperatureUnit::fahrenheit ? "F" : "C";
}

std::string_view rawValue(RawValueFormat format) {
    return format == RawValueFormat::dec ? "dec" : "hex";
}

std::string_view rawValue(AppLanguage language) {
    switch (language) {
        case AppLanguage::system:
            return "system";
        case AppLanguage::zhHans:
            return "zh-Hans";
        case AppLanguage::en:
            return "en";
    }
    return "system";
}

// Exact matches only: 300 gives fiveMinutes, 90 gives nothing. 0 means manual, so a caller must
// rule out a missing value that reads as 0 first.
std::optional<RefreshIntervalOption> refreshIntervalFromRaw(std::int64_t seconds) {
    for (const auto option : kAllRefreshIntervals) {
        if (rawValue(option) == seconds) {
            return option;
        }
    }
    return std::nullopt;
}

std::optional<TemperatureUnit> temperatureUnitFromRaw(std::string_view raw) {
    for (const auto unit : kAllTemperatureUnits) {
        if (rawValue(unit) == raw) {
            return unit;
        }
    }
    return std::nullopt;
}

std::optional<RawValueFormat> rawValueFormatFromRaw(std::string_view raw) {
    for (const auto format : kAllRawValueFormats) {
        if (rawValue(format) == raw) {
            return format;
        }
    }
    return std::nullopt;
}

// Case matters and region tags do not match: "en" is found, "EN" and "en-US" give nothing.
std::optional<AppLanguage> appLanguageFromRaw(std::string_view raw) {
    for (const auto language : kAllAppLanguages) {
        if (rawValue(language) == raw) {
            return language;
        }
    }
    return std::nullopt;
}

}  // namespace korvane
