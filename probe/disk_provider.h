// The seam between the probe and the rest: raw records become the sorted disk list.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "model/disk_records.h"
#include "probe/raw_records.h"

namespace korvane {

class DiskDataProvider {
  public:
    virtual ~DiskDataProvider() = default;
    // Blocks while the probe runs; never fails; may return an empty list.
    virtual std::vector<PhysicalDisk> loadDisks() const = 0;
};

// The probe's entry point: the raw record of every physical disk, in the
// probe's own order.
using ProbeFunction = std::function<std::vector<VellRawDiskSnapshot>()>;

class NVMeIOKitDiskProvider final : public DiskDataProvider {
  public:
    explicit NVMeIOKitDiskProvider(ProbeFunction probe) : probe_(std::move(probe)) {}
    std::vector<PhysicalDisk> loadDisks() const override;

  private:
    ProbeFunction probe_;
};

PhysicalDisk makePhysicalDisk(const VellRawDiskSnapshot& raw);
MountedVolume makeMountedVolume(const VellRawVolumeSnapshot& raw);

// The number N of "diskN"; INT64_MAX when the name is not of that form.
std::int64_t diskNumber(std::string_view bsdName);
// Whether disk a is placed before disk b.
bool diskPlacedBefore(const PhysicalDisk& a, const PhysicalDisk& b);
// Sorts in place: straight insertion sort, a stable merge sort from 64 disks up.
void sortDisks(std::vector<PhysicalDisk>& disks);

}  // namespace korvane
