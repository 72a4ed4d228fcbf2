#include "model/labels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>

#include "model/ata_health.h"
#include "model/emmc_health.h"
#include "model/formatting.h"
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
    if (disk.ata && disk.ata->identity) {
        return ataStandardLabel(*disk.ata->identity);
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
    if (!disk.smart && disk.hasAtaHealthData()) {
        std::vector<std::string> features{"S.M.A.R.T."};
        if (const auto& identity = disk.ata->identity) {
            if (identity->supportsTRIM) {
                features.emplace_back("TRIM");
            }
            if (identity->supportsNCQ) {
                features.emplace_back("NCQ");
            }
        }
        return features;
    }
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

DiskTotals diskTotals(const PhysicalDisk& disk, const L10n& l10n) {
    const std::string missing(kMissingValue);
    const auto withUnit = [&l10n](std::string_view unitKey, std::string number) {
        return localizedFormat(l10n, unitKey, {FormatArg{std::move(number)}});
    };
    if (const auto& s = disk.smart) {
        return {formatDataUnits(s->dataUnitsReadLo, s->dataUnitsReadHi),
                formatDataUnits(s->dataUnitsWrittenLo, s->dataUnitsWrittenHi),
                withUnit("unit.cycles", formatDecimal128(s->powerCyclesLo, s->powerCyclesHi)),
                withUnit("unit.hours", formatDecimal128(s->powerOnHoursLo, s->powerOnHoursHi))};
    }
    if (!disk.hasAtaHealthData()) {
        return {missing, missing, missing, missing};
    }
    const AtaHealthSnapshot& ata = *disk.ata;
    const auto bytes = [&missing](std::optional<std::uint64_t> value) {
        return value ? formatTotalBytes(static_cast<double>(*value)) : missing;
    };
    const auto count = [&](std::string_view unitKey, std::optional<std::uint64_t> value) {
        return value ? withUnit(unitKey, formatCount(*value)) : missing;
    };
    return {bytes(ataBytesRead(ata)), bytes(ataBytesWritten(ata)),
            count("unit.cycles", ataPowerCycles(ata)), count("unit.hours", ataPowerOnHours(ata))};
}

std::optional<std::string> ataModelFamily(const PhysicalDisk& disk, const L10n& l10n) {
    if (!disk.ata) {
        return std::nullopt;
    }
    const std::optional<AtaDriveKnowledge>& drive = disk.ata->drive;
    if (!drive || !drive->databaseRead) {
        return localizedText(l10n, "family.no_database");
    }
    if (!drive->family) {
        return localizedText(l10n, "family.not_in_database");
    }
    return *drive->family;
}

std::string driveDatabaseVersion(std::string_view versionLine) {
    constexpr std::string_view kVersion = "VERSION: ";
    constexpr std::string_view kId = "$Id: drivedb.h ";
    const std::size_t id = versionLine.find(kId);
    if (!versionLine.starts_with(kVersion) || id == std::string_view::npos) {
        return std::string(versionLine);
    }
    std::string_view branch = versionLine.substr(kVersion.size());
    branch = branch.substr(0, branch.find(' '));
    std::string_view revision = versionLine.substr(id + kId.size());
    revision = revision.substr(0, revision.find(' '));
    if (branch.empty() || revision.empty()) {
        return std::string(versionLine);
    }
    return std::string(branch) + "/" + std::string(revision);
}

std::optional<std::string> ataDataUnitNote(const std::optional<AtaDataUnit>& unit,
                                           const L10n& l10n) {
    if (!unit) {
        return std::nullopt;
    }
    return localizedFormat(l10n, "spec.data_unit_note", {FormatArg{unit->name}});
}

std::string ataStandardLabel(const AtaIdentity& identity) {
    // Word 80: bit n names one command set, newest highest.
    static constexpr std::array<std::pair<int, std::string_view>, 9> kCommandSets{{
        {12, "ACS-5"},
        {11, "ACS-4"},
        {10, "ACS-3"},
        {9, "ACS-2"},
        {8, "ATA8-ACS"},
        {7, "ATA/ATAPI-7"},
        {6, "ATA/ATAPI-6"},
        {5, "ATA/ATAPI-5"},
        {4, "ATA/ATAPI-4"},
    }};
    // Word 222 of a serial transport (bits 15-12 = 1): bit n names one revision.
    static constexpr std::array<std::pair<int, std::string_view>, 10> kSataRevisions{{
        {10, "SATA 3.5"},
        {9, "SATA 3.4"},
        {8, "SATA 3.3"},
        {7, "SATA 3.2"},
        {6, "SATA 3.1"},
        {5, "SATA 3.0"},
        {4, "SATA 2.6"},
        {3, "SATA 2.5"},
        {2, "SATA II"},
        {1, "SATA 1.0a"},
    }};
    std::vector<std::string_view> parts;
    for (const auto& [bit, name] : kCommandSets) {
        if ((identity.ataMajorVersion >> bit) & 1U) {
            parts.push_back(name);
            break;
        }
    }
    if ((identity.sataVersion >> 12) == 1) {
        for (const auto& [bit, name] : kSataRevisions) {
            if ((identity.sataVersion >> bit) & 1U) {
                parts.push_back(name);
                break;
            }
        }
    }
    if (parts.empty()) {
        return "ATA";
    }
    std::string label(parts.front());
    for (std::size_t i = 1; i < parts.size(); ++i) {
        label += ", ";
        label += parts[i];
    }
    return label;
}

std::string ataSourceLabel(AtaSource source, const L10n& l10n) {
    return localizedText(l10n, "ata.source." + std::string(rawValue(source)));
}

UnsupportedNote unsupportedNote(const PhysicalDisk& disk, const L10n& l10n) {
    // An eMMC device has no attribute table, but its wear estimates say
    // much; the card gives them in words.
    if (!disk.smart && !disk.ata && disk.hasEmmcHealthData()) {
        return {localizedText(l10n, "report.section.emmc"),
                localizedFormat(l10n, "unsupported.emmc.desc",
                                {FormatArg{emmcLifeTimeText(disk.emmc->lifeTimeEstimateA, l10n)},
                                 FormatArg{emmcLifeTimeText(disk.emmc->lifeTimeEstimateB, l10n)},
                                 FormatArg{emmcPreEolText(disk.emmc->preEolInfo, l10n)}})};
    }
    if (disk.ata && !disk.ata->dataAvailable) {
        const AtaHealthSnapshot& ata = *disk.ata;
        std::string description =
            ata.asleep ? localizedText(l10n, "unsupported.ata.asleep.desc")
                       : localizedFormat(
                             l10n, "unsupported.ata.failed.desc",
                             {FormatArg{ataSourceLabel(ata.source, l10n)},
                              FormatArg{ata.errorMessage.value_or(std::string(kMissingValue))}});
        return {localizedText(l10n, "unsupported.other.title"), std::move(description)};
    }
    if (disk.interconnect.kind() == DiskInterconnect::Kind::usb) {
        return {localizedText(l10n, "unsupported.usb.title"),
                localizedText(l10n, "unsupported.usb.desc")};
    }
    return {localizedText(l10n, "unsupported.other.title"),
            localizedText(l10n, "unsupported.other.desc")};
}

std::optional<std::string> ataAsleepNote(const PhysicalDisk& disk,
                                         const std::optional<std::string>& readAt,
                                         const L10n& l10n) {
    if (disk.smart || !disk.hasAtaHealthData() || !disk.ata->asleep) {
        return std::nullopt;
    }
    if (readAt) {
        return localizedFormat(l10n, "ata.asleep_note", {FormatArg{*readAt}});
    }
    return localizedText(l10n, "ata.asleep_note_undated");
}

}  // namespace korvane
