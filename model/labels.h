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
#include "settings/preferences.h"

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
// The end of the summary that counts the further volumes ("+3 more"), empty
// for one volume or none: kept whole where the summary is cut short.
std::string volumeMoreSuffix(const PhysicalDisk& disk, const L10n& l10n);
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
// Why an ATA source gave no data, in the language of `l10n`: the probe says
// it in its own English phrases ("udisks: not running; direct: needs
// administrator rights (root or CAP_SYS_RAWIO)"), each of which has its
// text in the string tables; command and error names (SMART READ DATA,
// EACCES) stay as they are, and words that came from elsewhere (udisks'
// own error text, a recorded file's) are passed on unchanged.
std::string localizedHealthMessage(std::string_view message, const L10n& l10n);

// In standby and not woken: what the disk shows, if anything, is old.
bool isAsleep(const PhysicalDisk& disk);
// How long ago something was read, in words: "just now", "5 minutes ago",
// "3 hours ago", "17 days ago".
std::string ageText(std::int64_t seconds, const L10n& l10n);
// The age of an asleep disk's last reading at `now` (Unix seconds); nothing
// when the disk is awake or the time of its reading is not known.
std::optional<std::string> lastReadingAge(const PhysicalDisk& disk, std::int64_t now,
                                          const L10n& l10n);

// A disk's verdict and temperature as a card or a list row shows them: a
// good disk's wear figure ("97%") or the verdict in words ("Bad",
// "Unsupported"), "Asleep" for a disk in standby; the temperature, nothing
// for an asleep disk's old one, whose age is given instead.
struct StatusWords {
    std::string verdict;
    std::string temperature;
    // The old temperature and the age of an asleep disk's last reading.
    std::optional<std::string> oldTemperature;
    std::optional<std::string> age;
};
StatusWords statusWords(const PhysicalDisk& disk, TemperatureUnit unit, std::int64_t now,
                        const L10n& l10n);

// A reason in a few words, for a tile ("Disk says failing", "8
// reallocated"); the full text where a rule has no short one.
std::string reasonShortText(const VerdictReason& reason, const L10n& l10n);
// The first reason in a few words, and "+N" for the others; empty without.
std::string reasonsShortLine(const HealthVerdict& verdict, const L10n& l10n);

// What tells the disk apart from others of its model, for a card or a row:
// its kernel name, its size, its first volume and, where `serialTail` is
// true, the end of its serial number, joined by " · ".
std::string distinguishingLine(const PhysicalDisk& disk, bool serialTail, const L10n& l10n);
// For each disk of `disks`, whether another one has the same model: those
// show the end of their serial in `distinguishingLine`. One pass over the
// list, however many disks it holds.
std::vector<bool> sharesModel(const std::vector<PhysicalDisk>& disks);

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
