// Builds ATA IDENTIFY and SMART pages byte by byte for the tests of the ATA
// parsers and of what is made from them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "probe/ata_pages.h"

namespace korvane::testing {

using AtaPageBytes = std::array<std::uint8_t, kAtaPageSize>;

inline void putAtaWord(AtaPageBytes& page, std::size_t index, std::uint16_t value) {
    page[2 * index] = static_cast<std::uint8_t>(value & 0xFFU);
    page[2 * index + 1] = static_cast<std::uint8_t>(value >> 8);
}

// An ATA text: space-padded, the first character of each word in its high byte.
inline void putAtaText(AtaPageBytes& page, std::size_t firstWord, std::size_t words,
                       std::string_view text) {
    std::string padded(text.substr(0, 2 * words));
    padded.resize(2 * words, ' ');
    for (std::size_t i = 0; i < words; ++i) {
        putAtaWord(page, firstWord + i,
                   static_cast<std::uint16_t>((static_cast<unsigned char>(padded[2 * i]) << 8) |
                                              static_cast<unsigned char>(padded[2 * i + 1])));
    }
}

// Sets the last byte so that all 512 add up to 0 (mod 256).
inline void sealAtaPage(AtaPageBytes& page) {
    page[kAtaPageSize - 1] = 0;
    const unsigned sum = std::accumulate(page.begin(), page.end(), 0U);
    page[kAtaPageSize - 1] = static_cast<std::uint8_t>((256U - (sum & 0xFFU)) & 0xFFU);
}

struct AtaTestAttribute {
    std::uint8_t id = 0;
    std::uint16_t flags = 0;
    std::uint8_t current = 0;
    std::uint8_t worst = 0;
    std::uint64_t raw = 0;  // the low 48 bits are written
    std::optional<std::uint8_t> threshold;
};

// A sealed SMART READ DATA page with the attributes in slots 0, 1, ...
inline AtaPageBytes ataSmartDataPage(const std::vector<AtaTestAttribute>& attributes) {
    AtaPageBytes page{};
    page[0] = 0x10;  // data structure revision
    for (std::size_t slot = 0; slot < attributes.size() && slot < 30; ++slot) {
        const AtaTestAttribute& attribute = attributes[slot];
        const std::size_t at = 2 + 12 * slot;
        page[at] = attribute.id;
        page[at + 1] = static_cast<std::uint8_t>(attribute.flags & 0xFFU);
        page[at + 2] = static_cast<std::uint8_t>(attribute.flags >> 8);
        page[at + 3] = attribute.current;
        page[at + 4] = attribute.worst;
        for (std::size_t i = 0; i < 6; ++i) {
            page[at + 5 + i] = static_cast<std::uint8_t>(attribute.raw >> (8 * i));
        }
    }
    sealAtaPage(page);
    return page;
}

// A sealed SMART READ THRESHOLDS page: one entry for each attribute with a
// threshold, in the same slots.
inline AtaPageBytes ataThresholdsPage(const std::vector<AtaTestAttribute>& attributes) {
    AtaPageBytes page{};
    page[0] = 0x10;
    for (std::size_t slot = 0; slot < attributes.size() && slot < 30; ++slot) {
        if (attributes[slot].threshold) {
            page[2 + 12 * slot] = attributes[slot].id;
            page[3 + 12 * slot] = *attributes[slot].threshold;
        }
    }
    sealAtaPage(page);
    return page;
}

struct AtaTestIdentify {
    std::string model = "KV TEST DISK";
    std::string serial = "SN0001";
    std::string firmware = "1.0";
    std::uint16_t rotation = 1;
    std::uint16_t sectorSizes = 0x6003;  // 512-byte logical, 4096-byte physical
    std::uint16_t ataMajor = 0x07F0;     // up to ACS-3
    std::uint16_t sataVersion = 0x10FE;  // up to SATA 3.2
    bool trim = true;
    bool ncq = true;
    bool smart = true;
    bool smartEnabled = true;
    bool seal = true;  // an integrity word with the right checksum
};

inline AtaPageBytes ataIdentifyPage(const AtaTestIdentify& fields) {
    AtaPageBytes page{};
    putAtaWord(page, 0, 0x0040);
    putAtaText(page, 10, 10, fields.serial);
    putAtaText(page, 23, 4, fields.firmware);
    putAtaText(page, 27, 20, fields.model);
    putAtaWord(page, 76, fields.ncq ? 0x0100 : 0x0000);
    putAtaWord(page, 80, fields.ataMajor);
    putAtaWord(page, 82, fields.smart ? 0x0001 : 0x0000);
    putAtaWord(page, 85, fields.smartEnabled ? 0x0001 : 0x0000);
    putAtaWord(page, 106, fields.sectorSizes);
    putAtaWord(page, 169, fields.trim ? 0x0001 : 0x0000);
    putAtaWord(page, 217, fields.rotation);
    putAtaWord(page, 222, fields.sataVersion);
    if (fields.seal) {
        page[510] = 0xA5;
        sealAtaPage(page);
    }
    return page;
}

inline std::string hexBytes(const AtaPageBytes& page) {
    static constexpr std::string_view kDigits = "0123456789abcdef";
    std::string text;
    text.reserve(2 * page.size());
    for (const std::uint8_t byte : page) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0FU]);
    }
    return text;
}

}  // namespace korvane::testing
