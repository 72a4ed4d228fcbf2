// The value records in which the whole application sees a disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/storage_stack.h"

namespace korvane {

// Four-step severity behind every verdict and status colour.
enum class StatusSeverity { good, warm, bad, unknown };

// "good", "warm", "bad", "unknown".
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

// The NVMe SMART / health log of one controller plus three identify flags.
// 128-bit counters are two 64-bit halves: value = Hi * 2^64 + Lo.
struct NVMeSmartSnapshot {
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
    bool supportsTRIM = false;
    bool supportsVolatileWriteCache = false;
    bool supportsFormatNVM = false;
    // From identify too: the critical composite temperature threshold (0: none).
    std::uint16_t criticalCompositeTempKelvin = 0;

    bool operator==(const NVMeSmartSnapshot&) const = default;
};

// Where an ATA disk's health came from.
enum class AtaSource { udisks, direct, reader };
// "udisks", "direct", "reader".
std::string_view rawValue(AtaSource source);

// The identify data of an ATA disk that the model uses.
struct AtaIdentity {
    std::string model;
    std::string serialNumber;
    std::string firmwareRevision;
    std::uint16_t rotationRate = 0;       // 0 unknown, 1 non-rotating, else rpm
    std::uint32_t logicalSectorSize = 0;  // bytes; 0 unknown
    std::uint32_t physicalSectorSize = 0;
    std::uint16_t ataMajorVersion = 0;  // word 80, 0 unset
    std::uint16_t sataVersion = 0;      // word 222, 0 unset
    bool supportsTRIM = false;
    bool supportsNCQ = false;
    bool smartSupported = false;
    bool smartEnabled = false;

    bool operator==(const AtaIdentity&) const = default;
};

// The unit of udisks' interpreted attribute value.
enum class AtaValueUnit { unknown, none, milliseconds, sectors, millikelvin };

struct AtaAttribute {
    std::uint8_t id = 0;
    std::uint16_t flags = 0;  // bit 0: pre-fail
    std::uint8_t current = 0;
    std::uint8_t worst = 0;
    std::optional<std::uint8_t> threshold;
    std::optional<std::uint64_t> raw;         // 48 bits; nothing where the source gives none
    std::optional<std::int64_t> interpreted;  // udisks' value in interpretedUnit
    AtaValueUnit interpretedUnit = AtaValueUnit::unknown;

    bool isPreFail() const { return (flags & 0x0001U) != 0; }
    bool operator==(const AtaAttribute&) const = default;
};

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
    std::optional<AtaIdentity> identity;
    std::vector<AtaAttribute> attributes;
    std::optional<double> udisksTemperatureKelvin;
    std::optional<std::uint64_t> udisksPowerOnSeconds;
    std::optional<std::int64_t> udisksBadSectors;
    std::optional<std::string> udisksSelfTestStatus;

    // The first attribute of that number, or nullptr.
    const AtaAttribute* attribute(std::uint8_t id) const;
    bool operator==(const AtaHealthSnapshot&) const = default;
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
    // The arrays with a member on this disk (each whole, with every member).
    std::vector<DiskArray> arrays = {};

    // NVMe SMART data only (the NVMe views read *smart behind it).
    bool hasSmartData() const { return smart.has_value(); }
    // ATA health data that a verdict can be made from.
    bool hasAtaHealthData() const { return ata && ata->dataAvailable; }
    // Health data of either kind.
    bool hasHealthData() const { return hasSmartData() || hasAtaHealthData(); }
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
