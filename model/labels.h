// Descriptive labels of a disk and the combined usage of its volumes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace korvane
