/*
 * Decodes the raw IDENTIFY and SMART pages of an ATA disk into one record, without talking to the
 * disk or keeping state between calls. ataRecordFromPages() ties the parts together: it parses the
 * identify page on its own, then the SMART data page joined with the thresholds page. Each page is
 * judged separately, so a bad thresholds page costs only the thresholds, while a bad data page
 * leaves the record with an error message and no attributes. Offsets reach byte 511 and no length
 * is checked here, so a page must hold 512 bytes.
 */
#include "probe/ata_pages.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <string_view>
#include <utility>

namespace korvane {

namespace {

// Slot n starts at byte 2 + 12 * n: the last one, 29, covers bytes 350 to 361, just before the
// self-test fields read further down.
constexpr std::size_t kAttributeSlots = 30;
constexpr std::size_t kSlotSize = 12;
constexpr std::size_t kFirstSlot = 2;
constexpr std::uint32_t kDefaultSectorSize = 512;

// Low byte first: word 106 is bytes 212 and 213.
std::uint16_t word(AtaPage page, std::size_t index) {
    return static_cast<std::uint16_t>(page[2 * index] | (page[2 * index + 1] << 8));
}

// 0x0000 and 0xFFFF both mean "the disk does not fill this word in".
bool wordValid(std::uint16_t value) {
    return value != 0x0000 && value != 0xFFFF;
}

// The sum includes the checksum byte itself, which is chosen to bring the total to a multiple of
// 256.
bool bytesAddToZero(AtaPage page) {
    const unsigned sum = std::accumulate(page.begin(), page.end(), 0U);
    return (sum & 0xFFU) == 0;
}

bool allBytes(AtaPage page, std::uint8_t value) {
    return std::all_of(page.begin(), page.end(), [value](std::uint8_t b) { return b == value; });
}

std::string_view problemMessage(AtaPageProblem problem) {
    switch (problem) {
        case AtaPageProblem::allOnes:
            return "SMART data page is all 0xFF";
        case AtaPageProblem::allZeros:
            return "SMART data page is all zeros";
        case AtaPageProblem::checksumMismatch:
        case AtaPageProblem::none:
            break;
    }
    return "SMART data checksum mismatch";
}

// Words first..first+count-1 as text: each word holds its first character in
// the high byte.
std::string ataText(AtaPage page, std::size_t first, std::size_t count) {
    // Characters are swapped within each word on the page: the bytes 42h 41h form the word 4142h
    // and give "AB".
    std::string text;
    text.reserve(2 * count);
    for (std::size_t i = first; i < first + count; ++i) {
        const std::uint16_t value = word(page, i);
        text.push_back(static_cast<char>(value >> 8));
        text.push_back(static_cast<char>(value & 0xFFU));
    }
    const auto printable = [](char c) { return c >= 0x20 && c < 0x7F; };
    const auto padding = [](char c) { return c == ' ' || c == '\0'; };
    const auto begin = std::find_if_not(text.begin(), text.end(), padding);
    // The search backwards stops at begin, so a text of nothing but padding becomes empty instead
    // of running past its start.
    const auto end = std::find_if_not(text.rbegin(), std::make_reverse_iterator(begin), padding);
    std::string trimmed(begin, end.base());
    // Spaces inside the text stay, but a single control or non-ASCII byte, an inner NUL included,
    // discards the whole text.
    if (!std::all_of(trimmed.begin(), trimmed.end(), printable)) {
        return {};
    }
    return trimmed;
}

void readSectorSizes(AtaPage page, AtaIdentity& into) {
    const std::uint16_t sizes = word(page, 106);
    // Valid only with bit 14 set and bit 15 clear.
    if ((sizes & 0xC000U) != 0x4000U) {
        into.logicalSectorSize = kDefaultSectorSize;
        into.physicalSectorSize = kDefaultSectorSize;
        return;
    }
    std::uint32_t logical = kDefaultSectorSize;
    if ((sizes & 0x1000U) != 0) {
        // Words 117-118: the logical sector size in 16-bit words.
        const std::uint32_t words =
            static_cast<std::uint32_t>(word(page, 117)) | (std::uint32_t{word(page, 118)} << 16);
        // Accepts 512 bytes to 2 MiB; anything else becomes 0, for unknown.
        logical = words >= 256 && words <= (1U << 20) ? 2 * words : 0;
    }
    into.logicalSectorSize = logical;
    const unsigned perPhysical = (sizes & 0x2000U) != 0 ? (sizes & 0x000FU) : 0;
    // The low four bits are a power of two: 6003h means 512-byte logical sectors and 512 << 3 =
    // 4096 bytes physical. The limit of 8 keeps the largest result, 2 MiB << 8, within 32 bits. An
    // unknown logical size makes the physical one unknown too.
    into.physicalSectorSize = logical == 0 || perPhysical > 8 ? 0 : logical << perPhysical;
}

// Byte 367 bit 4: short and extended self-tests (an ATA disk that runs
// self-tests runs both); bit 5: conveyance. A polling time of 0 says
// nothing; FFh for the extended test means: see the word at 375.
void readSelfTestCapabilities(AtaPage data, AtaSmartPages& into) {
    const std::uint8_t capability = data[367];
    SelfTestCapabilities& tests = into.selfTests;
    tests.shortTest = (capability & 0x10U) != 0;
    tests.extended = tests.shortTest;
    tests.conveyance = (capability & 0x20U) != 0;
    const auto minutes = [](unsigned value) -> std::optional<int> {
        return value == 0 ? std::nullopt : std::optional<int>(static_cast<int>(value));
    };
    if (tests.shortTest) {
        tests.shortMinutes = minutes(data[372]);
        // With FFh at 373, the bytes 2Ch 01h at 375 and 376 give 012Ch, 300 minutes.
        tests.extendedMinutes = minutes(
            data[373] == 0xFF ? static_cast<unsigned>(data[375] | (data[376] << 8)) : data[373]);
    }
    if (tests.conveyance) {
        tests.conveyanceMinutes = minutes(data[374]);
    }
    // Stored as the raw byte; nothing here decodes it.
    into.selfTestStatus = data[363];
}

}  // namespace

std::optional<AtaIdentity> parseAtaIdentify(AtaPage page) {
    if ((word(page, 0) & 0x8000U) != 0) {
        return std::nullopt;  // a packet (ATAPI) device
    }
    // The checksum counts only when the low byte of word 255 holds the signature A5h. A page
    // without it is accepted unchecked.
    if ((word(page, 255) & 0xFFU) == 0xA5U && !bytesAddToZero(page)) {
        return std::nullopt;
    }
    AtaIdentity identify;
    // Start word and word count, two characters a word: 20 for the serial number, 8 for the
    // firmware, 40 for the model.
    identify.serialNumber = ataText(page, 10, 10);
    identify.firmwareRevision = ataText(page, 23, 4);
    identify.modelNumber = ataText(page, 27, 20);

    const std::uint16_t rotation = word(page, 217);
    // 0001h: non-rotating; 0401h-FFFEh: revolutions per minute; else unknown.
    identify.rotationRate =
        rotation == 1 || (rotation >= 0x0401 && rotation != 0xFFFF) ? rotation : 0;
    readSectorSizes(page, identify);

    const std::uint16_t major = word(page, 80);
    identify.ataMajorVersion = wordValid(major) ? major : 0;
    const std::uint16_t transport = word(page, 222);
    identify.sataVersion = wordValid(transport) ? transport : 0;

    const std::uint16_t capabilities = word(page, 76);
    // The validity test has to come with the bit test: an unfilled FFFFh has every bit set and
    // would claim the feature.
    identify.supportsNCQ = wordValid(capabilities) && (capabilities & 0x0100U) != 0;
    const std::uint16_t dataSetManagement = word(page, 169);
    identify.supportsTRIM = wordValid(dataSetManagement) && (dataSetManagement & 0x0001U) != 0;
    const std::uint16_t supported = word(page, 82);
    const std::uint16_t enabled = word(page, 85);
    identify.smartSupported = wordValid(supported) && (supported & 0x0001U) != 0;
    identify.smartEnabled =
        identify.smartSupported && wordValid(enabled) && (enabled & 0x0001U) != 0;
    return identify;
}

AtaPageProblem ataPageProblem(AtaPage page) {
    // The uniform pages must be tested before the checksum, because both pass it: 512 * 255 =
    // 130560 is 510 * 256, and zeros add up to 0.
    if (allBytes(page, 0xFF)) {
        return AtaPageProblem::allOnes;
    }
    if (allBytes(page, 0x00)) {
        return AtaPageProblem::allZeros;
    }
    return bytesAddToZero(page) ? AtaPageProblem::none : AtaPageProblem::checksumMismatch;
}

AtaSmartPages parseAtaSmartPages(AtaPage data, std::optional<AtaPage> thresholds) {
    AtaSmartPages result;
    // A problem is noted but does not stop the parsing: attributes and self-test fields are filled
    // from a bad page too, so the caller must look at dataProblem before using them.
    result.dataProblem = ataPageProblem(data);
    if (thresholds) {
        result.thresholdsProblem = ataPageProblem(*thresholds);
        result.thresholdsUsed = result.thresholdsProblem == AtaPageProblem::none;
    }

    // Thresholds are matched by id, not by slot, as the two pages need not list them in the same
    // order. With 256 places, any id byte is a valid index.
    std::array<std::optional<std::uint8_t>, 256> thresholdByID{};
    if (result.thresholdsUsed) {
        // The first entry of an id counts, as for the attributes.
        for (std::size_t slot = kAttributeSlots; slot > 0; --slot) {
            const std::size_t at = kFirstSlot + (slot - 1) * kSlotSize;
            const std::uint8_t id = (*thresholds)[at];
            if (id != 0) {
                // Running from the last slot to the first lets the earlier entry overwrite the
                // later: with one id in slots 7 and 2, the value of slot 2 stays.
                thresholdByID[id] = (*thresholds)[at + 1];
            }
        }
    }
    for (std::size_t slot = 0; slot < kAttributeSlots; ++slot) {
        const std::size_t at = kFirstSlot + slot * kSlotSize;
        const std::uint8_t id = data[at];
        // Id 0 marks an unused slot; the scan goes on, since used ones may follow.
        if (id == 0) {
            continue;
        }
        AtaAttribute attribute;
        attribute.id = id;
        attribute.flags = static_cast<std::uint16_t>(data[at + 1] | (data[at + 2] << 8));
        attribute.current = data[at + 3];
        attribute.worst = data[at + 4];
        std::uint64_t raw = 0;
        // Six bytes, at + 5 to at + 10, lowest first, so the loop starts at the highest: 2Ch 01h
        // and four zeros give 300.
        for (std::size_t i = 6; i > 0; --i) {
            raw = (raw << 8) | data[at + 4 + i];
        }
        attribute.raw = raw;
        attribute.reserved = data[at + 11];
        // Stays empty when the thresholds page was absent, bad or lacks this id, which keeps that
        // apart from a threshold of 0.
        attribute.threshold = thresholdByID[id];
        result.attributes.push_back(std::move(attribute));
    }
    readSelfTestCapabilities(data, result);
    return result;
}

VellRawAtaSmartData ataRecordFromPages(std::string source, std::optional<AtaPage> identify,
                                       AtaPage data, std::optional<AtaPage> thresholds,
                                       std::optional<bool> overallFailing) {
    VellRawAtaSmartData record;
    record.source = std::move(source);
    record.overallFailing = overallFailing;
    // Independent of the SMART pages: the identity is kept even when the data page turns out bad.
    if (identify) {
        record.identify = parseAtaIdentify(*identify);
    }
    AtaSmartPages pages = parseAtaSmartPages(data, thresholds);
    record.dataPageProblem = pages.dataProblem;
    // The thresholds problem is passed on only beside good data; otherwise the data page's problem
    // is the one reported.
    if (pages.dataProblem == AtaPageProblem::none) {
        record.ok = true;
        record.attributes = std::move(pages.attributes);
        record.selfTestCapabilities = pages.selfTests;
        record.selfTestStatus = pages.selfTestStatus;
        record.thresholdsPageProblem = pages.thresholdsProblem;
    } else {
        record.errorMessage = std::string(problemMessage(pages.dataProblem));
    }
    return record;
}

}  // namespace korvane
