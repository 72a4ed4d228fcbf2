/*
 * Computes the ticks of chart axes with free functions that keep no state. For values, a range is
 * widened to multiples of a round step, the ticks are listed from that axis, and their numbers get
 * the decimals the step needs. For times, a table of calendar steps is tried from the shortest up:
 * each try aligns a start in local time, advances by the calendar and stops once it has too many
 * ticks.
 */
#include "views/history_ticks.h"

#include <QDateTime>
#include <algorithm>
#include <array>
#include <cmath>

namespace korvane {

// From 31 to 70 in at most 4 steps: raw is 9.75, so the search starts at magnitude 1. Steps of 1,
// 2 and 5 need 39, 20 and 8 steps; at magnitude 10 the step 10 gives 30 to 70 in 4 and is taken.
// Input that is not finite gets the default axis of 0 to 1.
ValueAxis niceValueAxis(double low, double high, int maxSteps) {
    if (!std::isfinite(low) || !std::isfinite(high)) {
        return {};
    }
    if (high < low) {
        std::swap(low, high);
    }
    maxSteps = std::max(1, maxSteps);
    // One value: room around it, so the line is not drawn on the frame.
    if (high - low < 1e-9) {
        // A tenth of the value, but at least 1: 40 becomes 36 to 44, and 0 becomes 0 to 1.
        const double pad = std::max(1.0, std::abs(high) * 0.1);
        // An axis of counts or bytes starts at zero, never below it.
        low = low >= 0 ? std::max(0.0, low - pad) : low - pad;
        high += pad;
    }
    // Above zero, as a flat range was widened before; the logarithm below needs that.
    const double raw = (high - low) / maxSteps;
    double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (int round = 0; round < 4; ++round, magnitude *= 10) {
        for (const double factor : {1.0, 2.0, 5.0}) {
            const double step = factor * magnitude;
            // The 1e-9 keeps a bound that lies on a step from being pushed a whole step outwards
            // by rounding: 0.3 / 0.1 is slightly below 3 in doubles and would floor to 2.
            const double from = std::floor(low / step + 1e-9) * step;
            const double to = std::ceil(high / step - 1e-9) * step;
            if ((to - from) / step <= maxSteps + 1e-9) {
                return {from, to, step};
            }
        }
    }
    return {low, high, high - low};
}

std::vector<double> axisTicks(const ValueAxis& axis) {
    std::vector<double> ticks;
    // Written as a negation so that a NaN step is refused along with zero and negative ones.
    if (!(axis.step > 0)) {
        return ticks;
    }
    const auto count = static_cast<int>(std::lround((axis.to - axis.from) / axis.step));
    for (int i = 0; i <= count && i <= 1000; ++i) {
        // Multiplied instead of added up, so rounding errors do not grow from tick to tick.
        ticks.push_back(axis.from + axis.step * i);
    }
    return ticks;
}

ByteUnit byteUnitFor(double largest) {
    if (largest >= 1e12) {
        return {"TB", 1e12};
    }
    if (largest >= 1e9) {
        return {"GB", 1e9};
    }
    return {"MB", 1e6};
}

QString tickNumber(double value, double step) {
    // A step of 0.5 gives 0.30, so 1 decimal; 0.02 gives 1.70, so 2. This is enough for 1, 2 or 5
    // times a power of ten, which have a single significant digit.
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    // No "-0": a tick at zero reads 0 whatever the rounding.
    if (std::abs(value) < step / 1000) {
        value = 0;
    }
    return QString::number(value, 'f', std::clamp(decimals, 0, 6));
}

double inUnit(double celsius, TemperatureUnit unit) {
    return unit == TemperatureUnit::fahrenheit ? celsius * 9.0 / 5.0 + 32.0 : celsius;
}

const char* unitSymbol(TemperatureUnit unit) {
    return unit == TemperatureUnit::fahrenheit ? "\u00B0F" : "\u00B0C";
}

namespace {

enum class Unit { hours, days, weeks, months, years };

struct Step {
    Unit unit;
    int count;
};

// Must stay sorted from short to long: calendarTicks takes the first step that fits.
constexpr std::array<Step, 14> kSteps{{{Unit::hours, 1},
                                       {Unit::hours, 3},
                                       {Unit::hours, 6},
                                       {Unit::hours, 12},
                                       {Unit::days, 1},
                                       {Unit::days, 2},
                                       {Unit::weeks, 1},
                                       {Unit::weeks, 2},
                                       {Unit::months, 1},
                                       {Unit::months, 3},
                                       {Unit::months, 6},
                                       {Unit::years, 1},
                                       {Unit::years, 2},
                                       {Unit::years, 5}}};

// The first tick of a step at or before `at`, in local time.
QDateTime alignedStart(const QDateTime& at, Step step) {
    const QDate day = at.date();
    switch (step.unit) {
        case Unit::hours: {
            // Integer division drops to the grid: 14:25 with a step of 6 gives 12:00. The counts
            // divide 24, so the grid starts anew at each midnight.
            const int hour = at.time().hour() / step.count * step.count;
            return QDateTime(day, QTime(hour, 0));
        }
        case Unit::days: {
            // Counted from a fixed day, so two-day ticks do not hop with the span.
            const qint64 julian = day.toJulianDay();
            return QDateTime(QDate::fromJulianDay(julian - julian % step.count), QTime(0, 0));
        }
        case Unit::weeks: {
            // Mondays; every second one counted from a fixed Monday.
            const QDate monday = day.addDays(1 - day.dayOfWeek());
            // Julian day numbers of Mondays are multiples of 7, so the quotient numbers the weeks
            // without a remainder.
            const qint64 weeks = monday.toJulianDay() / 7;
            return QDateTime(monday.addDays(-7 * (weeks % step.count)), QTime(0, 0));
        }
        case Unit::months: {
            // Months count from 1 but the grid from 0: August with a step of 3 gives 7 / 3 * 3 + 1
            // = 7, July.
            const int month = (day.month() - 1) / step.count * step.count + 1;
            return QDateTime(QDate(day.year(), month, 1), QTime(0, 0));
        }
        case Unit::years:
            return QDateTime(QDate(day.year() / step.count * step.count, 1, 1), QTime(0, 0));
    }
    return at;
}

QDateTime advanced(const QDateTime& tick, Step step) {
    switch (step.unit) {
        case Unit::hours: {
            // By the wall clock, so a day with a clock change keeps 00:00, 06:00...
            const QTime next = tick.time().addSecs(3600 * step.count);
            // QTime wraps at midnight: 18:00 plus 6 hours reads 00:00, which is earlier and so
            // belongs to the next day.
            return QDateTime(next < tick.time() ? tick.date().addDays(1) : tick.date(), next);
        }
        case Unit::days:
            return QDateTime(tick.date().addDays(step.count), QTime(0, 0));
        case Unit::weeks:
            return QDateTime(tick.date().addDays(7 * step.count), QTime(0, 0));
        case Unit::months:
            return QDateTime(tick.date().addMonths(step.count), QTime(0, 0));
        case Unit::years:
            return QDateTime(tick.date().addYears(step.count), QTime(0, 0));
    }
    return tick.addSecs(3600);
}

QString labelOf(const QDateTime& tick, Unit unit) {
    switch (unit) {
        case Unit::hours:
            // Midnight names its day, so ticks over two days never repeat.
            return tick.toString(tick.time() == QTime(0, 0) ? QStringLiteral("MM-dd")
                                                            : QStringLiteral("HH:mm"));
        case Unit::days:
        case Unit::weeks:
            return tick.toString(QStringLiteral("MM-dd"));
        case Unit::months:
            return tick.toString(QStringLiteral("yyyy-MM"));
        case Unit::years:
            return tick.toString(QStringLiteral("yyyy"));
    }
    return {};
}

std::vector<TimeTick> ticksOf(HistoryTime from, HistoryTime to, Step step, int limit) {
    std::vector<TimeTick> ticks;
    QDateTime tick = alignedStart(QDateTime::fromSecsSinceEpoch(from), step);
    for (int guard = 0; guard < 10000; ++guard) {
        const HistoryTime at = tick.toSecsSinceEpoch();
        if (at > to) {
            break;
        }
        // The aligned start usually lies before the span; such ticks are passed over and do not
        // count towards the limit.
        if (at >= from) {
            ticks.push_back({at, labelOf(tick, step.unit)});
            // One tick too many already tells the caller that the step is too short, so a span of
            // years is not walked hour by hour.
            if (static_cast<int>(ticks.size()) > limit) {
                break;
            }
        }
        tick = advanced(tick, step);
    }
    return ticks;
}

}  // namespace

std::vector<TimeTick> calendarTicks(HistoryTime from, HistoryTime to, int maxTicks) {
    if (to <= from || maxTicks < 1) {
        return {};
    }
    // A week with room for 8 ticks: steps of 12 hours give about 14 and are refused, days give 7,
    // or 8 when the span starts at midnight.
    for (const Step step : kSteps) {
        std::vector<TimeTick> ticks = ticksOf(from, to, step, maxTicks);
        if (static_cast<int>(ticks.size()) <= maxTicks) {
            return ticks;
        }
    }
    // Longer than fifty years: every ten.
    return ticksOf(from, to, {Unit::years, 10}, maxTicks);
}

}  // namespace korvane
