/*
 * Checks the calculations that turn history rows into time series and a wear forecast, using
 * hand-built rows and no database. Each test lays out its input in time order around kStart,
 * passes it to the function under test and compares the result with sums that can be done by hand.
 * Many cases sit at the edges: missing readings, a counter that restarts, a span that is too short
 * and rows before the requested start.
 */
#include "store/history_series.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/history/history_test_support.h"

namespace korvane {
namespace {

constexpr HistoryTime kDay = 24 * 3600;

// The points imitate wear given in whole percent, so values are rounded down: from 10 at 0.5 a day
// they go 10, 10, 11, 11. A single daily reading has no spread, so value, low and high are equal.
std::vector<SeriesPoint> dailyWear(int days, double start, double perDay) {
    std::vector<SeriesPoint> points;
    for (int day = 0; day < days; ++day) {
        const double value = std::floor(start + perDay * day);
        points.push_back({testing::kStart + day * kDay, value, value, value});
    }
    return points;
}

TEST(WearProjection, ProjectsOnlyARisingTrendOfAtLeastFourteenDays) {
    struct Case {
        const char* name;
        std::vector<SeriesPoint> wear;
        ProjectionOutcome outcome;
        double expectedDays;  // from the first point to 100 %, when projected
    };
    // The expected 180 days are (100 - 10) / 0.5. Fourteen daily points span only 13 days from
    // first to last, which is too short. The worn-out series climbs from 100 to 105 yet counts as
    // not rising, because it is at full wear from its first point.
    const std::vector<Case> cases{
        {"one point a day for 100 days, 0.5 % a day", dailyWear(100, 10, 0.5),
         ProjectionOutcome::projected, 180},
        {"13 days only", dailyWear(14, 10, 1.0), ProjectionOutcome::tooShort, 0},
        {"flat", dailyWear(60, 40, 0.0), ProjectionOutcome::notRising, 0},
        {"already worn out", dailyWear(60, 100, 0.1), ProjectionOutcome::notRising, 0},
        {"nothing", {}, ProjectionOutcome::tooShort, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto forecast = projectWear(c.wear);
        EXPECT_EQ(forecast.outcome, c.outcome);
        EXPECT_EQ(forecast.projection.has_value(), c.outcome == ProjectionOutcome::projected);
        if (forecast.projection) {
            const double days =
                static_cast<double>(forecast.projection->reachesFullWear - testing::kStart) /
                static_cast<double>(kDay);
            // Whole-percent steps put the fitted line half a step low.
            EXPECT_NEAR(days, c.expectedDays, 2.0);
        }
    }
}

TEST(HistorySeries, WearOfAnAtaDiskIsWhatItsHealthLeavesAndNothingWithoutIt) {
    const auto row = [](HistoryTime time, std::optional<std::int64_t> used,
                        std::optional<std::int64_t> health) {
        HistoryRow r;
        r.time = time;
        r.last.percentageUsed = used;
        r.last.healthPercent = health;
        return r;
    };
    const std::vector<HistoryRow> rows{
        row(testing::kStart, 3, 97),                    // NVMe: its own percentage used
        row(testing::kStart + kDay, std::nullopt, 96),  // ATA with a wear indicator
        row(testing::kStart + 2 * kDay, std::nullopt, std::nullopt),  // ATA without one
    };
    // The second row has no percentage used, so its wear is 100 - 96 = 4. The third has neither
    // value and yields no point, rather than a zero.
    const auto wear = wearSeries(rows);
    ASSERT_EQ(wear.size(), 2u);
    EXPECT_EQ(wear[0].value, 3.0);
    EXPECT_EQ(wear[1].value, 4.0);
    EXPECT_EQ(wear[1].time, testing::kStart + kDay);
}

TEST(HistorySeries, WrittenPerDayFollowsTheCounterAcrossHoursSamplesAndANewDisk) {
    // An hour row keeps the counter's range within the hour, so first goes to minimum and last to
    // maximum; a single sample passes the same number twice.
    auto row = [](HistoryTime time, std::int64_t first, std::int64_t last, bool isHour) {
        HistoryRow r;
        r.time = time;
        r.isHour = isHour;
        r.last.dataUnitsWritten = last;
        r.minimum.dataUnitsWritten = first;
        r.maximum.dataUnitsWritten = last;
        return r;
    };
    const HistoryTime d0 = testing::kStart;
    const std::vector<HistoryRow> rows{
        row(d0, 100, 110, true),                  // day 0: 10 within the hour
        row(d0 + 3600, 112, 130, true),           // + 20 since the last hour
        row(d0 + kDay, 131, 131, false),          // day 1: + 1
        row(d0 + kDay + 300, 140, 140, false),    // + 9
        row(d0 + 2 * kDay, 5, 5, false),          // day 2: the counter went back
        row(d0 + 2 * kDay + 300, 25, 25, false),  // + 20 from its new value
    };
    // Day 0 is 110 - 100 plus 130 - 110, which includes the 2 units written between the two hours.
    // Day 1 continues from day 0's last value: 131 - 130 plus 140 - 131. On day 2 the drop from
    // 140 to 5 counts as nothing written, and only 25 - 5 is added.
    const auto days = writtenPerDay(rows, d0);
    ASSERT_EQ(days.size(), 3u);
    // An NVMe data unit is 1000 blocks of 512 bytes, hence 512000 bytes per count.
    EXPECT_DOUBLE_EQ(days[0].value, 30 * 512000.0);
    EXPECT_DOUBLE_EQ(days[1].value, 10 * 512000.0);
    EXPECT_DOUBLE_EQ(days[2].value, 20 * 512000.0);
    EXPECT_EQ(writtenPerDay(rows, d0 + kDay).size(), 2u);
}

// A day's band: the mean of its readings, and the lowest and highest of
// them, an hour row's own range included; nothing before `from`.
TEST(HistorySeries, TemperatureBandsOfADayHoldTheMeanAndTheRange) {
    const auto row = [](HistoryTime time, int last, std::optional<int> low,
                        std::optional<int> high) {
        HistoryRow r;
        r.time = time;
        r.last.temperatureCelsius = last;
        r.minimum.temperatureCelsius = low;
        r.maximum.temperatureCelsius = high;
        return r;
    };
    const HistoryTime d0 = testing::kStart;  // a UTC midnight
    HistoryRow none;
    none.time = d0 + 100;
    const std::vector<HistoryRow> rows{
        row(d0 - 60, 90, 90, 90),  // before the span
        row(d0 + 60, 30, 28, 44),  // an hour: 28 to 44
        none,                      // no reading
        row(d0 + 7200, 40, std::nullopt, std::nullopt),
        row(d0 + kDay + 5, 35, 35, 35),  // the next day
    };
    // Day 0 averages only the rows with a reading, (30 + 40) / 2 = 35, and takes 28 and 44 from
    // the hour row. The 90 from a minute before d0 is left out. Each point sits in the middle of
    // its band, twelve hours after the band begins.
    const auto bands = temperatureBands(rows, d0, kDay);
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands[0], (SeriesPoint{d0 + kDay / 2, 35.0, 28.0, 44.0}));
    EXPECT_EQ(bands[1], (SeriesPoint{d0 + kDay + kDay / 2, 35.0, 35.0, 35.0}));
    // A width of zero cannot divide time into bands, so the result has to be empty.
    EXPECT_TRUE(temperatureBands(rows, d0, 0).empty());
}

}  // namespace
}  // namespace korvane
