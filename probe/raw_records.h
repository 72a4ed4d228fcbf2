// What the physical disk probe hands over: registry texts and log numbers as
// found, without interpretation. A new record has every text empty (absent),
// every number 0, every flag false and no sub-record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

struct VellRawVolumeSnapshot {
    std::string name;
    std::string mountPoint;
    std::string formatDescription;
    std::string containerKey;
    std::uint64_t totalBytes = 0;
    std::uint64_t availableBytes = 0;
    bool isRootVolume = false;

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

    bool operator==(const VellRawDiskSnapshot&) const = default;
};

}  // namespace korvane
