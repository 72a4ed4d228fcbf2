// A scratch folder per test and samples built in one line.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "store/history_sample.h"

namespace korvane::testing {

class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-history-XXXXXX");
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A healthy disk's sample; the test changes what it looks at.
inline HistorySample sampleOf(const std::string& key, HistoryTime time, std::int64_t celsius = 40,
                              std::int64_t written = 1000) {
    HistorySample sample;
    sample.diskKey = key;
    sample.diskId = "id-" + key;
    sample.model = "Model " + key;
    sample.time = time;
    sample.verdict = StatusSeverity::good;
    sample.values.temperatureCelsius = celsius;
    sample.values.healthPercent = 100;
    sample.values.percentageUsed = 0;
    sample.values.availableSpare = 100;
    sample.values.dataUnitsRead = 2 * written;
    sample.values.dataUnitsWritten = written;
    sample.values.powerOnHours = 10;
    sample.values.powerCycles = 3;
    sample.values.unsafeShutdowns = 0;
    sample.values.mediaErrors = 0;
    sample.values.criticalWarning = 0;
    return sample;
}

// 2026-01-01T00:00:00Z: a whole hour, so that hours in the tests line up.
inline constexpr HistoryTime kStart = 1767225600;

}  // namespace korvane::testing
