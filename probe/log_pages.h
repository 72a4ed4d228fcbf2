// The log pages a disk keeps of its self-tests and errors, as the disk wrote
// them: NVMe Get Log Page 06h (device self-test) and 01h (error
// information); ATA SMART READ LOG 06h (self-test) and 01h (summary error
// log), READ LOG EXT 07h (extended self-test) and 03h (extended comprehensive
// error log). Pure functions over bytes, shared by every source that reads
// the pages (the direct reads, the privileged reader, recorded machines).
// Multi-byte values are little-endian whatever the host is. The time of the
// read (readAt) is the caller's to set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "model/disk_logs.h"
#include "probe/ata_log_layout.h"
#include "probe/ata_pages.h"
#include "probe/raw_records.h"

namespace korvane {

inline constexpr std::size_t kNVMeSelfTestLogSize = 564;
inline constexpr std::size_t kNVMeErrorEntrySize = 64;

// The current operation and the results, newest first; results whose code
// says "entry not used" are left out.
SelfTestLog parseNVMeSelfTestLog(std::span<const std::uint8_t, kNVMeSelfTestLogSize> log);
// Whole 64-byte entries, newest first as the controller returns them; an
// entry with error count 0 is not used; at most kMaxErrorLogEntries.
ErrorLog parseNVMeErrorLog(std::span<const std::uint8_t> log);

// ATA SMART self-test log (06h): its 21 descriptors are a ring, the index
// names the newest. A page whose bytes do not add up to 0, or whose index
// is out of range, gives a log with a problem and no entries.
SelfTestLog parseAtaSelfTestLog(AtaPage page);
// ATA summary SMART error log (01h): five entries in a ring, the error count
// beside them; the same checks.
ErrorLog parseAtaErrorLog(AtaPage page);

// The pages read of an extended (GPL) log: page 0 always (it holds the
// index), the page of the newest entry and the one before it, as the log
// directory's page count lets them be found.
struct AtaLogPages {
    std::uint16_t pageCount = 0;  // as the log directory gives it
    std::map<std::uint16_t, std::span<const std::uint8_t, kAtaPageSize>> pages;
};
// ATA extended self-test log (07h), 19 descriptors a page.
SelfTestLog parseAtaExtSelfTestLog(const AtaLogPages& log);
// ATA extended comprehensive error log (03h), 4 entries a page.
ErrorLog parseAtaExtErrorLog(const AtaLogPages& log);

// One log page an ATA disk was asked for: READ LOG EXT for the directory
// (00h), 03h and 07h, SMART READ LOG for 01h and 06h.
struct AtaLogPageRead {
    std::uint8_t address = 0;
    std::uint16_t page = 0;
    // Why the command failed ("ATA error 04h, status 51h"); nothing when it
    // succeeded and data holds the page.
    std::optional<std::string> failure;
    std::array<std::uint8_t, kAtaPageSize> data{};

    bool operator==(const AtaLogPageRead&) const = default;
};

// The logs an ATA disk's answers make: the extended self-test log where it
// was read, else the SMART one, and the same for the error logs (the page
// counts of the extended logs from the directory, where it was read). A read
// that failed is a log with a problem; a log that was not asked for is left
// out.
VellRawDiskLogs ataLogsFromPages(const std::vector<AtaLogPageRead>& reads);

}  // namespace korvane
