// The History charts' axes: values in steps of 1, 2 or 5 times a power of
// ten in the unit shown, and times on the calendar (whole hours, days,
// Mondays, the first of a month, New Year) in local time, each labelled once.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "settings/preferences.h"
#include "store/history_database.h"

namespace korvane {

struct ValueAxis {
    double from = 0;
    double to = 1;
    double step = 1;
    bool operator==(const ValueAxis&) const = default;
};

// The fewest ticks, at most `maxSteps` steps, that hold [low, high]; a
// range of one value gets a step around it.
ValueAxis niceValueAxis(double low, double high, int maxSteps = 5);

// The values of an axis' ticks, from `from` to `to`.
std::vector<double> axisTicks(const ValueAxis& axis);

// A byte count's unit as the sizes elsewhere write it (decimal MB, GB,
// TB): the unit for the largest value shown and its size in bytes.
struct ByteUnit {
    const char* name;
    double bytes;
};
ByteUnit byteUnitFor(double largest);

// A tick's number with as many decimals as the step needs (0.5 -> "0.5").
QString tickNumber(double value, double step);

// Celsius in the unit shown.
double inUnit(double celsius, TemperatureUnit unit);
const char* unitSymbol(TemperatureUnit unit);

struct TimeTick {
    HistoryTime time = 0;
    QString label;
    bool operator==(const TimeTick&) const = default;
};

// Calendar-aligned ticks inside [from, to], at most `maxTicks`, of the
// shortest step that keeps to it: 1, 3, 6 or 12 hours ("06:00", a
// midnight "05-04"), 1 or 2
// days ("05-04"), 1 or 2 weeks from Monday, 1, 3 or 6 months ("2026-05"), 1, 2, 5
// or 10 years ("2027").
std::vector<TimeTick> calendarTicks(HistoryTime from, HistoryTime to, int maxTicks);

}  // namespace korvane
