// What the History view draws, taken from a disk's stored rows: the
// temperature of a span, the wear over all recorded time with its projected
// end, and the data written per day.
#pragma once

#include <optional>
#include <vector>

#include "store/history_database.h"

namespace korvane {

struct SeriesPoint {
    HistoryTime time = 0;
    double value = 0;
    // An hour's range; equal to value for a single sample.
    double low = 0;
    double high = 0;

    bool operator==(const SeriesPoint&) const = default;
};

// One point per row from `from` on that has a temperature.
std::vector<SeriesPoint> temperatureSeries(const std::vector<HistoryRow>& rows, HistoryTime from);

// The temperature from `from` on in buckets of `bucket` seconds (UTC days
// for a day): the mean of the readings as the value, the lowest and highest
// of them as the range, at the bucket's middle. For spans too long to draw
// every reading.
std::vector<SeriesPoint> temperatureBands(const std::vector<HistoryRow>& rows, HistoryTime from,
                                          HistoryTime bucket);

// The last percentage used of each UTC day (for an ATA disk, 100 minus its
// health %, where it has one).
std::vector<SeriesPoint> wearSeries(const std::vector<HistoryRow>& rows);

// The data written on each UTC day from `from` on, in bytes: the growth of
// the written counter from the last value of the day before (or the day's
// first) to the day's last. A counter that went back (a new disk under the
// same serial) counts from its new value.
std::vector<SeriesPoint> writtenPerDay(const std::vector<HistoryRow>& rows, HistoryTime from);

// The straight line through the daily wear values (least squares of value
// over time) extended to 100 % used. Only with at least 14 days between the
// first and last value, a rising line, and a last value under 100.
struct WearProjection {
    HistoryTime reachesFullWear = 0;
    double percentPerDay = 0;
    // The fitted line at time t: intercept + slope * (t - origin).
    HistoryTime origin = 0;
    double intercept = 0;

    bool operator==(const WearProjection&) const = default;
};
inline constexpr HistoryTime kMinimumProjectionSpan = 14 * 24 * 3600;

enum class ProjectionOutcome { projected, tooShort, notRising };
struct WearForecast {
    ProjectionOutcome outcome = ProjectionOutcome::tooShort;
    std::optional<WearProjection> projection;
};
WearForecast projectWear(const std::vector<SeriesPoint>& wear);

}  // namespace korvane
