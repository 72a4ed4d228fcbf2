// The recorded-machine loader on arbitrary text: it refuses or loads, never
// crashes; a loaded machine can be probed (its ATA answers included) and its
// disks assessed.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "model/ata_health.h"
#include "probe/disk_provider.h"
#include "probe/physical_disk_probe.h"
#include "probe/recorded/recorded_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    korvane::MachineLoadResult result = korvane::parseRecordedMachine(text, "fuzz.machine.json");
    if (auto* machine = std::get_if<korvane::RecordedMachine>(&result)) {
        korvane::RecordedPlatform platform(*machine);
        for (const auto& raw :
             korvane::VellIOKitBridge::probeAllPhysicalDisks(platform.platform())) {
            const korvane::PhysicalDisk disk = korvane::makePhysicalDisk(raw);
            (void)korvane::assessHealth(disk);
            if (disk.ata) {
                (void)korvane::ataAttributeRows(*disk.ata, korvane::RawValueFormat::dec,
                                                korvane::TemperatureUnit::celsius,
                                                korvane::L10n{korvane::AppLanguage::zhHans, {}});
            }
        }
    }
    return 0;
}
