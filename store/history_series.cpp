/*
 * Reduces a disk's stored rows to the points the History view draws, and fits a line through the
 * wear points to estimate when they reach 100 %. Each series function makes a single pass over the
 * rows and merges a row only with the point added last, so the rows must come in ascending time
 * order. Rows without the needed value or with an impossible time are skipped. projectWear works
 * on the output of wearSeries, not on rows.
 */
#include "store/history_series.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr HistoryTime kDay = 24 * 3600;
constexpr double kDataUnitBytes = 512000.0;

// Gives the UTC midnight at or before time. C++ remainders take the sign of the dividend, so a
// negative one is shifted up: for -1 the rest becomes 86399 and the day starts at -86400.
HistoryTime dayOf(HistoryTime time) {
    HistoryTime rest = time % kDay;
    if (rest < 0) {
        rest += kDay;
    }
    return time - rest;
}

}  // namespace

std::vector<SeriesPoint> temperatureSeries(const std::vector<HistoryRow>& rows, HistoryTime from) {
    std::vector<SeriesPoint> points;
    for (const HistoryRow& row : rows) {
        if (row.time < from || !isHistoryTime(row.time) || !row.last.temperatureCelsius) {
            continue;
        }
        const auto value = static_cast<double>(*row.last.temperatureCelsius);
        // An hour whose range was no reading is drawn as its last value.
        const auto range = [value](const std::optional<std::int64_t>& bound) {
            return bound ? static_cast<double>(*bound) : value;
        };
        points.push_back(SeriesPoint{row.time, value, range(row.minimum.temperatureCelsius),
                                     range(row.maximum.temperatureCelsius)});
    }
    return points;
}

std::vector<SeriesPoint> temperatureBands(const std::vector<HistoryRow>& rows, HistoryTime from,
                                          HistoryTime bucket) {
    std::vector<SeriesPoint> bands;
    // A bucket of zero would divide by zero in the remainder below, so such a request gets an
    // empty series.
    if (bucket <= 0) {
        return bands;
    }
    HistoryTime current = 0;
    double sum = 0;
    int count = 0;
    // Writes the mean into the band being left. It has to run before a new band is pushed, because
    // back() must still be the band that sum and count belong to, and once more after the loop for
    // the last one.
    const auto close = [&] {
        if (count > 0) {
            bands.back().value = sum / count;
        }
    };
    for (const HistoryRow& row : rows) {
        if (row.time < from || !isHistoryTime(row.time) || !row.last.temperatureCelsius) {
            continue;
        }
        HistoryTime rest = row.time % bucket;
        if (rest < 0) {
            rest += bucket;
        }
        const HistoryTime start = row.time - rest;
        const auto value = static_cast<double>(*row.last.temperatureCelsius);
        const auto low = static_cast<double>(
            row.minimum.temperatureCelsius.value_or(*row.last.temperatureCelsius));
        const auto high = static_cast<double>(
            row.maximum.temperatureCelsius.value_or(*row.last.temperatureCelsius));
        // A new band opens when the bucket start changes. With a bucket of 3600, a row at 7300
        // starts at 7200 and its point sits at 9000. Empty buckets get no point.
        if (bands.empty() || start != current) {
            close();
            current = start;
            sum = 0;
            count = 0;
            bands.push_back(SeriesPoint{start + bucket / 2, value, low, high});
        }
        SeriesPoint& band = bands.back();
        band.low = std::min(band.low, low);
        band.high = std::max(band.high, high);
        // The mean is taken over each row's last value, one vote per row; the row's minimum and
        // maximum widen only the range.
        sum += value;
        ++count;
    }
    close();
    return bands;
}

std::vector<SeriesPoint> wearSeries(const std::vector<HistoryRow>& rows) {
    std::vector<SeriesPoint> points;
    for (const HistoryRow& row : rows) {
        // An ATA disk has no percentage used, only the health its wear
        // indicator reports: what is used is the rest.
        std::optional<double> used;
        if (row.last.percentageUsed) {
            used = static_cast<double>(*row.last.percentageUsed);
        } else if (row.last.healthPercent) {
            used = 100.0 - static_cast<double>(*row.last.healthPercent);
        }
        if (!used || !isHistoryTime(row.time)) {
            continue;
        }
        const double value = *used;
        const HistoryTime day = dayOf(row.time);
        // Later rows of the same day overwrite the point, which leaves the day's last value.
        if (!points.empty() && points.back().time == day) {
            points.back().value = points.back().high = points.back().low = value;
        } else {
            points.push_back(SeriesPoint{day, value, value, value});
        }
    }
    return points;
}

std::vector<SeriesPoint> writtenPerDay(const std::vector<HistoryRow>& rows, HistoryTime from) {
    std::vector<SeriesPoint> days;
    std::optional<std::int64_t> previous;  // the counter at the end of the last row
    for (const HistoryRow& row : rows) {
        if (!row.last.dataUnitsWritten || !isHistoryTime(row.time)) {
            continue;
        }
        const std::int64_t counter = *row.last.dataUnitsWritten;
        // An hour starts at its minimum; a sample is its own start.
        const std::int64_t start = row.minimum.dataUnitsWritten.value_or(counter);
        // Growth runs from the previous row's counter, so what was written between two rows falls
        // on the later row's day. With previous 100, a row from 120 to 150 adds 50 units. A row
        // from 5 to 20 has gone back, so it adds 15.
        std::int64_t growth = 0;
        // A difference that does not fit (values no disk reports) counts as none.
        if (__builtin_sub_overflow(counter, previous && start >= *previous ? *previous : start,
                                   &growth)) {
            growth = 0;
        }
        // Updated before the check against from: rows ahead of the span give its first day a
        // counter to start from.
        previous = counter;
        const HistoryTime day = dayOf(row.time);
        // A start before the first time a row can have is that time: the day
        // of a start at the end of the integers is no number.
        if (day < dayOf(std::max(from, kHistoryTimeFirst))) {
            continue;
        }
        // A counter that fell within one row gives a negative growth, counted as nothing written.
        const double bytes =
            static_cast<double>(std::max<std::int64_t>(growth, 0)) * kDataUnitBytes;
        if (!days.empty() && days.back().time == day) {
            days.back().value += bytes;
            days.back().high = days.back().value;
        } else {
            days.push_back(SeriesPoint{day, bytes, 0, bytes});
        }
    }
    return days;
}

WearForecast projectWear(const std::vector<SeriesPoint>& wear) {
    WearForecast forecast;
    if (wear.size() < 2 || !isHistoryTime(wear.front().time) || !isHistoryTime(wear.back().time) ||
        wear.back().time - wear.front().time < kMinimumProjectionSpan) {
        return forecast;
    }
    // Least squares on days since the first point, which keeps the sums small.
    const HistoryTime origin = wear.front().time;
    double n = 0, sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
    for (const SeriesPoint& point : wear) {
        const double x = static_cast<double>(point.time - origin) / static_cast<double>(kDay);
        n += 1;
        sumX += x;
        sumY += point.value;
        sumXX += x * x;
        sumXY += x * point.value;
    }
    // Two points, 10 % on day 0 and 12 % on day 14, give a denominator of 196, a slope of 28 / 196
    // = 1/7 % per day and an intercept of 10. The line then reaches 100 % after 90 * 7 = 630 days.
    const double denominator = n * sumXX - sumX * sumX;
    const double slope = denominator > 0 ? (n * sumXY - sumX * sumY) / denominator : 0;
    const double intercept = (sumY - slope * sumX) / n;
    // Returning here for a flat or falling line also keeps the division by slope below from seeing
    // zero.
    if (slope <= 0 || wear.back().value >= 100) {
        forecast.outcome = ProjectionOutcome::notRising;
        return forecast;
    }
    const double daysToFull = (100.0 - intercept) / slope;
    WearProjection projection;
    projection.percentPerDay = slope;
    projection.origin = origin;
    projection.intercept = intercept;
    // A line that rises too slowly to reach 100 % before the year 9999 ends there.
    const double at =
        std::clamp(static_cast<double>(origin) + daysToFull * static_cast<double>(kDay),
                   static_cast<double>(kHistoryTimeFirst), static_cast<double>(kHistoryTimeLast));
    projection.reachesFullWear = static_cast<HistoryTime>(at);
    forecast.outcome = ProjectionOutcome::projected;
    forecast.projection = projection;
    return forecast;
}

}  // namespace korvane
