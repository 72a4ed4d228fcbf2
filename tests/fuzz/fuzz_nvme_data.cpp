// The SMART / health log and identify-controller parsers on arbitrary bytes
// (zero-padded to their full sizes), as a controller might answer.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "probe/physical_disk_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::array<std::uint8_t, korvane::kSmartLogSize> log{};
    std::array<std::uint8_t, korvane::kIdentifyDataSize> identify{};
    std::copy_n(data, std::min(size, log.size()), log.begin());
    std::copy_n(data, std::min(size, identify.size()), identify.begin());

    korvane::VellRawNVMeSmartData smart;
    korvane::parseSmartLog(log, smart);
    const std::uint16_t temperature = static_cast<std::uint16_t>(log[1] | (log[2] << 8));
    if (smart.criticalWarning != log[0] || smart.temperatureKelvin != temperature) {
        std::abort();
    }
    const korvane::VellRawNVMeIdentifyData parsed = korvane::parseIdentifyData(identify);
    // Texts come out trimmed and never longer than their fields.
    if (parsed.modelNumber.size() > 40 || parsed.serialNumber.size() > 20 ||
        parsed.firmwareRevision.size() > 8) {
        std::abort();
    }
    (void)korvane::VellIOKitBridge::trimmedASCIIString(std::span(data, size));
    return 0;
}
