// POSIX extended regular expressions (ERE) as smartmontools' drive database
// and libatasmart write them, matched against a whole text: a pattern
// "ST3.*" stands for "^(ST3.*)$". Bytes are compared as in the C locale.
//
// The patterns come from files anyone may have edited, so the work is bounded
// whatever they hold: a pattern is at most kMaxPatternBytes long, nests at
// most kMaxNesting deep, repeats at most 255 times ({m,n}) and compiles to at
// most kMaxStates automaton states, or it is refused with a message. A match
// walks the automaton once over the text (no backtracking), so it costs at
// most text length x states steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class ExtendedRegex {
  public:
    static constexpr std::size_t kMaxPatternBytes = 16 * 1024;
    static constexpr int kMaxNesting = 64;
    static constexpr int kMaxRepeat = 255;  // RE_DUP_MAX
    static constexpr std::size_t kMaxStates = 64 * 1024;

    // The pattern compiled, or nothing with *error (when given) saying what is
    // wrong and where ("unmatched ( at 4").
    static std::optional<ExtendedRegex> compile(std::string_view pattern,
                                                std::string* error = nullptr);

    // Whether the whole text matches.
    bool matchesWhole(std::string_view text) const;

    // The size of the automaton, for tests of the bounds.
    std::size_t stateCount() const { return states_.size(); }

  private:
    friend class ExtendedRegexCompiler;

    struct State {
        enum class Kind : std::uint8_t { byte, set, any, epsilon, split, atStart, atEnd, match };
        Kind kind = Kind::match;
        unsigned char byte = 0;
        std::uint32_t set = 0;          // index into sets_, for Kind::set
        std::int32_t next = -1;         // the state after this one
        std::int32_t alternative = -1;  // the other way on, for Kind::split
    };
    struct ByteSet {
        std::uint64_t bits[4] = {};
        bool has(unsigned char c) const { return ((bits[c >> 6U] >> (c & 63U)) & 1U) != 0; }
        void add(unsigned char c) { bits[c >> 6U] |= std::uint64_t{1} << (c & 63U); }
    };

    std::vector<State> states_;
    std::vector<ByteSet> sets_;
    std::int32_t start_ = 0;
};

}  // namespace korvane
