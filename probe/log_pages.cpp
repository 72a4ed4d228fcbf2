/*
 * Turns raw NVMe and ATA log pages into self-test and error entries, with ATA rings unrolled
 * newest first and NVMe entries kept in page order. ataLogsFromPages picks a disk's page reads by
 * log address, takes the extended logs over the SMART ones and passes the bytes to the parsers.
 * The ATA parsers check the checksum, then the index, and only then decode entries; failing either
 * check gives a log with a problem text and no entries. Nothing is kept between calls, and page
 * spans point into the caller's buffers, which must outlive the parse.
 */
#include "probe/log_pages.h"

#include <algorithm>
#include <numeric>

namespace korvane {

namespace {

// Reads count bytes from offset, last byte first, so that the first byte ends up lowest: bytes 34h
// 12h give 1234h. A count below the type's size leaves the upper bytes zero, which is how a 6-byte
// LBA fits a 64-bit value. The caller must make sure that offset + count lies within the span.
template <typename Unsigned>
Unsigned littleEndian(std::span<const std::uint8_t> bytes, std::size_t offset,
                      std::size_t count = sizeof(Unsigned)) {
    Unsigned value = 0;
    for (std::size_t i = count; i > 0; --i) {
        value = static_cast<Unsigned>((value << 8U) | bytes[offset + i - 1]);
    }
    return value;
}

// A page is valid when its bytes sum to 0 modulo 256: a sum of 300h passes, 301h does not. A page
// of zeros passes too, and its index of 0 then leads to an empty log.
bool pageChecksumHolds(std::span<const std::uint8_t, kAtaPageSize> page) {
    return (std::accumulate(page.begin(), page.end(), 0U) & 0xFFU) == 0;
}

// Marks a ring slot that was not filled in. The ring walkers skip such slots instead of stopping,
// so a gap does not hide older entries.
bool allZero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// --- self-tests -------------------------------------------------------------

// NVMe: bits 7:4 of a result's first byte and bits 3:0 of the current
// operation: 1h short, 2h extended, Eh vendor specific.
constexpr std::uint8_t kNVMeResultUnused = 0x0F;
// The sizes below fill the page exactly: 4 + 20 * 28 = 564 bytes, the value of
// kNVMeSelfTestLogSize.
constexpr std::size_t kNVMeResults = 20;
constexpr std::size_t kNVMeResultSize = 28;
constexpr std::size_t kNVMeFirstResult = 4;
// Valid Diagnostic Information bits.
constexpr std::uint8_t kNsidValid = 0x01;
constexpr std::uint8_t kLbaValid = 0x02;

// ATA: the status nibble 0Fh is a test under way; the low nibble then
// counts the work left in tens of percent.
constexpr std::uint8_t kAtaStatusInProgress = 0x0F;
// The ring starts at byte 2 of the page, so 21 descriptors of 24 bytes end at byte 506, before the
// index at byte 508.
constexpr std::size_t kAtaSelfTests = 21;
constexpr std::size_t kAtaSelfTestSize = 24;

// The LBA of an ATA entry means something only for a test that failed
// (status 3-8), and all ones is "none" (as smartctl reads it).
bool ataLbaShown(std::uint8_t status) {
    return status >= 0x3 && status <= 0x8;
}

// Decodes one 24-byte descriptor; the SMART and extended forms share every offset used here and
// differ only in the width of the LBA. The raw codes are stored beside the translated values, so
// an unfamiliar code is still available to the caller.
SelfTestEntry ataSelfTestEntry(std::span<const std::uint8_t> d, bool extended) {
    SelfTestEntry entry;
    entry.protocol = LogProtocol::ata;
    entry.kindCode = d[0];
    entry.kind = selfTestKind(LogProtocol::ata, d[0]);
    // The status is the upper nibble and the remaining work the lower one: F9h is a test in
    // progress with 90 percent left.
    const std::uint8_t status = d[1] >> 4;
    entry.resultCode = status;
    entry.result = selfTestResult(LogProtocol::ata, status);
    entry.powerOnHours = littleEndian<std::uint16_t>(d, 2);
    if (status == kAtaStatusInProgress) {
        // The nibble can reach 15, which would give 150 percent, hence the cap at 100.
        entry.remainingPercent = std::min(100, (d[1] & 0x0F) * 10);
    }
    // For other statuses failingLba stays unset, so leftover bytes are not shown as a failing
    // address.
    if (ataLbaShown(status)) {
        // The extended log holds a 6-byte LBA and the SMART log a 4-byte one, both starting at
        // byte 5. Reading six bytes from a SMART descriptor would mix the bytes after the LBA into
        // it.
        entry.failingLba =
            extended ? littleEndian<std::uint64_t>(d, 5, 6) : littleEndian<std::uint64_t>(d, 5, 4);
    }
    return entry;
}

// What kept a log from being used, and its words for it.
struct Problem {
    LogProblem kind = LogProblem::unread;
    std::string text;
};

// Builds the result for an unusable self-test log: address, problem text and kind, with no entries
// added. The address is kept so that the caller can still tell which log failed.
SelfTestLog corruptSelfTests(std::uint8_t address, Problem problem) {
    SelfTestLog log;
    log.logAddress = address;
    log.problem = std::move(problem.text);
    log.problemKind = problem.kind;
    return log;
}

// The counterpart of corruptSelfTests for error logs; the two must stay alike, since
// ataLogsFromPages reports both kinds of failure the same way.
ErrorLog corruptErrors(std::uint8_t address, Problem problem) {
    ErrorLog log;
    log.logAddress = address;
    log.problem = std::move(problem.text);
    log.problemKind = problem.kind;
    return log;
}

// --- errors -----------------------------------------------------------------

constexpr std::size_t kAtaSummaryErrors = 5;
// One entry is five commands of 12 bytes followed by 30 bytes of error data, 90 in all, so the
// error data starts at 5 * 12 = 60.
constexpr std::size_t kAtaSummaryErrorSize = 90;
constexpr std::size_t kAtaSummaryCommandSize = 12;
constexpr std::size_t kAtaSummaryErrorData = 60;  // after the five command structures
// The extended entry has the same shape with 18-byte commands, which puts its error data at 5 * 18
// = 90.
constexpr std::size_t kAtaExtCommandSize = 18;
constexpr std::size_t kAtaExtErrorData = 90;

// The command that caused the error: the fifth command structure, or the
// latest one filled in where a disk logged fewer.
std::optional<std::uint8_t> failedCommand(std::span<const std::uint8_t> entry,
                                          std::size_t commandSize, std::size_t commandOffset) {
    // Searches from the fifth structure down to the first, so the latest filled one wins. With
    // only structures 1 and 2 filled, k stops at 2 and the command byte comes from there; with
    // none filled the result is empty.
    for (std::size_t k = 5; k > 0; --k) {
        const auto command = entry.subspan((k - 1) * commandSize, commandSize);
        if (!allZero(command)) {
            return command[commandOffset];
        }
    }
    return std::nullopt;
}

// Decodes one 90-byte summary entry. The number is worked out by the caller from the log's error
// count, because the entry is not read for one.
ErrorLogEntry ataSummaryError(std::span<const std::uint8_t> e, std::uint64_t number) {
    ErrorLogEntry entry;
    entry.number = number;
    const auto error = e.subspan(kAtaSummaryErrorData);
    entry.error = error[1];
    // A 28-bit LBA: three whole bytes, then only the low nibble of byte 6. Without the 0Fh mask
    // the other bits of that byte would land in LBA bits 28 to 31. Each byte is widened before its
    // shift, so the arithmetic is done in 64 bits.
    entry.lba = static_cast<std::uint64_t>(error[3]) | (std::uint64_t{error[4]} << 8) |
                (std::uint64_t{error[5]} << 16) | (std::uint64_t{error[6] & 0x0FU} << 24);
    entry.deviceStatus = error[7];
    entry.state = error[27];
    entry.powerOnHours = littleEndian<std::uint16_t>(error, 28);
    // The command code is byte 7 of a 12-byte structure here, but byte 12 of an 18-byte one in the
    // extended log.
    entry.command = failedCommand(e, kAtaSummaryCommandSize, 7);
    return entry;
}

// Decodes one extended entry with a 48-bit LBA. The steps match ataSummaryError, but the status,
// state and hours lie four bytes further on, at 11, 31 and 32 instead of 7, 27 and 28.
ErrorLogEntry ataExtError(std::span<const std::uint8_t> e, std::uint64_t number) {
    ErrorLogEntry entry;
    entry.number = number;
    const auto error = e.subspan(kAtaExtErrorData);
    entry.error = error[1];
    // LBA bytes in the order 7:0, 31:24, 15:8, 39:32, 23:16, 47:40.
    entry.lba = static_cast<std::uint64_t>(error[4]) | (std::uint64_t{error[6]} << 8) |
                (std::uint64_t{error[8]} << 16) | (std::uint64_t{error[5]} << 24) |
                (std::uint64_t{error[7]} << 32) | (std::uint64_t{error[9]} << 40);
    entry.deviceStatus = error[11];
    entry.state = error[31];
    entry.powerOnHours = littleEndian<std::uint16_t>(error, 32);
    entry.command = failedCommand(e, kAtaExtCommandSize, 12);
    return entry;
}

// The descriptors of an extended log, newest first, across the pages read:
// the ring runs backwards from the index and wraps at the last page. Stops
// at a page that was not read, after one turn or at `limit` entries.
template <typename Take>
bool walkExtendedLog(const AtaLogPages& log, std::uint8_t address, std::size_t size,
                     std::size_t limit, Problem& problem, Take take) {
    // Page 0 holds the ring index, so without it no slot can be located and the walk fails before
    // an entry is taken.
    const auto first = log.pages.find(0);
    if (first == log.pages.end()) {
        problem = {LogProblem::unread, "page 0 was not read"};
        return false;
    }
    // Every page is checked before the first entry is taken, so a failed walk leaves nothing half
    // filled in the caller's log.
    for (const auto& [number, page] : log.pages) {
        if (!pageChecksumHolds(page)) {
            problem = {LogProblem::checksum, "checksum mismatch in page " + std::to_string(number)};
            return false;
        }
    }
    const std::size_t perPage = atalog::entriesPerPage(address);
    // A page count of 0 is treated as 1, which keeps the modulo below from dividing by zero.
    const std::size_t slots = perPage * std::max<std::size_t>(1, log.pageCount);
    const unsigned index = atalog::extIndex(first->second.data());
    // The index is 1-based, so a value equal to slots is still valid and 0 means an empty log.
    if (index > slots) {
        problem = {LogProblem::layout, "index " + std::to_string(index) + " is outside the log"};
        return false;
    }
    std::size_t taken = 0;
    for (std::size_t back = 0; index != 0 && back < slots && taken < limit; ++back) {
        // Adding slots before subtracting back keeps the unsigned value from going below zero.
        // With 19 descriptors a page and 2 pages there are 38 slots: index 1 gives slot 0 first,
        // then slot 37 on the last page.
        const std::size_t slot = (index - 1 + slots - back) % slots;
        const auto page = log.pages.find(static_cast<std::uint16_t>(slot / perPage));
        // A gap in the pages ends the walk without an error; the entries found so far stay valid
        // because they are the newest ones.
        if (page == log.pages.end()) {
            break;
        }
        // Each page starts with 4 bytes that belong to no descriptor. With 19 a page, slot 20 is
        // on page 1 at position 1, which is byte 4 + size.
        const auto descriptor =
            std::span<const std::uint8_t>(page->second).subspan(4 + (slot % perPage) * size, size);
        if (!allZero(descriptor)) {
            // back counts slots, not entries taken, so the number an error gets from it still fits
            // when empty slots were skipped. Only real entries count towards the limit.
            take(descriptor, back);
            ++taken;
        }
    }
    return true;
}

}  // namespace

// Reads the operation in progress from the first two bytes, then the 20 fixed result slots in page
// order. No checksum or index is involved, so this parser sets no problem itself.
SelfTestLog parseNVMeSelfTestLog(std::span<const std::uint8_t, kNVMeSelfTestLogSize> bytes) {
    SelfTestLog log;
    log.logAddress = 0x06;
    const std::uint8_t current = bytes[0] & 0x0F;
    // Operation 0 means that no test is running, and running stays unset.
    if (current != 0) {
        SelfTestRun run;
        run.kind = selfTestKind(LogProtocol::nvme, current);
        // Only the low seven bits hold the percentage; they can reach 127, so the value is capped
        // at 100.
        run.percentComplete = std::min(100, bytes[1] & 0x7F);
        log.running = run;
    }
    for (std::size_t i = 0; i < kNVMeResults; ++i) {
        const auto r = std::span<const std::uint8_t>(bytes).subspan(
            kNVMeFirstResult + i * kNVMeResultSize, kNVMeResultSize);
        // The low nibble is the result and the high nibble the kind of test: 27h is an extended
        // test (2) with result 7.
        const std::uint8_t result = r[0] & 0x0F;
        if (result == kNVMeResultUnused) {
            continue;
        }
        SelfTestEntry entry;
        entry.protocol = LogProtocol::nvme;
        entry.kindCode = r[0] >> 4;
        entry.kind = selfTestKind(LogProtocol::nvme, entry.kindCode);
        entry.resultCode = result;
        entry.result = selfTestResult(LogProtocol::nvme, result);
        entry.powerOnHours = littleEndian<std::uint64_t>(r, 4);
        // Code 7h: the segment number says where it failed.
        if (result == 0x07 && r[1] != 0) {
            entry.failedSegment = r[1];
        }
        // The flags in byte 2 say which optional fields the controller filled in. Fields whose bit
        // is clear are left unset, so that a zero is not taken for namespace 0 or LBA 0.
        if ((r[2] & kNsidValid) != 0) {
            entry.namespaceID = littleEndian<std::uint32_t>(r, 12);
        }
        if ((r[2] & kLbaValid) != 0) {
            entry.failingLba = littleEndian<std::uint64_t>(r, 16);
        }
        log.entries.push_back(entry);
    }
    return log;
}

ErrorLog parseNVMeErrorLog(std::span<const std::uint8_t> bytes) {
    ErrorLog log;
    log.logAddress = 0x01;
    // The loop stops when less than a whole entry is left: 130 bytes hold two entries and the last
    // 2 bytes are ignored. The cap applies to used entries, since skipped ones do not grow the
    // list.
    for (std::size_t at = 0;
         at + kNVMeErrorEntrySize <= bytes.size() && log.entries.size() < kMaxErrorLogEntries;
         at += kNVMeErrorEntrySize) {
        const auto e = bytes.subspan(at, kNVMeErrorEntrySize);
        const auto count = littleEndian<std::uint64_t>(e, 0);
        if (count == 0) {
            continue;
        }
        ErrorLogEntry entry;
        entry.number = count;
        entry.submissionQueue = littleEndian<std::uint16_t>(e, 8);
        entry.commandID = littleEndian<std::uint16_t>(e, 10);
        // Bit 0 of this word is the phase tag, not part of the status, so it is shifted out: 4005h
        // becomes 2002h.
        entry.status = static_cast<std::uint16_t>(littleEndian<std::uint16_t>(e, 12) >> 1);
        entry.lba = littleEndian<std::uint64_t>(e, 16);
        entry.namespaceID = littleEndian<std::uint32_t>(e, 24);
        log.entries.push_back(entry);
    }
    // The total is the highest error number seen, whatever the order of the entries. Without
    // entries there is no maximum to dereference, so count keeps its initial value.
    if (!log.entries.empty()) {
        log.count = std::max_element(log.entries.begin(), log.entries.end(),
                                     [](const ErrorLogEntry& a, const ErrorLogEntry& b) {
                                         return a.number < b.number;
                                     })
                        ->number;
    }
    return log;
}

SelfTestLog parseAtaSelfTestLog(AtaPage page) {
    if (!pageChecksumHolds(page)) {
        return corruptSelfTests(atalog::kSelfTests, {LogProblem::checksum, "checksum mismatch"});
    }
    // The index is 1-based: 1 to 21 names the newest descriptor and 0 means that no test was
    // logged.
    const std::uint8_t index = page[508];
    if (index > kAtaSelfTests) {
        return corruptSelfTests(
            atalog::kSelfTests,
            {LogProblem::layout, "index " + std::to_string(index) + " is outside the log"});
    }
    SelfTestLog log;
    log.logAddress = atalog::kSelfTests;
    for (std::size_t back = 0; index != 0 && back < kAtaSelfTests; ++back) {
        // Steps back through the ring: index 3 visits slots 2, 1 and 0, then wraps to 20. The
        // index != 0 test in the loop keeps index - 1 from going negative.
        const std::size_t slot = (index - 1 + kAtaSelfTests - back) % kAtaSelfTests;
        const auto d = std::span<const std::uint8_t>(page).subspan(2 + slot * kAtaSelfTestSize,
                                                                   kAtaSelfTestSize);
        if (!allZero(d)) {
            log.entries.push_back(ataSelfTestEntry(d, false));
        }
    }
    return log;
}

ErrorLog parseAtaErrorLog(AtaPage page) {
    if (!pageChecksumHolds(page)) {
        return corruptErrors(atalog::kSummaryErrors, {LogProblem::checksum, "checksum mismatch"});
    }
    const std::uint8_t index = page[1];
    if (index > kAtaSummaryErrors) {
        return corruptErrors(
            atalog::kSummaryErrors,
            {LogProblem::layout, "index " + std::to_string(index) + " is outside the log"});
    }
    ErrorLog log;
    log.logAddress = atalog::kSummaryErrors;
    // The count sits right behind the ring, at 2 + 5 * 90 = 452.
    const auto count = littleEndian<std::uint16_t>(page, 452);
    log.count = count;
    for (std::size_t back = 0; index != 0 && back < kAtaSummaryErrors; ++back) {
        const std::size_t slot = (index - 1 + kAtaSummaryErrors - back) % kAtaSummaryErrors;
        const auto e = std::span<const std::uint8_t>(page).subspan(2 + slot * kAtaSummaryErrorSize,
                                                                   kAtaSummaryErrorSize);
        if (!allZero(e)) {
            // The newest entry carries the total and each older slot one less: a count of 7
            // numbers the slots 7, 6, 5, 4, 3. Where the count is too small for the slot, the
            // number is 0 instead of an unsigned wrap.
            log.entries.push_back(ataSummaryError(e, count > back ? count - back : 0));
        }
    }
    return log;
}

// Leaves the ring and its checks to walkExtendedLog and only decodes what it is handed. The limit
// is the 21 tests of the SMART log, even if the extended log holds more.
SelfTestLog parseAtaExtSelfTestLog(const AtaLogPages& pages) {
    SelfTestLog log;
    log.logAddress = atalog::kExtendedSelfTests;
    Problem problem;
    if (!walkExtendedLog(pages, atalog::kExtendedSelfTests, atalog::kExtSelfTestSize, kAtaSelfTests,
                         problem, [&log](std::span<const std::uint8_t> d, std::size_t) {
                             log.entries.push_back(ataSelfTestEntry(d, true));
                         })) {
        return corruptSelfTests(atalog::kExtendedSelfTests, std::move(problem));
    }
    return log;
}

ErrorLog parseAtaExtErrorLog(const AtaLogPages& pages) {
    ErrorLog log;
    log.logAddress = atalog::kExtendedErrors;
    // The count is read ahead of the walk because the callback needs it to number the entries. If
    // page 0 is absent it stays 0, and the walk then reports the problem.
    std::uint64_t count = 0;
    if (const auto first = pages.pages.find(0); first != pages.pages.end()) {
        count = littleEndian<std::uint16_t>(first->second, 500);
    }
    Problem problem;
    if (!walkExtendedLog(pages, atalog::kExtendedErrors, atalog::kExtErrorSize, kMaxErrorLogEntries,
                         problem, [&log, count](std::span<const std::uint8_t> e, std::size_t back) {
                             log.entries.push_back(ataExtError(e, count > back ? count - back : 0));
                         })) {
        return corruptErrors(atalog::kExtendedErrors, std::move(problem));
    }
    log.count = count;
    return log;
}

VellRawDiskLogs ataLogsFromPages(const std::vector<AtaLogPageRead>& reads) {
    VellRawDiskLogs logs;
    const AtaLogPageRead* directory = nullptr;
    // The directory must be found before the extended logs are gathered, as their page counts come
    // from it. It may stand anywhere in the list, hence the separate pass.
    for (const AtaLogPageRead& read : reads) {
        if (read.address == atalog::kDirectory && read.page == 0 && !read.failure) {
            directory = &read;
        }
    }
    // A failed page makes the whole log a problem; otherwise the pages read.
    const auto extended = [&](std::uint8_t address, AtaLogPages& into) -> std::optional<Problem> {
        // Without a readable directory the log is taken to be one page long, so the ring wraps
        // within page 0.
        into.pageCount = directory != nullptr
                             ? atalog::directoryPages(directory->data.data(), address)
                             : std::uint16_t{1};
        for (const AtaLogPageRead& read : reads) {
            if (read.address != address) {
                continue;
            }
            if (read.failure) {
                return Problem{
                    LogProblem::unread,
                    "READ LOG EXT " +
                        std::string(address == atalog::kExtendedSelfTests ? "07h" : "03h") + ": " +
                        *read.failure};
            }
            // The map holds views into reads, not copies, which is enough because parsing ends
            // before this function returns. If a page occurs twice, the first one is kept.
            into.pages.emplace(read.page, std::span<const std::uint8_t, kAtaPageSize>(read.data));
        }
        return std::nullopt;
    };
    // Finds the first read of an address whether it succeeded or not, so a failed read still
    // counts as a log that was asked for.
    const auto single = [&](std::uint8_t address) -> const AtaLogPageRead* {
        for (const AtaLogPageRead& read : reads) {
            if (read.address == address) {
                return &read;
            }
        }
        return nullptr;
    };
    const auto has = [&](std::uint8_t address) { return single(address) != nullptr; };

    // The choice depends on the extended log having been asked for, not on its success: a failed
    // extended read is reported as a problem even if the SMART log was read as well.
    if (has(atalog::kExtendedSelfTests)) {
        AtaLogPages pages;
        if (std::optional<Problem> problem = extended(atalog::kExtendedSelfTests, pages)) {
            logs.selfTests = corruptSelfTests(atalog::kExtendedSelfTests, std::move(*problem));
        } else {
            logs.selfTests = parseAtaExtSelfTestLog(pages);
        }
    } else if (const AtaLogPageRead* read = single(atalog::kSelfTests)) {
        logs.selfTests =
            read->failure
                ? corruptSelfTests(atalog::kSelfTests,
                                   {LogProblem::unread, "SMART READ LOG 06h: " + *read->failure})
                : parseAtaSelfTestLog(read->data);
    }
    if (has(atalog::kExtendedErrors)) {
        AtaLogPages pages;
        if (std::optional<Problem> problem = extended(atalog::kExtendedErrors, pages)) {
            logs.errors = corruptErrors(atalog::kExtendedErrors, std::move(*problem));
        } else {
            logs.errors = parseAtaExtErrorLog(pages);
        }
    } else if (const AtaLogPageRead* read = single(atalog::kSummaryErrors)) {
        logs.errors =
            read->failure
                ? corruptErrors(atalog::kSummaryErrors,
                                {LogProblem::unread, "SMART READ LOG 01h: " + *read->failure})
                : parseAtaErrorLog(read->data);
    }
    return logs;
}

}  // namespace korvane
