// The 17-row SMART attribute table of one snapshot.
#pragma once

#include <cstdint>
#include <vector>

#include "model/disk_records.h"
#include "settings/localization.h"

namespace korvane {

// The temperature row shows the disk's assessed temperature and its level.
std::vector<SmartAttributeRow> smartAttributeRows(const NVMeSmartSnapshot& snapshot,
                                                  const DiskTemperature& temperature,
                                                  bool fahrenheit, const L10n& l10n);

}  // namespace korvane
