/*
 * Turns the refreshed disk list into history samples, at most one for each disk. historySamples
 * drives the work: it passes over unsupported disks, settles which moment the readings belong to,
 * then has one of two helpers fill in the values from NVMe or ATA data. Counters go through the
 * counter overloads, which bring unsigned readings into the signed range the database can store. A
 * reading that is absent stays an empty optional, so the history can tell it from a zero.
 */
#include "store/history_sample.h"

#include <limits>

#include "model/ata_health.h"
#include "model/health.h"
#include "model/text_rules.h"

namespace korvane {
namespace {

// SQLite keeps signed 64-bit integers; a counter past that (no drive gets
// there in practice) is kept at the largest one rather than wrapped.
std::int64_t counter(std::uint64_t lo, std::uint64_t hi) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // lo and hi are the halves of one 128-bit counter: any bit set in hi means at least 2^64,
    // already past kMax (2^63 - 1).
    if (hi != 0 || lo > kMax) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(lo);
}

// An absent reading stays absent; a 0 here would record a count the disk never gave.
std::optional<std::int64_t> counter(const std::optional<std::uint64_t>& value) {
    if (!value) {
        return std::nullopt;
    }
    return counter(*value, 0);
}

constexpr std::uint64_t kDataUnitBytes = 512000;

std::optional<std::int64_t> dataUnits(const std::optional<std::uint64_t>& bytes) {
    if (!bytes) {
        return std::nullopt;
    }
    // The division drops the remainder: 1300000 bytes are 2 units, and the 276000 bytes left over
    // are not counted.
    return counter(*bytes / kDataUnitBytes, 0);
}

void addNvmeValues(const NVMeSmartSnapshot& smart, const HealthVerdict& verdict, HistoryValues& v) {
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
}

void addAtaValues(const AtaHealthSnapshot& ata, const HealthVerdict& verdict, HistoryValues& v) {
    // Without hasHealthPercent the number in the verdict is no reading, so healthPercent stays
    // empty.
    if (verdict.hasHealthPercent) {
        v.healthPercent = verdict.healthPercent;
    }
    v.dataUnitsRead = dataUnits(ataBytesRead(ata));
    v.dataUnitsWritten = dataUnits(ataBytesWritten(ata));
    v.powerOnHours = counter(ataPowerOnHours(ata));
    v.powerCycles = counter(ataPowerCycles(ata));
    v.reallocatedSectors = counter(ataAttributeCount(ata, kAtaReallocatedSectors));
    v.reallocationEvents = counter(ataAttributeCount(ata, kAtaReallocationEvents));
    v.pendingSectors = counter(ataAttributeCount(ata, kAtaPendingSectors));
    v.offlineUncorrectable = counter(ataAttributeCount(ata, kAtaOfflineUncorrectable));
    v.reportedUncorrectable = counter(ataAttributeCount(ata, kAtaReportedUncorrectable));
}

}  // namespace

std::string historyDiskKey(const PhysicalDisk& disk) {
    std::string serial = trimWhitespace(disk.serialNumber);
    // A serial of nothing but whitespace trims to empty and falls back to the id too.
    return serial.empty() ? disk.id : serial;
}

std::vector<HistorySample> historySamples(const std::vector<PhysicalDisk>& disks,
                                          HistoryTime time) {
    std::vector<HistorySample> samples;
    for (const PhysicalDisk& disk : disks) {
        // A disk without data can still have a verdict (an ATA disk that
        // says it is failing): it is kept with that alone.
        if (disk.verdict.isUnsupported) {
            continue;
        }
        const HealthVerdict& verdict = disk.verdict;
        HistorySample sample;
        sample.diskKey = historyDiskKey(disk);
        sample.diskId = disk.id;
        sample.model = disk.model;
        sample.time = time;
        // With a refresh at 1000 and values read at 400, the sample is stamped 400 and marked
        // readEarlier. A missing, out-of-range or future read time drops the whole sample, its
        // verdict included.
        if (disk.ata && disk.ata->asleep) {
            if (!disk.ata->updatedAt || !isHistoryTime(*disk.ata->updatedAt) ||
                *disk.ata->updatedAt > time) {
                continue;
            }
            sample.time = *disk.ata->updatedAt;
            sample.readEarlier = true;
        }
        sample.verdict = verdict.severity;
        if (const auto& celsius = disk.temperature.celsius) {
            sample.values.temperatureCelsius = *celsius;
        }
        // NVMe data wins over ATA data, so the helpers never both write to one sample.
        if (disk.smart) {
            addNvmeValues(*disk.smart, verdict, sample.values);
        } else if (disk.ata) {
            addAtaValues(*disk.ata, verdict, sample.values);
        } else if (verdict.hasHealthPercent) {
            sample.values.healthPercent = verdict.healthPercent;  // an eMMC's wear estimate
        }
        samples.push_back(std::move(sample));
    }
    return samples;
}

}  // namespace korvane
