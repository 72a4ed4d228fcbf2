// The History view over rows from a damaged or hand-written file: times and
// values at the ends of their range are left out or drawn within the chart,
// and nothing overflows (the sanitizer build runs this too).
#include "views/history_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <limits>

namespace korvane {
namespace {

TEST(HistoryViewExtremes, DrawsAndHoversRowsAtTheEndsOfTime) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr HistoryTime kNow = 1767225600;  // 2026-01-01
    DiskHistory history;
    history.diskKey = "S";
    for (const std::int64_t time : {kMin, kNow - 3 * 24 * 3600, kNow - 3600, kNow, kMax}) {
        HistoryRow row;
        row.diskKey = "S";
        row.time = time;
        row.last.temperatureCelsius = time == kNow ? 65262 : -273;
        row.last.percentageUsed = time == kNow ? 255 : 1;
        row.last.dataUnitsWritten = time == kNow ? kMax : 0;
        row.minimum = row.maximum = row.last;
        history.rows.push_back(row);
        HistoryEvent event;
        event.diskKey = "S";
        event.time = time;
        history.events.push_back(event);
    }
    HistoryView view;
    view.resize(900, 700);
    view.setHistory(history, kNow);
    // Those at the ends of time are left out: two in the day shown, one a day.
    EXPECT_EQ(view.temperaturePoints().size(), 2u);
    EXPECT_EQ(view.wearPoints().size(), 3u);
    const QImage picture = view.grab().toImage();
    EXPECT_FALSE(picture.isNull());
    for (int y = 0; y < view.height(); y += 20) {
        for (int x = 0; x < view.width(); x += 30) {
            QTest::mouseMove(&view, QPoint(x, y));
        }
    }
    view.setSpan(HistoryView::Span::month);
    EXPECT_FALSE(view.grab().toImage().isNull());
}

}  // namespace
}  // namespace korvane
