// The case names of the enums, as the machine-readable outputs write them.
#pragma once

#include <string_view>

#include "model/disk_records.h"
#include "model/health.h"

namespace korvane::cli {

std::string_view kindName(DiskInterconnect::Kind kind);
std::string_view locationName(DiskLocation location);
std::string_view levelName(TemperatureLevel level);
// "chosen", "disk", "default".
std::string_view warningSourceName(WarningTemperatureSource source);

}  // namespace korvane::cli
