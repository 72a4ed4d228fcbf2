// What the physical disk probe hands over: registry texts and log numbers as
// found, without interpretation. A new record has every text empty (absent),
// every number 0, every flag false and no sub-record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/disk_records.h"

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
    // The controller's warning and critical composite temperatures (WCTEMP,
    // CCTEMP); 0 when not reported.
    std::uint16_t warningCompositeTemperatureKelvin = 0;
    std::uint16_t criticalCompositeTemperatureKelvin = 0;
    // OACS bit 4: the Device Self-test command and log page 06h.
    bool supportsSelfTest = false;
    // Error information log entries the controller keeps (ELPE + 1).
    std::uint32_t errorLogEntries = 0;
    // EDSTT: the extended self-test's length in minutes; 0 when not given.
    std::uint16_t extendedSelfTestMinutes = 0;

    bool operator==(const VellRawNVMeIdentifyData&) const = default;
};

// A disk's self-test and error logs as one read found them (each with the
// time of the read), and for an ATA disk the self-test capabilities of the
// SMART data read with them.
struct VellRawDiskLogs {
    std::optional<SelfTestLog> selfTests;
    std::optional<ErrorLog> errors;
    std::optional<SelfTestCapabilities> capabilities;

    bool operator==(const VellRawDiskLogs&) const = default;
};

// The outcome of one SMART read; the log means something only when ok.
struct VellRawNVMeSmartData : NVMeSmartLog {
    bool ok = false;
    std::optional<std::string> errorMessage;
    std::optional<VellRawNVMeIdentifyData> identify;
    // Read when they were due (or kept from an earlier read of the disk).
    std::optional<VellRawDiskLogs> logs;

    bool operator==(const VellRawNVMeSmartData&) const = default;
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
    // Pages that were read but could not be used.
    AtaPageProblem dataPageProblem = AtaPageProblem::none;
    AtaPageProblem thresholdsPageProblem = AtaPageProblem::none;
    std::optional<AtaIdentity> identify;
    std::vector<AtaAttribute> attributes;
    // What udisks reports beside the attributes, where it does.
    std::optional<double> udisksTemperatureKelvin;
    std::optional<std::uint64_t> udisksPowerOnSeconds;
    std::optional<std::int64_t> udisksBadSectors;
    std::optional<std::int32_t> udisksAttributesFailing;
    std::optional<std::int32_t> udisksAttributesFailedInThePast;
    std::optional<std::string> udisksSelfTestStatus;
    std::optional<std::int32_t> udisksSelfTestPercentRemaining;
    // From the SMART data page: what self-tests the disk runs, with its
    // polling minutes, and its self-test execution status byte.
    std::optional<SelfTestCapabilities> selfTestCapabilities;
    std::optional<std::uint8_t> selfTestStatus;
    // Read when they were due (or kept from an earlier read of the disk).
    std::optional<VellRawDiskLogs> logs;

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
    std::optional<EmmcHealth> emmc;                 // present only when the device reports its wear
    // The arrays with a member on this disk, as their drivers report them.
    std::vector<DiskArray> arrays = {};

    bool operator==(const VellRawDiskSnapshot&) const = default;
};

}  // namespace korvane
