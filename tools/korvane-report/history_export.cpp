/*
 * Turns recorded disk history into CSV or JSON and converts history times to and from UTC text. A
 * HistorySource supplies the disks and calls a visitor for each row or event; the visitor formats
 * it into a buffer and hands the buffer to the sink once it holds 64 KiB. The sink's refusal
 * travels back as the visitor's false, which stops the read, and is reported as an empty text,
 * while a failed read is reported in words. Exports from a database and from rows in memory share
 * this path and differ just in the source and sink.
 */
#include "tools/korvane-report/history_export.h"

#include <charconv>
#include <map>

#include "model/text_rules.h"
#include "tools/korvane-report/cli.h"
#include "tools/korvane-report/json_writer.h"

namespace korvane::cli {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil), so that no time-zone or locale function is involved.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so a leap day falls at the end of the year and January and
    // February belong to the year before.
    y -= m <= 2 ? 1 : 0;
    // Integer division rounds toward zero, so negative years are shifted first to round down. For
    // y = -1 this gives era -1 and year 399 within it.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // (153 * n + 2) / 5 is the number of days before the nth month after March: 0 for March, 31
    // for April, 61 for May.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 2026-03-01, era is 5, yoe 26, doy 0 and doe 9496, so the result is 730485 + 9496 -
    // 719468 = 20513.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads exactly width digits. The end check refuses a field such as "3-", where from_chars would
// accept the first digit and stop; a sign or a space fails as well, since the target is unsigned.
bool readNumber(std::string_view text, std::size_t at, std::size_t width, unsigned& value) {
    if (at + width > text.size()) {
        return false;
    }
    const char* begin = text.data() + at;
    const auto [end, error] = std::from_chars(begin, begin + width, value);
    return error == std::errc() && end == begin + width;
}

// civil_from_days, the inverse of daysFromCivil.
void civilFromDays(std::int64_t days, std::int64_t& y, unsigned& m, unsigned& d) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    // Takes the leap days back out before dividing by 365, so the last day of a leap year does not
    // spill into the next. For day 20513, doe is 9496 and (9496 - 6) / 365 = 26.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so 10 and 11 are January and February, which belong to the
    // following calendar year; the line below adds that year.
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

// Fills from the right, which pads with zeros: 7 with width 2 gives "07". Digits beyond the width
// are dropped, and the width must not exceed the 8 bytes of the buffer.
void appendDigits(std::string& out, unsigned value, int width) {
    char digits[8];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits, static_cast<std::size_t>(width));
}

// "2026-03-01T12:30:15Z" appended, the date worked out once a day: rows
// come in time order, so most share the last one's.
class TimeText {
  public:
    void append(std::string& out, HistoryTime time) {
        std::int64_t day = time / 86400;
        std::int64_t rest = time % 86400;
        // Times before 1970 leave a negative remainder. Time -1 becomes day -1 with 86399 seconds,
        // which is 1969-12-31T23:59:59Z.
        if (rest < 0) {
            rest += 86400;
            --day;
        }
        // The empty test is needed for the first call: day_ starts at 0, which is also the real
        // day 1970-01-01.
        if (day != day_ || date_.empty()) {
            day_ = day;
            std::int64_t y = 0;
            unsigned m = 0, d = 0;
            civilFromDays(day, y, m, d);
            date_.clear();
            if (y >= 0 && y <= 9999) {
                appendDigits(date_, static_cast<unsigned>(y), 4);
            } else {
                date_ += std::to_string(y);  // only a hostile file's first or last sighting
            }
            date_ += '-';
            appendDigits(date_, m, 2);
            date_ += '-';
            appendDigits(date_, d, 2);
            date_ += 'T';
        }
        out += date_;
        // Now between 0 and 86399. 45015 gives 12 hours, 750 % 60 = 30 minutes and 15 seconds.
        const auto seconds = static_cast<unsigned>(rest);
        appendDigits(out, seconds / 3600, 2);
        out += ':';
        appendDigits(out, seconds / 60 % 60, 2);
        out += ':';
        appendDigits(out, seconds % 60, 2);
        out += 'Z';
    }

  private:
    std::int64_t day_ = 0;
    std::string date_;
};

// A device text as one CSV field (see writeHistory).
void appendCsvText(std::string& out, std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = utf8Step(text, i);
        if (!step.valid || actsOnOutput(step.scalar)) {
            clean += "\xEF\xBF\xBD";
        } else {
            clean.append(text, i, step.length);
        }
        // An invalid sequence is skipped by its reported length as well, so one U+FFFD stands for
        // one step. The loop relies on utf8Step giving a length of at least one.
        i += step.length;
    }
    // Tested on the cleaned text, since that is what a spreadsheet will see. "=1+2" becomes
    // "'=1+2".
    if (!clean.empty() && std::string_view("=+-@\t\r").find(clean.front()) != std::string::npos) {
        clean.insert(clean.begin(), '\'');
    }
    // Line breaks need no test here because the loop above has replaced them. Inside quotes, a
    // quote is doubled: a"b is written as "a""b".
    if (clean.find_first_of(",\"") == std::string::npos) {
        out += clean;
        return;
    }
    out += '"';
    for (const char c : clean) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
}

// An absent value writes nothing, which leaves an empty field between its commas. The longest
// 64-bit value takes 20 characters, so 24 are enough.
void appendNumber(std::string& out, const std::optional<std::int64_t>& value) {
    if (value) {
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, *value).ptr);
    }
}

const char* resolutionText(const HistoryRow& row) {
    return row.isHour ? "hour" : "sample";
}

// What the text is handed on in: big enough that a write costs little,
// small enough that the memory stays flat.
constexpr std::size_t kPieceBytes = 64 * 1024;

// The text made so far, handed on once a piece is full; false once the
// sink refused.
class Pieces {
  public:
    // The sink is kept by reference and must outlive this object. The extra 4096 bytes leave room
    // for the row that takes the text past the limit.
    explicit Pieces(const TextSink& write) : write_(write) { text_.reserve(kPieceBytes + 4096); }
    std::string& text() { return text_; }
    // A text below the limit counts as success without calling the sink, so false always means
    // that the sink refused.
    bool handOnIfFull() { return text_.size() < kPieceBytes || handOn(); }
    // Clears the text even when the sink refused it, so a refused piece is not offered again.
    bool handOn() {
        const bool written = write_(text_);
        text_.clear();
        return written;
    }

  private:
    const TextSink& write_;
    std::string text_;
};

// Where a read stopped, in words for the message.
std::string readFailure(const HistoryReadError& error, const char* what, const HistoryDisk& disk,
                        const std::optional<HistoryTime>& after) {
    // Without a last time, nothing was read before the failure, and the message names just the
    // disk.
    std::string where = "reading the " + std::string(what) + " of disk " + disk.key;
    if (after) {
        where += " after " + historyTimeText(*after);
    }
    const char* problem = error.problem == HistoryProblem::corrupt  ? "the history is damaged"
                          : error.problem == HistoryProblem::locked ? "the history is locked"
                                                                    : "the history cannot be read";
    return std::string(problem) + ": " + where + " (" + error.message + ")";
}

std::optional<std::string> writeCsv(const HistorySource& source, const TextSink& write) {
    Pieces pieces(write);
    // This reference stays usable for the whole export because handOn clears the string in place.
    std::string& out = pieces.text();
    out = "disk_key,disk_id,model,time,resolution,verdict";
    // Header and rows walk the same column table, so their fields stay aligned. Each column takes
    // three fields: the value, its minimum and its maximum.
    for (const auto& column : kHistoryValueColumns) {
        out += std::string(",") + column.name + "," + column.name + "_min," + column.name + "_max";
    }
    out += "\n";
    TimeText times;
    bool written = true;
    for (const HistoryDisk& disk : source.disks) {
        // The disk's three texts, the same on each of its lines.
        std::string lead;
        appendCsvText(lead, disk.key);
        lead += ',';
        appendCsvText(lead, disk.diskId);
        lead += ',';
        appendCsvText(lead, disk.model);
        lead += ',';
        std::optional<HistoryTime> last;
        const auto failure = source.rows(disk, [&](const HistoryRow& row) {
            out += lead;
            times.append(out, row.time);
            out += ',';
            out += resolutionText(row);
            out += ',';
            out += rawValue(row.verdict);
            for (const auto& column : kHistoryValueColumns) {
                out += ',';
                appendNumber(out, row.last.*column.member);
                // A sample is its own minimum and maximum: those fields stay empty.
                out += ',';
                if (row.isHour) {
                    appendNumber(out, row.minimum.*column.member);
                }
                out += ',';
                if (row.isHour) {
                    appendNumber(out, row.maximum.*column.member);
                }
            }
            out += '\n';
            // Remembered after the row is complete, so a failure message names the last row that
            // was fully formatted.
            last = row.time;
            written = pieces.handOnIfFull();
            return written;
        });
        // Checked before failure: once the sink has refused, the caller gets the empty text
        // whatever the source returned.
        if (!written) {
            return std::string();
        }
        if (failure) {
            // Hands on the rows formatted before the failure. The result is not looked at, because
            // the read failure is what gets reported.
            pieces.handOn();
            return readFailure(*failure, "rows", disk, last);
        }
    }
    // Sends the last, partly filled piece; with no disks that is just the header line.
    return pieces.handOn() ? std::nullopt : std::optional<std::string>(std::string());
}

void valuesJson(JsonWriter& json, const char* name, const HistoryValues& values) {
    json.key(name);
    json.beginObject();
    for (const auto& column : kHistoryValueColumns) {
        json.key(column.name);
        // An absent value is written as null, so the object has the same keys in each row.
        if (const auto& value = values.*column.member) {
            json.number(*value);
        } else {
            json.null();
        }
    }
    json.endObject();
}

std::optional<std::string> writeJson(const HistorySource& source, const TextSink& write) {
    Pieces pieces(write);
    JsonWriter json;
    json.reserve(kPieceBytes + 4096);
    // What the writer made so far goes on in pieces.
    const auto handOnIfFull = [&] {
        if (json.text().size() < kPieceBytes) {
            return true;
        }
        // The swap passes the text on without copying and gives the writer the empty, already
        // grown buffer back. It relies on handOn having cleared the piece before. The writer keeps
        // its nesting and comma state apart from the text, so a cut may fall in the middle of a
        // document.
        pieces.text().swap(json.text());
        return pieces.handOn();
    };
    const auto handOnRest = [&] {
        pieces.text().swap(json.text());
        return pieces.handOn();
    };
    std::string time;
    TimeText times;
    // Reuses one string, so the returned reference holds the time just until the next call.
    const auto timeText = [&](HistoryTime at) -> const std::string& {
        time.clear();
        times.append(time, at);
        return time;
    };
    json.beginObject();
    json.key("schemaVersion");
    json.number(HistoryDatabase::kSchemaVersion);
    json.key("disks");
    json.beginArray();
    bool written = true;
    std::optional<HistoryTime> last;
    // After a disk's rows or events: nothing when the export goes on, else why
    // it stops (empty where the sink refused), what was made handed on first.
    const auto stop = [&](const std::optional<HistoryReadError>& failure, const char* what,
                          const HistoryDisk& disk) -> std::optional<std::string> {
        // As in the CSV export, a refusal by the sink comes before a read failure.
        if (!written) {
            return std::string();
        }
        if (failure) {
            // Arrays and objects still open are not closed, so after a failed read the written
            // text is an incomplete JSON document.
            handOnRest();
            return readFailure(*failure, what, disk, last);
        }
        return std::nullopt;
    };
    for (const HistoryDisk& disk : source.disks) {
        json.beginObject();
        json.key("key");
        json.string(disk.key);
        json.key("id");
        json.string(disk.diskId);
        json.key("model");
        json.string(disk.model);
        json.key("firstSeen");
        json.string(historyTimeText(disk.firstSeen));
        json.key("lastSeen");
        json.string(historyTimeText(disk.lastSeen));
        json.key("samples");
        json.beginArray();
        // Reset for each disk, so that a failure before its first row does not name a time from
        // the disk before.
        last.reset();
        auto failure = source.rows(disk, [&](const HistoryRow& row) {
            json.beginObject();
            json.key("time");
            json.string(timeText(row.time));
            json.key("resolution");
            json.string(resolutionText(row));
            json.key("verdict");
            json.string(rawValue(row.verdict));
            valuesJson(json, "values", row.last);
            // A sample leaves out both objects, where the CSV leaves empty fields.
            if (row.isHour) {
                valuesJson(json, "minimum", row.minimum);
                valuesJson(json, "maximum", row.maximum);
            }
            json.endObject();
            last = row.time;
            written = handOnIfFull();
            return written;
        });
        if (auto stopped = stop(failure, "rows", disk)) {
            return stopped;
        }
        json.endArray();
        json.key("events");
        json.beginArray();
        // Reset again, so a failure among the events does not name the time of the last row.
        last.reset();
        failure = source.events(disk, [&](const HistoryEvent& event) {
            json.beginObject();
            json.key("time");
            json.string(timeText(event.time));
            json.key("kind");
            json.string(rawValue(event.kind));
            // The optional parts of an event are left out when absent, not written as null.
            if (event.verdict) {
                json.key("verdict");
                json.string(rawValue(*event.verdict));
            }
            if (event.previousVerdict) {
                json.key("previousVerdict");
                json.string(rawValue(*event.previousVerdict));
            }
            if (event.newBits) {
                json.key("newWarningBits");
                json.number(*event.newBits);
            }
            json.endObject();
            last = event.time;
            written = handOnIfFull();
            return written;
        });
        if (auto stopped = stop(failure, "events", disk)) {
            return stopped;
        }
        json.endArray();
        json.endObject();
    }
    json.endArray();
    json.endObject();
    json.text() += '\n';
    return handOnRest() ? std::nullopt : std::optional<std::string>(std::string());
}

std::string renderToText(const HistoryExport& history, OutputFormat format) {
    // The rows of each disk, found once.
    std::map<std::string, std::vector<const HistoryRow*>> rows;
    // Groups pointers by disk key and keeps their order within each disk. The rows are not copied,
    // so history must stay alive while the text is made. Rows whose key matches none of the disks
    // are not written.
    for (const HistoryRow& row : history.rows) {
        rows[row.diskKey].push_back(&row);
    }
    std::map<std::string, std::vector<const HistoryEvent*>> events;
    for (const HistoryEvent& event : history.events) {
        events[event.diskKey].push_back(&event);
    }
    HistorySource source;
    source.disks = history.disks;
    source.rows = [&rows](const HistoryDisk& disk,
                          const std::function<bool(const HistoryRow&)>& visit) {
        // A disk without rows gets an empty list from the map lookup, so the visitor is simply not
        // called.
        for (const HistoryRow* row : rows[disk.key]) {
            if (!visit(*row)) {
                break;
            }
        }
        return std::optional<HistoryReadError>();
    };
    source.events = [&events](const HistoryDisk& disk,
                              const std::function<bool(const HistoryEvent&)>& visit) {
        for (const HistoryEvent* event : events[disk.key]) {
            if (!visit(*event)) {
                break;
            }
        }
        return std::optional<HistoryReadError>();
    };
    std::string text;
    // This sink accepts each piece and the sources above report no error, so the returned reason
    // is not needed.
    writeHistory(source, format, [&text](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

}  // namespace

std::optional<HistoryTime> historyTimeFromText(std::string_view text) {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length is tested before positions 4 and 7 are read, so a short text is refused without
    // reading past its end.
    if (!readNumber(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || text[7] != '-' ||
        !readNumber(text, 5, 2, month) || !readNumber(text, 8, 2, day)) {
        return std::nullopt;
    }
    if (text.size() > 10) {
        // "T12:30Z" or "T12:30:15Z".
        const bool withSeconds = text.size() == 20;
        // The length test comes first and keeps the fixed positions in range: 17 characters
        // without seconds, 20 with them. A bare date skips this block and keeps midnight.
        if ((text.size() != 17 && !withSeconds) || text[10] != 'T' || text[13] != ':' ||
            text.back() != 'Z' || !readNumber(text, 11, 2, hour) ||
            !readNumber(text, 14, 2, minute) ||
            (withSeconds && (text[16] != ':' || !readNumber(text, 17, 2, second)))) {
            return std::nullopt;
        }
    }
    // February is listed with 29 days, and the leap test below refuses the 29th in other years:
    // 2000 has one, 1900 does not.
    static constexpr unsigned kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || day > kDaysInMonth[month - 1] ||
        (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // 2026-03-01T12:30:15Z is day 20513, so 20513 * 86400 + 45015 = 1772368215.
    return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

std::string historyTimeText(HistoryTime time) {
    std::string text;
    // A fresh TimeText works the date out anew; the exports keep one instance so that neighbouring
    // rows share it.
    TimeText().append(text, time);
    return text;
}

HistorySource historySource(const HistoryDatabase& database, std::vector<HistoryDisk> disks,
                            std::optional<HistoryTime> since) {
    HistorySource source;
    source.disks = std::move(disks);
    // The database is captured by reference and must outlive the returned source, while since is
    // copied into both functions.
    source.rows = [&database, since](const HistoryDisk& disk,
                                     const std::function<bool(const HistoryRow&)>& visit) {
        return database.forEachRow(disk.key, since, visit);
    };
    source.events = [&database, since](const HistoryDisk& disk,
                                       const std::function<bool(const HistoryEvent&)>& visit) {
        return database.forEachEvent(disk.key, since, visit);
    };
    return source;
}

std::optional<std::string> writeHistory(const HistorySource& source, OutputFormat format,
                                        const TextSink& write) {
    // Any format other than csv is written as JSON.
    return format == OutputFormat::csv ? writeCsv(source, write) : writeJson(source, write);
}

std::string renderHistoryCsv(const HistoryExport& history) {
    return renderToText(history, OutputFormat::csv);
}

std::string renderHistoryJson(const HistoryExport& history) {
    return renderToText(history, OutputFormat::json);
}

}  // namespace korvane::cli
