// The history export over a hostile database: the bytes either are the file
// itself (SQLite's view of damage meets ours), or build rows written straight
// into a fresh file, any integer in any column and any bytes as a disk's
// texts. Read, charted and exported as CSV and JSON it never crashes, every
// row read is in its years and ranges, and the JSON parses.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "store/history_database.h"
#include "store/history_series.h"
#include "tests/fuzz/fuzz_input.h"
#include "tools/korvane-report/cli.h"
#include "tools/korvane-report/history_export.h"

namespace {

using namespace korvane;

// The shared script, with the integers and texts a history holds.
struct Input : fuzzing::Input {
    // Often a small number, now and then an end of the range.
    std::int64_t integer() {
        // One byte picks the case, and two of the six remainders lead to a full 64-bit word. Once
        // the script has run out next() gives 0, so the answer is then the lowest integer.
        switch (next() % 6) {
            case 0:
                return std::numeric_limits<std::int64_t>::min();
            case 1:
                return std::numeric_limits<std::int64_t>::max();
            case 2:
                return static_cast<std::int8_t>(next());
            case 3:
                // Whole hours from the start of the year, at most 255 of them (10 days and 15
                // hours), so that rows fall close enough together to form a series.
                return 1767225600 + static_cast<std::int64_t>(next()) * 3600;  // 2026
            default:
                return static_cast<std::int64_t>(wide());
        }
    }
    std::string bytes() {
        std::string text;
        // Up to 23 bytes, fewer if the script ends first. Zero bytes can be among them, so callers
        // pass the size along.
        for (std::size_t n = next() % 24; n > 0 && !done(); --n) {
            text += static_cast<char>(next());
        }
        return text;
    }
};

const std::filesystem::path& scratch() {
    // Made on the first call and kept for the life of the process. mkdtemp writes the final name
    // into the pattern, which therefore has to be a modifiable string.
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-history-XXXXXX");
        return std::filesystem::path(::mkdtemp(pattern.data()));
    }();
    return folder;
}

void bindAll(sqlite3_stmt* statement, Input& in) {
    // The count comes from the prepared statement, so the same loop serves each table. SQLite
    // numbers parameters from 1.
    const int count = sqlite3_bind_parameter_count(statement);
    for (int i = 1; i <= count; ++i) {
        switch (in.next() % 8) {
            case 0:
                sqlite3_bind_null(statement, i);
                break;
            case 1: {
                const std::string blob = in.bytes();
                // SQLITE_TRANSIENT makes SQLite copy the bytes: the blob is gone at the end of
                // this case, before the statement runs.
                sqlite3_bind_blob(statement, i, blob.data(), static_cast<int>(blob.size()),
                                  SQLITE_TRANSIENT);
                break;
            }
            default:
                sqlite3_bind_int64(statement, i, in.integer());
        }
    }
}

// An empty history as the application makes it, made once: each input
// starts from a copy.
const std::string& emptyHistory() {
    static const std::string bytes = [] {
        const std::filesystem::path file = scratch() / "empty.sqlite3";
        // The result is not kept, so it is destroyed at the end of this statement, before the file
        // is read below.
        HistoryDatabase::open(file, HistoryDatabase::Access::readWrite);
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }();
    return bytes;
}

// Rows of every table, each column from the input.
void writeRows(const std::filesystem::path& file, Input& in) {
    // The unnamed stream is closed at the semicolon, so the bytes are in the file before SQLite
    // opens it.
    std::ofstream(file, std::ios::binary) << emptyHistory();
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        // A failed sqlite3_open can still hand back a handle, which has to be closed too.
        sqlite3_close(db);
        return;
    }
    // The journal in memory, no syncing and one transaction up to the COMMIT below keep the disk
    // work per input small.
    sqlite3_exec(db, "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr,
                 nullptr);
    std::string samples = "INSERT OR REPLACE INTO samples VALUES(?, ?, ?";
    std::string hours = "INSERT OR REPLACE INTO hours VALUES(?, ?, ?";
    // The placeholders must match the table's columns in number, or the prepare below fails and no
    // row is written. With two columns that are not ataCount, samples gets 3 + 2 + 1 = 6 and hours
    // 3 + 6 + 1 = 10.
    for (const auto& column : kHistoryValueColumns) {
        if (!column.ataCount) {
            samples += ", ?";
            hours += ", ?, ?, ?";
        }
    }
    samples += ", ?)";
    hours += ", ?)";
    const std::string statements[] = {"INSERT OR REPLACE INTO disks VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
                                      samples, hours,
                                      "INSERT INTO events VALUES(?, ?, ?, ?, ?, ?)"};
    // Each turn takes at least the byte that picks the table, so the loop ends with the input.
    while (!in.done()) {
        const std::uint8_t table = in.next() % 4;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, statements[table].c_str(), -1, &statement, nullptr) ==
            SQLITE_OK) {
            // This comes first because a later binding replaces an earlier one: the ids, texts and
            // kinds below overwrite what was drawn here.
            bindAll(statement, in);
            if (table == 0) {
                // The disk's id small, so that rows find it; its texts any bytes.
                sqlite3_bind_int64(statement, 1, in.next() % 4);
                const std::string key = in.bytes(), device = in.bytes(), model = in.bytes();
                sqlite3_bind_text(statement, 2, key.data(), static_cast<int>(key.size()),
                                  SQLITE_TRANSIENT);
                sqlite3_bind_text(statement, 3, device.data(), static_cast<int>(device.size()),
                                  SQLITE_TRANSIENT);
                sqlite3_bind_text(statement, 4, model.data(), static_cast<int>(model.size()),
                                  SQLITE_TRANSIENT);
            } else {
                // The same range of 0 to 3 as the disks' ids, so that many rows belong to a disk
                // that exists.
                sqlite3_bind_int64(statement, 1, in.next() % 4);
            }
            if (table == 3) {
                const char* kinds[] = {"first_seen", "verdict_changed", "new_warning", "?"};
                // The literals outlive the statement, so SQLite needs no copy. The last one is a
                // kind unlike the other three.
                sqlite3_bind_text(statement, 3, kinds[in.next() % 4], -1, SQLITE_STATIC);
            }
            // The result is ignored: a row the table refuses is left out, and the script goes on.
            sqlite3_step(statement);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Aborts in release builds too, where assert would be compiled out, and the fuzzer records the
// abort as a crash.
void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{{data, size}};
    const std::filesystem::path file = scratch() / "history.sqlite3";
    std::error_code error;
    // A log or journal left by the previous input could be replayed into the new database. The
    // error code keeps a missing file from throwing.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::remove(file.string() + suffix, error);
    }
    // The first byte picks the route and is not part of the file. An empty input reads as 0 and
    // comes here too, with a length of 0.
    if (in.next() % 4 == 0) {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(data + 1),
                   static_cast<std::streamsize>(size > 0 ? size - 1 : 0));
    } else {
        writeRows(file, in);
    }
    auto opened = HistoryDatabase::open(file, HistoryDatabase::Access::readOnly);
    if (!opened.database) {
        return 0;
    }
    std::vector<HistoryDisk> disks;
    if (opened.database->readDisks(disks)) {
        return 0;
    }
    for (const auto format : {cli::OutputFormat::csv, cli::OutputFormat::json}) {
        std::string text;
        // An export may end in a failure, and its text is then not parsed as JSON; the terminal
        // check below still covers what was written.
        const auto failure =
            cli::writeHistory(cli::historySource(*opened.database, disks, std::nullopt), format,
                              [&text](std::string_view piece) {
                                  text += piece;
                                  return true;
                              });
        if (format == cli::OutputFormat::json && !failure) {
            check(!nlohmann::json::parse(text, nullptr, false).is_discarded());
        }
        // Nothing that could act on a terminal got through.
        check(text.find('\x1b') == std::string::npos && text.find('\x7f') == std::string::npos);
    }
    for (const HistoryDisk& disk : disks) {
        const auto rows = opened.database->rows(disk.key, std::nullopt);
        for (const HistoryRow& row : rows) {
            check(isHistoryTime(row.time));
            for (const auto& column : kHistoryValueColumns) {
                for (const HistoryValues* values : {&row.last, &row.minimum, &row.maximum}) {
                    const auto& value = values->*column.member;
                    // An absent value is fine; a present one must lie within its column's bounds,
                    // both ends included.
                    check(!value || (*value >= column.lowest && *value <= column.highest));
                }
            }
        }
        (void)temperatureSeries(rows, 0);
        (void)writtenPerDay(rows, 0);
        // Even with extreme integers in the rows, a projected date has to stay within the times a
        // history accepts.
        const auto forecast = projectWear(wearSeries(rows));
        check(!forecast.projection || isHistoryTime(forecast.projection->reachesFullWear));
    }
    return 0;
}
