// The value records in which the whole application sees a disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/disk_logs.h"
#include "model/known_drives.h"
#include "model/storage_stack.h"

namespace korvane {

// Four-step severity behind every verdict and status colour.
enum class StatusSeverity { good, caution, bad, unknown };

// "good", "warm", "bad", "unknown": caution keeps the raw text "warm", which
// the JSON report, the history file and the fleet's scripts already read.
std::string_view rawValue(StatusSeverity severity);
// The case whose raw value equals the text exactly; nothing for any other text.
std::optional<StatusSeverity> statusSeverityFromRaw(std::string_view raw);

enum class DiskLocation { internal, external, unknown };

// How a disk is attached. `other` carries the registry's interconnect text as
// reported; the other cases carry nothing.
class DiskInterconnect {
  public:
    enum class Kind { other, appleFabricNVMe, pcieThunderbolt, pcieExternal, pcieInternal, usb };

    static DiskInterconnect other(std::string text) { return {Kind::other, std::move(text)}; }
    static DiskInterconnect appleFabricNVMe() { return {Kind::appleFabricNVMe, {}}; }
    static DiskInterconnect pcieThunderbolt() { return {Kind::pcieThunderbolt, {}}; }
    static DiskInterconnect pcieExternal() { return {Kind::pcieExternal, {}}; }
    static DiskInterconnect pcieInternal() { return {Kind::pcieInternal, {}}; }
    static DiskInterconnect usb() { return {Kind::usb, {}}; }

    DiskInterconnect() = default;  // other("")

    Kind kind() const { return kind_; }
    // The payload of `other`; empty for every other case.
    const std::string& otherText() const { return text_; }

    bool operator==(const DiskInterconnect&) const = default;

  private:
    DiskInterconnect(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_ = Kind::other;
    std::string text_;
};

// One mounted file system of a disk.
struct MountedVolume {
    std::string id;  // mountPoint when not empty, otherwise name
    std::string name;
    std::string mountPoint;
    std::string formatDescription;
    std::string containerKey;  // shared by the volumes of one storage container
    std::uint64_t totalBytes = 0;
    std::uint64_t availableBytes = 0;  // may exceed totalBytes when the volume says so
    bool isRootVolume = false;
    // The layers below the file system and the disks it spans; empty for a
    // file system on a partition or a whole disk.
    VolumeStack stack = {};

    bool operator==(const MountedVolume&) const = default;
};

// The NVMe SMART / health information log (log page 02h) as the controller
// wrote it: the one record of it, kept by the probe's raw record and by the
// disk's snapshot alike. 128-bit counters are two 64-bit halves:
// value = Hi * 2^64 + Lo.
struct NVMeSmartLog {
    std::uint8_t criticalWarning = 0;
    std::uint16_t temperatureKelvin = 0;
    std::uint8_t availableSpare = 0;
    std::uint8_t availableSpareThreshold = 0;
    std::uint8_t percentageUsed = 0;
    std::uint64_t dataUnitsReadLo = 0;
    std::uint64_t dataUnitsReadHi = 0;
    std::uint64_t dataUnitsWrittenLo = 0;
    std::uint64_t dataUnitsWrittenHi = 0;
    std::uint64_t hostReadCommandsLo = 0;
    std::uint64_t hostReadCommandsHi = 0;
    std::uint64_t hostWriteCommandsLo = 0;
    std::uint64_t hostWriteCommandsHi = 0;
    std::uint64_t controllerBusyTimeLo = 0;
    std::uint64_t controllerBusyTimeHi = 0;
    std::uint64_t powerCyclesLo = 0;
    std::uint64_t powerCyclesHi = 0;
    std::uint64_t powerOnHoursLo = 0;
    std::uint64_t powerOnHoursHi = 0;
    std::uint64_t unsafeShutdownsLo = 0;
    std::uint64_t unsafeShutdownsHi = 0;
    std::uint64_t mediaErrorsLo = 0;
    std::uint64_t mediaErrorsHi = 0;
    std::uint64_t errorLogEntriesLo = 0;
    std::uint64_t errorLogEntriesHi = 0;
    std::uint32_t warningCompositeTempTime = 0;
    std::uint32_t criticalCompositeTempTime = 0;

    bool operator==(const NVMeSmartLog&) const = default;
};

// The log of one controller plus what its identify data adds.
struct NVMeSmartSnapshot : NVMeSmartLog {
    bool supportsTRIM = false;
    bool supportsVolatileWriteCache = false;
    bool supportsFormatNVM = false;
    // The warning and critical composite temperature thresholds (WCTEMP,
    // CCTEMP; 0: none).
    std::uint16_t warningCompositeTempKelvin = 0;
    std::uint16_t criticalCompositeTempKelvin = 0;

    bool operator==(const NVMeSmartSnapshot&) const = default;
};

// Where an ATA disk's health came from.
enum class AtaSource { udisks, direct, reader };
// "udisks", "direct", "reader".
std::string_view rawValue(AtaSource source);

// The kept parts of an ATA IDENTIFY DEVICE page, as the disk reports them.
struct AtaIdentity {
    std::string modelNumber;
    std::string serialNumber;
    std::string firmwareRevision;
    std::uint16_t rotationRate = 0;       // 0 unknown, 1 non-rotating (an SSD), else rpm
    std::uint32_t logicalSectorSize = 0;  // bytes; 0 where no valid sector-size word
    std::uint32_t physicalSectorSize = 0;
    // The major-version word (80) and the transport-version word (222); 0
    // where the disk leaves them unset (0x0000 or 0xFFFF).
    std::uint16_t ataMajorVersion = 0;
    std::uint16_t sataVersion = 0;
    bool supportsTRIM = false;
    bool supportsNCQ = false;
    bool smartSupported = false;
    bool smartEnabled = false;

    bool operator==(const AtaIdentity&) const = default;
};

// The unit of udisks' interpreted attribute value, numbered as libatasmart's
// units, which udisks passes on.
enum class AtaValueUnit : std::uint8_t { unknown, none, milliseconds, sectors, millikelvin };

// One SMART attribute slot.
struct AtaAttribute {
    std::uint8_t id = 0;
    std::uint16_t flags = 0;  // bit 0: pre-fail
    std::uint8_t current = 0;
    std::uint8_t worst = 0;
    std::optional<std::uint8_t> threshold;  // nothing: no thresholds page or entry
    // The 48-bit raw value; nothing where the source gives none (udisks
    // gives its interpreted value below instead).
    std::optional<std::uint64_t> raw;
    std::optional<std::int64_t> interpreted;  // udisks' value in interpretedUnit
    AtaValueUnit interpretedUnit = AtaValueUnit::unknown;
    // The slot's last byte, which some formats read above the six raw bytes
    // (raw56, msec24hour32); 0 where the source gives none.
    std::uint8_t reserved = 0;

    bool isPreFail() const { return (flags & 0x0001U) != 0; }
    bool operator==(const AtaAttribute&) const = default;
};

// Why a page an ATA disk answered with is not used: its checksum fails, or
// every byte is 0xFF (a bridge answering for a disk it cannot reach; the
// checksum of such a page holds) or 0.
enum class AtaPageProblem { none, checksumMismatch, allOnes, allZeros };

// What the ATA health sources said about one disk.
struct AtaHealthSnapshot {
    AtaSource source = AtaSource::direct;
    // The attributes were read (the list may be empty); otherwise
    // errorMessage says why, where the source said.
    bool dataAvailable = false;
    std::optional<std::string> errorMessage;
    bool asleep = false;  // in standby, not woken: the values are the last known ones
    std::optional<std::int64_t> updatedAt;  // Unix seconds of the last read, where known
    std::optional<bool> overallFailing;     // the disk's own assessment
    // The SMART data and thresholds pages that were read but could not be used.
    AtaPageProblem dataPageProblem = AtaPageProblem::none;
    AtaPageProblem thresholdsPageProblem = AtaPageProblem::none;
    std::optional<AtaIdentity> identity;
    std::vector<AtaAttribute> attributes;
    std::optional<double> udisksTemperatureKelvin;
    std::optional<std::uint64_t> udisksPowerOnSeconds;
    std::optional<std::int64_t> udisksBadSectors;
    std::optional<std::string> udisksSelfTestStatus;

    // What each attribute is on this model, from the drive database and
    // libatasmart's facts (model/known_drives.h), looked up when the disk was
    // made from the probe's record; nothing: Korvane's own defaults.
    std::optional<AtaDriveKnowledge> drive;

    // The first attribute of that number, or nullptr.
    const AtaAttribute* attribute(std::uint8_t id) const;
    bool operator==(const AtaHealthSnapshot&) const = default;
};

// Why a verdict is what it is: one rule that matched, with what it looked at.
struct VerdictReason {
    // "nvme.critical_warning", "nvme.spare_below_threshold",
    // "nvme.percentage_used_over_limit", "nvme.worn_out", "nvme.media_errors",
    // "nvme.wear_caution", "nvme.warning_temperature_time",
    // "nvme.critical_temperature_time", "ata.overall_failing",
    // "ata.attribute_failing_now", "ata.old_age_failing_now",
    // "ata.attribute_count", "ata.attribute_failed_in_past", "ata.wear_caution",
    // "ata.drive_database_warning", "emmc.life_time_a", "emmc.life_time_b",
    // "emmc.life_time_a_exceeded", "emmc.life_time_b_exceeded",
    // "emmc.pre_eol_urgent", "emmc.pre_eol_warning", "selftest.last_failed",
    // "errorlog.growing", and for a member of an array "array.member_failed",
    // "array.degraded", "array.failed", "array.inactive", "array.rebuilding",
    // "array.device_errors", "array.unmatched_errors"; and what could not be
    // judged, of severity unknown: "ata.data_checksum_mismatch",
    // "ata.data_all_ones", "ata.data_all_zeros", "ata.thresholds_unusable".
    // Its text is "reason." + rule.
    std::string rule;
    StatusSeverity severity = StatusSeverity::bad;  // bad, caution or unknown
    std::optional<int> attribute;                   // the ATA attribute number
    std::optional<int> warningBit;                  // the NVMe critical-warning bit
    std::uint64_t value = 0;  // what was seen (larger counts stay at the largest value)
    std::optional<std::uint64_t> threshold;  // the limit it was held against
    // The attribute's name on this model where the drive database gives
    // it (English, as written); empty: Korvane's own name.
    std::string attributeName = {};
    // A text the reason quotes as it stands: the drive database's warning,
    // which is in English whatever the language.
    std::string quoted = {};
    // What an array rule names, in the order of its text: the array, its
    // level, the members or errors it is about.
    std::vector<std::string> texts = {};
    // The log entry behind a self-test rule.
    std::optional<SelfTestEntry> selfTest = {};

    bool operator==(const VerdictReason&) const = default;
};

// The wear estimates an eMMC device reports (JEDEC eMMC 5.0 and later,
// EXT_CSD bytes 268, 269 and 267), as the kernel passes them on. 0 is "not
// defined"; values beyond those below are reserved.
struct EmmcHealth {
    // DEVICE_LIFE_TIME_EST_TYP_A and _B, for the device's two kinds of memory
    // (SLC and MLC, say): 1 to 10 are 0-10 % to 90-100 % of the estimated
    // life used, 11 is past it.
    std::uint8_t lifeTimeEstimateA = 0;
    std::uint8_t lifeTimeEstimateB = 0;
    // PRE_EOL_INFO, the reserved blocks: 1 normal, 2 warning (80 % used),
    // 3 urgent.
    std::uint8_t preEolInfo = 0;

    bool operator==(const EmmcHealth&) const = default;
};

// The judgement of a disk: unsupported until it is assessed.
struct HealthVerdict {
    StatusSeverity severity = StatusSeverity::unknown;
    // "status.good", "status.caution", "status.bad", "status.unsupported"
    std::string labelKey = "status.unsupported";
    int healthPercent = 0;  // 0 to 100
    bool isUnsupported = true;
    // Whether healthPercent means anything: always for NVMe data, for ATA
    // only where the disk has a known wear indicator, for eMMC where it gives
    // a life-time estimate.
    bool hasHealthPercent = false;
    // The rules behind a bad or caution verdict, those of its own severity,
    // in rule order, then what could not be judged (severity unknown), with
    // any verdict.
    std::vector<VerdictReason> reasons = {};
    // Where the disk's arrays made the verdict worse: the severity of the
    // disk's own data, which its own notifications follow (each array has
    // a notification of its own).
    std::optional<StatusSeverity> beforeArrays = {};

    bool operator==(const HealthVerdict&) const = default;
};

// The composite (NVMe) or drive (ATA) temperature against the warning
// temperature.
enum class TemperatureLevel { normal, warm, high, unavailable };

// Where the warning temperature a level was judged against came from: the
// user's choice (the preference, korvane-report's --warn), the disk's own
// (NVMe WCTEMP) where nothing was chosen, or the default.
enum class WarningTemperatureSource { chosen, disk, standard };

struct DiskTemperature {
    std::optional<int> celsius;  // whole degrees; nothing without a plausible reading
    TemperatureLevel level = TemperatureLevel::unavailable;
    // The warning temperature the level was judged against.
    std::int64_t warningCelsius = 0;
    WarningTemperatureSource warningSource = WarningTemperatureSource::chosen;
    // The disk's own critical temperature, where it gives one (NVMe CCTEMP).
    std::optional<int> criticalCelsius;

    bool operator==(const DiskTemperature&) const = default;
};

// One physical (whole) disk. Texts are never absent: a missing registry value
// is the empty text.
struct PhysicalDisk {
    std::string id;
    std::string bsdName;
    std::string model;  // never empty
    std::string vendor;
    std::uint64_t sizeBytes = 0;
    std::string firmwareRevision;
    std::string serialNumber;  // never masked here
    std::string mediumType;
    DiskInterconnect interconnect;
    DiskLocation location = DiskLocation::unknown;
    std::optional<std::string> nvmeRevision;
    std::vector<MountedVolume> mountedVolumes;
    std::optional<NVMeSmartSnapshot> smart;  // present only after a successful log read
    std::optional<AtaHealthSnapshot> ata;    // present when an ATA health source answered
    std::optional<EmmcHealth> emmc;          // present when an eMMC device reports its wear
    // The arrays with a member on this disk (each whole, with every member).
    std::vector<DiskArray> arrays = {};
    // The disk's self-tests and error log, where it keeps them and they
    // were read (logs are read at most once per refresh interval and kept
    // with their time in between).
    std::optional<DiskSelfTests> selfTests;
    std::optional<ErrorLog> errorLog;
    // Set by the store when the error-log count grew since an earlier
    // refresh; kept for kErrorGrowthHold (model/health.h).
    std::optional<ErrorLogGrowth> errorLogGrowth;
    // Worked out from the fields above when the store publishes the list
    // (assessDisk in model/health.h); what every view and report shows.
    HealthVerdict verdict;
    DiskTemperature temperature;

    // NVMe SMART data only (the NVMe views read *smart behind it).
    bool hasSmartData() const { return smart.has_value(); }
    // ATA health data that a verdict can be made from.
    bool hasAtaHealthData() const { return ata && ata->dataAvailable; }
    // eMMC wear estimates, at least one of them defined.
    bool hasEmmcHealthData() const;
    // Health data of any kind.
    bool hasHealthData() const {
        return hasSmartData() || hasAtaHealthData() || hasEmmcHealthData();
    }
    bool operator==(const PhysicalDisk&) const = default;
};

// One line of the SMART attribute table.
struct SmartAttributeRow {
    std::string id;       // "01" to "11"
    std::string nameKey;  // "smart.attr." + id
    StatusSeverity status = StatusSeverity::good;
    std::string readableValue;
    std::string rawHex;
    std::string rawDecimal;

    bool operator==(const SmartAttributeRow&) const = default;
};

// One line of the ATA attribute table: ID | Attribute | Current | Worst |
// Threshold | Raw, with the status of its dot.
struct AtaAttributeRow {
    std::string id;  // decimal or "0x" and two hex digits, as the setting says
    std::string name;
    std::string current;
    std::string worst;
    std::string threshold;    // the em dash where there is none
    std::string raw;          // decimal or hex as the setting says; the em dash where none
    std::string interpreted;  // udisks' value in words ("37 °C", "1234 hours"), else empty
    bool preFail = false;
    StatusSeverity status = StatusSeverity::good;
    // Whether the source gave the raw bytes; udisks' cache gives only its reading.
    bool hasRawBytes = false;

    bool operator==(const AtaAttributeRow&) const = default;
};

}  // namespace korvane

// StatusSeverity hashes its raw text; DiskLocation hashes by case.
template <>
struct std::hash<korvane::StatusSeverity> {
    std::size_t operator()(korvane::StatusSeverity severity) const noexcept {
        return std::hash<std::string_view>{}(korvane::rawValue(severity));
    }
};
