// The keys the application looks up, with the arguments each one is formatted
// with. Shared by the lookup, the build-time strings compiler and the tests.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "settings/format_placeholders.h"

namespace korvane {

struct CatalogueEntry {
    std::string_view key;
    // The arguments of localizedFormat in order; empty for plain texts.
    std::span<const PlaceholderKind> arguments = {};
};

inline constexpr std::size_t kCatalogueSize = 546;

// Every entry, in catalogue order.
std::span<const CatalogueEntry> catalogueEntries();

// The entry of a key; nothing when the key is not in the catalogue.
std::optional<CatalogueEntry> catalogueEntry(std::string_view key);

}  // namespace korvane
