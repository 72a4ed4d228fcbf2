/*
 * Maps layer and array kinds to their raw words and back, and answers small questions about array
 * members and their error counters. One table per enum serves both directions through rawOf and
 * kindOf, so a new kind needs a row there to be written or read.
 */
#include "model/storage_stack.h"

#include <algorithm>
#include <array>
#include <utility>

namespace korvane {

namespace {

constexpr std::array<std::pair<StackLayerKind, std::string_view>, 6> kLayerKinds = {{
    {StackLayerKind::luks, "luks"},
    {StackLayerKind::crypt, "crypt"},
    {StackLayerKind::lvm, "lvm"},
    {StackLayerKind::deviceMapper, "dm"},
    {StackLayerKind::md, "md"},
    {StackLayerKind::btrfs, "btrfs"},
}};

constexpr std::array<std::pair<ArrayKind, std::string_view>, 2> kArrayKinds = {{
    {ArrayKind::md, "md"},
    {ArrayKind::btrfs, "btrfs"},
}};

template <typename Kind, std::size_t N>
std::string_view rawOf(const std::array<std::pair<Kind, std::string_view>, N>& table, Kind kind) {
    for (const auto& [value, raw] : table) {
        if (value == kind) {
            return raw;
        }
    }
    // A kind without a row gives an empty word, which kindOf does not turn back into a kind.
    return {};
}

template <typename Kind, std::size_t N>
std::optional<Kind> kindOf(const std::array<std::pair<Kind, std::string_view>, N>& table,
                           std::string_view raw) {
    for (const auto& [value, text] : table) {
        // The match is exact, case included: "luks" is found, "LUKS" gives nothing.
        if (text == raw) {
            return value;
        }
    }
    return std::nullopt;
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    // The test subtracts instead of adding, so it cannot wrap itself: for a = UINT64_MAX - 1 and b
    // = 2 it compares a with UINT64_MAX - 2 and returns UINT64_MAX.
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

std::string_view rawValue(StackLayerKind kind) {
    return rawOf(kLayerKinds, kind);
}

std::optional<StackLayerKind> stackLayerKindFromRaw(std::string_view raw) {
    return kindOf(kLayerKinds, raw);
}

std::string_view rawValue(ArrayKind kind) {
    return rawOf(kArrayKinds, kind);
}

std::optional<ArrayKind> arrayKindFromRaw(std::string_view raw) {
    return kindOf(kArrayKinds, raw);
}

std::uint64_t BtrfsDeviceErrors::total() const {
    std::uint64_t sum = 0;
    for (const std::uint64_t count : {write, read, flush, corruption, generation}) {
        sum = saturatingAdd(sum, count);
    }
    return sum;
}

bool ArrayMember::hasState(std::string_view word) const {
    return std::find(state.begin(), state.end(), word) != state.end();
}

bool DiskArray::hasMemberOn(std::string_view disk) const {
    // Members on no known disk hold an empty name, so without the first check an empty argument
    // would match them.
    return !disk.empty() && std::any_of(members.begin(), members.end(),
                                        [&](const ArrayMember& m) { return m.disk == disk; });
}

}  // namespace korvane
