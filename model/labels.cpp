#include "model/labels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "model/text_rules.h"

namespace korvane {

namespace {

constexpr std::string_view kMissingValue = "\u2014";  // em dash

// Volume sizes come from outside; a sum that would wrap stays at the largest
// value instead of turning into a small, wrong total.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    return a > max - b ? max : a + b;
}

}  // namespace

std::string locationLabel(DiskLocation location, const L10n& l10n) {
    switch (location) {
        case DiskLocation::internal:
            return localizedText(l10n, "location.internal");
        case DiskLocation::external:
            return localizedText(l10n, "location.external");
        case DiskLocation::unknown:
            break;
    }
    return localizedText(l10n, "location.unknown");
}

std::string interfaceLabel(const DiskInterconnect& interconnect, const L10n& l10n) {
    switch (interconnect.kind()) {
        case DiskInterconnect::Kind::appleFabricNVMe:
            return "Apple Fabric (NVMe)";
        case DiskInterconnect::Kind::pcieThunderbolt:
            return localizedText(l10n, "interconnect.pcie_thunderbolt");
        case DiskInterconnect::Kind::pcieExternal:
            return localizedText(l10n, "interconnect.pcie_external");
        case DiskInterconnect::Kind::pcieInternal:
            return "PCI-Express";
        case DiskInterconnect::Kind::usb:
            return "USB";
        case DiskInterconnect::Kind::other:
            break;
    }
    const std::string& text = interconnect.otherText();
    return text.empty() ? std::string(kMissingValue) : text;
}

std::string standardLabel(const PhysicalDisk& disk, const L10n& l10n) {
    if (disk.nvmeRevision && !disk.nvmeRevision->empty()) {
        return "NVM Express " + *disk.nvmeRevision;
    }
    if (disk.hasSmartData()) {
        return "NVM Express";
    }
    if (disk.interconnect.kind() == DiskInterconnect::Kind::usb) {
        return localizedText(l10n, "standard.usb_mass_storage");
    }
    return std::string(kMissingValue);
}

std::string mediumLabel(std::string_view mediumType) {
    const std::string lower = lowercased(mediumType);
    if (lower.find("solid state") != std::string::npos || lower == "ssd") {
        return "SSD";
    }
    if (lower.find("rotational") != std::string::npos || lower == "hdd") {
        return "HDD";
    }
    if (!mediumType.empty()) {
        return std::string(mediumType);
    }
    return std::string(kMissingValue);
}

std::vector<std::string> featureList(const PhysicalDisk& disk, const L10n& l10n) {
    if (!disk.smart) {
        const bool usb = disk.interconnect.kind() == DiskInterconnect::Kind::usb;
        return {
            localizedText(l10n, usb ? "feature.usb_external_storage" : "feature.basic_storage")};
    }
    std::vector<std::string> features{"S.M.A.R.T."};
    if (disk.smart->supportsTRIM) {
        features.emplace_back("TRIM");
    }
    if (disk.smart->supportsVolatileWriteCache) {
        features.emplace_back("VolatileWriteCache");
    }
    if (disk.smart->supportsFormatNVM) {
        features.emplace_back("FormatNVM");
    }
    return features;
}

std::string volumeSummary(const PhysicalDisk& disk, const L10n& l10n) {
    const auto& volumes = disk.mountedVolumes;
    if (volumes.empty()) {
        return localizedText(l10n, "volume.not_mounted");
    }
    std::string summary = volumes.front().name;
    if (!volumes.front().formatDescription.empty()) {
        summary += " (" + volumes.front().formatDescription + ")";
    }
    if (volumes.size() > 1) {
        const auto further = static_cast<std::int64_t>(volumes.size() - 1);
        summary += " " + localizedFormat(l10n, "volume.more_suffix", {FormatArg{further}});
    }
    return summary;
}

std::optional<VolumeUsage> volumeUsage(const std::vector<MountedVolume>& volumes) {
    // Volumes of one container share its space; counting each would add the
    // same free space twice. An empty key is a key like any other.
    std::unordered_set<std::string> seenContainers;
    std::uint64_t total = 0;
    std::uint64_t available = 0;
    for (const MountedVolume& volume : volumes) {
        if (!seenContainers.insert(volume.containerKey).second) {
            continue;
        }
        total = saturatingAdd(total, volume.totalBytes);
        available = saturatingAdd(available, std::min(volume.availableBytes, volume.totalBytes));
    }
    if (total == 0) {
        return std::nullopt;
    }
    const std::uint64_t used = total - available;
    const double percent =
        std::round(static_cast<double>(used) / static_cast<double>(total) * 100.0);
    const int usedPercent = static_cast<int>(std::clamp(percent, 0.0, 100.0));
    return VolumeUsage{total, available, usedPercent};
}

}  // namespace korvane
