// The fuzzer's bytes read as a script: one byte or a 64-bit word at a time,
// zeros once they run out, so that every input is a whole script.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane::fuzzing {

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool done() const { return at >= size; }
    std::uint8_t next() { return at < size ? data[at++] : 0; }
    std::uint64_t wide() {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            value = value << 8 | next();
        }
        return value;
    }
};

}  // namespace korvane::fuzzing
