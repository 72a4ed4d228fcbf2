/*
 * Builds the attribute table from one NVMe health snapshot. smartAttributeRows appends the rows in
 * a fixed order, through smallRow for values that fit 64 bits and wideRow for 128-bit counters
 * given as low and high halves. Both take the severity and readable text from the caller and
 * derive the name key, raw hex and raw decimal themselves. The temperature row also draws on the
 * separately assessed temperature.
 */
#include "model/smart_table.h"

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "model/formatting.h"
#include "model/health.h"

namespace korvane {

namespace {

// So many unsafe shutdowns point at a power or firmware problem worth a look;
// only the low half is consulted.
constexpr std::uint64_t kUnsafeShutdownsCaution = 1000;
// One row per field of the health log, critical warning to critical
// temperature time.
constexpr std::size_t kRowCount = 17;

// The buffer's 24 characters exceed the 20 digits of the largest 64-bit value, so to_chars cannot
// run out of room and its error code needs no check.
std::string plainDecimal(std::uint64_t value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// "0x" and two upper-case hexadecimal digits.
std::string byteHex(std::uint8_t value) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string out = "0x";
    out += kDigits[value >> 4];
    out += kDigits[value & 0x0F];
    return out;
}

std::string percentText(std::uint8_t value) {
    return plainDecimal(value) + " %";
}

// The higher limit has to be tested first: a worn-out value is past the caution limit too and
// would stop there.
StatusSeverity percentageUsedStatus(int used) {
    if (used >= kWornOutPercentUsed) {
        return StatusSeverity::bad;
    }
    if (used >= kCautionPercentUsed) {
        return StatusSeverity::caution;
    }
    return StatusSeverity::good;
}

SmartAttributeRow smallRow(std::string id, StatusSeverity status, std::string readable,
                           std::uint64_t raw) {
    // The key is built before id is moved into the row, as id may be empty afterwards. "0A" gives
    // "smart.attr.0A".
    std::string nameKey = "smart.attr." + id;
    return SmartAttributeRow{std::move(id),       std::move(nameKey),   status,
                             std::move(readable), formatRawHex(raw, 0), formatCount(raw)};
}

// The value is hi * 2^64 + lo. Both halves have the same type, so swapped arguments would compile
// and show a wrong number.
SmartAttributeRow wideRow(std::string id, StatusSeverity status, std::string readable,
                          std::uint64_t lo, std::uint64_t hi) {
    std::string nameKey = "smart.attr." + id;
    return SmartAttributeRow{std::move(id),       std::move(nameKey),   status,
                             std::move(readable), formatRawHex(lo, hi), formatDecimal128(lo, hi)};
}

}  // namespace

std::vector<SmartAttributeRow> smartAttributeRows(const NVMeSmartSnapshot& s,
                                                  const DiskTemperature& temperature,
                                                  bool fahrenheit, const L10n& l10n) {
    // The number arrives as finished text, so 128-bit counters, which no standard integer type
    // holds, can use the same unit texts.
    const auto withUnit = [&l10n](std::string_view key, std::string number) {
        return localizedFormat(l10n, key, {FormatArg{std::move(number)}});
    };
    const auto good = StatusSeverity::good;

    std::vector<SmartAttributeRow> rows;
    // Ids run in hexadecimal from 01 to 11, so the last is row 17, as kRowCount says. The reserve
    // only saves regrowing; nothing checks the count against the rows.
    rows.reserve(kRowCount);

    rows.push_back(smallRow("01", s.criticalWarning != 0 ? StatusSeverity::bad : good,
                            s.criticalWarning != 0 ? byteHex(s.criticalWarning)
                                                   : localizedText(l10n, "smart.critical_none"),
                            s.criticalWarning));

    const std::optional<int>& celsius = temperature.celsius;
    const TemperatureLevel level = temperature.level;
    // An unreadable sensor is no fault of the disk, so the row stays good.
    const StatusSeverity temperatureStatus =
        level == TemperatureLevel::unavailable ? good : severity(level);
    // Two sources meet here: the main reading comes from the assessment, the kelvin in brackets
    // and the raw columns from the snapshot. Without a Celsius value the text says unavailable,
    // but the raw columns still show the snapshot's number.
    const std::string temperatureText =
        celsius ? formatTemperature(celsius, fahrenheit ? TemperatureUnit::fahrenheit
                                                        : TemperatureUnit::celsius) +
                      " (" + plainDecimal(s.temperatureKelvin) + " K)"
                : localizedText(l10n, "temp.unavailable");
    rows.push_back(smallRow("02", temperatureStatus, temperatureText, s.temperatureKelvin));

    // The spare has to be strictly below its threshold: 10 against 10 is still good, 9 is bad.
    rows.push_back(
        smallRow("03", s.availableSpare < s.availableSpareThreshold ? StatusSeverity::bad : good,
                 percentText(s.availableSpare), s.availableSpare));
    rows.push_back(
        smallRow("04", good, percentText(s.availableSpareThreshold), s.availableSpareThreshold));
    // Percentage used may pass 100, since a drive can outlive its rated endurance. It is not
    // capped: 105 prints as "105 %".
    rows.push_back(smallRow("05", percentageUsedStatus(s.percentageUsed),
                            percentText(s.percentageUsed), s.percentageUsed));

    rows.push_back(wideRow("06", good, formatDataUnits(s.dataUnitsReadLo, s.dataUnitsReadHi),
                           s.dataUnitsReadLo, s.dataUnitsReadHi));
    rows.push_back(wideRow("07", good, formatDataUnits(s.dataUnitsWrittenLo, s.dataUnitsWrittenHi),
                           s.dataUnitsWrittenLo, s.dataUnitsWrittenHi));
    rows.push_back(wideRow("08", good, formatDecimal128(s.hostReadCommandsLo, s.hostReadCommandsHi),
                           s.hostReadCommandsLo, s.hostReadCommandsHi));
    rows.push_back(wideRow("09", good,
                           formatDecimal128(s.hostWriteCommandsLo, s.hostWriteCommandsHi),
                           s.hostWriteCommandsLo, s.hostWriteCommandsHi));
    rows.push_back(wideRow(
        "0A", good,
        withUnit("unit.minutes", formatDecimal128(s.controllerBusyTimeLo, s.controllerBusyTimeHi)),
        s.controllerBusyTimeLo, s.controllerBusyTimeHi));
    rows.push_back(wideRow(
        "0B", good, withUnit("unit.cycles", formatDecimal128(s.powerCyclesLo, s.powerCyclesHi)),
        s.powerCyclesLo, s.powerCyclesHi));
    rows.push_back(wideRow(
        "0C", good, withUnit("unit.hours", formatDecimal128(s.powerOnHoursLo, s.powerOnHoursHi)),
        s.powerOnHoursLo, s.powerOnHoursHi));
    // The limit itself counts: 999 is good, 1000 is caution.
    rows.push_back(wideRow(
        "0D", s.unsafeShutdownsLo >= kUnsafeShutdownsCaution ? StatusSeverity::caution : good,
        withUnit("unit.times", formatDecimal128(s.unsafeShutdownsLo, s.unsafeShutdownsHi)),
        s.unsafeShutdownsLo, s.unsafeShutdownsHi));
    // Both halves are tested, since a count of exactly 2^64 has a zero low half.
    rows.push_back(wideRow(
        "0E", s.mediaErrorsLo != 0 || s.mediaErrorsHi != 0 ? StatusSeverity::bad : good,
        formatDecimal128(s.mediaErrorsLo, s.mediaErrorsHi), s.mediaErrorsLo, s.mediaErrorsHi));
    rows.push_back(wideRow("0F", good, formatDecimal128(s.errorLogEntriesLo, s.errorLogEntriesHi),
                           s.errorLogEntriesLo, s.errorLogEntriesHi));

    // One minute is enough to colour this row and the next, caution for the warning time and bad
    // for the critical time.
    rows.push_back(smallRow("10", s.warningCompositeTempTime != 0 ? StatusSeverity::caution : good,
                            withUnit("unit.minutes", formatCount(s.warningCompositeTempTime)),
                            s.warningCompositeTempTime));
    rows.push_back(smallRow("11", s.criticalCompositeTempTime != 0 ? StatusSeverity::bad : good,
                            withUnit("unit.minutes", formatCount(s.criticalCompositeTempTime)),
                            s.criticalCompositeTempTime));
    return rows;
}

}  // namespace korvane
