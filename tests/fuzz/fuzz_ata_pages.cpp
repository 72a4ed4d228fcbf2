// The ATA page parsers on arbitrary bytes, as a disk might answer: the input
// is cut into an IDENTIFY DEVICE, a SMART READ DATA and a SMART READ
// THRESHOLDS page (each zero-padded), and what they give is taken through
// the model's verdict and attribute table.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "model/ata_health.h"
#include "probe/ata_pages.h"
#include "probe/disk_provider.h"

namespace {

korvane::AtaPage page(const std::uint8_t* data, std::size_t size, std::size_t index,
                      std::array<std::uint8_t, korvane::kAtaPageSize>& into) {
    const std::size_t start = index * korvane::kAtaPageSize;
    if (start < size) {
        std::copy_n(data + start, std::min(size - start, into.size()), into.begin());
    }
    return korvane::AtaPage(into);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::array<std::uint8_t, korvane::kAtaPageSize> identify{};
    std::array<std::uint8_t, korvane::kAtaPageSize> smart{};
    std::array<std::uint8_t, korvane::kAtaPageSize> thresholds{};
    const bool withThresholds = size > 2 * korvane::kAtaPageSize;
    const korvane::VellRawAtaSmartData record = korvane::ataRecordFromPages(
        "direct", page(data, size, 0, identify), page(data, size, 1, smart),
        withThresholds ? std::optional(page(data, size, 2, thresholds)) : std::nullopt,
        size > 0 ? std::optional<bool>((data[0] & 1U) != 0) : std::nullopt);

    // At most 30 attributes, none numbered 0, raw values of 48 bits; texts
    // no longer than their fields.
    if (record.attributes.size() > 30 || (!record.ok && !record.attributes.empty())) {
        std::abort();
    }
    for (const korvane::AtaAttribute& attribute : record.attributes) {
        if (attribute.id == 0 || !attribute.raw || *attribute.raw >= (std::uint64_t{1} << 48) ||
            (attribute.threshold && !withThresholds)) {
            std::abort();
        }
    }
    if (record.identify &&
        (record.identify->modelNumber.size() > 40 || record.identify->serialNumber.size() > 20 ||
         record.identify->firmwareRevision.size() > 8)) {
        std::abort();
    }

    korvane::VellRawDiskSnapshot raw;
    raw.bsdName = "sda";
    raw.ataSmart = record;
    korvane::PhysicalDisk disk = korvane::makePhysicalDisk(raw);
    korvane::assessDisk(disk, 60);
    const korvane::HealthVerdict& verdict = disk.verdict;
    // Unsupported exactly without data, unless the disk says it is failing;
    // a page that is not data always says so.
    const bool judged = record.ok || record.overallFailing == true;
    if (verdict.isUnsupported == judged || verdict.healthPercent < 0 ||
        verdict.healthPercent > 100 ||
        (record.dataPageProblem != korvane::AtaPageProblem::none && verdict.reasons.empty())) {
        std::abort();
    }
    const korvane::L10n l10n{korvane::AppLanguage::en, {}};
    for (const korvane::VerdictReason& reason : verdict.reasons) {
        (void)korvane::reasonText(reason, l10n);
    }
    const auto rows = korvane::ataAttributeRows(*disk.ata, korvane::RawValueFormat::hex,
                                                korvane::TemperatureUnit::fahrenheit, l10n);
    if (rows.size() != disk.ata->attributes.size()) {
        std::abort();
    }
    (void)korvane::ataTemperatureCelsius(*disk.ata);
    (void)korvane::ataBytesWritten(*disk.ata);
    return 0;
}
