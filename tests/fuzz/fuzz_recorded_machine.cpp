// The recorded-machine loader on arbitrary text: it refuses or loads, never
// crashes; a loaded machine can be probed (its ATA answers included) and its
// disks assessed.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "model/ata_health.h"
#include "model/health.h"
#include "probe/disk_provider.h"
#include "probe/physical_disk_probe.h"
#include "probe/recorded/recorded_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    korvane::MachineLoadResult result = korvane::parseRecordedMachine(text, "fuzz.machine.json");
    if (auto* machine = std::get_if<korvane::RecordedMachine>(&result)) {
        korvane::RecordedPlatform platform(*machine);
        const auto probed = korvane::VellIOKitBridge::probeAllPhysicalDisks(platform.platform());
        for (const auto& raw : probed.value_or(std::vector<korvane::VellRawDiskSnapshot>{})) {
            korvane::PhysicalDisk disk = korvane::makePhysicalDisk(raw);
            korvane::assessDisk(disk, 60);
            if (disk.ata) {
                (void)korvane::ataAttributeRows(*disk.ata, korvane::RawValueFormat::dec,
                                                korvane::TemperatureUnit::celsius,
                                                korvane::L10n{korvane::AppLanguage::zhHans, {}});
            }
        }
    }
    return 0;
}
