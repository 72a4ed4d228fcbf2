// The per-user defaults store: typed values under text keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace korvane {

// A value of a kind the preferences never write (a fraction, a list, null...),
// kept as it was found.
struct OtherDefaultsValue {
    std::string json;  // the value's own JSON text
    bool operator==(const OtherDefaultsValue&) const = default;
};

using DefaultsValue = std::variant<bool, std::int64_t, std::string, OtherDefaultsValue>;

// The operations the preferences use and nothing else. No operation throws.
class DefaultsStore {
  public:
    virtual ~DefaultsStore() = default;

    // The stored object, of whatever kind; nothing when the key is absent.
    virtual std::optional<DefaultsValue> objectForKey(std::string_view key) const = 0;
    // The value read as a Boolean (integers: not 0; texts "YES"/"true"/non-zero
    // numbers: true); false when absent or of another kind.
    virtual bool boolForKey(std::string_view key) const = 0;
    // The value read as an integer (Booleans 0/1, texts that hold a whole
    // number); 0 when absent or unreadable.
    virtual std::int64_t integerForKey(std::string_view key) const = 0;
    // The text stored under the key; nothing when absent or not a text.
    virtual std::optional<std::string> stringForKey(std::string_view key) const = 0;

    virtual void setBool(bool value, std::string_view key) = 0;
    virtual void setInteger(std::int64_t value, std::string_view key) = 0;
    virtual void setObject(const std::string& value, std::string_view key) = 0;

    // Why what was assigned is not kept (the last write failed); empty while
    // it is. A store that keeps nothing beyond the run has no problem.
    virtual std::string saveProblem() const { return {}; }
    // Writes again what a failed write left unsaved; true when nothing is
    // left unsaved.
    virtual bool saveAgain() { return true; }
};

}  // namespace korvane
