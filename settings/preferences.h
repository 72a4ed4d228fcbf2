// The small enumerations of the preferences.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvane {

enum class RefreshIntervalOption { oneMinute, fiveMinutes, tenMinutes, manual };
enum class TemperatureUnit { celsius, fahrenheit };
enum class RawValueFormat { hex, dec };
enum class AppLanguage { system, zhHans, en };

inline constexpr std::array<RefreshIntervalOption, 4> kAllRefreshIntervals{
    RefreshIntervalOption::oneMinute, RefreshIntervalOption::fiveMinutes,
    RefreshIntervalOption::tenMinutes, RefreshIntervalOption::manual};
inline constexpr std::array<TemperatureUnit, 2> kAllTemperatureUnits{TemperatureUnit::celsius,
                                                                     TemperatureUnit::fahrenheit};
inline constexpr std::array<RawValueFormat, 2> kAllRawValueFormats{RawValueFormat::hex,
                                                                   RawValueFormat::dec};
inline constexpr std::array<AppLanguage, 3> kAllAppLanguages{AppLanguage::system,
                                                             AppLanguage::zhHans, AppLanguage::en};

// Raw values: seconds (manual = 0); "C"/"F"; "hex"/"dec"; "system"/"zh-Hans"/"en".
std::int64_t rawValue(RefreshIntervalOption option);
std::string_view rawValue(TemperatureUnit unit);
std::string_view rawValue(RawValueFormat format);
std::string_view rawValue(AppLanguage language);

// The case of a raw value, compared exactly; nothing for anything else.
std::optional<RefreshIntervalOption> refreshIntervalFromRaw(std::int64_t seconds);
std::optional<TemperatureUnit> temperatureUnitFromRaw(std::string_view raw);
std::optional<RawValueFormat> rawValueFormatFromRaw(std::string_view raw);
std::optional<AppLanguage> appLanguageFromRaw(std::string_view raw);

// The warning temperatures the settings offer and the loader accepts.
inline constexpr std::array<std::int64_t, 3> kWarningTemperatures{55, 60, 65};

}  // namespace korvane
