// A defaults store that tells its owner when keeping the preferences starts
// or stops failing, so that the window can say so while it lasts.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "settings/defaults_store.h"

namespace korvane {

class WatchedDefaultsStore final : public DefaultsStore {
  public:
    explicit WatchedDefaultsStore(std::shared_ptr<DefaultsStore> inner);

    std::optional<DefaultsValue> objectForKey(std::string_view key) const override;
    bool boolForKey(std::string_view key) const override;
    std::int64_t integerForKey(std::string_view key) const override;
    std::optional<std::string> stringForKey(std::string_view key) const override;

    void setBool(bool value, std::string_view key) override;
    void setInteger(std::int64_t value, std::string_view key) override;
    void setObject(const std::string& value, std::string_view key) override;

    std::string saveProblem() const override { return problem_; }
    bool saveAgain() override;

    const std::shared_ptr<DefaultsStore>& inner() const { return inner_; }

    // Called after a write whose outcome differs from the one before: with
    // the reason when saving started failing, or a new reason, and with an
    // empty text once a write succeeded again.
    std::function<void(const std::string& problem)> onSaveProblemChanged;

  private:
    void checkAfterWrite();

    std::shared_ptr<DefaultsStore> inner_;
    std::string problem_;
};

}  // namespace korvane
