// What the model makes of an ATA disk's health record: the derived values,
// the verdict with its reasons, the attribute names and the attribute table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/disk_records.h"
#include "model/health.h"
#include "settings/localization.h"
#include "settings/preferences.h"

namespace korvane {

// The counts whose raw value above 0 asks for caution: sectors the disk had
// to move or could not read. The verdict, the notifications and the history
// read these.
inline constexpr std::uint8_t kAtaReallocatedSectors = 5;
inline constexpr std::uint8_t kAtaReallocationEvents = 196;
inline constexpr std::uint8_t kAtaPendingSectors = 197;
inline constexpr std::uint8_t kAtaOfflineUncorrectable = 198;
inline constexpr std::uint8_t kAtaReportedUncorrectable = 187;

// Temperature in degrees Celsius from attribute 194, else 190 (the low byte
// of the raw value, or udisks' value in millikelvin), else udisks' own
// reading; nothing when none is plausible (1 to 127 degrees).
std::optional<int> ataTemperatureCelsius(const AtaHealthSnapshot& ata);
// Power-on hours (attribute 9, else udisks' power-on seconds).
std::optional<std::uint64_t> ataPowerOnHours(const AtaHealthSnapshot& ata);
// Power cycles (attribute 12).
std::optional<std::uint64_t> ataPowerCycles(const AtaHealthSnapshot& ata);
// How many bits of an attribute's 48-bit raw value, from the lowest, hold
// the value that is shown and judged (the table in ata_health.cpp).
int ataRawValueBits(std::uint8_t id);
// An attribute's value: its raw value cut to its width, else udisks' plain
// number or sector count; nothing without either.
std::optional<std::uint64_t> ataAttributeValue(const AtaAttribute& attribute);
// The count of a counting attribute as the verdict reads it: its value, the
// largest of every slot with that number; nothing without any.
std::optional<std::uint64_t> ataAttributeCount(const AtaHealthSnapshot& ata, std::uint8_t id);
// Bytes read (attribute 242) and written (241), counted in logical sectors;
// nothing without the attribute or a known logical sector size.
std::optional<std::uint64_t> ataBytesRead(const AtaHealthSnapshot& ata);
std::optional<std::uint64_t> ataBytesWritten(const AtaHealthSnapshot& ata);

// The verdict of an ATA record: bad when the disk's own assessment says
// failing or a pre-fail attribute is at or below its non-zero threshold;
// caution for reallocated, pending or uncorrectable sectors and for an
// attribute that was at or below its threshold in the past; good otherwise.
// Unsupported when the record holds no data.
HealthVerdict assessAtaHealth(const AtaHealthSnapshot& ata);

// The localised name of an attribute number; "Vendor-specific attribute N"
// for numbers without a common meaning.
std::string ataAttributeName(std::uint8_t id, const L10n& l10n);

// One row per attribute in the record's order, ID and raw value in the
// chosen format.
std::vector<AtaAttributeRow> ataAttributeRows(const AtaHealthSnapshot& ata, RawValueFormat format,
                                              TemperatureUnit unit, const L10n& l10n);

}  // namespace korvane
