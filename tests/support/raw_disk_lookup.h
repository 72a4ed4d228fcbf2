// Finds a probed disk by its BSD name in the tests of the probe.
#pragma once

#include <string_view>
#include <vector>

#include "probe/raw_records.h"

namespace korvane::testing {

// The disk with that name, or nullptr.
inline const VellRawDiskSnapshot* findDisk(const std::vector<VellRawDiskSnapshot>& disks,
                                           std::string_view bsdName) {
    for (const VellRawDiskSnapshot& disk : disks) {
        if (disk.bsdName == bsdName) {
            return &disk;
        }
    }
    return nullptr;
}

}  // namespace korvane::testing
