// The verdict rules of a disk's own logs and the words of its log tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/health.h"
#include "model/log_tables.h"

namespace korvane {
namespace {

const L10n kEnglish{AppLanguage::en, {}};
const L10n kChinese{AppLanguage::zhHans, {}};

// The baseline gives the SMART data nothing to object to: 310 K is 37 degrees, well under the
// limit of 60 the tests pass, and a spare of 100 is above its threshold of 10. Whatever verdict a
// test then sees comes from the log or field it adds itself.
PhysicalDisk nvmeDisk() {
    PhysicalDisk disk;
    disk.id = "nvme0n1";
    disk.serialNumber = "S1";
    NVMeSmartSnapshot smart;
    smart.temperatureKelvin = 310;
    smart.availableSpare = 100;
    smart.availableSpareThreshold = 10;
    disk.smart = smart;
    return disk;
}

// The result and its code are set separately, so a caller must pass a pair that fits: the verdict
// cases turn on the result, while the wording of a failure, such as the read element for ATA code
// 7, depends on the code. Passing std::nullopt for the hours makes an entry that does not know
// when it ran.
SelfTestEntry entry(LogProtocol protocol, SelfTestResult result, std::uint8_t code,
                    std::optional<std::uint64_t> hours = 100) {
    SelfTestEntry e;
    e.protocol = protocol;
    e.kind = SelfTestKind::extended;
    e.result = result;
    e.resultCode = code;
    e.powerOnHours = hours;
    return e;
}

// Keeps the order of the reasons, so comparing with a list checks their sequence as well as their
// presence.
std::vector<std::string> rulesOf(const HealthVerdict& verdict) {
    std::vector<std::string> rules;
    for (const VerdictReason& r : verdict.reasons) {
        rules.push_back(r.rule);
    }
    return rules;
}

// Entries are listed newest first. The verdict comes from the first one that is a result, so a
// pass at index 0 hides an older failure, while an entry in progress is stepped over to reach the
// failure behind it. An aborted test does not count as a failure.
TEST(LogRules, TheNewestSelfTestResultDecides) {
    struct Case {
        const char* name;
        std::vector<SelfTestEntry> entries;
        std::optional<SelfTestEntry> status;  // udisks' word where there is no log
        StatusSeverity severity;
    };
    const auto ata = LogProtocol::ata;
    const std::vector<Case> cases = {
        {"none run", {}, std::nullopt, StatusSeverity::good},
        {"newest passed, older failed",
         {entry(ata, SelfTestResult::passed, 0), entry(ata, SelfTestResult::failed, 7)},
         std::nullopt,
         StatusSeverity::good},
        {"newest failed",
         {entry(ata, SelfTestResult::failed, 7), entry(ata, SelfTestResult::passed, 0)},
         std::nullopt,
         StatusSeverity::bad},
        // A test under way is not a result: the one before it is.
        {"failed, then one under way",
         {entry(ata, SelfTestResult::inProgress, 15), entry(ata, SelfTestResult::failed, 5)},
         std::nullopt,
         StatusSeverity::bad},
        {"aborted", {entry(ata, SelfTestResult::aborted, 1)}, std::nullopt, StatusSeverity::good},
        {"udisks says the read element failed",
         {},
         entry(ata, SelfTestResult::failed, 7, std::nullopt),
         StatusSeverity::bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh disk for each case, so that no log or verdict is carried over from the one
        // before.
        PhysicalDisk disk = nvmeDisk();
        disk.selfTests = DiskSelfTests{};
        // A case without a status gets a log, even an empty one, so "none run" means a log that
        // was read and holds no entries. The case with a status leaves the log absent, which makes
        // lastStatus the sole source of the result.
        if (!c.status) {
            disk.selfTests->log = SelfTestLog{};
            disk.selfTests->log->entries = c.entries;
        }
        disk.selfTests->lastStatus = c.status;
        assessDisk(disk, 60);
        EXPECT_EQ(disk.verdict.severity, c.severity);
        if (c.severity == StatusSeverity::bad) {
            // The index below needs exactly one reason to be there. A failed ASSERT leaves the
            // whole test, so the remaining cases would not run.
            ASSERT_EQ(disk.verdict.reasons.size(), 1u);
            EXPECT_EQ(disk.verdict.reasons[0].rule, "selftest.last_failed");
            // The reason carries the self-test entry itself, from which reasonText later takes the
            // kind, the hours and the failure.
            EXPECT_TRUE(disk.verdict.reasons[0].selfTest.has_value());
        }
    }
}

TEST(LogRules, AFailedSelfTestJoinsOtherBadReasonsAndOutranksCaution) {
    PhysicalDisk disk = nvmeDisk();
    disk.smart->percentageUsed = 75;  // caution on its own
    disk.selfTests = DiskSelfTests{};
    disk.selfTests->log = SelfTestLog{};
    disk.selfTests->log->entries = {entry(LogProtocol::nvme, SelfTestResult::failed, 7)};
    disk.selfTests->log->entries[0].failedSegment = 3;
    assessDisk(disk, 60);
    EXPECT_EQ(disk.verdict.severity, StatusSeverity::bad);
    // 100 minus the 75 percent used. The failed self-test changes the severity but leaves the
    // health figure as the wear gives it.
    EXPECT_EQ(disk.verdict.healthPercent, 25);
    ASSERT_EQ(disk.verdict.reasons.size(), 1u);  // the caution reason is not the verdict's
    EXPECT_EQ(reasonText(disk.verdict.reasons[0], kEnglish),
              "The last self-test (Extended, at 100 power-on hours) failed: Failed in segment 3");

    disk.smart->mediaErrorsLo = 2;
    // Assessing the same disk again must rebuild the verdict, not add to it: the size of 2 below
    // would be 3 if the earlier self-test reason were kept. The SMART reason comes before the one
    // from the log.
    assessDisk(disk, 60);
    ASSERT_EQ(disk.verdict.reasons.size(), 2u);
    EXPECT_EQ(disk.verdict.reasons[0].rule, "nvme.media_errors");
    EXPECT_EQ(disk.verdict.reasons[1].rule, "selftest.last_failed");
    EXPECT_EQ(reasonText(disk.verdict.reasons[1], kChinese),
              "最近一次自检（扩展，通电 100 小时时）未通过：在第 3 段失败");
}

// trackErrorLogGrowth compares a disk with its previous state and sets or clears errorLogGrowth;
// assessDisk then turns that field into a reason. Tracking therefore has to come before assessing.
TEST(LogRules, ErrorLogGrowthIsCautionForADayAfterItWasLastSeen) {
    PhysicalDisk before = nvmeDisk();
    before.smart->errorLogEntriesLo = 3;
    assessDisk(before, 60);

    // Unchanged: nothing.
    PhysicalDisk same = before;
    trackErrorLogGrowth(same, &before, 1000);
    EXPECT_FALSE(same.errorLogGrowth);

    PhysicalDisk grown = before;
    grown.smart->errorLogEntriesLo = 5;
    trackErrorLogGrowth(grown, &before, 1000);
    ASSERT_TRUE(grown.errorLogGrowth);
    // The fields are the count growth began from, the count now, and the time it was last seen to
    // grow.
    EXPECT_EQ(*grown.errorLogGrowth, (ErrorLogGrowth{3, 5, 1000}));
    assessDisk(grown, 60);
    EXPECT_EQ(grown.verdict.severity, StatusSeverity::caution);
    ASSERT_EQ(grown.verdict.reasons.size(), 1u);
    EXPECT_EQ(reasonText(grown.verdict.reasons[0], kEnglish),
              "The error log grew from 3 to 5 entries");

    // It grows on: counted from where it began, dated to the last growth.
    PhysicalDisk more = grown;
    more.smart->errorLogEntriesLo = 6;
    // The previous state already holds growth from 3 to 5, so the new record keeps the 3 as its
    // start, takes 6 as its end and moves its time to 2000.
    trackErrorLogGrowth(more, &grown, 2000);
    EXPECT_EQ(*more.errorLogGrowth, (ErrorLogGrowth{3, 6, 2000}));

    // The same count the next refreshes: kept for a day, then gone.
    PhysicalDisk later = more;
    // One second short of the hold time, measured from the last growth at 2000, the record is
    // still kept. At exactly the hold time, in the next call, it is dropped.
    trackErrorLogGrowth(later, &more, 2000 + kErrorGrowthHoldSeconds - 1);
    EXPECT_EQ(later.errorLogGrowth, more.errorLogGrowth);
    trackErrorLogGrowth(later, &more, 2000 + kErrorGrowthHoldSeconds);
    EXPECT_FALSE(later.errorLogGrowth);
    // The verdict copied along with the disk still says caution, so it takes a new assessment to
    // see it return to good.
    assessDisk(later, 60);
    EXPECT_EQ(later.verdict.severity, StatusSeverity::good);

    // Another disk under the same name, or a count that went down, is no growth.
    PhysicalDisk other = grown;
    // This copy arrives with a growth record already in it. The tracker must clear that, not
    // merely decline to write a new one, when the serial number differs although the id is the
    // same.
    other.serialNumber = "S2";
    trackErrorLogGrowth(other, &before, 1000);
    EXPECT_FALSE(other.errorLogGrowth);
    PhysicalDisk reset = grown;
    // The count falls from 5 to 0, and the growth carried over from the earlier state is discarded
    // with it.
    reset.smart->errorLogEntriesLo = 0;
    trackErrorLogGrowth(reset, &grown, 1500);
    EXPECT_FALSE(reset.errorLogGrowth);

    // An ATA disk counts with its error log's device count.
    PhysicalDisk ataBefore;
    ataBefore.id = "sda";
    ataBefore.errorLog = ErrorLog{};
    ataBefore.errorLog->count = 7;
    PhysicalDisk ataNow = ataBefore;
    ataNow.errorLog->count = 8;
    trackErrorLogGrowth(ataNow, &ataBefore, 10);
    EXPECT_EQ(*ataNow.errorLogGrowth, (ErrorLogGrowth{7, 8, 10}));
    // A log with a problem says nothing about its count.
    ataNow.errorLog->problem = "checksum mismatch";
    // The count of 8 is still in the struct, but a log marked with a problem yields no count, so
    // it cannot be taken for growth.
    EXPECT_EQ(errorLogCount(ataNow), std::nullopt);
}

// The logs stand on their own where the SMART data could not be used, and
// the note of what could not be judged stays beside their verdict.
TEST(LogRules, TheNotesOfWhatCouldNotBeJudgedStayBesideTheLogRules) {
    PhysicalDisk disk;
    disk.id = "sda";
    disk.ata = AtaHealthSnapshot{};
    disk.ata->dataPageProblem = AtaPageProblem::checksumMismatch;
    // Set directly, without the tracker, since assessDisk reads just this record and needs no
    // error log to go with it.
    disk.errorLogGrowth = ErrorLogGrowth{1, 2, 10};
    assessDisk(disk, 60);
    EXPECT_EQ(disk.verdict.severity, StatusSeverity::caution);
    EXPECT_FALSE(disk.verdict.isUnsupported);  // judged by its log, without a health figure
    EXPECT_FALSE(disk.verdict.hasHealthPercent);
    // The note about the unusable page comes first and the log's reason second.
    EXPECT_EQ(rulesOf(disk.verdict),
              (std::vector<std::string>{"ata.data_checksum_mismatch", "errorlog.growing"}));

    disk.selfTests = DiskSelfTests{};
    disk.selfTests->log = SelfTestLog{};
    // The growth record is still on the disk, yet its caution reason disappears from the list
    // below because the failed test is bad. The checksum note is not a caution reason to be
    // outranked, so it stays.
    disk.selfTests->log->entries = {entry(LogProtocol::ata, SelfTestResult::failed, 7)};
    assessDisk(disk, 60);
    EXPECT_EQ(disk.verdict.severity, StatusSeverity::bad);
    EXPECT_EQ(rulesOf(disk.verdict),
              (std::vector<std::string>{"ata.data_checksum_mismatch", "selftest.last_failed"}));
}

TEST(LogTables, RowsInBothLanguages) {
    SelfTestLog log;
    log.entries = {entry(LogProtocol::ata, SelfTestResult::failed, 7),
                   entry(LogProtocol::ata, SelfTestResult::inProgress, 15, 120)};
    // Hex output pads the address to eight digits, 0x00ABCDEF; decimal output gives the same
    // address as 11259375.
    log.entries[0].failingLba = 0xABCDEF;
    log.entries[1].kind = SelfTestKind::shortTest;
    // The remaining share becomes part of the name of a test in progress, as "30% left".
    log.entries[1].remainingPercent = 30;
    const std::vector<LogRow> rows = selfTestRows(log, RawValueFormat::hex, kEnglish);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (LogRow{"1",
                               "The read element failed",
                               StatusSeverity::bad,
                               {"Extended", "100"},
                               "0x00ABCDEF"}));
    EXPECT_EQ(rows[1].name, "In progress (30% left)");
    // The second entry has no failing address, and a dash stands in its place.
    EXPECT_EQ(rows[1].lba, "\u2014");
    const std::vector<LogRow> chinese = selfTestRows(log, RawValueFormat::dec, kChinese);
    EXPECT_EQ(chinese[0].name, "读取部件失败");
    EXPECT_EQ(chinese[0].lba, "11259375");
    // The first value is the kind of test and the second its power-on hours.
    EXPECT_EQ(chinese[1].values[0], "简短");

    ErrorLog errors;
    ErrorLogEntry ata;
    ata.number = 7;
    ata.command = 0x25;
    // Two bits of the ATA error register are set at once: 0x40 is UNC and 0x04 is ABRT. The row
    // names both, separated by a comma.
    ata.error = 0x40 | 0x04;
    ata.powerOnHours = 4969;
    ata.lba = 0xABCDEF;
    errors.entries = {ata};
    EXPECT_EQ(
        errorLogRows(errors, LogProtocol::ata, RawValueFormat::hex)[0],
        (LogRow{"7", "READ DMA EXT: UNC, ABRT", StatusSeverity::caution, {"4969"}, "0x00ABCDEF"}));
    ErrorLogEntry nvme;
    nvme.number = 3;
    // The low eight bits are the status code, 0x81, and the three bits above them the code type,
    // 0x2. Together they select the text "Unrecovered Read Error".
    nvme.status = 0x281;
    // NVMe uses 0xFFFF for an error that belongs to no particular queue, so the row shows a dash
    // there instead of 65535.
    nvme.submissionQueue = 0xFFFF;
    nvme.commandID = 18;
    // Replaces the ATA entry, so that index 0 below is the NVMe one. The protocol argument decides
    // how an entry is read and which values its row has.
    errors.entries = {nvme};
    EXPECT_EQ(errorLogRows(errors, LogProtocol::nvme, RawValueFormat::dec)[0],
              (LogRow{"3",
                      "Unrecovered Read Error (SCT 2h, SC 81h)",
                      StatusSeverity::caution,
                      {"\u2014", "18"},
                      "\u2014"}));

    EXPECT_EQ(selfTestDurationText(2, kEnglish), "about 2 min");
    // 254 minutes are a little over 4.2 hours and are rounded to whole hours, while 2 minutes stay
    // in minutes. A disk that gives no duration yields no text at all, as the last check shows.
    EXPECT_EQ(selfTestDurationText(254, kEnglish), "about 4 h");
    EXPECT_EQ(selfTestDurationText(254, kChinese), "约 4 小时");
    EXPECT_EQ(selfTestDurationText(std::nullopt, kEnglish), std::nullopt);
}

}  // namespace
}  // namespace korvane
