// Descriptive labels of a disk and the combined usage of its volumes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ata_health.h"
#include "model/disk_records.h"
#include "settings/localization.h"

namespace korvane {

struct VolumeUsage {
    std::uint64_t totalBytes = 0;
    std::uint64_t availableBytes = 0;
    int usedPercent = 0;  // 0 to 100

    bool operator==(const VolumeUsage&) const = default;
};

std::string locationLabel(DiskLocation location, const L10n& l10n);
std::string interfaceLabel(const DiskInterconnect& interconnect, const L10n& l10n);
std::string standardLabel(const PhysicalDisk& disk, const L10n& l10n);
std::string mediumLabel(std::string_view mediumType);
std::vector<std::string> featureList(const PhysicalDisk& disk, const L10n& l10n);
std::string volumeSummary(const PhysicalDisk& disk, const L10n& l10n);
std::optional<VolumeUsage> volumeUsage(const std::vector<MountedVolume>& volumes);

// The totals of a disk's health data as the specification rows and the
// report show them, NVMe or ATA alike; the em dash where a value is unknown.
struct DiskTotals {
    std::string totalRead;
    std::string totalWritten;
    std::string powerCycles;   // "1432 cycles"
    std::string powerOnHours;  // "8123 hours"

    bool operator==(const DiskTotals&) const = default;
};
DiskTotals diskTotals(const PhysicalDisk& disk, const L10n& l10n);

// The ATA standard of identify data: the newest ATA command set and SATA
// revision the disk names ("ACS-3, SATA 3.2"); "ATA" when it names neither.
std::string ataStandardLabel(const AtaIdentity& identity);
// The localised name of an ATA health source.
std::string ataSourceLabel(AtaSource source, const L10n& l10n);

// The model family of an ATA disk as the drive database names it (English,
// as written), "Not in the drive database" where a database was read and no
// entry names the model, or that there is no database; nothing for a disk
// without an ATA record.
std::optional<std::string> ataModelFamily(const PhysicalDisk& disk, const L10n& l10n);
// A drivedb.h version line in the short form smartctl and
// update-smart-drivedb give it: "7.3/5319" for "VERSION: 7.3 $Id: drivedb.h
// 5319 ..."; the line as it stands when it is not of that form.
std::string driveDatabaseVersion(std::string_view versionLine);
// The tooltip of a data total: the unit the drive counts it in.
std::optional<std::string> ataDataUnitNote(const std::optional<AtaDataUnit>& unit,
                                           const L10n& l10n);

// The card shown instead of health data: its title and description.
struct UnsupportedNote {
    std::string title;
    std::string description;

    bool operator==(const UnsupportedNote&) const = default;
};
// Says which source did not answer where an ATA source was asked, else the
// USB or general text.
UnsupportedNote unsupportedNote(const PhysicalDisk& disk, const L10n& l10n);
// The note over the values of an ATA disk in standby: when they were read,
// given in the caller's clock text; nothing for a disk that is awake.
std::optional<std::string> ataAsleepNote(const PhysicalDisk& disk,
                                         const std::optional<std::string>& readAt,
                                         const L10n& l10n);

}  // namespace korvane
