// What the physical disk probe hands over: registry texts and log numbers as
// found, without interpretation. A new record has every text empty (absent),
// every number 0, every flag false and no sub-record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/storage_stack.h"

namespace korvane {

struct VellRawNVMeIdentifyData {
    std::uint16_t pciVendorID = 0;
    std::string modelNumber;
    std::string serialNumber;
    std::string firmwareRevision;
    bool supportsTRIM = false;
    bool supportsVolatileWriteCache = false;
    bool supportsFormatNVM = false;
    std::uint32_t numberOfNamespaces = 0;
    // The controller's critical composite temperature; 0 when not reported.
    std::uint16_t criticalCompositeTemperatureKelvin = 0;

    bool operator==(const VellRawNVMeIdentifyData&) const = default;
};

// The outcome of one SMART read; the counters mean something only when ok.
struct VellRawNVMeSmartData {
    bool ok = false;
    std::optional<std::string> errorMessage;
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
    std::optional<VellRawNVMeIdentifyData> identify;

    bool operator==(const VellRawNVMeSmartData&) const = default;
};

// The kept parts of an ATA IDENTIFY DEVICE page, as the disk reports them.
struct VellRawAtaIdentifyData {
    std::string modelNumber;
    std::string serialNumber;
    std::string firmwareRevision;
    // 0 = not reported, 1 = non-rotating (an SSD), else revolutions per minute.
    std::uint16_t rotationRate = 0;
    // Bytes; 0 where the page gives no valid sector-size word.
    std::uint32_t logicalSectorSize = 0;
    std::uint32_t physicalSectorSize = 0;
    // The major-version word (80) and the transport-version word (222) as
    // read; 0 where the disk leaves them unset (0x0000 or 0xFFFF).
    std::uint16_t ataMajorVersion = 0;
    std::uint16_t sataVersion = 0;
    bool supportsTRIM = false;
    bool supportsNCQ = false;
    bool smartSupported = false;
    bool smartEnabled = false;

    bool operator==(const VellRawAtaIdentifyData&) const = default;
};

// The units of udisks' interpreted attribute value.
enum class AtaPrettyUnit : std::uint8_t { unknown, none, milliseconds, sectors, millikelvin };

struct VellRawAtaPrettyValue {
    std::int64_t value = 0;
    AtaPrettyUnit unit = AtaPrettyUnit::unknown;

    bool operator==(const VellRawAtaPrettyValue&) const = default;
};

// One SMART attribute slot.
struct VellRawAtaAttribute {
    std::uint8_t id = 0;
    std::uint16_t flags = 0;  // bit 0: pre-fail
    std::uint8_t current = 0;
    std::uint8_t worst = 0;
    std::optional<std::uint8_t> threshold;  // nothing: no thresholds page or entry
    // The 48-bit raw value; nothing where the source gives none (udisks
    // gives its interpreted value below instead).
    std::optional<std::uint64_t> raw;
    std::optional<VellRawAtaPrettyValue> pretty;  // udisks only

    bool isPreFail() const { return (flags & 0x0001U) != 0; }
    bool operator==(const VellRawAtaAttribute&) const = default;
};

// The outcome of asking one ATA disk for its health.
struct VellRawAtaSmartData {
    // "udisks", "direct" or "reader".
    std::string source;
    // ok: the attribute list was read (it may still be empty); otherwise
    // errorMessage says why, where the source said.
    bool ok = false;
    std::optional<std::string> errorMessage;
    // The disk was in standby and was not woken: no fresh data.
    bool asleep = false;
    // When the source last read the disk (Unix seconds); nothing when never
    // or not known.
    std::optional<std::int64_t> updatedAt;
    // The disk's own overall assessment: true = failing, false = passed,
    // nothing = not asked or not answered.
    std::optional<bool> overallFailing;
    std::optional<VellRawAtaIdentifyData> identify;
    std::vector<VellRawAtaAttribute> attributes;
    // What udisks reports beside the attributes, where it does.
    std::optional<double> udisksTemperatureKelvin;
    std::optional<std::uint64_t> udisksPowerOnSeconds;
    std::optional<std::int64_t> udisksBadSectors;
    std::optional<std::int32_t> udisksAttributesFailing;
    std::optional<std::int32_t> udisksAttributesFailedInThePast;
    std::optional<std::string> udisksSelfTestStatus;

    bool operator==(const VellRawAtaSmartData&) const = default;
};

struct VellRawVolumeSnapshot {
    std::string name;
    std::string mountPoint;
    std::string formatDescription;
    std::string containerKey;
    std::uint64_t totalBytes = 0;
    std::uint64_t availableBytes = 0;
    bool isRootVolume = false;
    // What the volume's device stands on, when it is stacked.
    VolumeStack stack = {};

    bool operator==(const VellRawVolumeSnapshot&) const = default;
};

struct VellRawDiskSnapshot {
    std::string bsdName;
    std::string productName;
    std::string vendorName;
    std::string firmwareRevision;
    std::string serialNumber;
    std::string mediumType;
    std::string interconnect;
    std::string location;
    std::optional<std::string> nvmeRevision;
    bool isThunderboltOrUSB4 = false;
    std::uint64_t sizeBytes = 0;
    bool nvmeSmartCapable = false;
    std::vector<VellRawVolumeSnapshot> mountedVolumes;
    std::optional<VellRawNVMeSmartData> nvmeSmart;  // present only when a read was attempted
    std::optional<VellRawAtaSmartData> ataSmart;    // present only when a source answered
    // The arrays with a member on this disk, as their drivers report them.
    std::vector<DiskArray> arrays = {};

    bool operator==(const VellRawDiskSnapshot&) const = default;
};

}  // namespace korvane
