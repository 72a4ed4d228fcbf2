// A made-up but plausible history of several NVMe disks (and SATA SSDs when
// asked): daily temperature swings and a hot week, wear that grows at each
// disk's own pace, writes that follow the working week. The same options give the same file, so
// screenshots and measurements can be repeated.
#pragma once

#include <filesystem>
#include <vector>

#include "store/history_database.h"

namespace korvane {

struct SyntheticHistoryOptions {
    int disks = 3;
    // SATA SSDs after the NVMe disks, with a wear indicator, bytes written
    // and now and then a pending sector.
    int ataDisks = 0;
    int days = 365;
    HistoryTime step = 300;        // seconds between two samples
    HistoryTime end = 1796083200;  // 2026-12-01T00:00:00Z
    // Folded into hours as the application would, day by day.
    bool rollUp = true;
};

// The samples of every disk at one moment of the synthetic history.
std::vector<HistorySample> syntheticSamples(const SyntheticHistoryOptions& options,
                                            HistoryTime time);

// Records the whole history into `file` (created when missing), one day per
// transaction.
HistoryProblem writeSyntheticHistory(const std::filesystem::path& file,
                                     const SyntheticHistoryOptions& options);

// The serial number of synthetic disk `index`.
std::string syntheticSerial(int index);

}  // namespace korvane
