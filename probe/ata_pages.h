// The 512-byte pages an ATA disk answers its read-only health commands with:
// IDENTIFY DEVICE, SMART READ DATA and SMART READ THRESHOLDS. Pure functions
// over bytes, shared by every source that reads the pages itself (the direct
// pass-through, the privileged reader, recorded machines). Multi-byte values
// are little-endian whatever the host is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "probe/raw_records.h"

namespace korvane {

inline constexpr std::size_t kAtaPageSize = 512;
using AtaPage = std::span<const std::uint8_t, kAtaPageSize>;

// The kept fields of an IDENTIFY DEVICE page. Texts are byte-swapped words
// trimmed of spaces and NULs (a text with a byte outside printable ASCII is
// empty). Nothing when the page is not an ATA device's (word 0 bit 15 set)
// or when its integrity word (255, signature A5h) carries a wrong checksum.
std::optional<AtaIdentity> parseAtaIdentify(AtaPage page);

// Whether a page is data: its bytes add up to 0 (mod 256), as they must, and
// it is not all 0xFF or all zeros, whose checksums hold too.
AtaPageProblem ataPageProblem(AtaPage page);

struct AtaSmartPages {
    // Every used slot of the 30 attribute slots (id 0 skipped), in slot
    // order, each with its threshold when the thresholds page holds an entry
    // of the same id, and with its raw value and reserved byte.
    std::vector<AtaAttribute> attributes;
    // Why the data page cannot be used; none when it can.
    AtaPageProblem dataProblem = AtaPageProblem::none;
    // Why a thresholds page that was given cannot be used; thresholds are
    // taken from it only when it can.
    AtaPageProblem thresholdsProblem = AtaPageProblem::none;
    bool thresholdsUsed = false;
    // The self-tests the disk offers (off-line data collection capability,
    // byte 367) with its recommended polling minutes (bytes 372-376), and
    // its self-test execution status (byte 363).
    SelfTestCapabilities selfTests;
    std::uint8_t selfTestStatus = 0;
};

// The attributes of a SMART READ DATA page, with the thresholds of an
// optional SMART READ THRESHOLDS page.
AtaSmartPages parseAtaSmartPages(AtaPage data, std::optional<AtaPage> thresholds);

// What the pages say, as one record of the given source: identify when given
// and valid; ok with the attributes when the data page is data, otherwise not
// ok with the problem and a message saying so (nothing half-trusted is kept);
// a thresholds page that is not data is named, and no threshold taken from it.
// overallFailing is the answer to SMART RETURN STATUS, where there was one.
VellRawAtaSmartData ataRecordFromPages(std::string source, std::optional<AtaPage> identify,
                                       AtaPage data, std::optional<AtaPage> thresholds,
                                       std::optional<bool> overallFailing);

}  // namespace korvane
