// The History view's axes and charts: round values and calendar dates on the
// axes, an empty state instead of empty axes, the wear axis reaching the
// projected date or saying that it lies beyond, and daily bands over 30 days.
#include "views/history_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>

#include "tests/views/view_test_support.h"
#include "views/history_ticks.h"

namespace korvane {
namespace {

// Checks the axis functions on their own, then feeds made-up hourly readings to a HistoryView and
// reads back what its charts hold. reading() makes one row, hourly() strings rows into a history
// that ends at kNow, and the chart tests hand that history to setHistory() with the same kNow, so
// the dates are fixed. Labels follow the time zone of the process, so the tests that compare dates
// hold a UtcCalendar while they run.
constexpr HistoryTime kDay = 24 * 3600;
// 2026-05-04 09:41:00 UTC, a Monday.
constexpr HistoryTime kNow = 1777887660;

// The calendar in UTC, whatever the machine's zone.
class UtcCalendar {
  public:
    // The old value is copied into a string before setenv(), because the pointer from getenv() may
    // stop being valid once the environment changes. tzset() then makes the C library read TZ
    // again.
    UtcCalendar() {
        const char* zone = std::getenv("TZ");
        saved_ = zone != nullptr ? zone : "";
        // Tells an unset TZ from an empty one; saved_ is empty in both cases, and the destructor
        // has to treat them differently.
        hadZone_ = zone != nullptr;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    // Puts the zone back for tests that run later in the same process, whose results would
    // otherwise depend on the order of the tests.
    ~UtcCalendar() {
        if (hadZone_) {
            ::setenv("TZ", saved_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    // A copy would restore the zone a second time, perhaps while another guard still needs UTC.
    UtcCalendar(const UtcCalendar&) = delete;
    UtcCalendar& operator=(const UtcCalendar&) = delete;

  private:
    std::string saved_;
    bool hadZone_ = false;
};

// Where the range is not empty, the smallest step that keeps to the allowed number of intervals is
// expected. For 0 to 228.2 in 4 intervals, a step of 50 would need 5 to reach 250, so the step is
// 100 and the axis ends at 300.
TEST(HistoryTicks, ValuesStepByOneTwoOrFiveInTheUnitShown) {
    struct Case {
        double low;
        double high;
        int steps;
        ValueAxis expected;
    };
    const Case cases[] = {
        {37.4, 49.9, 4, {35, 50, 5}},  // not 25.0 / 37.4 / 49.9
        {40, 60, 4, {40, 60, 5}},
        {131, 167, 4, {130, 170, 10}},  // °F
        {0, 100, 5, {0, 100, 20}},      // percentage used
        {0, 0.86, 4, {0, 1, 0.5}},      // GB a day, below one
        {0, 228.2, 4, {0, 300, 100}},
        {0, 0, 4, {0, 1, 0.5}},    // one day of nothing written: never below 0
        {36, 36, 4, {32, 40, 2}},  // one reading
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + " .. " + std::to_string(c.high));
        const ValueAxis axis = niceValueAxis(c.low, c.high, c.steps);
        EXPECT_DOUBLE_EQ(axis.from, c.expected.from);
        EXPECT_DOUBLE_EQ(axis.to, c.expected.to);
        EXPECT_DOUBLE_EQ(axis.step, c.expected.step);
        // The axis has to enclose the data, or points would fall outside the plot. An axis of n
        // intervals has n + 1 ticks, hence the bound below: 130 to 170 by 10 gives 5 ticks for 4
        // steps.
        EXPECT_LE(axis.from, c.low);
        EXPECT_GE(axis.to, c.high);
        EXPECT_LE(axisTicks(axis).size(), static_cast<std::size_t>(c.steps + 1));
    }
    EXPECT_EQ(tickNumber(0.5, 0.5), QStringLiteral("0.5"));
    // Negative zero equals zero but would normally print with a minus sign.
    EXPECT_EQ(tickNumber(-0.0, 1), QStringLiteral("0"));
    EXPECT_EQ(tickNumber(150, 50), QStringLiteral("150"));
}

// Every date is named once (hours repeat from day to day).
TEST(HistoryTicks, TimesFallOnCalendarDatesEachNamedOnce) {
    // Has a name so that it lives to the end of the test; an unnamed temporary would restore the
    // zone at once.
    const UtcCalendar utc;
    struct Case {
        const char* name;
        HistoryTime from;
        HistoryTime to;
        int maxTicks;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        {"24 hours",
         kNow - kDay,
         kNow,
         8,
         {"12:00", "15:00", "18:00", "21:00", "05-04", "03:00", "06:00", "09:00"}},
        {"7 days",
         kNow - 7 * kDay,
         kNow,
         8,
         {"04-28", "04-29", "04-30", "05-01", "05-02", "05-03", "05-04"}},
        // Mondays: 2026-04-06 is one.
        {"30 days", kNow - 30 * kDay, kNow, 8, {"04-06", "04-13", "04-20", "04-27", "05-04"}},
        // Hours over days: each midnight names its day.
        {"two days of wear", kNow - 2 * kDay, kNow, 4, {"12:00", "05-03", "12:00", "05-04"}},
        {"two years",
         kNow - 700 * kDay,
         kNow + 30 * kDay,
         6,
         {"2024-07", "2025-01", "2025-07", "2026-01"}},
        {"twenty years", kNow, kNow + 20 * 365 * kDay, 6, {"2030", "2035", "2040", "2045"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> labels;
        std::set<std::string> seen;
        // Marks outside the range are dropped: the 7 days begin on 04-27 at 09:41, after that
        // day's midnight, so the first label is 04-28.
        for (const TimeTick& tick : calendarTicks(c.from, c.to, c.maxTicks)) {
            EXPECT_GE(tick.time, c.from);
            EXPECT_LE(tick.time, c.to);
            labels.push_back(tick.label.toStdString());
            // A colon marks an hour label; 12:00 comes twice in the two-day case.
            if (labels.back().find(':') == std::string::npos) {
                EXPECT_TRUE(seen.insert(labels.back()).second) << "repeated " << labels.back();
            }
        }
        EXPECT_EQ(labels, c.labels);
    }
}

// The lowest, highest and last temperature are the same, as in a period with a single reading.
HistoryRow reading(HistoryTime time, int celsius, std::optional<std::int64_t> used,
                   std::int64_t written) {
    HistoryRow row;
    row.time = time;
    row.last.temperatureCelsius = celsius;
    row.minimum.temperatureCelsius = celsius;
    row.maximum.temperatureCelsius = celsius;
    row.last.percentageUsed = used;
    row.last.dataUnitsWritten = written;
    return row;
}

// Readings every hour for `days`, used rising by `perDay` percent a day.
DiskHistory hourly(int days, double usedFrom, double perDay) {
    DiskHistory history;
    history.diskKey = "S1";
    // Both ends are included, so 3 days give 73 rows, oldest first and the last exactly at kNow.
    for (HistoryTime t = kNow - days * kDay; t <= kNow; t += 3600) {
        const double day = static_cast<double>(t - (kNow - days * kDay)) / kDay;
        // Seven hours in a row run through 40 to 46, so a day with at least seven readings has
        // these two as its extremes.
        const int celsius = 40 + static_cast<int>((t / 3600) % 7);
        // The cast drops the fraction, so wear climbs in whole percents: from 20 at 0.2 a day it
        // stands at 28 after 40 days. The units written start at 0 and grow by 3600 / 36 = 100 an
        // hour.
        history.rows.push_back(reading(t, celsius,
                                       static_cast<std::int64_t>(usedFrom + perDay * day),
                                       (t - kNow + days * kDay) / 36));
    }
    return history;
}

// Pixels in the value labels' column that are not the card's surface.
int inkLeftOfThePlot(HistoryChart* chart) {
    const QImage image = chart->grab().toImage();
    const QColor surface = chart->theme().surface();
    int ink = 0;
    const QRectF plot = chart->plotRect();
    for (int y = static_cast<int>(plot.top()); y < static_cast<int>(plot.bottom()); ++y) {
        for (int x = 16; x < static_cast<int>(plot.left()) - 2; ++x) {
            // The tolerance keeps shades close to the surface colour from counting as ink.
            if (!testing::near(testing::pixelAt(image, x, y), surface, 20)) {
                ++ink;
            }
        }
    }
    return ink;
}

TEST(HistoryViewCharts, NothingRecordedShowsWordsNotEmptyAxes) {
    HistoryView view;
    view.setL10n(L10n{AppLanguage::en, {}});
    view.resize(780, 660);
    view.setHistory({}, kNow);
    view.show();
    QApplication::processEvents();
    for (const auto kind :
         {HistoryView::Chart::temperature, HistoryView::Chart::wear, HistoryView::Chart::written}) {
        EXPECT_TRUE(view.chart(kind)->content().points.empty());
        EXPECT_EQ(inkLeftOfThePlot(view.chart(kind)), 0);
    }
    // With readings the axes come back.
    view.setHistory(hourly(3, 2, 0.1), kNow);
    QApplication::processEvents();
    // Shows that the count does see labels; without this the zeros above would prove little.
    EXPECT_GT(inkLeftOfThePlot(view.chart(HistoryView::Chart::temperature)), 0);
}

TEST(HistoryViewCharts, TheWearAxisReachesTheProjectionOrSaysItLiesBeyond) {
    const UtcCalendar utc;
    struct Case {
        const char* name;
        double perDay;
        bool onTheAxis;
    };
    const Case cases[] = {
        {"a year ahead", 0.2, true},
        {"seven years ahead", 0.03, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryView view;
        view.setL10n(L10n{AppLanguage::en, {}});
        view.resize(780, 660);
        // Wear goes from 20 to 28 percent in the 40 days at 0.2 a day, and the missing 72 percent
        // take 360 days more. At 0.03 a day it has reached about 21, and the rest takes some 2600
        // days, or seven years.
        view.setHistory(hourly(40, 20, c.perDay), kNow);
        ASSERT_TRUE(view.forecast().projection.has_value());
        const HistoryTime reaches = view.forecast().projection->reachesFullWear;
        const HistoryChart::Content& wear = view.chart(HistoryView::Chart::wear)->content();
        ASSERT_TRUE(wear.projection.has_value());
        if (c.onTheAxis) {
            EXPECT_EQ(wear.to, reaches);
            EXPECT_EQ(wear.projection->second.time, reaches);
        } else {
            // The axis stops before the date, so the projected line is cut at the axis end instead
            // of running out of the plot.
            EXPECT_LT(wear.to, reaches);
            EXPECT_EQ(wear.projection->second.time, wear.to);
        }
        // The note names the date, and says so where the axis stops short.
        const QString month = QDateTime::fromSecsSinceEpoch(reaches).toString("yyyy-MM");
        const QString note = view.chart(HistoryView::Chart::wear)->note();
        EXPECT_EQ(note, c.onTheAxis
                            ? "Reaches 100% used around " + month
                            : "Reaches 100% used around " + month + ", past the end of this chart");
        for (const TimeTick& tick : view.chart(HistoryView::Chart::wear)->timeTicks()) {
            EXPECT_LE(tick.time, wear.to);
        }
    }
}

TEST(HistoryViewCharts, ThirtyDaysOfTemperatureAreDailyBands) {
    HistoryView view;
    view.setL10n(L10n{AppLanguage::en, {}});
    view.setHistory(hourly(40, 2, 0.1), kNow);
    view.setSpan(HistoryView::Span::month);
    const HistoryChart::Content& content = view.chart(HistoryView::Chart::temperature)->content();
    EXPECT_EQ(content.style, HistoryChart::Style::band);
    // Thirty times 24 hours that start during a day touch 31 calendar dates, the first and last of
    // them in part, so either count is accepted.
    ASSERT_GE(content.points.size(), 30u);
    ASSERT_LE(content.points.size(), 31u);
    for (const SeriesPoint& day : content.points) {
        EXPECT_LE(day.low, day.value);
        EXPECT_GE(day.high, day.value);
    }
    // Holds for a first day cut short as well, as long as seven hourly readings are left in it.
    EXPECT_EQ(content.points.front().low, 40);
    EXPECT_EQ(content.points.front().high, 46);
    // The value labels tick at whole multiples of the step, in the unit shown.
    view.setTemperature(60, TemperatureUnit::fahrenheit);
    const HistoryChart* chart = view.chart(HistoryView::Chart::temperature);
    // Read after the unit has changed, so the ends and the step are in Fahrenheit, as the label
    // below confirms.
    const ValueAxis axis = chart->axis();
    EXPECT_EQ(chart->content().tickLabel(axis.from, axis.step),
              QString::number(axis.from) + QStringLiteral(" °F"));
    EXPECT_DOUBLE_EQ(std::fmod(axis.from, axis.step), 0.0);
    EXPECT_LE(axis.from, chart->content().low);
    EXPECT_GE(axis.to, chart->content().high);
}

}  // namespace
}  // namespace korvane
