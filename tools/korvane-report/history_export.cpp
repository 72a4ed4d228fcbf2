/*
 * Converts between UTC date text and Unix seconds, and renders recorded history rows as CSV or
 * JSON. The time functions use integer calendar arithmetic alone, so the two directions must keep
 * the same epoch offset and March-based year. Both printers walk kHistoryValueColumns to pick the
 * values, so a column added there appears in the CSV header, the CSV rows and the JSON objects
 * together. Rows and events are tied to their disk by key and keep the order in which they were
 * passed in.
 */
#include "tools/korvane-report/history_export.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "tools/korvane-report/cli.h"

namespace korvane::cli {
namespace {

using Json = nlohmann::ordered_json;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil), so that no time-zone or locale function is involved.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    y -= m <= 2 ? 1 : 0;
    // Rounds down for negative years as well: January of year 0 gives y = -1, era -1 and yoe 399,
    // which keeps yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Traced for 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 +
    // 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads exactly width digits at the given offset. from_chars takes no sign or space for an
// unsigned value, and the check on end refuses a field that stops early, such as "1-" for a month.
// The bounds are tested first, so a short text returns false.
bool readNumber(std::string_view text, std::size_t at, std::size_t width, unsigned& value) {
    if (at + width > text.size()) {
        return false;
    }
    const char* begin = text.data() + at;
    const auto [end, error] = std::from_chars(begin, begin + width, value);
    return error == std::errc() && end == begin + width;
}

// Quotes a field only when it holds a comma, quote or line break, and doubles inner quotes: a"b
// becomes "a""b".
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

// An absent value becomes an empty field, which keeps it distinct from a recorded 0.
std::string numberText(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : std::string();
}

// Absent values are written as null, so the object has the same keys for every row.
Json valuesJson(const HistoryValues& values) {
    Json object = Json::object();
    for (const auto& column : kHistoryValueColumns) {
        const auto& value = values.*column.member;
        object[column.name] = value ? Json(*value) : Json(nullptr);
    }
    return object;
}

}  // namespace

std::optional<HistoryTime> historyTimeFromText(std::string_view text) {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The order matters: the size test has to pass before text[4] and text[7] are read.
    if (!readNumber(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || text[7] != '-' ||
        !readNumber(text, 5, 2, month) || !readNumber(text, 8, 2, day)) {
        return std::nullopt;
    }
    if (text.size() > 10) {
        // "T12:30Z" or "T12:30:15Z".
        const bool withSeconds = text.size() == 20;
        // Only two lengths pass: 17 for minutes (10 for the date, then "T12:30Z") and 20 with
        // seconds. Since the length is settled first, the fixed positions after it are within the
        // text.
        if ((text.size() != 17 && !withSeconds) || text[10] != 'T' || text[13] != ':' ||
            text.back() != 'Z' || !readNumber(text, 11, 2, hour) ||
            !readNumber(text, 14, 2, minute) ||
            (withSeconds && (text[16] != ':' || !readNumber(text, 17, 2, second)))) {
            return std::nullopt;
        }
    }
    // February is listed with 29 days; the separate leap test below refuses the 29th in other
    // years.
    static constexpr unsigned kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month range is tested before the month indexes the table; moving it later would read
    // outside the array for month 0 or 13.
    if (month < 1 || month > 12 || day < 1 || day > kDaysInMonth[month - 1] ||
        (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

std::string historyTimeText(HistoryTime time) {
    // civil_from_days, the inverse of daysFromCivil.
    std::int64_t days = time / 86400;
    std::int64_t rest = time % 86400;
    // Division truncates toward zero, so times before 1970 need a borrow: -1 gives days 0 and rest
    // -1, corrected to day -1 and 86399, that is 1969-12-31T23:59:59Z.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    // Traced for time 0: doe 135080 gives yoe 369, doy 306, mp 10, d 1, m 1 and y 1970.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March = 0, so 10 and 11 are January and February, which belong to the
    // next calendar year.
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(y), m, d, static_cast<long long>(rest / 3600),
                  static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    return buffer;
}

// Each value column takes three fields, in the header as in the rows; both loops must stay in step
// or the fields shift under the wrong names.
std::string renderHistoryCsv(const HistoryExport& history) {
    std::string out = "disk_key,disk_id,model,time,resolution,verdict";
    for (const auto& column : kHistoryValueColumns) {
        out += std::string(",") + column.name + "," + column.name + "_min," + column.name + "_max";
    }
    out += "\n";
    for (const HistoryRow& row : history.rows) {
        // A row whose key matches no disk is still written, with an empty id and model.
        const auto disk = std::find_if(history.disks.begin(), history.disks.end(),
                                       [&](const HistoryDisk& d) { return d.key == row.diskKey; });
        out += csvField(row.diskKey) + "," +
               csvField(disk != history.disks.end() ? disk->diskId : "") + "," +
               csvField(disk != history.disks.end() ? disk->model : "") + "," +
               historyTimeText(row.time) + "," + (row.isHour ? "hour" : "sample") + "," +
               std::string(rawValue(row.verdict));
        for (const auto& column : kHistoryValueColumns) {
            out += "," + numberText(row.last.*column.member);
            // A sample is its own minimum and maximum: those fields stay empty.
            out += "," + (row.isHour ? numberText(row.minimum.*column.member) : std::string());
            out += "," + (row.isHour ? numberText(row.maximum.*column.member) : std::string());
        }
        out += "\n";
    }
    return out;
}

// Nests rows and events under their disk by scanning the full lists once per disk. Unlike the CSV,
// a row whose key matches no disk does not appear.
std::string renderHistoryJson(const HistoryExport& history) {
    // ordered_json keeps insertion order, so the order of the assignments below is the order of
    // the keys in the output.
    Json document = Json::object();
    document["schemaVersion"] = HistoryDatabase::kSchemaVersion;
    Json disks = Json::array();
    for (const HistoryDisk& disk : history.disks) {
        Json entry = Json::object();
        entry["key"] = disk.key;
        entry["id"] = disk.diskId;
        entry["model"] = disk.model;
        entry["firstSeen"] = historyTimeText(disk.firstSeen);
        entry["lastSeen"] = historyTimeText(disk.lastSeen);
        Json rows = Json::array();
        for (const HistoryRow& row : history.rows) {
            if (row.diskKey != disk.key) {
                continue;
            }
            Json item = Json::object();
            item["time"] = historyTimeText(row.time);
            item["resolution"] = row.isHour ? "hour" : "sample";
            item["verdict"] = rawValue(row.verdict);
            item["values"] = valuesJson(row.last);
            // Only hourly rows carry a range; for a sample both keys are left out rather than set
            // to null.
            if (row.isHour) {
                item["minimum"] = valuesJson(row.minimum);
                item["maximum"] = valuesJson(row.maximum);
            }
            rows.push_back(std::move(item));
        }
        entry["samples"] = std::move(rows);
        Json events = Json::array();
        for (const HistoryEvent& event : history.events) {
            if (event.diskKey != disk.key) {
                continue;
            }
            Json item = Json::object();
            item["time"] = historyTimeText(event.time);
            item["kind"] = rawValue(event.kind);
            // Optional event fields are omitted when absent, so readers must test for the key.
            if (event.verdict) {
                item["verdict"] = rawValue(*event.verdict);
            }
            if (event.previousVerdict) {
                item["previousVerdict"] = rawValue(*event.previousVerdict);
            }
            if (event.newBits) {
                item["newWarningBits"] = *event.newBits;
            }
            events.push_back(std::move(item));
        }
        entry["events"] = std::move(events);
        disks.push_back(std::move(entry));
    }
    document["disks"] = std::move(disks);
    return document.dump(2) + "\n";
}

}  // namespace korvane::cli
