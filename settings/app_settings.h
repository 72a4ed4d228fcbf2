// The one preferences object of the application.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/autostart.h"
#include "settings/defaults_store.h"
#include "settings/localization.h"
#include "settings/observable.h"
#include "settings/preferences.h"

namespace korvane {

class AppSettings {
  public:
    enum class Property {
        keepInMenuBar,
        refreshInterval,
        warningTempCelsius,
        temperatureUnit,
        language,
        rawValueFormat,
        maskSerialNumber,
        notificationsEnabled,
        startAtLogin,
        keepHistory,
    };

    // Stored keys.
    static constexpr const char* kKeepInMenuBarKey = "korvane.keepInMenuBar";
    static constexpr const char* kRefreshIntervalKey = "korvane.refreshIntervalSeconds";
    static constexpr const char* kWarningTempKey = "korvane.warningTempC";
    static constexpr std::int64_t kDefaultWarningTempCelsius = 60;
    static constexpr const char* kTempUnitKey = "korvane.tempUnit";
    static constexpr const char* kLanguageKey = "korvane.language";
    static constexpr const char* kRawFormatKey = "korvane.rawFormat";
    static constexpr const char* kNotificationsKey = "korvane.notifications";
    static constexpr const char* kStartAtLoginKey = "korvane.startAtLogin";
    static constexpr const char* kKeepHistoryKey = "korvane.keepHistory";

    // Reads every stored preference once; writes nothing. The preferred
    // languages are the platform's list, used when `language` is `system`.
    // With a login item, "Start at login" is whatever the item says (the
    // stored key only mirrors it); without one it is the stored key.
    explicit AppSettings(std::shared_ptr<DefaultsStore> defaults,
                         std::vector<std::string> preferredLanguages = {},
                         std::shared_ptr<LoginItem> loginItem = nullptr);

    bool keepInMenuBar() const { return keepInMenuBar_; }
    RefreshIntervalOption refreshInterval() const { return refreshInterval_; }
    std::int64_t warningTempCelsius() const { return warningTempCelsius_; }
    // Whether the user chose the warning temperature (it was stored, or set
    // since); until then a disk's own warning temperature may apply.
    bool warningTempChosen() const { return warningTempChosen_; }
    TemperatureUnit temperatureUnit() const { return temperatureUnit_; }
    AppLanguage language() const { return language_; }
    RawValueFormat rawValueFormat() const { return rawValueFormat_; }
    bool maskSerialNumber() const { return maskSerialNumber_; }
    bool notificationsEnabled() const { return notificationsEnabled_; }
    bool startAtLogin() const { return startAtLogin_; }
    // Why the last change of "Start at login" failed; empty once one worked.
    // A change of it is told as a change of startAtLogin.
    const std::string& startAtLoginProblem() const { return startAtLoginProblem_; }
    // Whether every refresh records its samples in the disk history (on
    // unless turned off).
    bool keepHistory() const { return keepHistory_; }

    // Every assignment notifies observers only on a real change, then writes
    // the store (persisted properties) and calls the callback, if any, even
    // when the value is unchanged.
    void setKeepInMenuBar(bool value);
    void setRefreshInterval(RefreshIntervalOption value);
    void setWarningTempCelsius(std::int64_t value);
    // Takes the choice back: each disk's own warning temperature applies
    // again where it gives one, else the default.
    void unchooseWarningTemp();
    void setTemperatureUnit(TemperatureUnit value);
    void setLanguage(AppLanguage value);
    void setRawValueFormat(RawValueFormat value);
    void setMaskSerialNumber(bool value);
    void setNotificationsEnabled(bool value);
    // Writes or removes the login item; when that fails the value stays as
    // the item is.
    void setStartAtLogin(bool value);
    void setKeepHistory(bool value);

    // The last assignment wins; an empty function removes the callback.
    void setOnKeepInMenuBarChanged(std::function<void(bool)> callback);
    void setOnRefreshIntervalChanged(std::function<void(RefreshIntervalOption)> callback);
    void setOnLanguageChanged(std::function<void(AppLanguage)> callback);
    void setOnNotificationsChanged(std::function<void(bool)> callback);

    [[nodiscard]] Subscription observe(Property property, std::function<void()> onChange) {
        return notifier_.observe(property, std::move(onChange));
    }

    const std::vector<std::string>& preferredLanguages() const { return preferredLanguages_; }
    // The lookup context for the current language preference.
    L10n l10n() const { return L10n{language_, preferredLanguages_}; }

    DefaultsStore& defaults() const { return *defaults_; }

  private:
    std::shared_ptr<DefaultsStore> defaults_;
    std::vector<std::string> preferredLanguages_;
    bool keepInMenuBar_ = false;
    RefreshIntervalOption refreshInterval_ = RefreshIntervalOption::fiveMinutes;
    std::int64_t warningTempCelsius_ = kDefaultWarningTempCelsius;
    bool warningTempChosen_ = false;
    TemperatureUnit temperatureUnit_ = TemperatureUnit::celsius;
    AppLanguage language_ = AppLanguage::system;
    RawValueFormat rawValueFormat_ = RawValueFormat::hex;
    bool maskSerialNumber_ = false;
    std::shared_ptr<LoginItem> loginItem_;
    bool notificationsEnabled_ = true;
    bool startAtLogin_ = false;
    std::string startAtLoginProblem_;
    std::function<void(bool)> onNotificationsChanged_;
    bool keepHistory_ = true;
    std::function<void(bool)> onKeepInMenuBarChanged_;
    std::function<void(RefreshIntervalOption)> onRefreshIntervalChanged_;
    std::function<void(AppLanguage)> onLanguageChanged_;
    ChangeNotifier<Property> notifier_;
};

}  // namespace korvane
