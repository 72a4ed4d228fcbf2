// The only way numbers of a disk become text. Independent of the process
// locale: a period as decimal separator, decimal units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/localization.h"
#include "settings/preferences.h"

namespace korvane {

std::string formatTemperature(std::optional<int> celsius, TemperatureUnit unit);
std::string displaySerial(std::string_view serial, bool mask, const L10n& l10n);
std::string formatByteSize(std::uint64_t bytes);
std::string formatFixed(int fractionDigits, double value);
std::string formatDataUnits(std::uint64_t lo, std::uint64_t hi);
// A total of data moved, as formatDataUnits writes it: "12.34 GB", "1.23 TB".
std::string formatTotalBytes(double bytes);
std::string formatRawHex(std::uint64_t lo, std::uint64_t hi);
std::string formatDecimal128(std::uint64_t lo, std::uint64_t hi);
std::string formatCount(std::uint64_t value);
// Upper-case hexadecimal zero-padded to at least width digits, no prefix.
std::string formatHex(std::uint64_t value, std::size_t width);

}  // namespace korvane
