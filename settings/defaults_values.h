// How a stored value reads as a Boolean or an integer, whatever its kind, the
// way the platform's defaults store reads it. Shared by every store.
#pragma once

#include <cstdint>

#include "settings/defaults_store.h"

namespace korvane {

// Booleans as they are; integers and numbers: not 0; texts: "YES" / "true"
// in any letter case, or a number that is not 0; anything else false.
bool defaultsBoolValue(const DefaultsValue& value);

// Booleans 0 / 1; integers as they are; texts that hold a whole number
// (white space around allowed, clamped to the 64-bit range); fractions cut
// towards zero; anything else 0.
std::int64_t defaultsIntegerValue(const DefaultsValue& value);

}  // namespace korvane
