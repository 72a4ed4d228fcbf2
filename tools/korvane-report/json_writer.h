// Writes one JSON document straight into text, laid out as nlohmann's
// dump(2) lays it out (two spaces a level, "key": value, [] and {} when
// empty), without building a tree first.
//
// Texts are written as UTF-8, except what could act on a terminal or make a
// line end: C0 and C1 controls, DEL, the bidirectional controls (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and U+2028/U+2029 are
// written as \uXXXX, so a parser reads the exact text while the bytes stay
// safe to print. A byte that is not part of valid UTF-8 becomes U+FFFD.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane::cli {

class JsonWriter {
  public:
    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    // The name of the next member of the open object: one of this program's
    // own ASCII words, written as it is (name and then suffix).
    void key(std::string_view name, std::string_view suffix = {});

    void string(std::string_view text);
    void boolean(bool value);
    void null();
    void number(std::int64_t value);
    void number(std::uint64_t value);
    void number(int value) { number(static_cast<std::int64_t>(value)); }
    void number(unsigned value) { number(static_cast<std::uint64_t>(value)); }
    // The shortest text that reads back as the same double, with ".0" on a
    // whole number; null for infinities and NaN (JSON has no such numbers).
    void number(double value);

    // The document so far; complete once every container is closed.
    std::string& text() { return out_; }
    // Room for this many bytes, so a large document is not copied as it grows.
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

  private:
    void open(char bracket);
    void close(char bracket);
    // The document nests no deeper than this, and names are no longer than
    // kMaxName; both are this program's own layout.
    static constexpr std::size_t kMaxDepth = 16;
    static constexpr std::size_t kMaxName = 64;
    static constexpr std::size_t kMaxPrefix = 2 + 2 * kMaxDepth;

    // Before any value: the separator and the indentation of its place,
    // written at `at`; returns the end.
    char* separate(char* at);
    void beforeValue();

    std::string out_;
    // Per open container, whether it has a member yet; depth_ of them.
    std::array<bool, kMaxDepth> filled_{};
    std::size_t depth_ = 0;
    bool afterKey_ = false;
};

// Whether a character is one of those escaped above: it could act on a
// terminal or make a line end.
bool actsOnOutput(char32_t code);

// text as the inside of a JSON string, escaped as described above.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace korvane::cli
