#include "store/history_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "settings/bounded_file.h"

namespace korvane {
namespace {

// How long a write waits for another program's lock before it counts as
// locked. The recorder runs off the main thread, so this never holds the
// window; it only delays the next sample.
constexpr int kBusyTimeoutMs = 250;

// The low byte of an SQLite result is its primary code, so an extended code lands in the same
// case: 517, a kind of busy, gives 517 & 0xff = 5, which is SQLITE_BUSY. ROW and DONE count as
// success, so callers that need one of the two compare the raw code first.
HistoryProblem problemOf(int rc) {
    switch (rc & 0xff) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return HistoryProblem::none;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return HistoryProblem::locked;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return HistoryProblem::readOnly;
        case SQLITE_FULL:
            return HistoryProblem::full;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return HistoryProblem::corrupt;
        default:
            return HistoryProblem::unavailable;
    }
}

// Stored as small integers: one byte per row instead of a text.
std::int64_t verdictCode(StatusSeverity severity) {
    switch (severity) {
        case StatusSeverity::good:
            return 0;
        case StatusSeverity::caution:
            return 1;
        case StatusSeverity::bad:
            return 2;
        case StatusSeverity::unknown:
            return 3;
    }
    return 3;
}

StatusSeverity verdictFromCode(std::int64_t code) {
    switch (code) {
        case 0:
            return StatusSeverity::good;
        case 1:
            return StatusSeverity::caution;
        case 2:
            return StatusSeverity::bad;
        default:
            return StatusSeverity::unknown;
    }
}

// Owns one prepared statement. If preparing fails there is no statement, and step() returns the
// error from preparing, so a caller that checks just step() still learns of it.
class Statement {
  public:
    Statement(sqlite3* db, const std::string& sql) {
        rc_ = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int prepared() const { return rc_; }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    void bind(int index, const std::optional<std::int64_t>& value) {
        if (value) {
            sqlite3_bind_int64(stmt_, index, *value);
        } else {
            sqlite3_bind_null(stmt_, index);
        }
    }
    void bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT has SQLite copy the bytes during the call. Callers pass temporaries
        // that are gone before step() runs.
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    void bindBlob(int index, const std::optional<std::string>& bytes) {
        if (bytes) {
            sqlite3_bind_blob(stmt_, index, bytes->data(), static_cast<int>(bytes->size()),
                              SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(stmt_, index);
        }
    }
    int step() { return stmt_ == nullptr ? rc_ : sqlite3_step(stmt_); }
    // Ready for the next row of bindings.
    void reset() {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // comes before the first bind of a row. Clearing turns the old bindings into NULL, so no
        // value of the previous row can slip into the next.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::optional<std::int64_t> optionalInteger(int column) const {
        if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) {
            return std::nullopt;
        }
        return sqlite3_column_int64(stmt_, column);
    }
    std::string text(int column) const {
        // The text is fetched before its length, because fetching may convert the value and
        // sqlite3_column_bytes then gives the length of the converted form.
        const auto* bytes = sqlite3_column_text(stmt_, column);
        return bytes == nullptr
                   ? std::string()
                   : std::string(reinterpret_cast<const char*>(bytes),
                                 static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
    }

    // Nothing for a NULL or any value that is not a blob.
    std::optional<std::string> blob(int column) const {
        if (sqlite3_column_type(stmt_, column) != SQLITE_BLOB) {
            return std::nullopt;
        }
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
        // SQLite gives a null pointer for a blob of no bytes; it becomes an empty string with
        // length 0, which stays distinct from NULL.
        return std::string(bytes == nullptr ? "" : bytes,
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

// Commits on commit(); rolls back when left without it.
class Transaction {
  public:
    explicit Transaction(sqlite3* db) : db_(db) {
        // IMMEDIATE takes the write lock now. Waiting for another writer, or giving up on it, thus
        // happens before any work and not at the first write in the middle.
        rc_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    // Rolls back just when BEGIN worked and no COMMIT did. A failed COMMIT leaves open_ true, so
    // this covers it as well, and a method can return early at any error without undoing its work
    // by hand.
    ~Transaction() {
        if (open_ && rc_ == SQLITE_OK) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    int began() const { return rc_; }
    int commit() {
        const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        open_ = rc != SQLITE_OK;
        return rc;
    }

  private:
    sqlite3* db_;
    int rc_;
    bool open_ = true;
};

// The value columns as a list, the ATA counts last; a file read as it
// stands from before them reads NULL there.
std::string valueColumnList(const char* prefix, bool withRange,
                            int schema = HistoryDatabase::kSchemaVersion) {
    // Each name brings its own leading comma, so the list can follow "verdict" directly. A column
    // x with its range gives ", x, x_min, x_max", and bindValues() and readValues() count on
    // exactly this order.
    std::string list;
    for (const auto& column : kHistoryValueColumns) {
        if (column.ataCount) {
            continue;
        }
        list += std::string(", ") + prefix + column.name;
        if (withRange) {
            list +=
                std::string(", ") + prefix + column.name + "_min, " + prefix + column.name + "_max";
        }
    }
    return list + (schema >= 2 ? std::string(", ") + prefix + "ata_counts" : ", NULL");
}

// How many values a row binds: each plain column (three in an hour) and
// the ATA counts.
std::size_t valueCount(bool hour) {
    const auto plain = static_cast<std::size_t>(
        std::count_if(kHistoryValueColumns.begin(), kHistoryValueColumns.end(),
                      [](const HistoryValueColumn& column) { return !column.ataCount; }));
    // With five plain columns a sample binds 5 + 1 = 6 values and an hour 5 * 3 + 1 = 16. The
    // number has to agree with what bindValues() binds, since the SQL gets that many parameters.
    return plain * (hour ? 3 : 1) + 1;
}

// The columns follow kHistoryValueColumns, so a plain column added there is created in new files,
// while a file past version 0 does not run this step again. WITHOUT ROWID stores rows in the order
// of their primary key, disk and then time, so reading one disk's time range in order needs no
// sorting.
std::string createSchemaV1() {
    std::string samples =
        "CREATE TABLE samples(disk INTEGER NOT NULL, time INTEGER NOT NULL, "
        "verdict INTEGER NOT NULL";
    std::string hours =
        "CREATE TABLE hours(disk INTEGER NOT NULL, hour INTEGER NOT NULL, "
        "verdict INTEGER NOT NULL";
    for (const auto& column : kHistoryValueColumns) {
        if (column.ataCount) {
            continue;
        }
        samples += std::string(", ") + column.name + " INTEGER";
        // The hour is counted in hours since 1970 (three bytes, not six);
        // the minimum and maximum as distances from the last value.
        hours += std::string(", ") + column.name + " INTEGER, " + column.name + "_min INTEGER, " +
                 column.name + "_max INTEGER";
    }
    samples += ", PRIMARY KEY(disk, time)) WITHOUT ROWID;";
    hours += ", PRIMARY KEY(disk, hour)) WITHOUT ROWID;";
    return "CREATE TABLE disks(id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, "
           "device TEXT NOT NULL, model TEXT NOT NULL, first_seen INTEGER NOT NULL, "
           "last_seen INTEGER NOT NULL, last_verdict INTEGER NOT NULL, "
           "last_warning INTEGER NOT NULL);" +
           samples + hours +
           "CREATE TABLE events(disk INTEGER NOT NULL, time INTEGER NOT NULL, "
           "kind TEXT NOT NULL, verdict INTEGER, previous_verdict INTEGER, new_bits INTEGER);"
           "CREATE INDEX events_by_disk ON events(disk, time);"
           "CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER) WITHOUT ROWID;";
}

// Step n brings version n to n + 1. A later schema adds its step here.
const std::vector<std::string>& migrationSteps() {
    static const std::vector<std::string> steps{
        createSchemaV1(),
        // 2: the ATA counts; rows stored before hold NULL, unknown.
        "ALTER TABLE samples ADD COLUMN ata_counts BLOB;"
        "ALTER TABLE hours ADD COLUMN ata_counts BLOB;",
    };
    return steps;
}

// Sixteen characters for a four-digit year, with no colon or space, so the stamp can be part of a
// file name. It resolves to one second.
std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &tm);
    return buffer;
}

// A URI keeps '?' and '#' in a file name from being read as URI parts.
std::string fileUri(const std::filesystem::path& file, const char* query) {
    std::string uri = "file:";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char byte : file.string()) {
        // Made unsigned first: where char is signed, a byte above 0x7f would be negative and the
        // shift below would give an index outside kHex. A '?' is 0x3F and becomes "%3F"; the slash
        // stays as it is, to keep the path's parts apart.
        const auto c = static_cast<unsigned char>(byte);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '.' || c == '-' || c == '_' ||
                           c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0x0f];
        }
    }
    return uri + "?" + query;
}

// An hour's minimum and maximum are kept as their distance below and above
// the last value, NULL when zero: most values do not move within an hour, a
// NULL or a small number takes a byte or none, a counter's own value four.
// Without a last value they are kept as they are.
std::optional<std::int64_t> belowLast(const std::optional<std::int64_t>& last,
                                      const std::optional<std::int64_t>& low) {
    if (!last || !low) {
        return low;
    }
    return *low == *last ? std::nullopt : std::optional<std::int64_t>(*last - *low);
}
std::optional<std::int64_t> aboveLast(const std::optional<std::int64_t>& last,
                                      const std::optional<std::int64_t>& high) {
    if (!last || !high) {
        return high;
    }
    return *high == *last ? std::nullopt : std::optional<std::int64_t>(*high - *last);
}
// Read back, a distance that leads out of the column's range (a damaged or
// hostile file) is no reading rather than an overflow.
std::optional<std::int64_t> lowFrom(const std::optional<std::int64_t>& last,
                                    const std::optional<std::int64_t>& stored) {
    if (!last) {
        return stored;
    }
    std::int64_t low = 0;
    if (stored.value_or(0) < 0 || __builtin_sub_overflow(*last, stored.value_or(0), &low)) {
        return std::nullopt;
    }
    return low;
}
std::optional<std::int64_t> highFrom(const std::optional<std::int64_t>& last,
                                     const std::optional<std::int64_t>& stored) {
    if (!last) {
        return stored;
    }
    std::int64_t high = 0;
    if (stored.value_or(0) < 0 || __builtin_add_overflow(*last, stored.value_or(0), &high)) {
        return std::nullopt;
    }
    return high;
}

// A value as a reading of its column: nothing outside the column's range.
std::optional<std::int64_t> inRange(const HistoryValueColumn& column,
                                    const std::optional<std::int64_t>& value) {
    if (value && (*value < column.lowest || *value > column.highest)) {
        return std::nullopt;
    }
    return value;
}

HistoryTime hourOf(HistoryTime time) {
    // Rounds down to the start of the hour, also before 1970. At 3600 seconds an hour, 7300 leaves
    // 100 and gives 7200. For -1 the C++ remainder is -1, which becomes 3599 and gives -3600;
    // without the correction it would round up to 0.
    HistoryTime rest = time % HistoryDatabase::kHourSeconds;
    if (rest < 0) {
        rest += HistoryDatabase::kHourSeconds;
    }
    return time - rest;
}

// The ATA counts of a row share one column: most rows are an NVMe disk's,
// whose NULL there takes one byte where a column per count (three in an
// hour) would take a byte each. Each count is a flag byte (bit 0 the last
// value, bit 1 the distance below it, bit 2 the one above) and a varint of
// each part present; NULL when no count is known.
void putVarint(std::string& out, std::uint64_t value) {
    // Writes seven bits per byte, the lowest first, with the top bit set while more follow. 300
    // becomes 0xAC 0x02: its low seven bits are 44, with the flag 0xAC, and 300 >> 7 is 2. A value
    // below 128 takes one byte.
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7f) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

bool getVarint(std::string_view& in, std::uint64_t& value) {
    value = 0;
    // Reads at most ten bytes, with shifts from 0 to 63, which is enough for 64 bits and keeps the
    // shift within the type. It fails when the input ends, or the tenth byte passes, without a
    // byte whose top bit is clear. The bytes read are used up even then.
    for (int shift = 0; shift < 64 && !in.empty(); shift += 7) {
        const auto byte = static_cast<unsigned char>(in.front());
        in.remove_prefix(1);
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> packAtaCounts(const HistoryValues& last, const HistoryValues& low,
                                         const HistoryValues& high) {
    std::string out;
    bool known = false;
    for (const auto& column : kHistoryValueColumns) {
        if (!column.ataCount) {
            continue;
        }
        const auto& value = last.*column.member;
        // Last 5, minimum 5 and maximum 7 give the parts 5, nothing and 2. Bits 0 and 2 are set,
        // so the flag byte is 5, and the parts follow as 10 and 4 after zigzag: 05 0A 04.
        const std::optional<std::int64_t> parts[] = {value, belowLast(value, low.*column.member),
                                                     aboveLast(value, high.*column.member)};
        char flags = 0;
        for (int i = 0; i < 3; ++i) {
            flags = static_cast<char>(flags | (parts[i] ? 1 << i : 0));
        }
        // Written even for an unknown count, as 0, because a count is known by its place in the
        // list alone. Reordering the ATA columns would therefore assign stored counts to the wrong
        // ones.
        out += flags;
        for (const auto& part : parts) {
            if (part) {
                // Zigzag: a small negative number stays small.
                const auto bits = static_cast<std::uint64_t>(*part);
                // The shift by 63 gives all ones for a negative number and zero otherwise, so 1
                // becomes 2 and -1 becomes 1. Working on the unsigned copy keeps the left shift
                // defined.
                putVarint(out, (bits << 1) ^ static_cast<std::uint64_t>(*part >> 63));
            }
        }
        known = known || flags != 0;
    }
    // When no count has a part, the bytes are all zero flags and say nothing, so NULL takes their
    // place.
    return known ? std::optional<std::string>(std::move(out)) : std::nullopt;
}

// A damaged value reads as counts not known from where it breaks off.
void unpackAtaCounts(const std::optional<std::string>& packed, HistoryValues& last,
                     HistoryValues& low, HistoryValues& high) {
    std::string_view in = packed ? std::string_view(*packed) : std::string_view();
    bool intact = true;
    for (const auto& column : kHistoryValueColumns) {
        if (!column.ataCount) {
            continue;
        }
        std::optional<std::int64_t> parts[3];
        // A value that ends early at the boundary of a count leaves the rest unknown without being
        // damaged. Counts appended to the end of the list thus read as unknown in older rows.
        if (intact && !in.empty()) {
            const auto flags = static_cast<unsigned char>(in.front());
            in.remove_prefix(1);
            for (int i = 0; i < 3 && intact; ++i) {
                std::uint64_t bits = 0;
                if ((flags & (1U << i)) == 0) {
                    continue;
                }
                intact = getVarint(in, bits);
                // Undoes the zigzag: 3 gives 1 ^ -1 = -2, and 4 gives 2 ^ 0 = 2.
                parts[i] =
                    static_cast<std::int64_t>(bits >> 1) ^ -static_cast<std::int64_t>(bits & 1);
            }
            // A part read before the break is dropped with the others, so a count is taken whole
            // or not at all. intact stays false for the remaining columns, because nothing marks
            // where the next count would begin.
            if (!intact) {
                parts[0] = parts[1] = parts[2] = std::nullopt;
            }
        }
        last.*column.member = parts[0];
        low.*column.member = lowFrom(parts[0], parts[1]);
        high.*column.member = highFrom(parts[0], parts[2]);
    }
}

// Binds a row's values from `index` on: the plain columns (an hour's with
// their distances) and the ATA counts. A value outside its column's range
// is stored as unknown.
void bindValues(Statement& statement, int index, bool hour, const HistoryValues& last,
                const HistoryValues& low, const HistoryValues& high) {
    HistoryValues lasts = last, lows = low, highs = high;
    for (const auto& column : kHistoryValueColumns) {
        lasts.*column.member = inRange(column, last.*column.member);
        lows.*column.member = inRange(column, low.*column.member);
        highs.*column.member = inRange(column, high.*column.member);
    }
    for (const auto& column : kHistoryValueColumns) {
        if (column.ataCount) {
            continue;
        }
        const auto& value = lasts.*column.member;
        statement.bind(index++, value);
        if (hour) {
            statement.bind(index++, belowLast(value, lows.*column.member));
            statement.bind(index++, aboveLast(value, highs.*column.member));
        }
    }
    statement.bindBlob(index, packAtaCounts(lasts, lows, highs));
}

// Reads them back from `column` on, as valueColumnList lists them. What
// lies outside a column's range, or a minimum above the last value or a
// maximum below it, is no reading.
void readValues(const Statement& statement, int column, bool hour, HistoryValues& last,
                HistoryValues& low, HistoryValues& high) {
    for (const auto& value : kHistoryValueColumns) {
        if (value.ataCount) {
            continue;
        }
        const auto stored = statement.optionalInteger(column++);
        last.*value.member = stored;
        if (hour) {
            low.*value.member = lowFrom(stored, statement.optionalInteger(column++));
            high.*value.member = highFrom(stored, statement.optionalInteger(column++));
        } else {
            low.*value.member = high.*value.member = stored;
        }
    }
    unpackAtaCounts(statement.blob(column), last, low, high);
    for (const auto& value : kHistoryValueColumns) {
        auto& reading = last.*value.member;
        auto& minimum = low.*value.member;
        auto& maximum = high.*value.member;
        reading = inRange(value, reading);
        minimum = inRange(value, minimum);
        maximum = inRange(value, maximum);
        if (reading && ((minimum && *minimum > *reading) || (maximum && *maximum < *reading))) {
            minimum = maximum = std::nullopt;
        }
    }
}

// What a connection says about its file before anything is written: the
// schema version, or why it cannot be read.
struct Inspection {
    int rc = SQLITE_OK;
    int version = 0;
    bool damaged = false;
    std::string message;  // what SQLite or its check said of the damage
};

Inspection inspect(sqlite3* db, bool fullCheck) {
    Inspection result;
    {
        Statement version(db, "PRAGMA user_version");
        result.rc = version.step();
        if (result.rc != SQLITE_ROW) {
            result.damaged = problemOf(result.rc) == HistoryProblem::corrupt;
            result.message = sqlite3_errmsg(db);
            return result;
        }
        result.version = static_cast<int>(version.integer(0));
        result.rc = SQLITE_OK;
    }
    if (fullCheck) {
        Statement check(db, "PRAGMA quick_check(1)");
        const int rc = check.step();
        if (rc == SQLITE_ROW) {
            std::string said = check.text(0);
            result.damaged = said != "ok";
            // Its first problem takes two lines: one message, one line.
            std::replace(said.begin(), said.end(), '\n', ' ');
            result.message = "quick_check: " + said;
        } else {
            result.damaged = problemOf(rc) == HistoryProblem::corrupt;
            result.message = std::string("quick_check: ") + sqlite3_errmsg(db);
            if (!result.damaged) {
                result.rc = rc;
            }
        }
    }
    return result;
}

std::filesystem::path withSuffix(const std::filesystem::path& file, const char* suffix) {
    auto path = file;
    path += suffix;
    return path;
}

// The history and its companions are used only as regular files of their
// own: a symbolic link (onto a block device, say), a FIFO or a device in
// their place is refused, never followed or opened. Nothing for a file that
// is fine or absent, else what is there.
std::optional<std::string> refusedPlace(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    if (S_ISLNK(info.st_mode)) {
        return path.string() + " is a symbolic link";
    }
    if (!S_ISREG(info.st_mode)) {
        return path.string() + " is " + std::string(kindOfNonFile(info.st_mode));
    }
    return std::nullopt;
}

constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

// The main file as it was looked at before SQLite opened it.
struct Examined {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::string header;  // its first 100 bytes, or fewer
    std::optional<std::string> refused;
};

// Opens the main file as a reader of files someone else may have put in
// place would (no link followed, a FIFO not waited for) and looks at it;
// a writer creates it 0600 and makes an old one 0600, since it names every
// disk by its serial number. Closed again before SQLite opens it, because
// closing a second descriptor of a file drops the process's locks on it.
Examined examine(const std::filesystem::path& file, bool create) {
    Examined examined;
    // Looked at before opening too: opening some devices already does something.
    if ((examined.refused = refusedPlace(file))) {
        return examined;
    }
    constexpr int kCommon = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = create ? ::open(file.c_str(), O_RDWR | O_CREAT | kCommon, 0600) : -1;
    if (fd < 0) {
        // A reader, or a file or folder that may not be written: SQLite says which.
        fd = ::open(file.c_str(), O_RDONLY | kCommon);
    }
    if (fd < 0) {
        if (errno == ELOOP) {
            examined.refused = file.string() + " is a symbolic link";
        }
        return examined;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        examined.refused = refusedPlace(file).value_or(file.string() + " is not a regular file");
        ::close(fd);
        return examined;
    }
    examined.exists = true;
    examined.device = info.st_dev;
    examined.inode = info.st_ino;
    examined.size = info.st_size;
    if (create && (info.st_mode & 07777) != 0600 && info.st_uid == ::geteuid()) {
        ::fchmod(fd, 0600);
    }
    char header[100];
    const ssize_t got = ::pread(fd, header, sizeof header, 0);
    examined.header.assign(header, got > 0 ? static_cast<std::size_t>(got) : 0);
    ::close(fd);
    return examined;
}

// Whether the file SQLite opened is still the one examined.
bool stillExamined(const std::filesystem::path& file, const Examined& examined) {
    struct stat info {};
    return ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_dev == examined.device && info.st_ino == examined.inode;
}

std::uint32_t bigEndian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// What the header says against the file's size: cut short, or not a whole
// number of pages. Without a log the main file holds every page the header
// counts (the count is only trusted where the header says it is current).
bool headerSaysDamaged(const Examined& examined, bool hasLog) {
    if (examined.size == 0) {
        return false;  // nothing written yet
    }
    if (examined.header.size() < 100 || std::string_view(examined.header).substr(0, 16) !=
                                            std::string_view("SQLite format 3\0", 16)) {
        return true;
    }
    std::uint32_t pageSize = bigEndian(examined.header, 16, 2);
    pageSize = pageSize == 1 ? 65536 : pageSize;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) {
        return true;
    }
    const auto size = static_cast<std::uint64_t>(examined.size);
    if (size % pageSize != 0) {
        return true;
    }
    const bool countCurrent =
        bigEndian(examined.header, 24, 4) == bigEndian(examined.header, 92, 4);
    const std::uint64_t pages = bigEndian(examined.header, 28, 4);
    return !hasLog && countCurrent && pages * pageSize > size;
}

// Moves the database to a name with a time stamp beside it and gives that name back in target. The
// connection has to be closed before. Success depends on the first rename alone, as the log and
// the index need not exist; a log left behind would lie under the name SQLite looks for beside the
// new file.
bool setAside(const std::filesystem::path& file, std::filesystem::path& target) {
    target = file;
    target += ".corrupt-" + utcStamp();
    std::error_code error;
    std::filesystem::rename(file, target, error);
    if (error) {
        return false;
    }
    // The log belongs to the damaged file; the shared-memory index is rebuilt.
    auto wal = file;
    wal += "-wal";
    auto walTarget = target;
    walTarget += "-wal";
    std::filesystem::rename(wal, walTarget, error);
    auto shm = file;
    shm += "-shm";
    std::filesystem::remove(shm, error);
    return true;
}

// The damaged files set aside beside `file`: its name, ".corrupt-", the
// UTC time as utcStamp() writes it, and "-wal" for a log. Only regular
// files of this user; anything else of that name is not ours.
void removeSetAsideCopies(const std::filesystem::path& file) {
    const std::string prefix = file.filename().string() + ".corrupt-";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(
             file.parent_path().empty() ? "." : file.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        std::string_view stamp = std::string_view(name);
        if (!stamp.starts_with(prefix)) {
            continue;
        }
        stamp.remove_prefix(prefix.size());
        if (stamp.ends_with("-wal")) {
            stamp.remove_suffix(4);
        }
        // "20260101T120000Z"
        bool ours = stamp.size() == 16 && stamp[8] == 'T' && stamp[15] == 'Z';
        for (std::size_t i = 0; ours && i < 15; ++i) {
            ours = i == 8 || (stamp[i] >= '0' && stamp[i] <= '9');
        }
        struct stat info {};
        if (ours && ::lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid()) {
            ::unlink(entry.path().c_str());
        }
    }
}

}  // namespace

std::string_view rawValue(HistoryProblem problem) {
    switch (problem) {
        case HistoryProblem::none:
            return "none";
        case HistoryProblem::locked:
            return "locked";
        case HistoryProblem::readOnly:
            return "read_only";
        case HistoryProblem::full:
            return "full";
        case HistoryProblem::corrupt:
            return "corrupt";
        case HistoryProblem::futureVersion:
            return "future_version";
        case HistoryProblem::unavailable:
            return "unavailable";
    }
    return "unavailable";
}

// These texts are stored in events.kind and compared again in events(). A changed text would make
// the rows stored before read as firstSeen.
std::string_view rawValue(HistoryEventKind kind) {
    switch (kind) {
        case HistoryEventKind::firstSeen:
            return "first_seen";
        case HistoryEventKind::verdictChanged:
            return "verdict_changed";
        case HistoryEventKind::newWarning:
            return "new_warning";
    }
    return "first_seen";
}

HistoryDatabase::Opened HistoryDatabase::open(const std::filesystem::path& file, Access access) {
    Opened opened;
    const bool readOnly = access == Access::readOnly;
    if (!readOnly) {
        std::error_code error;
        const auto folder = file.parent_path();
        if (!folder.empty() && !std::filesystem::exists(folder, error)) {
            std::filesystem::create_directories(folder, error);
            if (!error) {
                ::chmod(folder.c_str(), 0700);
            }
        }
    }

    const Examined examined = examine(file, !readOnly);
    std::optional<std::string> refused = examined.refused;
    for (const char* suffix : kCompanions) {
        if (!refused) {
            refused = refusedPlace(withSuffix(file, suffix));
        }
    }
    if (refused) {
        opened.problem = HistoryProblem::unavailable;
        opened.detail = *refused;
        return opened;
    }
    // SQLite's own guard against links refuses one anywhere in the path, so
    // it is given the folder's real path: a link above the folder is the
    // user's own business, one in the file's place is not.
    std::error_code resolveError;
    const std::filesystem::path folderPath = std::filesystem::canonical(
        file.parent_path().empty() ? "." : file.parent_path(), resolveError);
    const std::filesystem::path resolved = resolveError ? file : folderPath / file.filename();

    // A reader shares the write-ahead log while there is one (a writer is
    // connected) and falls back to the main file alone where no "-shm" index
    // can be made (a folder it may not write). Without a log it reads the
    // main file alone from the start, so it leaves no "-wal" or "-shm" behind.
    std::error_code walError;
    const bool hasLog = std::filesystem::exists(withSuffix(file, "-wal"), walError);
    // A reader runs the full check only where the header already looks wrong:
    // a damaged file then says so before anything of it is written out.
    const bool fullCheck = !readOnly || headerSaysDamaged(examined, hasLog);
    const std::vector<const char*> queries =
        !readOnly ? std::vector<const char*>{"mode=rwc"}
        : hasLog  ? std::vector<const char*>{"mode=ro", "mode=ro&immutable=1"}
                  : std::vector<const char*>{"mode=ro&immutable=1"};
    // One connection is used by one thread at a time: no per-call locking.
    const int flags =
        SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW |
        (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) {
            examine(file, true);  // the new file that takes the damaged one's place: 0600 too
        }
        sqlite3* db = nullptr;
        Inspection inspection;
        bool opened_ok = false;
        for (const char* query : queries) {
            const std::string uri = fileUri(resolved, query);
            inspection.rc = sqlite3_open_v2(uri.c_str(), &db, flags, nullptr);
            if (inspection.rc == SQLITE_OK) {
                sqlite3_extended_result_codes(db, 0);
                sqlite3_busy_timeout(db, kBusyTimeoutMs);
                inspection = inspect(db, fullCheck);
                if (inspection.rc == SQLITE_OK || inspection.damaged) {
                    opened_ok = true;
                    break;
                }
            }
            sqlite3_close(db);
            db = nullptr;
        }
        if (!opened_ok) {
            opened.problem = problemOf(inspection.rc);
            std::error_code error;
            if (!readOnly && std::filesystem::exists(file, error) &&
                (::access(file.c_str(), W_OK) != 0 ||
                 ::access(file.parent_path().c_str(), W_OK) != 0)) {
                // SQLite says only that it could not open the log or its index.
                opened.problem = HistoryProblem::readOnly;
            }
            if (opened.problem == HistoryProblem::none ||
                opened.problem == HistoryProblem::corrupt) {
                opened.problem = HistoryProblem::unavailable;
            }
            return opened;
        }
        if (attempt == 0 && examined.exists && !stillExamined(file, examined)) {
            sqlite3_close(db);
            opened.problem = HistoryProblem::unavailable;
            opened.detail = file.string() + " was replaced while it was opened";
            return opened;
        }
        if (inspection.damaged) {
            opened.detail = inspection.message;
            sqlite3_close(db);
            std::filesystem::path target;
            if (readOnly || attempt > 0 || !setAside(file, target)) {
                // A reader leaves the file as it is; a writer that cannot move
                // it aside cannot use it.
                opened.problem = readOnly ? HistoryProblem::corrupt : HistoryProblem::unavailable;
                return opened;
            }
            opened.setAsidePath = target;
            continue;
        }
        if (inspection.version > kSchemaVersion) {
            sqlite3_close(db);
            opened.problem = HistoryProblem::futureVersion;
            return opened;
        }
        std::unique_ptr<HistoryDatabase> database(new HistoryDatabase(db, file, access));
        database->schemaVersion_ = inspection.version;
        if (!readOnly) {
            int rc = SQLITE_OK;
            std::string mode;
            {
                Statement walMode(db, "PRAGMA journal_mode=WAL");
                rc = walMode.step();
                mode = rc == SQLITE_ROW ? walMode.text(0) : std::string();
            }
            if (rc != SQLITE_ROW || mode != "wal") {
                opened.problem = rc == SQLITE_ROW ? HistoryProblem::readOnly : problemOf(rc);
                return opened;
            }
            database->exec("PRAGMA synchronous=NORMAL");
            // The log and its index take the main file's mode when SQLite
            // makes them; those an older Korvane left keep theirs.
            for (const char* suffix : {"-wal", "-shm"}) {
                const auto companion = withSuffix(file, suffix);
                struct stat info {};
                if (::lstat(companion.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                    info.st_uid == ::geteuid() && (info.st_mode & 077) != 0) {
                    ::chmod(companion.c_str(), 0600);
                }
            }
            if (const auto problem = database->migrate(); problem != HistoryProblem::none) {
                opened.problem = problem;
                return opened;
            }
        }
        if (database->schemaVersion_ == 0) {
            // Nothing was ever recorded here: a reader sees an empty history.
            database->schemaVersion_ = kSchemaVersion;
        } else if (const auto problem = database->loadDisks(); problem != HistoryProblem::none) {
            opened.problem = problem;
            return opened;
        }
        if (opened.setAsidePath) {
            opened.problem = HistoryProblem::corrupt;
        }
        opened.database = std::move(database);
        return opened;
    }
    opened.problem = HistoryProblem::unavailable;
    return opened;
}

HistoryDatabase::HistoryDatabase(sqlite3* db, std::filesystem::path file, Access access)
    : db_(db), file_(std::move(file)), access_(access) {}

HistoryDatabase::~HistoryDatabase() {
    readers_.reset();  // finalised before the connection closes
    sqlite3_close(db_);
}

std::string HistoryDatabase::lastError() const {
    return sqlite3_errmsg(db_);
}

HistoryProblem HistoryDatabase::exec(const char* sql) {
    return problemOf(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

// Runs the missing steps and the new version number in one transaction, so a failure leaves the
// file at its old version with its old tables. A file at version 1 runs steps[1] alone and ends at
// 2.
HistoryProblem HistoryDatabase::migrate() {
    const auto& steps = migrationSteps();
    // The number of steps is the target version here, while open() compares with kSchemaVersion,
    // so a new step has to raise that constant too.
    if (schemaVersion_ >= static_cast<int>(steps.size())) {
        return HistoryProblem::none;
    }
    Transaction transaction(db_);
    if (transaction.began() != SQLITE_OK) {
        return problemOf(transaction.began());
    }
    for (auto version = static_cast<std::size_t>(schemaVersion_); version < steps.size();
         ++version) {
        if (const auto problem = exec(steps[version].c_str()); problem != HistoryProblem::none) {
            return problem;
        }
    }
    const std::string setVersion = "PRAGMA user_version=" + std::to_string(steps.size());
    if (const auto problem = exec(setVersion.c_str()); problem != HistoryProblem::none) {
        return problem;
    }
    if (const int rc = transaction.commit(); rc != SQLITE_OK) {
        return problemOf(rc);
    }
    schemaVersion_ = static_cast<int>(steps.size());
    return HistoryProblem::none;
}

HistoryProblem HistoryDatabase::loadDisks() {
    Statement select(db_, "SELECT key, id, last_seen, last_verdict, last_warning FROM disks");
    diskStates_.clear();
    int rc;
    while ((rc = select.step()) == SQLITE_ROW) {
        // A time outside the years a row may have counts as never seen.
        const HistoryTime lastSeen = select.integer(2);
        diskStates_[select.text(0)] =
            DiskState{select.integer(1), isHistoryTime(lastSeen) ? lastSeen : 0,
                      verdictFromCode(select.integer(3)), select.integer(4)};
    }
    return problemOf(rc);
}

HistoryProblem HistoryDatabase::record(const std::vector<HistorySample>& samples,
                                       HistoryTime minimumGap) {
    if (access_ == Access::readOnly) {
        return HistoryProblem::readOnly;
    }
    if (samples.empty()) {
        return HistoryProblem::none;
    }
    Transaction transaction(db_);
    if (transaction.began() != SQLITE_OK) {
        return problemOf(transaction.began());
    }
    std::string insertSql = "INSERT OR REPLACE INTO samples(disk, time, verdict" +
                            valueColumnList("", false) + ") VALUES(?1, ?2, ?3";
    for (std::size_t i = 0; i < valueCount(false); ++i) {
        insertSql += ", ?" + std::to_string(i + 4);
    }
    insertSql += ")";
    Statement insert(db_, insertSql);
    Statement newDisk(db_,
                      "INSERT INTO disks(key, device, model, first_seen, last_seen, "
                      "last_verdict, last_warning) VALUES(?1, ?2, ?3, ?4, ?4, ?5, ?6)");
    Statement update(db_,
                     "UPDATE disks SET device = ?2, model = ?3, last_seen = ?4, "
                     "last_verdict = ?5, last_warning = ?6 WHERE id = ?1");
    Statement event(db_,
                    "INSERT INTO events(disk, time, kind, verdict, previous_verdict, new_bits) "
                    "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    for (const Statement* statement : {&insert, &newDisk, &update, &event}) {
        if (statement->prepared() != SQLITE_OK) {
            return problemOf(statement->prepared());
        }
    }
    const auto addEvent = [&event](std::int64_t disk, HistoryTime time, HistoryEventKind kind,
                                   std::optional<std::int64_t> verdict,
                                   std::optional<std::int64_t> previous,
                                   std::optional<std::int64_t> bits) {
        event.reset();
        event.bind(1, disk);
        event.bind(2, time);
        event.bind(3, std::string(rawValue(kind)));
        event.bind(4, verdict);
        event.bind(5, previous);
        event.bind(6, bits);
        return event.step();
    };

    // The cache changes only once the transaction is committed.
    auto states = diskStates_;
    for (const HistorySample& sample : samples) {
        if (!isHistoryTime(sample.time)) {
            continue;  // a clock that far off would record what no read gives back
        }
        const std::int64_t warning = sample.values.criticalWarning.value_or(0);
        auto found = states.find(sample.diskKey);
        std::int64_t rowId = 0;
        if (found == states.end()) {
            newDisk.reset();
            newDisk.bind(1, sample.diskKey);
            newDisk.bind(2, sample.diskId);
            newDisk.bind(3, sample.model);
            newDisk.bind(4, sample.time);
            newDisk.bind(5, verdictCode(sample.verdict));
            newDisk.bind(6, warning);
            if (const int rc = newDisk.step(); rc != SQLITE_DONE) {
                return problemOf(rc);
            }
            rowId = sqlite3_last_insert_rowid(db_);
            if (int rc = addEvent(rowId, sample.time, HistoryEventKind::firstSeen, std::nullopt,
                                  std::nullopt, std::nullopt);
                rc != SQLITE_DONE) {
                return problemOf(rc);
            }
            if (warning != 0) {
                if (int rc = addEvent(rowId, sample.time, HistoryEventKind::newWarning,
                                      std::nullopt, std::nullopt, warning);
                    rc != SQLITE_DONE) {
                    return problemOf(rc);
                }
            }
        } else {
            DiskState& state = found->second;
            // Values read before the last stored sample (a disk still asleep)
            // are stored already, or older than what is.
            if (sample.readEarlier && sample.time <= state.lastSeen) {
                continue;
            }
            const HistoryTime gap = sample.time - state.lastSeen;
            if (gap >= 0 && gap < minimumGap) {
                continue;
            }
            rowId = state.rowId;
            if (sample.verdict != state.verdict) {
                if (int rc = addEvent(rowId, sample.time, HistoryEventKind::verdictChanged,
                                      verdictCode(sample.verdict), verdictCode(state.verdict),
                                      std::nullopt);
                    rc != SQLITE_DONE) {
                    return problemOf(rc);
                }
            }
            if (const std::int64_t bits = warning & ~state.warning; bits != 0) {
                if (int rc = addEvent(rowId, sample.time, HistoryEventKind::newWarning,
                                      std::nullopt, std::nullopt, bits);
                    rc != SQLITE_DONE) {
                    return problemOf(rc);
                }
            }
            update.reset();
            update.bind(1, rowId);
            update.bind(2, sample.diskId);
            update.bind(3, sample.model);
            update.bind(4, sample.time);
            update.bind(5, verdictCode(sample.verdict));
            update.bind(6, warning);
            if (const int rc = update.step(); rc != SQLITE_DONE) {
                return problemOf(rc);
            }
        }
        states[sample.diskKey] = DiskState{rowId, sample.time, sample.verdict, warning};

        insert.reset();
        insert.bind(1, rowId);
        insert.bind(2, sample.time);
        insert.bind(3, verdictCode(sample.verdict));
        bindValues(insert, 4, false, sample.values, sample.values, sample.values);
        if (const int rc = insert.step(); rc != SQLITE_DONE) {
            return problemOf(rc);
        }
    }
    if (const int rc = transaction.commit(); rc != SQLITE_OK) {
        return problemOf(rc);
    }
    diskStates_ = std::move(states);
    return HistoryProblem::none;
}

namespace {

// The minimum, maximum and last of each value of one hour.
struct HourAccumulator {
    HistoryTime lastTime = 0;
    StatusSeverity verdict = StatusSeverity::unknown;
    HistoryValues last, minimum, maximum;

    void add(HistoryTime time, StatusSeverity severity, const HistoryValues& values,
             const HistoryValues& lows, const HistoryValues& highs) {
        for (const auto& column : kHistoryValueColumns) {
            const auto& low = lows.*column.member;
            const auto& high = highs.*column.member;
            auto& min = minimum.*column.member;
            auto& max = maximum.*column.member;
            // An unknown low changes nothing, and a known one replaces an unknown minimum. Lows
            // and highs come apart from the values so that a folded hour can be added like a
            // single sample.
            if (low && (!min || *low < *min)) {
                min = low;
            }
            if (high && (!max || *high > *max)) {
                max = high;
            }
        }
        // The last values are taken whole, so a value missing in the latest sample is unknown as
        // last while its minimum and maximum may be known. At equal times the one added later
        // wins.
        if (time >= lastTime) {
            lastTime = time;
            verdict = severity;
            last = values;
        }
    }
};

}  // namespace

HistoryProblem HistoryDatabase::rollUp(HistoryTime now) {
    if (access_ == Access::readOnly) {
        return HistoryProblem::readOnly;
    }
    const HistoryTime cutoff = hourOf(now - kRawKeepSeconds);
    Transaction transaction(db_);
    if (transaction.began() != SQLITE_OK) {
        return problemOf(transaction.began());
    }
    Statement select(db_, "SELECT time, verdict" + valueColumnList("", false) +
                              " FROM samples WHERE disk = ?1 AND time < ?2 ORDER BY time");
    Statement existing(db_, "SELECT hour, verdict" + valueColumnList("", true) +
                                " FROM hours WHERE disk = ?1 AND hour = ?2");
    std::string upsertSql = "INSERT OR REPLACE INTO hours(disk, hour, verdict" +
                            valueColumnList("", true) + ") VALUES(?1, ?2, ?3";
    for (std::size_t i = 0; i < valueCount(true); ++i) {
        upsertSql += ", ?" + std::to_string(i + 4);
    }
    upsertSql += ")";
    Statement upsert(db_, upsertSql);
    Statement remove(db_, "DELETE FROM samples WHERE disk = ?1 AND time < ?2");
    for (const Statement* statement : {&select, &existing, &upsert, &remove}) {
        if (statement->prepared() != SQLITE_OK) {
            return problemOf(statement->prepared());
        }
    }

    const auto writeHour = [&](std::int64_t disk, HistoryTime hour, const HourAccumulator& acc) {
        upsert.reset();
        upsert.bind(1, disk);
        upsert.bind(2, hour / kHourSeconds);
        upsert.bind(3, verdictCode(acc.verdict));
        bindValues(upsert, 4, true, acc.last, acc.minimum, acc.maximum);
        return upsert.step();
    };

    for (const auto& entry : diskStates_) {
        const DiskState& state = entry.second;
        select.reset();
        select.bind(1, state.rowId);
        select.bind(2, cutoff);
        std::optional<HistoryTime> hour;
        HourAccumulator acc;
        const auto flush = [&]() -> int {
            if (!hour) {
                return SQLITE_DONE;
            }
            // A sample that came late (the clock was set back) joins the
            // hour already folded instead of replacing it.
            existing.reset();
            existing.bind(1, state.rowId);
            existing.bind(2, *hour / kHourSeconds);
            int rc = existing.step();
            if (rc == SQLITE_ROW) {
                HistoryValues last, lows, highs;
                readValues(existing, 2, true, last, lows, highs);
                // The time of the folded hour's last sample is gone; it counts
                // as the hour's end, so its last value stays last.
                HourAccumulator merged;
                merged.add(*hour + kHourSeconds - 1, verdictFromCode(existing.integer(1)), last,
                           lows, highs);
                merged.add(acc.lastTime, acc.verdict, acc.last, acc.minimum, acc.maximum);
                acc = merged;
            } else if (rc != SQLITE_DONE) {
                return rc;
            }
            return writeHour(state.rowId, *hour, acc);
        };
        int rc;
        while ((rc = select.step()) == SQLITE_ROW) {
            const HistoryTime time = select.integer(0);
            if (!isHistoryTime(time)) {
                continue;  // no reading: removed with the rest below
            }
            if (hour && hourOf(time) != *hour) {
                if (const int written = flush(); written != SQLITE_DONE) {
                    return problemOf(written);
                }
                acc = HourAccumulator{};
            }
            hour = hourOf(time);
            HistoryValues values, lows, highs;
            readValues(select, 2, false, values, lows, highs);
            acc.add(time, verdictFromCode(select.integer(1)), values, values, values);
        }
        if (rc != SQLITE_DONE) {
            return problemOf(rc);
        }
        if (const int written = flush(); written != SQLITE_DONE) {
            return problemOf(written);
        }
        remove.reset();
        remove.bind(1, state.rowId);
        remove.bind(2, cutoff);
        if (const int removed = remove.step(); removed != SQLITE_DONE) {
            return problemOf(removed);
        }
    }
    return problemOf(transaction.commit());
}

HistoryProblem HistoryDatabase::clear() {
    if (access_ == Access::readOnly) {
        return HistoryProblem::readOnly;
    }
    {
        Transaction transaction(db_);
        if (transaction.began() != SQLITE_OK) {
            return problemOf(transaction.began());
        }
        for (const char* sql : {"DELETE FROM samples", "DELETE FROM hours", "DELETE FROM events",
                                "DELETE FROM disks"}) {
            if (const auto problem = exec(sql); problem != HistoryProblem::none) {
                return problem;
            }
        }
        if (const int rc = transaction.commit(); rc != SQLITE_OK) {
            return problemOf(rc);
        }
    }
    diskStates_.clear();
    // The freed pages still hold every serial number and model: the file is
    // rewritten, and the rewrite copied from the log over the old pages,
    // before the history counts as cleared.
    if (const auto problem = exec("VACUUM"); problem != HistoryProblem::none) {
        return problem;
    }
    Statement checkpoint(db_, "PRAGMA wal_checkpoint(TRUNCATE)");
    if (const int rc = checkpoint.step(); rc != SQLITE_ROW) {
        return problemOf(rc) == HistoryProblem::none ? HistoryProblem::unavailable : problemOf(rc);
    }
    if (checkpoint.integer(0) != 0) {
        return HistoryProblem::locked;  // a reader still holds the old pages
    }
    removeSetAsideCopies(file_);
    return HistoryProblem::none;
}

HistoryProblem HistoryDatabase::compactIfDue(HistoryTime now) {
    if (access_ == Access::readOnly) {
        return HistoryProblem::readOnly;
    }
    std::optional<HistoryTime> last;
    {
        // In a block of its own so that the statement is finalized before the VACUUM, which fails
        // while another statement is running.
        Statement select(db_, "SELECT value FROM meta WHERE key = 'compacted_at'");
        const int rc = select.step();
        if (rc == SQLITE_ROW) {
            last = select.integer(0);
        } else if (rc != SQLITE_DONE) {
            return problemOf(rc);
        }
    }
    // Without a mark nothing is due: the first call just stores the time, and the first compaction
    // comes one interval later. A mark in the future means the clock was set back; it counts as
    // due, since the difference would stay negative for as long as the clock lags.
    const bool due = last && (now - *last >= kCompactEverySeconds || now < *last);
    if (due) {
        // Folding hours leaves pages part empty; rewriting the file packs
        // them (about a tenth of a year's file). A failure (no room for the
        // copy) leaves the file as it was.
        if (const auto problem = exec("VACUUM"); problem != HistoryProblem::none) {
            // Returns before the mark is written, so the next call tries again.
            return problem;
        }
        // The packed pages sit in the log until a checkpoint copies them back.
        exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    if (!last || due) {
        Statement mark(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES('compacted_at', ?1)");
        mark.bind(1, now);
        return problemOf(mark.step());
    }
    return HistoryProblem::none;
}

struct HistoryDatabase::Readers {
    Readers(sqlite3* db, int schema)
        : hours(db, "SELECT hour, verdict" + valueColumnList("", true, schema) +
                        " FROM hours WHERE disk = ?1 AND hour >= ?2 ORDER BY hour"),
          samples(db, "SELECT time, verdict" + valueColumnList("", false, schema) +
                          " FROM samples WHERE disk = ?1 AND time >= ?2 ORDER BY time"),
          events(db,
                 "SELECT time, kind, verdict, previous_verdict, new_bits FROM events "
                 "WHERE disk = ?1 AND time >= ?2 ORDER BY time, rowid") {}
    Statement hours;
    Statement samples;
    Statement events;
};

HistoryDatabase::Readers& HistoryDatabase::readers() const {
    if (!readers_) {
        readers_ = std::make_unique<Readers>(db_, schemaVersion_);
    }
    return *readers_;
}

namespace {

// Leaves a statement reset however a read ends: one left in progress would
// keep a later VACUUM from running.
class ResetWhenDone {
  public:
    explicit ResetWhenDone(Statement& statement) : statement_(statement) {}
    ~ResetWhenDone() { statement_.reset(); }
    ResetWhenDone(const ResetWhenDone&) = delete;
    ResetWhenDone& operator=(const ResetWhenDone&) = delete;

  private:
    Statement& statement_;
};

HistoryReadError readError(sqlite3* db, int rc) {
    return HistoryReadError{
        problemOf(rc) == HistoryProblem::none ? HistoryProblem::unavailable : problemOf(rc),
        sqlite3_errmsg(db)};
}

// Steps to the next row that is a reading; false at the end or on an error
// (then in rc).
bool nextReading(Statement& statement, int& rc, const std::function<bool()>& read) {
    while ((rc = statement.step()) == SQLITE_ROW) {
        if (read()) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<HistoryReadError> HistoryDatabase::readDisks(std::vector<HistoryDisk>& disks) const {
    disks.clear();
    Statement select(db_,
                     "SELECT key, device, model, first_seen, last_seen FROM disks ORDER BY key");
    if (select.prepared() != SQLITE_OK) {
        return readError(db_, select.prepared());
    }
    int rc;
    while ((rc = select.step()) == SQLITE_ROW) {
        disks.push_back(HistoryDisk{select.text(0), select.text(1), select.text(2),
                                    select.integer(3), select.integer(4)});
    }
    if (rc != SQLITE_DONE) {
        return readError(db_, rc);
    }
    return std::nullopt;
}

std::optional<HistoryReadError> HistoryDatabase::forEachRow(
    const std::string& diskKey, std::optional<HistoryTime> since,
    const std::function<bool(const HistoryRow&)>& visit) const {
    const auto found = diskStates_.find(diskKey);
    if (found == diskStates_.end()) {
        return std::nullopt;
    }
    Readers& r = readers();
    for (const Statement* statement : {&r.hours, &r.samples}) {
        if (statement->prepared() != SQLITE_OK) {
            return readError(db_, statement->prepared());
        }
    }
    // Hours and samples each come in the order of their key and are merged
    // here: no sort in SQLite, and nothing held but the two rows at hand.
    const HistoryTime from = std::max(since.value_or(kHistoryTimeFirst), kHistoryTimeFirst);
    const ResetWhenDone hoursDone(r.hours);
    const ResetWhenDone samplesDone(r.samples);
    r.hours.reset();
    r.hours.bind(1, found->second.rowId);
    // Hours that start at or after `from`.
    r.hours.bind(2, from / kHourSeconds + (from % kHourSeconds > 0 ? 1 : 0));
    r.samples.reset();
    r.samples.bind(1, found->second.rowId);
    r.samples.bind(2, from);

    HistoryRow hour;
    hour.diskKey = diskKey;
    hour.isHour = true;
    HistoryRow sample;
    sample.diskKey = diskKey;
    const auto readHour = [&] {
        const std::int64_t index = r.hours.integer(0);
        if (index < 0 || index > kHistoryTimeLast / kHourSeconds) {
            return false;
        }
        hour.time = index * kHourSeconds;
        hour.verdict = verdictFromCode(r.hours.integer(1));
        readValues(r.hours, 2, true, hour.last, hour.minimum, hour.maximum);
        return true;
    };
    const auto readSample = [&] {
        sample.time = r.samples.integer(0);
        if (!isHistoryTime(sample.time)) {
            return false;
        }
        sample.verdict = verdictFromCode(r.samples.integer(1));
        readValues(r.samples, 2, false, sample.last, sample.minimum, sample.maximum);
        return true;
    };
    int hourRc = SQLITE_DONE;
    int sampleRc = SQLITE_DONE;
    bool hasHour = nextReading(r.hours, hourRc, readHour);
    bool hasSample = nextReading(r.samples, sampleRc, readSample);
    while (true) {
        for (const int rc : {hourRc, sampleRc}) {
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
                return readError(db_, rc);
            }
        }
        if (!hasHour && !hasSample) {
            return std::nullopt;
        }
        // An hour comes before the samples of the same time: the roll-up
        // keeps the samples of an hour it has not reached yet.
        if (hasHour && (!hasSample || hour.time <= sample.time)) {
            if (!visit(hour)) {
                return std::nullopt;
            }
            hasHour = nextReading(r.hours, hourRc, readHour);
        } else {
            if (!visit(sample)) {
                return std::nullopt;
            }
            hasSample = nextReading(r.samples, sampleRc, readSample);
        }
    }
}

std::optional<HistoryReadError> HistoryDatabase::forEachEvent(
    const std::string& diskKey, std::optional<HistoryTime> since,
    const std::function<bool(const HistoryEvent&)>& visit) const {
    const auto found = diskStates_.find(diskKey);
    if (found == diskStates_.end()) {
        return std::nullopt;
    }
    Statement& select = readers().events;
    if (select.prepared() != SQLITE_OK) {
        return readError(db_, select.prepared());
    }
    const ResetWhenDone done(select);
    select.reset();
    select.bind(1, found->second.rowId);
    select.bind(2, std::max(since.value_or(kHistoryTimeFirst), kHistoryTimeFirst));
    HistoryEvent event;
    event.diskKey = diskKey;
    int rc;
    while ((rc = select.step()) == SQLITE_ROW) {
        event.time = select.integer(0);
        if (!isHistoryTime(event.time)) {
            continue;
        }
        const std::string kind = select.text(1);
        if (kind == rawValue(HistoryEventKind::verdictChanged)) {
            event.kind = HistoryEventKind::verdictChanged;
        } else if (kind == rawValue(HistoryEventKind::newWarning)) {
            event.kind = HistoryEventKind::newWarning;
        } else {
            event.kind = HistoryEventKind::firstSeen;
        }
        event.verdict.reset();
        event.previousVerdict.reset();
        if (const auto verdict = select.optionalInteger(2)) {
            event.verdict = verdictFromCode(*verdict);
        }
        if (const auto previous = select.optionalInteger(3)) {
            event.previousVerdict = verdictFromCode(*previous);
        }
        event.newBits = select.optionalInteger(4);
        if (!visit(event)) {
            return std::nullopt;
        }
    }
    if (rc != SQLITE_DONE) {
        return readError(db_, rc);
    }
    return std::nullopt;
}

std::vector<HistoryDisk> HistoryDatabase::disks() const {
    std::vector<HistoryDisk> result;
    readDisks(result);
    return result;
}

std::vector<HistoryRow> HistoryDatabase::rows(const std::optional<std::string>& diskKey,
                                              std::optional<HistoryTime> since) const {
    std::vector<HistoryRow> result;
    for (const auto& [key, state] : diskStates_) {
        if (!diskKey || key == *diskKey) {
            forEachRow(key, since, [&](const HistoryRow& row) {
                result.push_back(row);
                return true;
            });
        }
    }
    return result;
}

std::vector<HistoryEvent> HistoryDatabase::events(const std::optional<std::string>& diskKey) const {
    std::vector<HistoryEvent> result;
    for (const auto& [key, state] : diskStates_) {
        if (!diskKey || key == *diskKey) {
            forEachEvent(key, std::nullopt, [&](const HistoryEvent& event) {
                result.push_back(event);
                return true;
            });
        }
    }
    return result;
}

}  // namespace korvane
