// A scratch folder per test and samples built in one line.
#pragma once

#include <sqlite3.h>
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

// Marks the history file as written by schema `version`, as a newer Korvane
// would leave it; false when the file cannot be opened or changed.
inline bool setSchemaVersion(const std::filesystem::path& file, int version) {
    sqlite3* db = nullptr;
    const bool opened = sqlite3_open(file.c_str(), &db) == SQLITE_OK;
    const std::string sql = "PRAGMA user_version=" + std::to_string(version);
    const bool set =
        opened && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return set;
}

// 2026-01-01T00:00:00Z: a whole hour, so that hours in the tests line up.
inline constexpr HistoryTime kStart = 1767225600;

}  // namespace korvane::testing
