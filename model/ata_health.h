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
#include "model/known_drives.h"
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

// Korvane's own attribute definitions (formats and smartctl's names), which
// hold where no drive database was read; with one, its DEFAULT entry holds.
std::vector<AtaAttributeDefinition> ataBuiltInDefinitions();
// Whether the disk is an SSD or a hard disk, from its rotation rate.
AtaDriveKind ataDriveKind(const AtaHealthSnapshot& ata);

// Every value below reads each attribute as its model's definition says
// (ata.drive: the drive database's entry and libatasmart's facts, else
// Korvane's own table), so that a drive counting minutes gives hours and a
// number the model uses for something else is not read as what it usually
// is.

// Temperature in degrees Celsius from attribute 194, else 190, else 220,
// where the model's format for it is a temperature format (the low byte of
// the raw value, or tenths of a degree; or udisks' value in millikelvin),
// else udisks' own reading; nothing when none is plausible (1 to 127 degrees).
std::optional<int> ataTemperatureCelsius(const AtaHealthSnapshot& ata);
// Power-on hours (attribute 9 in its format's unit, else udisks' power-on
// seconds).
std::optional<std::uint64_t> ataPowerOnHours(const AtaHealthSnapshot& ata);
// Power cycles (attribute 12).
std::optional<std::uint64_t> ataPowerCycles(const AtaHealthSnapshot& ata);
// An attribute's value: its raw value as the model's format reads it (a
// count at its width, hours, whole degrees), else udisks' plain number or
// sector count; nothing without either, or for a format of several numbers.
std::optional<std::uint64_t> ataAttributeValue(const AtaHealthSnapshot& ata,
                                               const AtaAttribute& attribute);
// The format the value is read in, as a preset writes it ("raw48",
// "min2hour", "raw24/raw32:04321"; a format Korvane does not know as given).
std::string ataAttributeFormat(const AtaHealthSnapshot& ata, std::uint8_t id);
// The count of a counting attribute as the verdict reads it: its value, the
// largest of every slot with that number; nothing without any, and nothing
// where the model uses the number for something else.
std::optional<std::uint64_t> ataAttributeCount(const AtaHealthSnapshot& ata, std::uint8_t id);

// What a data counter counts in: the unit its name gives ("_32MiB", "_GiB",
// "_MiB", "_GB"), else logical sectors.
struct AtaDataUnit {
    std::uint64_t bytes = 0;
    std::string name;  // "32 MiB", "GiB", "512-byte sectors"

    bool operator==(const AtaDataUnit&) const = default;
};
// Bytes read (attribute 242) and written (241) in that unit; nothing without
// the attribute or, for sectors, a known logical sector size.
std::optional<std::uint64_t> ataBytesRead(const AtaHealthSnapshot& ata);
std::optional<std::uint64_t> ataBytesWritten(const AtaHealthSnapshot& ata);
// The unit each counts in; nothing without the attribute.
std::optional<AtaDataUnit> ataDataReadUnit(const AtaHealthSnapshot& ata);
std::optional<AtaDataUnit> ataDataWrittenUnit(const AtaHealthSnapshot& ata);

// The verdict of an ATA record: bad when the disk's own assessment says
// failing or a pre-fail attribute is at or below its non-zero threshold
// (failing now); caution for reallocated, pending or uncorrectable sectors,
// an old-age attribute at or below its threshold now, an attribute whose
// worst value was at or below it in the past, an SSD with 70 % or more of
// its rated life used (the wear attribute the drive database names), and a
// warning of the drive database for the model; good otherwise. The health
// percentage is that wear attribute's share of life left, where there is
// one. Unsupported when the record holds no data.
HealthVerdict assessAtaHealth(const AtaHealthSnapshot& ata);

// The localised name of an attribute number; "Vendor-specific attribute N"
// for numbers without a common meaning.
std::string ataAttributeName(std::uint8_t id, const L10n& l10n);
// The name of an attribute on this disk: the drive database's, as written
// with spaces for underscores, where the entry for the model names it; the
// localised one otherwise; "Vendor-specific attribute N" where the model's
// definition calls it unknown.
std::string ataAttributeName(const AtaHealthSnapshot& ata, std::uint8_t id, const L10n& l10n);

// One row per attribute in the record's order, ID and raw value in the
// chosen format.
std::vector<AtaAttributeRow> ataAttributeRows(const AtaHealthSnapshot& ata, RawValueFormat format,
                                              TemperatureUnit unit, const L10n& l10n);

}  // namespace korvane
