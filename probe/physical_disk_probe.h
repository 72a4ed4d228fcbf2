// The physical disk probe: one raw record per physical block-storage device,
// with its mounted volumes and, where the controller offers it, the NVMe SMART
// log and identify summary. Written once against ProbePlatform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "probe/probe_platform.h"
#include "probe/raw_records.h"

namespace korvane {

class VellIOKitBridge {
  public:
    // Blocks while it works; keeps nothing between calls. Problems of single
    // disks become data in their records; nothing only when the registry
    // cannot enumerate the block-storage devices at all. Every handle it
    // obtains from the platform is released before it returns.
    static std::optional<std::vector<VellRawDiskSnapshot>> probeAllPhysicalDisks(
        const ProbePlatform& platform);

    // The first whole-disk media object below entry (depth first): its BSD
    // name (nothing when it has none or there is no such object) and its size
    // in bytes (0 when missing or when there is no such object).
    struct WholeMedia {
        std::optional<std::string> bsdName;
        std::uint64_t sizeBytes = 0;
    };
    static WholeMedia wholeMediaForDevice(DeviceRegistry& registry, RegistryEntry entry);

    // ASCII bytes trimmed of white space and line breaks at both ends; the
    // empty text when a byte is not ASCII.
    static std::string trimmedASCIIString(std::span<const std::uint8_t> bytes);

    // Whether volume a is placed before volume b: a root volume first, then
    // names in file-browser order.
    static bool volumeOrder(const VellRawVolumeSnapshot& a, const VellRawVolumeSnapshot& b);
};

// The fields of the SMART / health information log (log page 02h); the
// counters of a record whose read failed stay 0.
void parseSmartLog(std::span<const std::uint8_t, kSmartLogSize> log, NVMeSmartLog& into);
// The kept parts of the identify-controller data (CNS 01h). Each text ends at
// its first NUL byte and is then trimmed.
VellRawNVMeIdentifyData parseIdentifyData(std::span<const std::uint8_t, kIdentifyDataSize> data);

}  // namespace korvane
