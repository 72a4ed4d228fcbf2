// Exact decimal text of the 128-bit counters, optionally scaled by a unit
// (512000 bytes per data unit, 3600 seconds per hour), for output formats that
// must not round.
#pragma once

#include <cstdint>
#include <string>

namespace korvane {

// The plain decimal digits of (hi * 2^64 + lo) * factor, no grouping.
std::string exactDecimal(std::uint64_t lo, std::uint64_t hi, std::uint32_t factor = 1);

}  // namespace korvane
