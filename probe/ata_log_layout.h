// Where an ATA disk keeps its self-test and error logs, and which pages of
// an extended log hold the newest entries. Header only and plain C++, so
// the privileged reader (which decides what to read) and the page parsers
// (probe/log_pages.h) share one set of numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvane::atalog {

inline constexpr std::size_t kPageBytes = 512;

// Log addresses: through SMART READ LOG (single pages) and READ LOG EXT.
inline constexpr std::uint8_t kDirectory = 0x00;  // READ LOG EXT: the GPL log directory
inline constexpr std::uint8_t kSummaryErrors = 0x01;
inline constexpr std::uint8_t kExtendedErrors = 0x03;
inline constexpr std::uint8_t kSelfTests = 0x06;
inline constexpr std::uint8_t kExtendedSelfTests = 0x07;

// Entries a page of each extended log holds, and the size of one.
inline constexpr std::size_t kExtSelfTestsPerPage = 19;
inline constexpr std::size_t kExtSelfTestSize = 26;
inline constexpr std::size_t kExtErrorsPerPage = 4;
inline constexpr std::size_t kExtErrorSize = 124;
// More pages than this of one extended log are never read: the newest
// entries are on the page the index names and the one before it.
inline constexpr std::size_t kMaxPagesPerLog = 3;

constexpr std::size_t entriesPerPage(std::uint8_t address) {
    return address == kExtendedSelfTests ? kExtSelfTestsPerPage : kExtErrorsPerPage;
}

// The index word (bytes 2-3) of page 0: the 1-based number of the newest
// entry, 0 when the log is empty.
constexpr unsigned extIndex(const std::uint8_t* page0) {
    return static_cast<unsigned>(page0[2] | (page0[3] << 8));
}

// The pages of a log with pageCount pages (from the log directory) to read
// after page 0: the page of the newest entry, then the page before it in
// ring order, each once, page 0 left out (it is read first). Nothing when
// the log is empty or the index lies outside the log.
inline std::vector<std::uint16_t> extPagesAfterFirst(std::uint8_t address, std::uint16_t pageCount,
                                                     const std::uint8_t* page0) {
    std::vector<std::uint16_t> pages;
    const unsigned index = extIndex(page0);
    const std::size_t perPage = entriesPerPage(address);
    if (index == 0 || pageCount == 0 || index > perPage * pageCount) {
        return pages;
    }
    const auto newest = static_cast<std::uint16_t>((index - 1) / perPage);
    const auto before = static_cast<std::uint16_t>((newest + pageCount - 1) % pageCount);
    for (const std::uint16_t page : {newest, before}) {
        bool known = page == 0;
        for (const std::uint16_t have : pages) {
            known = known || have == page;
        }
        if (!known) {
            pages.push_back(page);
        }
    }
    return pages;
}

// The page count of a log in the GPL directory (address 00h): word `address`.
constexpr std::uint16_t directoryPages(const std::uint8_t* directory, std::uint8_t address) {
    return static_cast<std::uint16_t>(directory[2 * address] | (directory[2 * address + 1] << 8));
}

}  // namespace korvane::atalog
