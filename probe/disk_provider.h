// The seam between the probe and the rest: raw records become the sorted disk list.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/disk_records.h"
#include "probe/raw_records.h"

namespace korvane {

// What one load of the disk list gave.
struct DiskListLoad {
    std::vector<PhysicalDisk> disks;  // in display order; may be empty
    // Why the probe failed as a whole (the disks could not be listed at all);
    // `disks` is then empty and says nothing about the machine.
    std::optional<std::string> failure;

    bool operator==(const DiskListLoad&) const = default;
};

class DiskDataProvider {
  public:
    virtual ~DiskDataProvider() = default;
    // Blocks while the probe runs. Problems of single disks travel inside
    // their records; a probe that fails as a whole says so in `failure`. No
    // exception leaves it.
    virtual DiskListLoad loadDisks() const = 0;
};

// The probe's entry point: the raw record of every physical disk, in the
// probe's own order; nothing when the disks cannot be enumerated at all.
using ProbeFunction = std::function<std::optional<std::vector<VellRawDiskSnapshot>>()>;

// The failure of a probe whose registry could not list the disks.
inline constexpr std::string_view kEnumerationFailed = "the disks could not be enumerated";

// What is known about an ATA drive model (the drive database's entry and
// libatasmart's facts), by its model and firmware texts: a
// DriveDatabaseLoader's knowledgeOf. It runs on the thread of loadDisks.
using DriveKnowledgeLookup = std::function<AtaDriveKnowledge(
    std::string_view model, std::string_view firmware, AtaDriveKind kind)>;

class NVMeIOKitDiskProvider final : public DiskDataProvider {
  public:
    // Without a lookup, an ATA disk gets Korvane's own defaults and
    // libatasmart's facts.
    explicit NVMeIOKitDiskProvider(ProbeFunction probe, DriveKnowledgeLookup knowledge = {})
        : probe_(std::move(probe)), knowledge_(std::move(knowledge)) {}
    DiskListLoad loadDisks() const override;

  private:
    ProbeFunction probe_;
    DriveKnowledgeLookup knowledge_;
};

PhysicalDisk makePhysicalDisk(const VellRawDiskSnapshot& raw);
// makePhysicalDisk, with what is known about an ATA disk's model in
// disk.ata->drive: looked up by the model and firmware of its identify data
// (else of the registry), only for a disk with an ATA record, so a machine
// without ATA disks never asks.
PhysicalDisk makePhysicalDisk(const VellRawDiskSnapshot& raw,
                              const DriveKnowledgeLookup& knowledge);
MountedVolume makeMountedVolume(const VellRawVolumeSnapshot& raw);

// The number N of "diskN"; INT64_MAX when the name is not of that form.
std::int64_t diskNumber(std::string_view bsdName);
// Whether disk a is placed before disk b: internal disks first, then by disk
// number, then by kernel name in natural order (nvme0n1, nvme1n1, nvme10n1;
// sda, sdb, sdaa), then by model.
bool diskPlacedBefore(const PhysicalDisk& a, const PhysicalDisk& b);
// Sorts in place: straight insertion sort; from 64 disks up std::stable_sort,
// which ranks external and unknown disks as one.
void sortDisks(std::vector<PhysicalDisk>& disks);

}  // namespace korvane
