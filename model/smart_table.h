// The 17-row SMART attribute table of one snapshot.
#pragma once

#include <cstdint>
#include <vector>

#include "model/disk_records.h"
#include "settings/localization.h"

namespace korvane {

std::vector<SmartAttributeRow> smartAttributeRows(const NVMeSmartSnapshot& snapshot,
                                                  bool fahrenheit, std::int64_t warningCelsius,
                                                  const L10n& l10n);

}  // namespace korvane
