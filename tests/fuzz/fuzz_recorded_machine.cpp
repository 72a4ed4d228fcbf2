// The recorded-machine loader on arbitrary text: it refuses or loads, never
// crashes; a loaded machine can be probed.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "probe/physical_disk_probe.h"
#include "probe/recorded/recorded_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    korvane::MachineLoadResult result = korvane::parseRecordedMachine(text, "fuzz.machine.json");
    if (auto* machine = std::get_if<korvane::RecordedMachine>(&result)) {
        korvane::RecordedPlatform platform(*machine);
        const korvane::ProbePlatform probePlatform{platform, platform, platform, platform};
        (void)korvane::VellIOKitBridge::probeAllPhysicalDisks(probePlatform);
    }
    return 0;
}
