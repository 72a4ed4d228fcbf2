// POSIX extended regular expressions (ERE) as smartmontools' drive database
// and libatasmart write them, matched against a whole text: a pattern
// "ST3.*" stands for "^(ST3.*)$". Bytes are compared as in the C locale.
//
// The patterns come from files anyone may have edited, so the work is bounded
// whatever they hold: a pattern is at most kMaxPatternBytes long, nests at
// most kMaxNesting deep, repeats at most 255 times ({m,n}) and compiles to at
// most kStatesPerByte states per byte of pattern (drivedb.h needs fewer than
// two), or it is refused with a message; so compiling costs in proportion to
// the pattern. A match walks the automaton once over the text (no
// backtracking): at most workFor(text) steps.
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
    static constexpr std::size_t kStatesPerByte = 32;
    static constexpr std::size_t kStatesAtLeast = 256;

    // The pattern compiled, or nothing with *error (when given) saying what is
    // wrong and where ("unmatched ( at 4").
    static std::optional<ExtendedRegex> compile(std::string_view pattern,
                                                std::string* error = nullptr);

    // Whether the whole text matches.
    bool matchesWhole(std::string_view text) const;

    // Whether the pattern could match the whole text, judged from the
    // leading literals of its top-level branches alone, without compiling:
    // "ST3(160|250).*" cannot match "WDC WD10EZEX". Yes is always safe to
    // say; no is said only when no branch can start the text. This spares
    // compiling most patterns of a database for a drive they do not name.
    static bool mayMatchWhole(std::string_view pattern, std::string_view text);

    // The size of the automaton, and what a match against a text costs at
    // most, in steps through it.
    std::size_t stateCount() const { return states_.size(); }
    std::size_t workFor(std::string_view text) const { return (text.size() + 1) * states_.size(); }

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
