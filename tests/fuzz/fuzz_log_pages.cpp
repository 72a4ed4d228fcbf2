// The self-test and error log parsers on arbitrary bytes, as a disk might
// answer: the input is cut into an NVMe self-test log, an NVMe error log
// and ATA log pages (each zero-padded), the ATA pages also read as the
// extended logs with a page count from the input, and what they give is
// taken through the provider and the verdict.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "model/health.h"
#include "probe/disk_provider.h"
#include "probe/log_pages.h"

namespace {

using korvane::ErrorLog;
using korvane::SelfTestLog;

void checkSelfTests(const SelfTestLog& log, std::size_t most) {
    if (log.entries.size() > most || (log.problem && !log.entries.empty())) {
        std::abort();
    }
    for (const korvane::SelfTestEntry& entry : log.entries) {
        if (entry.remainingPercent &&
            (*entry.remainingPercent < 0 || *entry.remainingPercent > 100)) {
            std::abort();
        }
    }
    if (log.running && log.running->percentComplete &&
        (*log.running->percentComplete < 0 || *log.running->percentComplete > 100)) {
        std::abort();
    }
}

void checkErrors(const ErrorLog& log) {
    if (log.entries.size() > korvane::kMaxErrorLogEntries ||
        (log.problem && !log.entries.empty())) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto take = [&](std::size_t offset, std::span<std::uint8_t> into) {
        if (offset < size) {
            std::copy_n(data + offset, std::min(size - offset, into.size()), into.begin());
        }
    };
    std::array<std::uint8_t, korvane::kNVMeSelfTestLogSize> nvmeTests{};
    take(0, nvmeTests);
    const SelfTestLog nvme = korvane::parseNVMeSelfTestLog(nvmeTests);
    checkSelfTests(nvme, 20);
    const std::size_t errorBytes = size > 564 ? std::min<std::size_t>(size - 564, 8192) : 0;
    const ErrorLog nvmeErrors = korvane::parseNVMeErrorLog(
        std::span<const std::uint8_t>(errorBytes > 0 ? data + 564 : data, errorBytes));
    checkErrors(nvmeErrors);

    std::vector<korvane::AtaLogPageRead> reads;
    korvane::AtaLogPageRead directory;
    directory.address = korvane::atalog::kDirectory;
    take(0, directory.data);
    reads.push_back(directory);
    const std::array<std::uint8_t, 4> addresses{0x06, 0x01, 0x07, 0x03};
    for (std::size_t i = 0; i < 8; ++i) {
        korvane::AtaLogPageRead read;
        read.address = addresses[i % 4];
        read.page = static_cast<std::uint16_t>(i / 4);
        take(512 * (i + 1), read.data);
        if (size > i && (data[i] & 0x80U) != 0) {
            read.failure = "ATA error 04h, status 51h";
        }
        reads.push_back(read);
        const korvane::AtaPage page(read.data);
        checkSelfTests(korvane::parseAtaSelfTestLog(page), 21);
        checkErrors(korvane::parseAtaErrorLog(page));
    }
    const korvane::VellRawDiskLogs logs = korvane::ataLogsFromPages(reads);
    if (logs.selfTests) {
        checkSelfTests(*logs.selfTests, 21);
    }
    if (logs.errors) {
        checkErrors(*logs.errors);
    }

    // Through the provider and the verdict, as the probe hands them over.
    korvane::VellRawDiskSnapshot raw;
    raw.bsdName = "sda";
    korvane::VellRawAtaSmartData ata;
    ata.ok = true;
    ata.logs = logs;
    raw.ataSmart = ata;
    korvane::PhysicalDisk disk = korvane::makePhysicalDisk(raw);
    korvane::assessDisk(disk, 60);
    const korvane::L10n l10n{korvane::AppLanguage::en, {}};
    for (const korvane::VerdictReason& reason : disk.verdict.reasons) {
        (void)korvane::reasonText(reason, l10n);
    }
    return 0;
}
