/*
 * Works out plausible SMART readings for made-up disks from the options, the disk's number and the
 * time, and records them in a history database. syntheticSamples keeps no state between calls:
 * growing counters are computed afresh for the given moment, so moments may be asked for in any
 * order and still agree. writeSyntheticHistory walks the time range, gathers one day of those
 * samples, records them and then, if asked, rolls that day up.
 */
#include "tools/history-synth/synthetic_history.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "model/health.h"
#include "settings/preferences.h"

namespace korvane {
namespace {

constexpr HistoryTime kDay = 24 * 3600;
constexpr double kDataUnitBytes = 512000.0;

// A repeatable noise in [0, 1) from a disk and a moment (splitmix64).
double noise(std::uint64_t disk, std::int64_t time) {
    std::uint64_t z =
        static_cast<std::uint64_t>(time) * 0x9E3779B97F4A7C15ULL + disk * 0xBF58476DULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53, so the result
    // stays below 1.
    return static_cast<double>(z >> 11) / 9007199254740992.0;
}

// Three kinds of disk take turns: a desktop system disk, a busy scratch disk
// that wears fast, and a quiet archive disk that once ran hot.
struct Profile {
    double baseCelsius;
    double startUsed;    // percentage used at the start
    double usedPerYear;  // percentage points a year
    double gigabytesPerDay;
};
// Both loops pick a row by index % 3, and the model names and the hot week test the same
// remainders, so reordering rows means changing those too.
constexpr Profile kProfiles[] = {
    {36.0, 3.0, 6.0, 35.0},
    {42.0, 52.0, 24.0, 160.0},
    {31.0, 11.0, 2.0, 8.0},
};

}  // namespace

std::string syntheticSerial(int index) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "SYN%05d", index + 1);
    return buffer;
}

std::vector<HistorySample> syntheticSamples(const SyntheticHistoryOptions& options,
                                            HistoryTime time) {
    const HistoryTime start = options.end - options.days * kDay;
    const double elapsedDays = static_cast<double>(time - start) / static_cast<double>(kDay);
    const double hourOfDay = static_cast<double>(((time % kDay) + kDay) % kDay) / 3600.0;
    // 1970-01-01 was a Thursday: day 0 of this count is a Monday.
    const bool weekend = ((time / kDay) + 3) % 7 >= 5;
    // Activity over the day: quiet at night, busy in working hours.
    const double activity = std::max(0.0, std::sin((hourOfDay - 7.0) / 14.0 * std::numbers::pi)) *
                            (weekend ? 0.4 : 1.0);

    std::vector<PhysicalDisk> disks;
    for (int index = 0; index < options.disks; ++index) {
        const Profile& profile = kProfiles[index % 3];
        const auto d = static_cast<std::uint64_t>(index);
        PhysicalDisk disk;
        disk.id = "nvme" + std::to_string(index) + "n1";
        disk.bsdName = disk.id;
        disk.model = index % 3 == 0   ? "Synthetic NVMe 1TB"
                     : index % 3 == 1 ? "Synthetic NVMe Scratch 2TB"
                                      : "Synthetic NVMe Archive 4TB";
        disk.serialNumber = syntheticSerial(index);
        NVMeSmartSnapshot s;
        // A hot week in the summer for the archive disks.
        const bool hotWeek = index % 3 == 2 && elapsedDays >= 200 && elapsedDays < 207;
        // Activity is half a sine wave, 0 at 7:00 and 21:00 and 1 at 14:00. At a weekday's peak
        // the archive disk has 31 + 9 = 40 degrees plus up to 3 of noise, and in the hot week 70
        // plus noise.
        const double celsius = profile.baseCelsius + 9.0 * activity + 3.0 * noise(d, time) +
                               (hotWeek ? 30.0 * activity : 0.0);
        s.temperatureKelvin = static_cast<std::uint16_t>(std::lround(celsius) + kKelvinOffset);
        const double used = profile.startUsed + profile.usedPerYear * elapsedDays / 365.0;
        s.percentageUsed = static_cast<std::uint8_t>(std::min(255.0, std::floor(used)));
        s.availableSpareThreshold = 10;
        // With a year of history this concerns the scratch profile alone: 52 + 24 * days / 365
        // passes 70 after about 274 days.
        s.availableSpare = static_cast<std::uint8_t>(used > 70.0 ? 96 : 100);
        // Written so far: the whole days before today, each at its weekday's
        // weight, plus today's share so far. The counter only grows.
        const double perDay = profile.gigabytesPerDay * 1e9 / kDataUnitBytes;
        // Five weekdays at 1.24 and two weekend days at 0.4 add up to 7, so perDay stays the
        // average over a week.
        const auto weight = [](std::int64_t day) {
            return ((day + 3) % 7) >= 5 ? 0.4 : 1.24;  // day 0 is 1970-01-01, a Thursday
        };
        const std::int64_t firstDay = start / kDay;
        const std::int64_t today = time / kDay;
        const std::int64_t wholeDays = today - firstDay;
        // Whole weeks are multiplied out and the loop adds the 0 to 6 days left over. Seven days
        // in a row hold the same mix whatever the first weekday: 10 whole days are one week plus
        // the days firstDay + 7 to firstDay + 9.
        double weights = static_cast<double>(wholeDays / 7) * (5 * 1.24 + 2 * 0.4);
        for (std::int64_t day = firstDay + wholeDays / 7 * 7; day < today; ++day) {
            weights += weight(day);
        }
        // Today's share reaches its full weight at 18:00 and stays there. At midnight that weight
        // moves into the whole days and the new share starts at 0, so the counter neither jumps
        // nor drops.
        weights += weight(today) * std::min(1.0, hourOfDay / 18.0);
        const double written = 5e6 * static_cast<double>(index + 1) + perDay * weights;
        s.dataUnitsWrittenLo = static_cast<std::uint64_t>(written);
        s.dataUnitsReadLo = static_cast<std::uint64_t>(written * 1.7);
        s.powerOnHoursLo = static_cast<std::uint64_t>(1200 * (index + 1) + elapsedDays * 24.0);
        s.powerCyclesLo = static_cast<std::uint64_t>(300 + elapsedDays);
        s.unsafeShutdownsLo = static_cast<std::uint64_t>(4 + elapsedDays / 61.0);
        if (hotWeek && hourOfDay >= 13.0 && hourOfDay < 15.0) {
            s.criticalWarning = 0x02;  // the hottest hours: above the drive's threshold
        }
        // Holds from day 200 to the end, since a lifetime counter must not fall back once the hot
        // week is over.
        if (index % 3 == 2 && elapsedDays >= 200) {
            s.warningCompositeTempTime = 95;  // minutes spent above the warning
        }
        disk.smart = s;
        disks.push_back(std::move(disk));
    }
    for (int index = 0; index < options.ataDisks; ++index) {
        // Numbering continues after the NVMe disks, so serials and noise differ from theirs: with
        // 3 NVMe disks the first SATA disk is number 3, serial SYN00004. The profile still goes by
        // index.
        const int number = options.disks + index;
        const Profile& profile = kProfiles[index % 3];
        const auto d = static_cast<std::uint64_t>(number);
        PhysicalDisk disk;
        disk.id = "sd" + std::string(1, static_cast<char>('a' + index % 26));
        disk.bsdName = disk.id;
        disk.model = "Synthetic SATA SSD 1TB";
        disk.serialNumber = syntheticSerial(number);
        AtaHealthSnapshot ata;
        ata.dataAvailable = true;
        AtaIdentity identity;
        identity.rotationRate = 1;
        identity.logicalSectorSize = 512;
        ata.identity = identity;
        // Appends to ata through a reference, so the calls must come before ata is moved into the
        // disk.
        const auto attribute = [&ata](std::uint8_t id, std::uint8_t current, std::uint64_t raw) {
            AtaAttribute a;
            a.id = id;
            a.current = current;
            a.worst = current;
            a.threshold = 0;
            a.raw = raw;
            ata.attributes.push_back(a);
        };
        const double celsius = profile.baseCelsius + 7.0 * activity + 3.0 * noise(d, time);
        const double used = profile.startUsed + profile.usedPerYear * elapsedDays / 365.0;
        const double written = 1e9 * static_cast<double>(number + 1) +
                               profile.gigabytesPerDay * 1e9 / 512.0 * elapsedDays;
        // A pending sector for a few days now and then, remapped after.
        const bool pending = static_cast<int>(elapsedDays) % 97 < 3;
        attribute(5, 100, static_cast<std::uint64_t>(elapsedDays / 97.0));
        attribute(9, 99, static_cast<std::uint64_t>(900 * (number + 1) + elapsedDays * 24.0));
        attribute(12, 99, static_cast<std::uint64_t>(200 + elapsedDays));
        // Counts down as wear grows: 11 points used give 89. The lower bound of 0 matters because
        // an unsigned byte cannot hold a negative value.
        attribute(177, static_cast<std::uint8_t>(std::max(0.0, 100.0 - std::floor(used))), 0);
        attribute(187, 100, 0);
        attribute(194, 60, static_cast<std::uint64_t>(std::lround(celsius)));
        // With the 97-day cycle, pending is true on days 0 to 2, 97 to 99, 194 to 196 and so on.
        attribute(197, 100, pending ? 1 : 0);
        attribute(241, 99, static_cast<std::uint64_t>(written));
        disk.ata = std::move(ata);
        disks.push_back(std::move(disk));
    }
    // As the store publishes a list; the history keeps no temperature level,
    // so the warning temperature does not matter here.
    assessDisks(disks, kWarningTemperatures[1]);
    return historySamples(disks, time);
}

HistoryProblem writeSyntheticHistory(const std::filesystem::path& file,
                                     const SyntheticHistoryOptions& options) {
    auto opened = HistoryDatabase::open(file, HistoryDatabase::Access::readWrite);
    if (!opened.database) {
        return opened.problem;
    }
    HistoryDatabase& db = *opened.database;
    const HistoryTime start = options.end - options.days * kDay;
    for (HistoryTime day = start; day < options.end; day += kDay) {
        std::vector<HistorySample> samples;
        // Sampling starts again at the beginning of each day; the default step of 300 gives 288
        // moments. The step must be positive, or this loop would not end.
        for (HistoryTime time = day; time < day + kDay && time < options.end;
             time += options.step) {
            auto moment = syntheticSamples(options, time);
            samples.insert(samples.end(), moment.begin(), moment.end());
        }
        // Recording comes before rollUp, which is given the end of this same day. The first
        // problem ends the run, so later days are not recorded.
        if (const auto problem = db.record(samples, 0); problem != HistoryProblem::none) {
            return problem;
        }
        if (options.rollUp) {
            if (const auto problem = db.rollUp(day + kDay); problem != HistoryProblem::none) {
                return problem;
            }
            db.compactIfDue(day + kDay);
        }
    }
    return HistoryProblem::none;
}

}  // namespace korvane
