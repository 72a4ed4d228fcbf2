/*
 * Turns a 128-bit counter, multiplied by a 32-bit factor, into exact decimal digits using integers
 * alone: a schoolbook multiplication over 32-bit limbs, then repeated long division by a billion,
 * whose remainders give the digits from the lowest up.
 */
#include "tools/korvane-report/exact_decimal.h"

#include <algorithm>
#include <array>

namespace korvane {

std::string exactDecimal(std::uint64_t lo, std::uint64_t hi, std::uint32_t factor) {
    // Little-endian 32-bit limbs: 128 bits times a 32-bit factor fit in 160.
    std::array<std::uint32_t, 5> limbs{
        static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(lo >> 32),
        static_cast<std::uint32_t>(hi), static_cast<std::uint32_t>(hi >> 32), 0};
    std::uint64_t carry = 0;
    for (auto& limb : limbs) {
        // Cannot overflow 64 bits: (2^32 - 1)^2 + (2^32 - 1) is still below 2^64.
        const std::uint64_t product = std::uint64_t{limb} * factor + carry;
        limb = static_cast<std::uint32_t>(product);
        carry = product >> 32;
    }

    // Peel off nine decimal digits at a time.
    constexpr std::uint32_t kChunk = 1'000'000'000;
    std::string reversed;
    const auto isZero = [&] {
        return std::all_of(limbs.begin(), limbs.end(), [](std::uint32_t l) { return l == 0; });
    };
    do {
        std::uint64_t remainder = 0;
        for (auto it = limbs.rbegin(); it != limbs.rend(); ++it) {
            const std::uint64_t current = (remainder << 32) | *it;
            *it = static_cast<std::uint32_t>(current / kChunk);
            remainder = current % kChunk;
        }
        const bool last = isZero();
        // Lower chunks keep all nine digits, the top one drops its leading zeros: 1000000000
        // yields nine zeros, then 1. The digit == 0 case makes a zero value print as "0".
        for (int digit = 0; digit < 9 && (!last || remainder > 0 || digit == 0); ++digit) {
            reversed += static_cast<char>('0' + remainder % 10);
            remainder /= 10;
        }
    } while (!isZero());
    return {reversed.rbegin(), reversed.rend()};
}

}  // namespace korvane
