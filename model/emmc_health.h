// What the model makes of an eMMC device's wear estimates: the verdict with
// its reasons, the health figure and the words for each value.
#pragma once

#include <cstdint>
#include <string>

#include "model/disk_records.h"
#include "settings/localization.h"

namespace korvane {

// The life-time estimate past the estimated life, and the first one that is
// worn out (90-100 % used) or worth watching (70-80 % used), as NVMe's 90 %
// and 70 % rules.
inline constexpr std::uint8_t kEmmcLifeTimeExceeded = 0x0B;
inline constexpr std::uint8_t kEmmcLifeTimeWornOut = 0x0A;
inline constexpr std::uint8_t kEmmcLifeTimeCaution = 0x08;
inline constexpr std::uint8_t kEmmcPreEolWarning = 0x02;
inline constexpr std::uint8_t kEmmcPreEolUrgent = 0x03;

// Whether a value means something: 1 to 11 for a life-time estimate, 1 to 3
// for pre-EOL; 0 is not defined and the rest reserved.
bool emmcLifeTimeDefined(std::uint8_t estimate);
bool emmcPreEolDefined(std::uint8_t preEol);

// Bad when a kind of memory is past or near the end of its estimated life or
// the reserved blocks are nearly used up; caution from 70 % used or with 80 %
// of the reserved blocks used; good otherwise; unsupported when no value is
// defined. The health is 100 minus the upper end of the larger estimate's band.
HealthVerdict assessEmmcHealth(const EmmcHealth& emmc);

// "0x02 (10–20 % used)", "0x01 (normal)", "0x00 (not defined)".
std::string emmcLifeTimeText(std::uint8_t estimate, const L10n& l10n);
std::string emmcPreEolText(std::uint8_t preEol, const L10n& l10n);

}  // namespace korvane
