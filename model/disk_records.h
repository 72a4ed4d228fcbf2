// The value records in which the whole application sees a disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

    bool hasSmartData() const { return smart.has_value(); }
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

}  // namespace korvane

// StatusSeverity hashes its raw text; DiskLocation hashes by case.
template <>
struct std::hash<korvane::StatusSeverity> {
    std::size_t operator()(korvane::StatusSeverity severity) const noexcept {
        return std::hash<std::string_view>{}(korvane::rawValue(severity));
    }
};
