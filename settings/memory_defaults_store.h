// A defaults store that lives in memory only: for tests, and for callers that
// have no place to keep preferences.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "settings/defaults_store.h"

namespace korvane {

class InMemoryDefaultsStore final : public DefaultsStore {
  public:
    using Values = std::map<std::string, DefaultsValue, std::less<>>;

    InMemoryDefaultsStore() = default;
    explicit InMemoryDefaultsStore(Values values) : values_(std::move(values)) {}

    std::optional<DefaultsValue> objectForKey(std::string_view key) const override;
    bool boolForKey(std::string_view key) const override;
    std::int64_t integerForKey(std::string_view key) const override;
    std::optional<std::string> stringForKey(std::string_view key) const override;

    void setBool(bool value, std::string_view key) override;
    void setInteger(std::int64_t value, std::string_view key) override;
    void setObject(const std::string& value, std::string_view key) override;

    // Puts any value, of any kind, under a key (to prepare a test).
    void setValue(std::string_view key, DefaultsValue value);
    const Values& values() const { return values_; }
    // How many set... calls the store has seen, to tell a rewrite of an equal
    // value from no write.
    std::size_t writeCount() const { return writeCount_; }

  private:
    Values values_;
    std::size_t writeCount_ = 0;
};

}  // namespace korvane
