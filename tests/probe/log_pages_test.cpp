// The self-test and error log parsers, from the recorded machines of
// tests/fixtures/make-log-fixtures (the pages as the disks lay them out)
// through the probe and the provider, and the page arithmetic of the
// extended logs on its own.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/log_tables.h"
#include "probe/disk_log_cache.h"
#include "probe/disk_provider.h"
#include "probe/log_pages.h"
#include "tests/probe/probe_test_support.h"

namespace korvane {
namespace {

using testing::loadFixture;
using testing::probeMachine;

// The result refers into the caller's vector, which must outlive it, so callers keep the vector in
// a variable. For an unknown name the test is marked failed and gets an empty disk; that one is
// static because a reference to it is returned.
const PhysicalDisk& diskNamed(const std::vector<PhysicalDisk>& disks, std::string_view name) {
    for (const PhysicalDisk& disk : disks) {
        if (disk.bsdName == name) {
            return disk;
        }
    }
    ADD_FAILURE() << "no disk " << name;
    static const PhysicalDisk none;
    return none;
}

// Takes a recording through both stages, the probe's raw snapshots and then makePhysicalDisk(), so
// the tests below see logs as the provider delivers them.
std::vector<PhysicalDisk> disksOf(std::string_view fixture) {
    std::vector<PhysicalDisk> disks;
    for (const VellRawDiskSnapshot& raw : probeMachine(loadFixture(fixture))) {
        disks.push_back(makePhysicalDisk(raw));
    }
    return disks;
}

// What is compared of one self-test entry. An lba of nullopt is a demand too: the entry must then
// have no failing address.
struct Row {
    SelfTestKind kind;
    SelfTestResult result;
    std::uint8_t code;
    std::uint64_t hours;
    std::optional<std::uint64_t> lba;
};

// The size is asserted first because the loop indexes both lists. A failed ASSERT leaves only this
// helper, not the calling test, which goes on with its next check.
void expectRows(const SelfTestLog& log, const std::vector<Row>& rows) {
    ASSERT_EQ(log.entries.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log.entries[i].kind, rows[i].kind);
        EXPECT_EQ(log.entries[i].result, rows[i].result);
        EXPECT_EQ(log.entries[i].resultCode, rows[i].code);
        EXPECT_EQ(log.entries[i].powerOnHours, rows[i].hours);
        EXPECT_EQ(log.entries[i].failingLba, rows[i].lba);
    }
}

TEST(AtaLogs, TheSmartLogsAreReadNewestFirstRoundTheirRings) {
    const std::vector<PhysicalDisk> disks = disksOf("ata-selftest-logs.machine.json");
    const PhysicalDisk& sda = diskNamed(disks, "sda");
    ASSERT_TRUE(sda.selfTests && sda.selfTests->log);
    const SelfTestLog& log = *sda.selfTests->log;
    EXPECT_EQ(log.logAddress, 0x06);
    EXPECT_EQ(log.readAt, 1766070000);
    EXPECT_FALSE(log.problem);
    // Index 4: slot 3 is the newest, then 2, 1, 0 and round to 20 ... 4.
    ASSERT_EQ(log.entries.size(), 21u);
    // expectRows() compares a whole log, so the five newest entries are copied into a log of their
    // own; its other fields are not looked at.
    expectRows(SelfTestLog{0, 0, {log.entries.begin(), log.entries.begin() + 5}, {}, {}},
               {{SelfTestKind::extended, SelfTestResult::passed, 0, 5000, std::nullopt},
                {SelfTestKind::shortTest, SelfTestResult::aborted, 1, 4990, std::nullopt},
                {SelfTestKind::shortTest, SelfTestResult::interrupted, 2, 4980, std::nullopt},
                {SelfTestKind::extended, SelfTestResult::failed, 7, 4970, 0x00ABCDEF},
                {SelfTestKind::conveyance, SelfTestResult::passed, 0, 4960, std::nullopt}});
    EXPECT_EQ(log.entries.back().powerOnHours, 104u);
    // An older failure does not make the newest result one.
    ASSERT_NE(sda.selfTests->lastResult(), nullptr);
    EXPECT_EQ(sda.selfTests->lastResult()->result, SelfTestResult::passed);
    // What the SMART data offers, with its polling minutes.
    const SelfTestCapabilities& offer = sda.selfTests->capabilities;
    EXPECT_TRUE(offer.shortTest && offer.extended && offer.conveyance);
    EXPECT_EQ(offer.shortMinutes, 2);
    // 254 is the largest value the one-byte field can give as itself; 255 sends the reader to a
    // wider word, which the sdb disk of the next test covers with 620.
    EXPECT_EQ(offer.extendedMinutes, 254);
    EXPECT_EQ(offer.conveyanceMinutes, 5);
    EXPECT_EQ(sda.selfTests->starter, SelfTestStarter::none);  // read directly

    ASSERT_TRUE(sda.errorLog);
    const ErrorLog& errors = *sda.errorLog;
    EXPECT_EQ(errors.logAddress, 0x01);
    // The count covers the errors the disk has had, not those it still holds: seven were counted,
    // but the ring has five slots, so errors 1 and 2 are gone.
    EXPECT_EQ(errors.count, 7u);
    // Index 1: slot 0 is the newest (error 7), then slots 4, 3, 2, 1.
    ASSERT_EQ(errors.entries.size(), 5u);
    // Numbers are worked out from the count, downwards from the newest: 7 in slot 0, then 6 in
    // slot 4, 5 in slot 3 and so on.
    const std::vector<std::uint64_t> numbers{7, 6, 5, 4, 3};
    const std::vector<std::uint8_t> commands{0x25, 0xC8, 0xCA, 0x35, 0xB0};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(errors.entries[i].number, numbers[i]);
        EXPECT_EQ(errors.entries[i].command, commands[i]);
    }
    EXPECT_EQ(errors.entries[0].lba, 0x0ABCDEFu);
    EXPECT_EQ(errors.entries[0].error, 0x40);
    EXPECT_EQ(errors.entries[0].deviceStatus, 0x51);
    EXPECT_EQ(errors.entries[0].powerOnHours, 4969u);
}

TEST(AtaLogs, TheExtendedLogsFollowTheirIndexAcrossPages) {
    const std::vector<PhysicalDisk> disks = disksOf("ata-selftest-logs.machine.json");
    const PhysicalDisk& sdb = diskNamed(disks, "sdb");
    ASSERT_TRUE(sdb.selfTests && sdb.selfTests->log);
    EXPECT_EQ(sdb.selfTests->log->logAddress, 0x07);
    // The failing address 0x123456789A takes 37 bits, so it would be cut short if it went through
    // a 28-bit field like that of the older logs.
    expectRows(*sdb.selfTests->log,
               {{SelfTestKind::extended, SelfTestResult::failed, 7, 9120, 0x123456789Au},
                {SelfTestKind::shortTest, SelfTestResult::passed, 0, 9100, std::nullopt},
                {SelfTestKind::shortTest, SelfTestResult::passed, 0, 9000, std::nullopt},
                {SelfTestKind::shortTest, SelfTestResult::passed, 0, 100, std::nullopt}});
    EXPECT_EQ(sdb.selfTests->capabilities.extendedMinutes, 620);  // FFh: the word at 375

    ASSERT_TRUE(sdb.errorLog);
    EXPECT_EQ(sdb.errorLog->logAddress, 0x03);
    EXPECT_EQ(sdb.errorLog->count, 9u);
    // Pages 0 and 1 are read (the newest entry's and the one before); the
    // entry of page 2 is not.
    ASSERT_EQ(sdb.errorLog->entries.size(), 3u);
    EXPECT_EQ(sdb.errorLog->entries[0].number, 9u);
    EXPECT_EQ(sdb.errorLog->entries[0].command, 0x60);
    EXPECT_EQ(sdb.errorLog->entries[0].lba, 0x123456789Au);
    // Nine errors are counted but two pages are read, so the list stops at number 7. The numbers
    // still count down from the total and not from the entries found.
    EXPECT_EQ(sdb.errorLog->entries[2].number, 7u);
    EXPECT_EQ(sdb.errorLog->entries[2].command, 0x61);
}

TEST(AtaLogs, RunningEmptyCorruptAndStatusOnlyLogs) {
    const std::vector<PhysicalDisk> disks = disksOf("ata-selftest-logs.machine.json");
    const PhysicalDisk& sdc = diskNamed(disks, "sdc");
    ASSERT_TRUE(sdc.selfTests && sdc.selfTests->running);
    // ATA reports the part of a running test that remains, in tenths, so 70 per cent complete
    // corresponds to a remainder of 3.
    EXPECT_EQ(sdc.selfTests->running->percentComplete, 70);
    ASSERT_TRUE(sdc.errorLog);
    // An empty log is a good answer: it is present, counts 0 errors and has no problem. The next
    // disk shows the other case, a log that is present but could not be used.
    EXPECT_TRUE(sdc.errorLog->entries.empty());
    EXPECT_EQ(sdc.errorLog->count, 0u);
    EXPECT_FALSE(sdc.errorLog->problem);

    const PhysicalDisk& sdd = diskNamed(disks, "sdd");
    ASSERT_TRUE(sdd.selfTests && sdd.selfTests->log && sdd.errorLog);
    EXPECT_EQ(sdd.selfTests->log->problem, "checksum mismatch");
    EXPECT_EQ(sdd.selfTests->log->problemKind, LogProblem::checksum);
    EXPECT_TRUE(sdd.selfTests->log->entries.empty());
    // With a log that fails its checksum no entry is kept, so there is no last result either; a
    // broken log must not read as a passed test.
    EXPECT_EQ(sdd.selfTests->lastResult(), nullptr);
    EXPECT_EQ(sdd.errorLog->problem, "index 9 is outside the log");
    EXPECT_EQ(sdd.errorLog->problemKind, LogProblem::layout);
    EXPECT_TRUE(sdd.errorLog->entries.empty());

    // udisks gives only the last test's outcome, and is the way to start one.
    const PhysicalDisk& sde = diskNamed(disks, "sde");
    ASSERT_TRUE(sde.selfTests);
    EXPECT_FALSE(sde.selfTests->log);
    EXPECT_FALSE(sde.errorLog);
    EXPECT_TRUE(sde.selfTests->statusFromUdisks);
    // lastResult() has to work without a log here, from the single outcome udisks reports.
    ASSERT_NE(sde.selfTests->lastResult(), nullptr);
    EXPECT_EQ(sde.selfTests->lastResult()->result, SelfTestResult::failed);
    EXPECT_EQ(sde.selfTests->lastResult()->resultCode, 7);
    EXPECT_EQ(sde.selfTests->starter, SelfTestStarter::udisks);
    EXPECT_TRUE(sde.selfTests->capabilities.shortTest && sde.selfTests->capabilities.extended);
    EXPECT_FALSE(sde.selfTests->capabilities.conveyance);
}

TEST(NVMeLogs, SelfTestAndErrorLogsAsTheControllerKeepsThem) {
    const std::vector<PhysicalDisk> disks = disksOf("nvme-selftest-logs.machine.json");
    const PhysicalDisk& busy = diskNamed(disks, "nvme0n1");
    ASSERT_TRUE(busy.selfTests && busy.selfTests->log);
    EXPECT_EQ(busy.selfTests->starter, SelfTestStarter::reader);
    EXPECT_EQ(busy.selfTests->capabilities.extendedMinutes, 72);  // EDSTT
    EXPECT_EQ(busy.selfTests->capabilities.shortMinutes, 2);
    ASSERT_TRUE(busy.selfTests->running);
    EXPECT_EQ(busy.selfTests->running->kind, SelfTestKind::extended);
    EXPECT_EQ(busy.selfTests->running->percentComplete, 42);
    const SelfTestLog& log = *busy.selfTests->log;
    ASSERT_EQ(log.entries.size(), 3u);
    EXPECT_EQ(log.entries[0].kind, SelfTestKind::shortTest);
    EXPECT_EQ(log.entries[0].result, SelfTestResult::passed);
    EXPECT_EQ(log.entries[1].result, SelfTestResult::aborted);
    EXPECT_EQ(log.entries[2].result, SelfTestResult::failed);
    EXPECT_EQ(log.entries[2].failedSegment, 3);
    EXPECT_EQ(log.entries[2].namespaceID, 1u);
    EXPECT_EQ(log.entries[2].failingLba, 0x1000u);
    EXPECT_EQ(log.entries[2].powerOnHours, 1000u);
    // The namespace and LBA of an entry without their valid bits stay unknown.
    EXPECT_FALSE(log.entries[0].namespaceID);
    EXPECT_FALSE(log.entries[0].failingLba);

    ASSERT_TRUE(busy.errorLog);
    ASSERT_EQ(busy.errorLog->entries.size(), 3u);
    // The count is the newest entry's own error count, 7, though just three entries are held.
    EXPECT_EQ(busy.errorLog->count, 7u);
    const ErrorLogEntry& newest = busy.errorLog->entries[0];
    EXPECT_EQ(newest.number, 7u);
    EXPECT_EQ(newest.submissionQueue, 1);
    EXPECT_EQ(newest.commandID, 0x12);
    // The phase bit is the lowest bit of the 16-bit field, so 0x281 is the value after a shift by
    // one: the field itself holds 0x502 or 0x503.
    EXPECT_EQ(newest.status, 0x281);  // the phase bit dropped
    EXPECT_EQ(newest.lba, 0x1000u);
    EXPECT_EQ(newest.namespaceID, 1u);

    const PhysicalDisk& idle = diskNamed(disks, "nvme1n1");
    ASSERT_TRUE(idle.selfTests && idle.selfTests->log && idle.errorLog);
    EXPECT_TRUE(idle.selfTests->log->entries.empty());
    EXPECT_FALSE(idle.selfTests->running);
    EXPECT_TRUE(idle.errorLog->entries.empty());
    // Without a used entry there is nothing to take a count from, so it stays unknown. That
    // differs from the empty ATA log above, whose count is a known 0.
    EXPECT_FALSE(idle.errorLog->count);

    const PhysicalDisk& failed = diskNamed(disks, "nvme2n1");
    ASSERT_TRUE(failed.selfTests && failed.selfTests->lastResult());
    EXPECT_EQ(failed.selfTests->lastResult()->result, SelfTestResult::failed);
    EXPECT_EQ(failed.selfTests->lastResult()->failedSegment, 2);
}

TEST(NVMeLogs, ErrorEntriesAreCappedAndUnusedOnesLeftOut) {
    constexpr std::size_t kEntries = 100;
    std::vector<std::uint8_t> log(kEntries * kNVMeErrorEntrySize);
    // The values run from 250 down to 151 and so fit the first byte of the little-endian count
    // without reaching 0 by themselves. 33 of the 100 entries are unused, which leaves 67, enough
    // to go over the cap.
    for (std::size_t i = 0; i < kEntries; ++i) {
        // Every third entry unused (error count 0).
        log[i * kNVMeErrorEntrySize] = i % 3 == 2 ? 0 : static_cast<std::uint8_t>(250 - i);
    }
    const ErrorLog parsed = parseNVMeErrorLog(log);
    EXPECT_EQ(parsed.entries.size(), kMaxErrorLogEntries);
    EXPECT_EQ(parsed.entries[0].number, 250u);
    // Entry 2 of the raw log is skipped, so the third parsed one is raw entry 3, with 250 - 3 =
    // 247. Numbers come from the entries and not from their position.
    EXPECT_EQ(parsed.entries[2].number, 247u);  // 248 was unused
    EXPECT_EQ(parsed.count, 250u);
    // A part of an entry at the end is no entry.
    EXPECT_TRUE(parseNVMeErrorLog(std::vector<std::uint8_t>(63, 1)).entries.empty());
}

TEST(AtaLogs, ALogThatCannotBeUsedSaysWhyInEitherLanguage) {
    struct Case {
        AtaLogPageRead read;
        LogProblem kind;
        std::string problem;
        std::string english;
    };
    const auto read = [](std::uint8_t address, std::uint16_t page,
                         std::optional<std::string> failure = std::nullopt) {
        AtaLogPageRead r;
        r.address = address;
        r.page = page;
        r.failure = std::move(failure);
        return r;
    };
    // The bytes of an ATA log page must add up to 0 modulo 256. One byte set to 1 among zeroes
    // makes the sum 1, so the page is refused before its index matters.
    AtaLogPageRead badSum = read(0x07, 0);
    badSum.data[0] = 1;
    // The third case has a good page 1 but no page 0. The index is in page 0, so without it the
    // entries of other pages cannot be put in order.
    const std::vector<Case> cases = {
        {read(0x06, 0, "ATA error 04h"), LogProblem::unread, "SMART READ LOG 06h: ATA error 04h",
         "The log could not be read: SMART READ LOG 06h: ATA error 04h"},
        {badSum, LogProblem::checksum, "checksum mismatch in page 0",
         "The log could not be used: its checksum does not hold"},
        {read(0x07, 1), LogProblem::unread, "page 0 was not read",
         "The log could not be read: page 0 was not read"},
        {read(0x03, 0, "ATA error 04h"), LogProblem::unread, "READ LOG EXT 03h: ATA error 04h",
         "The log could not be read: READ LOG EXT 03h: ATA error 04h"},
    };
    const L10n english{AppLanguage::en, {}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        const VellRawDiskLogs logs = ataLogsFromPages({c.read});
        // Of the addresses used here only 0x03 is an error log; the others fill selfTests. The log
        // must be present even though it failed, since that is where its problem is kept.
        const bool errors = c.read.address == 0x03;
        ASSERT_TRUE(errors ? logs.errors.has_value() : logs.selfTests.has_value());
        const std::optional<std::string>& problem =
            errors ? logs.errors->problem : logs.selfTests->problem;
        const LogProblem kind = errors ? logs.errors->problemKind : logs.selfTests->problemKind;
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(kind, c.kind);
        // For an unread log the technical reason is added to the sentence. For a bad checksum or
        // layout a plain sentence takes its place, so "in page 0" does not appear.
        EXPECT_EQ(logProblemText(kind, *problem, english), c.english);
    }
    const L10n chinese{AppLanguage::zhHans, {}};
    EXPECT_EQ(logProblemText(LogProblem::checksum, "checksum mismatch", chinese),
              "无法使用该日志：校验和不符");
    EXPECT_EQ(logProblemText(LogProblem::layout, "index 9 is outside the log", chinese),
              "无法使用该日志：其索引超出日志范围");
}

TEST(AtaLogPages, TheNewestPageAndTheOneBeforeAreRead) {
    struct Case {
        std::uint8_t address;
        std::uint16_t pages;
        unsigned index;
        std::vector<std::uint16_t> after;
    };
    // The index counts from 1, and a page holds 19 self-test entries or 4 error entries, so the
    // newest is on page (index - 1) / entries per page. For errors, 13 gives 12 / 4 = page 3 and 5
    // gives page 1. Four pages hold 16 errors, which puts index 17 outside.
    const std::vector<Case> cases = {
        {0x07, 1, 5, {}},       // one page: only page 0
        {0x07, 2, 19, {1}},     // newest on page 0: the ring's last page before it
        {0x07, 2, 20, {1}},     // newest on page 1, page 0 before it
        {0x03, 4, 13, {3, 2}},  // entry 13: page 3, then 2
        {0x03, 4, 5, {1}},      // page 1, then page 0 (read anyway)
        {0x03, 4, 0, {}},       // empty
        {0x03, 4, 17, {}},      // outside the log
        {0x03, 0, 1, {}},       // not in the directory
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 512> page0{};
        // The index is a little-endian word at bytes 2 and 3 of page 0.
        page0[2] = static_cast<std::uint8_t>(c.index & 0xFF);
        page0[3] = static_cast<std::uint8_t>(c.index >> 8);
        // Page 0 is not in the result, because it had to be read already to learn the index. That
        // is why index 20 of a two-page log gives page 1 alone, though both pages are used.
        EXPECT_EQ(atalog::extPagesAfterFirst(c.address, c.pages, page0.data()), c.after)
            << int{c.address} << " " << c.pages << " " << c.index;
    }
}

TEST(DiskLogCache, LogsAreReadOncePerIntervalAndKeptWithTheirTime) {
    std::int64_t now = 1000;
    // The clock is a lambda that refers to now, so assigning to now moves the cache's time without
    // waiting.
    auto cache = std::make_shared<DiskLogCache>([&now] { return now; });
    cache->setMinimumAge(std::chrono::seconds(300));
    VellRawDiskLogs logs;
    logs.errors = ErrorLog{};

    DiskLogRound first = cache->beginRound();
    ASSERT_TRUE(first.due("sda"));
    first.keep("sda", "S1", logs);
    // keep() stamps the caller's logs as well as its own copy, so the probe that read them reports
    // the same time as later rounds.
    EXPECT_EQ(logs.errors->readAt, 1000);
    EXPECT_TRUE(first.due("sda"));  // the round keeps its answer

    // The logs are 100 seconds old, less than the minimum of 300, so the round hands back the kept
    // ones with their first time of reading.
    now = 1100;  // a disk event: not again
    DiskLogRound soon = cache->beginRound();
    EXPECT_FALSE(soon.due("sda"));
    ASSERT_TRUE(soon.kept("sda", "S1"));
    EXPECT_EQ(soon.kept("sda", "S1")->errors->readAt, 1000);
    EXPECT_FALSE(soon.kept("sda", "S2"));  // another disk under that name
    EXPECT_TRUE(soon.due("sdb"));          // never read

    // An age of 290 seconds is already accepted. Without that slack a timer that fires slightly
    // early would skip a reading and leave the logs to age for nearly two intervals.
    now = 1000 + 290;  // the next timer refresh, a little early
    EXPECT_TRUE(cache->beginRound().due("sda"));

    // A running self-test, or one just started, is read at every probe.
    now = 1100;
    // The time is back at an age of 100 seconds, where sda is not due by age, so what makes it due
    // below is the running test or expire(). Each check begins a new round because a round keeps
    // the answer it has given.
    DiskLogRound running = cache->beginRound();
    running.noteRunning("sda", true);
    EXPECT_TRUE(cache->beginRound().due("sda"));
    cache->beginRound().noteRunning("sda", false);
    EXPECT_FALSE(cache->beginRound().due("sda"));
    cache->expire("sda");
    EXPECT_TRUE(cache->beginRound().due("sda"));
}

}  // namespace
}  // namespace korvane
