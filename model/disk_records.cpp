/*
 * Maps severities and ATA sources to their fixed texts, reads a severity back from its text
 * through the same table, and finds a SMART attribute by its number.
 */
#include "model/disk_records.h"

#include <array>
#include <utility>

namespace korvane {

namespace {
// Both directions read this table, so they cannot drift apart: caution gives "warm" and only
// "warm" gives caution back, while the text "caution" gives nothing.
constexpr std::array<std::pair<StatusSeverity, std::string_view>, 4> kSeverityRaw{{
    {StatusSeverity::good, "good"},
    {StatusSeverity::caution, "warm"},
    {StatusSeverity::bad, "bad"},
    {StatusSeverity::unknown, "unknown"},
}};
}  // namespace

std::string_view rawValue(StatusSeverity severity) {
    for (const auto& [value, raw] : kSeverityRaw) {
        if (value == severity) {
            return raw;
        }
    }
    return "unknown";
}

std::optional<StatusSeverity> statusSeverityFromRaw(std::string_view raw) {
    for (const auto& [value, text] : kSeverityRaw) {
        if (text == raw) {
            return value;
        }
    }
    return std::nullopt;
}

std::string_view rawValue(AtaSource source) {
    switch (source) {
        case AtaSource::udisks:
            return "udisks";
        case AtaSource::reader:
            return "reader";
        case AtaSource::direct:
            break;
    }
    return "direct";
}

// The pointer aims into attributes and dangles once that vector is changed.
const AtaAttribute* AtaHealthSnapshot::attribute(std::uint8_t id) const {
    for (const AtaAttribute& item : attributes) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

}  // namespace korvane
