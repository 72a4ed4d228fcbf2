#include "store/history_sample.h"

#include <limits>

#include "model/health.h"
#include "model/text_rules.h"

namespace korvane {
namespace {

// SQLite keeps signed 64-bit integers; a counter past that (no drive gets
// there in practice) is kept at the largest one rather than wrapped.
std::int64_t counter(std::uint64_t lo, std::uint64_t hi) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (hi != 0 || lo > kMax) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(lo);
}

}  // namespace

std::string historyDiskKey(const PhysicalDisk& disk) {
    std::string serial = trimWhitespace(disk.serialNumber);
    return serial.empty() ? disk.id : serial;
}

std::vector<HistorySample> historySamples(const std::vector<PhysicalDisk>& disks,
                                          HistoryTime time) {
    std::vector<HistorySample> samples;
    for (const PhysicalDisk& disk : disks) {
        if (!disk.smart) {
            continue;
        }
        const NVMeSmartSnapshot& smart = *disk.smart;
        const HealthVerdict verdict = assessHealth(disk.smart);
        HistorySample sample;
        sample.diskKey = historyDiskKey(disk);
        sample.diskId = disk.id;
        sample.model = disk.model;
        sample.time = time;
        sample.verdict = verdict.severity;
        HistoryValues& v = sample.values;
        if (const auto celsius = temperatureCelsius(disk.smart)) {
            v.temperatureCelsius = *celsius;
        }
        v.healthPercent = verdict.healthPercent;
        v.percentageUsed = smart.percentageUsed;
        v.availableSpare = smart.availableSpare;
        v.dataUnitsRead = counter(smart.dataUnitsReadLo, smart.dataUnitsReadHi);
        v.dataUnitsWritten = counter(smart.dataUnitsWrittenLo, smart.dataUnitsWrittenHi);
        v.powerOnHours = counter(smart.powerOnHoursLo, smart.powerOnHoursHi);
        v.powerCycles = counter(smart.powerCyclesLo, smart.powerCyclesHi);
        v.unsafeShutdowns = counter(smart.unsafeShutdownsLo, smart.unsafeShutdownsHi);
        v.mediaErrors = counter(smart.mediaErrorsLo, smart.mediaErrorsHi);
        v.criticalWarning = smart.criticalWarning;
        samples.push_back(std::move(sample));
    }
    return samples;
}

}  // namespace korvane
