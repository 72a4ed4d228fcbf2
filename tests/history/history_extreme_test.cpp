// A history file someone wrote by hand: every column at the ends of its
// integer range. Read, drawn and exported, it is no reading where it makes
// no sense and breaks nothing (the sanitizer build runs these rows too).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "store/history_database.h"
#include "store/history_series.h"
#include "tests/history/history_test_support.h"
#include "tools/korvane-report/cli.h"
#include "tools/korvane-report/history_export.h"

namespace korvane {
namespace {

using testing::kStart;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// Both ends with their neighbours, plus -1 and 0 around the sign change. kMin has no positive
// counterpart in 64 bits, while kMin + 1 does, so negating or subtracting behaves differently for
// the two.
const std::vector<std::int64_t> kExtremes{kMin, kMin + 1, -1, 0, kMax - 1, kMax};

// A varint blob of ATA counts as history_database.cpp packs them: a flag
// byte per count and the zigzag varint of each part it names.
std::string ataCounts(std::uint64_t zigzag) {
    // The argument is written as raw bits, already taken as zigzag, so the number read back
    // differs from the one the caller holds. The bits of -1 are all ones and decode to kMin, those
    // of kMax decode to -2^62, and 0 stays 0.
    std::string out;
    for (int count = 0; count < 5; ++count) {
        // The three low bits of the flag byte match the three parts that follow it.
        out += '\x07';
        for (int part = 0; part < 3; ++part) {
            std::uint64_t value = zigzag;
            // Seven bits go out at a time, lowest first, and the high bit says that more follow.
            // 300 becomes 0xAC 0x02. A value with its top bit set takes ten bytes, so the blob for
            // -1 is 5 * (1 + 3 * 10) = 155 bytes long.
            while (value >= 0x80) {
                out += static_cast<char>((value & 0x7f) | 0x80);
                value >>= 7;
            }
            out += static_cast<char>(value);
        }
    }
    return out;
}

// Starts with a comma so that it can follow the fixed columns of an INSERT. The ATA columns are
// left out because they share the one blob column named last. For an hour, a column x gives "x,
// x_min, x_max", and the placeholders built in SetUp have to keep that order.
std::string valueNames(bool hour) {
    std::string names;
    for (const auto& column : kHistoryValueColumns) {
        if (!column.ataCount) {
            names += std::string(", ") + column.name;
            if (hour) {
                names += std::string(", ") + column.name + "_min, " + column.name + "_max";
            }
        }
    }
    return names + ", ata_counts";
}

class ExtremeHistory : public ::testing::Test {
  protected:
    // Writes the rows through SQLite itself, so nothing in the store's recording code can reject
    // or change a value on its way in.
    void SetUp() override {
        // One ordinary sample makes the disk and the schema.
        auto opened = HistoryDatabase::open(file, HistoryDatabase::Access::readWrite);
        ASSERT_TRUE(opened.database);
        ASSERT_EQ(opened.database->record({testing::sampleOf("S", kStart)}, 0),
                  HistoryProblem::none);
        // Closes the store's own connection before a second one starts to write to the same file.
        opened.database.reset();

        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        // Has to equal the number of columns in kHistoryValueColumns that are not ATA counts.
        // SQLite refuses to prepare an INSERT whose columns and values differ in number, so a new
        // plain column fails the setup here until this is raised.
        const std::size_t plain = 11;
        sqlite3_stmt* sample = nullptr;
        sqlite3_stmt* hour = nullptr;
        sqlite3_stmt* event = nullptr;
        // OR REPLACE is needed because an extreme time comes round once for each of the six
        // values, and a repeated key would otherwise stop the setup. The disk is the literal 1,
        // the row that the recorded sample "S" made.
        std::string sampleSql = "INSERT OR REPLACE INTO samples(disk, time, verdict" +
                                valueNames(false) + ") VALUES(1, ?1, ?2";
        std::string hourSql = "INSERT OR REPLACE INTO hours(disk, hour, verdict" +
                              valueNames(true) + ") VALUES(1, ?1, ?2";
        for (std::size_t i = 0; i < plain; ++i) {
            sampleSql += ", ?3";
            // The last reading takes ?3, and the minimum and the maximum share ?4.
            hourSql += ", ?3, ?4, ?4";
        }
        sampleSql += ", ?5)";
        hourSql += ", ?5)";
        ASSERT_EQ(sqlite3_prepare_v2(db, sampleSql.c_str(), -1, &sample, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_prepare_v2(db, hourSql.c_str(), -1, &hour, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "INSERT INTO events(disk, time, kind, verdict, "
                                     "previous_verdict, new_bits) VALUES(1, ?1, ?2, ?3, ?3, ?3)",
                                     -1, &event, nullptr),
                  SQLITE_OK);
        // One transaction holds the 216 inserts (36 pairs, two times, three tables), so SQLite
        // need not commit each of them by itself.
        ASSERT_EQ(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
        int n = 0;
        for (const std::int64_t time : kExtremes) {
            for (const std::int64_t value : kExtremes) {
                // The times and values themselves, and a time of the history's
                // own years for each value, so that the values are read.
                for (const std::int64_t at : {time, kStart + 3600 * (++n)}) {
                    const std::string blob = ataCounts(static_cast<std::uint64_t>(value));
                    for (sqlite3_stmt* row : {sample, hour}) {
                        // A statement that has been stepped must be reset before SQLite accepts
                        // new bindings for it.
                        sqlite3_reset(row);
                        // The hours table counts in hours, so positive times are divided. Zero and
                        // negative ones go in as they are: kMin as an hour number no longer fits
                        // into 64 bits once it is multiplied by 3600.
                        sqlite3_bind_int64(row, 1, row == hour && at > 0 ? at / 3600 : at);
                        sqlite3_bind_int64(row, 2, value);
                        sqlite3_bind_int64(row, 3, value);
                        // For the value 0 the hour gets a last reading of 0 with kMax as both
                        // minimum and maximum, a row that contradicts itself. The sample statement
                        // has no ?4, but SQLite accepts the binding because its parameters run up
                        // to ?5.
                        sqlite3_bind_int64(row, 4, value == 0 ? kMax : value);
                        sqlite3_bind_blob(row, 5, blob.data(), static_cast<int>(blob.size()),
                                          SQLITE_TRANSIENT);
                        ASSERT_EQ(sqlite3_step(row), SQLITE_DONE) << sqlite3_errmsg(db);
                    }
                    sqlite3_reset(event);
                    sqlite3_bind_int64(event, 1, at);
                    // Six values per time keep the parity of n in step with the value, so kMin +
                    // 1, 0 and kMax come as verdict changes and the other three as new warnings.
                    sqlite3_bind_text(event, 2, n % 2 == 0 ? "verdict_changed" : "new_warning", -1,
                                      SQLITE_STATIC);
                    sqlite3_bind_int64(event, 3, value);
                    ASSERT_EQ(sqlite3_step(event), SQLITE_DONE);
                }
            }
        }
        // sqlite3_close refuses to close a connection that still has statements open.
        sqlite3_finalize(sample);
        sqlite3_finalize(hour);
        sqlite3_finalize(event);
        ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        // The disk's own times and a second disk with nothing but extremes.
        ASSERT_EQ(sqlite3_exec(db,
                               "UPDATE disks SET first_seen = -9223372036854775808, "
                               "last_seen = 9223372036854775807, last_verdict = -1, "
                               "last_warning = -9223372036854775808;"
                               "INSERT INTO disks(key, device, model, first_seen, last_seen, "
                               "last_verdict, last_warning) VALUES('T', 'sdz', 'T', "
                               "9223372036854775807, -9223372036854775808, "
                               "9223372036854775807, 9223372036854775807)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }

    // Must stay ahead of the path below, whose initializer uses it: members are initialized in the
    // order they are declared.
    testing::ScratchFolder folder;
    std::filesystem::path file = folder.path() / "history.sqlite3";
};

TEST_F(ExtremeHistory, ReadsAsNoReadingWhereAValueCannotBe) {
    auto opened = HistoryDatabase::open(file, HistoryDatabase::Access::readOnly);
    ASSERT_TRUE(opened.database) << opened.detail;
    const auto rows = opened.database->rows(std::nullopt, std::nullopt);
    ASSERT_FALSE(rows.empty());
    for (const HistoryRow& row : rows) {
        EXPECT_TRUE(isHistoryTime(row.time)) << row.time;
        for (const auto& column : kHistoryValueColumns) {
            // A value the reader dropped is an empty optional and is passed over, so only what it
            // hands out is held to the column's range.
            for (const HistoryValues* values : {&row.last, &row.minimum, &row.maximum}) {
                if (const auto& value = values->*column.member) {
                    EXPECT_GE(*value, column.lowest) << column.name;
                    EXPECT_LE(*value, column.highest) << column.name;
                }
            }
            const auto& last = row.last.*column.member;
            const auto& low = row.minimum.*column.member;
            const auto& high = row.maximum.*column.member;
            // The hours written with 0 as last reading and kMax as minimum would fail here if they
            // came back as stored.
            if (last && low) {
                EXPECT_LE(*low, *last) << column.name;
            }
            if (last && high) {
                EXPECT_GE(*high, *last) << column.name;
            }
        }
    }
    // A counter's largest value is a reading; a negative one is none.
    const auto counterAt = [&](std::int64_t value) {
        // An empty optional equals no number, so a dropped reading is not counted. Hours are left
        // out, which makes this a count of samples alone.
        return std::count_if(rows.begin(), rows.end(), [&](const HistoryRow& row) {
            return !row.isHour && row.last.powerOnHours == value;
        });
    };
    EXPECT_GT(counterAt(kMax), 0);
    EXPECT_EQ(counterAt(-1), 0);
    for (const HistoryEvent& event : opened.database->events(std::nullopt)) {
        EXPECT_TRUE(isHistoryTime(event.time)) << event.time;
    }

    // What the History view draws of them.
    const HistoryTime now = kStart + 400 * 24 * 3600;
    EXPECT_FALSE(temperatureSeries(rows, kMin).empty());
    const auto wear = wearSeries(rows);
    const auto written = writtenPerDay(rows, kMin);
    // The stored counters jump between the ends of the range from one row to the next, so a plain
    // difference could be negative or overflow.
    for (const auto& point : written) {
        EXPECT_GE(point.value, 0);
    }
    const auto forecast = projectWear(wear);
    // No projection is an acceptable outcome for such data, but a date that is given has to lie
    // within the history's range.
    if (forecast.projection) {
        EXPECT_TRUE(isHistoryTime(forecast.projection->reachesFullWear));
    }
    EXPECT_LT(now, kHistoryTimeLast);
}

TEST_F(ExtremeHistory, ExportsAndKeepsBeingRecorded) {
    auto opened = HistoryDatabase::open(file, HistoryDatabase::Access::readWrite);
    ASSERT_TRUE(opened.database) << opened.detail;
    std::vector<HistoryDisk> disks;
    ASSERT_FALSE(opened.database->readDisks(disks));
    // The recorded "S" and the "T" that SetUp inserted, whose first and last times are the wrong
    // way round.
    ASSERT_EQ(disks.size(), 2u);
    for (const auto format : {cli::OutputFormat::csv, cli::OutputFormat::json}) {
        std::string text;
        const auto failure =
            cli::writeHistory(cli::historySource(*opened.database, disks, std::nullopt), format,
                              [&text](std::string_view piece) {
                                  text += piece;
                                  return true;
                              });
        EXPECT_FALSE(failure) << *failure;
        if (format == cli::OutputFormat::json) {
            // With exceptions turned off, text that does not parse gives a discarded value, which
            // the next line can test.
            const auto json = nlohmann::json::parse(text, nullptr, false);
            ASSERT_FALSE(json.is_discarded());
            EXPECT_EQ(json["disks"].size(), 2u);
        } else {
            EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 10);
        }
    }
    // Folding, packing and a new sample go on over the same rows.
    EXPECT_EQ(opened.database->rollUp(kStart + 60 * 24 * 3600), HistoryProblem::none);
    EXPECT_EQ(opened.database->compactIfDue(kStart), HistoryProblem::none);
    // "S" was stored as last seen at kMax and "T" at kMin, so the new samples are earlier than one
    // and later than the other. Both have to be accepted. Clearing comes last because it empties
    // what the steps before it work on.
    EXPECT_EQ(opened.database->record({testing::sampleOf("S", kStart + 61 * 24 * 3600),
                                       testing::sampleOf("T", kStart + 61 * 24 * 3600)},
                                      270),
              HistoryProblem::none);
    EXPECT_EQ(opened.database->clear(), HistoryProblem::none);
}

// Hands rows straight to the series functions without the store's reader in between, so they have
// to cope with impossible times on their own.
TEST(ExtremeSeries, PointsAndRowsAtTheEndsOfTimeBreakNothing) {
    std::vector<HistoryRow> rows;
    for (const std::int64_t time : kExtremes) {
        HistoryRow row;
        row.time = time;
        row.last.temperatureCelsius = 40;
        row.last.percentageUsed = 10;
        // The counter leaps from 0 to kMax and falls back to 0. With a minimum of kMin in the same
        // row, kMax - kMin would not fit into 64 bits.
        row.last.dataUnitsWritten = time == 0 ? kMax : 0;
        row.minimum.dataUnitsWritten = kMin;
        rows.push_back(row);
    }
    EXPECT_EQ(temperatureSeries(rows, kMin).size(), 1u);  // only the row at 0 is in time
    EXPECT_EQ(wearSeries(rows).size(), 1u);
    for (const auto& day : writtenPerDay(rows, kMin)) {
        EXPECT_GE(day.value, 0);
    }
    // The time between these two points is 2^64 - 1 seconds, more than a signed 64-bit number
    // holds. The expected answer is that the line is too short, not a slope made from a wrapped
    // span.
    std::vector<SeriesPoint> wear{{kMin, 1, 1, 1}, {kMax, 2, 2, 2}};
    EXPECT_EQ(projectWear(wear).outcome, ProjectionOutcome::tooShort);
    // A line that rises by a hair reaches 100 % only at the end of the years shown.
    wear = {{0, 1, 1, 1}, {30 * 24 * 3600, 1.000001, 1.000001, 1.000001}};
    // The rise is 0.000001 points in 30 days, so the missing 99 points would take about 99 million
    // such steps, some eight million years. The date is therefore capped at kHistoryTimeLast.
    const auto forecast = projectWear(wear);
    ASSERT_TRUE(forecast.projection);
    EXPECT_EQ(forecast.projection->reachesFullWear, kHistoryTimeLast);
}

}  // namespace
}  // namespace korvane
