/*
 * Loads the user's preferences from a key-value store into memory and keeps both in step
 * afterwards. The constructor turns each stored value into a typed one and falls back to a default
 * when it is missing or not understood. A setter first updates the field and notifies observers if
 * something changed, then writes the store, and last fires the callback where the preference has
 * one. Observers are therefore notified before the store is written, while callbacks run after it.
 */
#include "settings/app_settings.h"

#include <algorithm>
#include <optional>

#include "settings/memory_defaults_store.h"

namespace korvane {
namespace {

// Only an integer counts; a Boolean, a text or a fraction does not, whatever
// it would read as.
RefreshIntervalOption loadRefreshInterval(const DefaultsStore& defaults) {
    const auto stored = defaults.objectForKey(AppSettings::kRefreshIntervalKey);
    if (!stored || !std::holds_alternative<std::int64_t>(*stored)) {
        return RefreshIntervalOption::fiveMinutes;
    }
    switch (std::get<std::int64_t>(*stored)) {
        case 0:
            return RefreshIntervalOption::manual;
        case 60:
            return RefreshIntervalOption::oneMinute;
        case 600:
            return RefreshIntervalOption::tenMinutes;
        default:
            return RefreshIntervalOption::fiveMinutes;
    }
}

// The stored warning temperature, when it is one the preference accepts.
std::optional<std::int64_t> loadWarningTemperature(const DefaultsStore& defaults) {
    const std::int64_t stored = defaults.integerForKey(AppSettings::kWarningTempKey);
    const bool accepted = std::find(kWarningTemperatures.begin(), kWarningTemperatures.end(),
                                    stored) != kWarningTemperatures.end();
    return accepted ? std::optional(stored) : std::nullopt;
}

// Calls a copy, so a callback may replace itself while it runs.
template <typename Value>
void fire(const std::function<void(Value)>& callback, Value value) {
    if (callback) {
        // Assigning to a std::function destroys what it held. Called directly, a callback that
        // replaces itself would lose its own captures while still running; the copy keeps them
        // alive until it returns.
        auto call = callback;
        call(value);
    }
}

}  // namespace

// A null store is replaced by one in memory, so defaults_ is not null in any method here, and
// settings then last no longer than that store. A null login item is allowed and is tested for at
// each use.
AppSettings::AppSettings(std::shared_ptr<DefaultsStore> defaults,
                         std::vector<std::string> preferredLanguages,
                         std::shared_ptr<LoginItem> loginItem)
    : defaults_(defaults ? std::move(defaults) : std::make_shared<InMemoryDefaultsStore>()),
      preferredLanguages_(std::move(preferredLanguages)),
      loginItem_(std::move(loginItem)) {
    const DefaultsStore& store = *defaults_;
    // A missing key means off here, so presence and value must both hold.
    keepInMenuBar_ =
        store.objectForKey(kKeepInMenuBarKey).has_value() && store.boolForKey(kKeepInMenuBarKey);
    refreshInterval_ = loadRefreshInterval(store);
    const std::optional<std::int64_t> warning = loadWarningTemperature(store);
    warningTempCelsius_ = warning.value_or(kDefaultWarningTempCelsius);
    warningTempChosen_ = warning.has_value();
    // Exact, case-sensitive texts; anything else is the default.
    const auto unit = store.stringForKey(kTempUnitKey);
    temperatureUnit_ = unit == "F" ? TemperatureUnit::fahrenheit : TemperatureUnit::celsius;
    const auto language = store.stringForKey(kLanguageKey);
    language_ = language == "zh-Hans" ? AppLanguage::zhHans
                : language == "en"    ? AppLanguage::en
                                      : AppLanguage::system;
    const auto rawFormat = store.stringForKey(kRawFormatKey);
    rawValueFormat_ = rawFormat == "dec" ? RawValueFormat::dec : RawValueFormat::hex;
    maskSerialNumber_ = false;
    // The opposite default: a missing key means on, and only a key that is present and reads as
    // false turns it off. keepHistory_ follows the same rule.
    notificationsEnabled_ =
        !store.objectForKey(kNotificationsKey).has_value() || store.boolForKey(kNotificationsKey);
    startAtLogin_ = loginItem_ != nullptr ? loginItem_->isEnabled()
                                          : store.objectForKey(kStartAtLoginKey).has_value() &&
                                                store.boolForKey(kStartAtLoginKey);
    keepHistory_ =
        !store.objectForKey(kKeepHistoryKey).has_value() || store.boolForKey(kKeepHistoryKey);
}

// The store is written even when nothing changed, which turns a default into an explicit value:
// the key is present at the next load.
void AppSettings::setKeepInMenuBar(bool value) {
    if (value != keepInMenuBar_) {
        keepInMenuBar_ = value;
        notifier_.notify(Property::keepInMenuBar);
    }
    defaults_->setBool(value, kKeepInMenuBarKey);
    fire(onKeepInMenuBarChanged_, value);
}

// The number written has to be one that loadRefreshInterval() maps back to the same option.
void AppSettings::setRefreshInterval(RefreshIntervalOption value) {
    if (value != refreshInterval_) {
        refreshInterval_ = value;
        notifier_.notify(Property::refreshInterval);
    }
    defaults_->setInteger(rawValue(value), kRefreshIntervalKey);
    fire(onRefreshIntervalChanged_, value);
}

void AppSettings::setWarningTempCelsius(std::int64_t value) {
    // Choosing the value already shown is a change too: it is chosen now.
    if (value != warningTempCelsius_ || !warningTempChosen_) {
        warningTempCelsius_ = value;
        warningTempChosen_ = true;
        notifier_.notify(Property::warningTempCelsius);
    }
    // Stored as given; the loader decides what it accepts.
    defaults_->setInteger(value, kWarningTempKey);
}

void AppSettings::unchooseWarningTemp() {
    // When no choice was made there is nothing to tell observers, but the store is still written
    // below.
    if (warningTempChosen_ || warningTempCelsius_ != kDefaultWarningTempCelsius) {
        warningTempCelsius_ = kDefaultWarningTempCelsius;
        warningTempChosen_ = false;
        notifier_.notify(Property::warningTempCelsius);
    }
    // The store cannot remove a key; 0 is no value the loader accepts, so the
    // next launch finds none chosen too.
    defaults_->setInteger(0, kWarningTempKey);
}

void AppSettings::setTemperatureUnit(TemperatureUnit value) {
    if (value != temperatureUnit_) {
        temperatureUnit_ = value;
        notifier_.notify(Property::temperatureUnit);
    }
    // The constructor compares this text exactly, so the text for Fahrenheit has to stay "F"; any
    // other loads as Celsius.
    defaults_->setObject(std::string(rawValue(value)), kTempUnitKey);
}

void AppSettings::setLanguage(AppLanguage value) {
    if (value != language_) {
        language_ = value;
        notifier_.notify(Property::language);
    }
    defaults_->setObject(std::string(rawValue(value)), kLanguageKey);
    // Fired after the field and the store are set, so a callback that calls l10n() gets the new
    // language.
    fire(onLanguageChanged_, value);
}

void AppSettings::setRawValueFormat(RawValueFormat value) {
    if (value != rawValueFormat_) {
        rawValueFormat_ = value;
        notifier_.notify(Property::rawValueFormat);
    }
    defaults_->setObject(std::string(rawValue(value)), kRawFormatKey);
}

void AppSettings::setMaskSerialNumber(bool value) {
    // Lives for this run only: never stored.
    if (value != maskSerialNumber_) {
        maskSerialNumber_ = value;
        notifier_.notify(Property::maskSerialNumber);
    }
}

void AppSettings::setNotificationsEnabled(bool value) {
    if (value != notificationsEnabled_) {
        notificationsEnabled_ = value;
        notifier_.notify(Property::notificationsEnabled);
    }
    defaults_->setBool(value, kNotificationsKey);
    fire(onNotificationsChanged_, value);
}

// Without a login item the value is taken as asked. With one, a refusal makes the item's real
// state the new value, together with the reason.
void AppSettings::setStartAtLogin(bool value) {
    bool now = value;
    std::string problem;
    if (loginItem_ != nullptr && !loginItem_->setEnabled(value)) {
        now = loginItem_->isEnabled();
        problem = loginItem_->problem();
        // An empty problem stands for success, so a refusal without a reason needs some text to be
        // seen as a failure.
        if (problem.empty()) {
            problem = "the login item refused";
        }
    }
    // The problem is compared too. If the setting is off and turning it on is refused, the value
    // stays off but the problem goes from empty to a text, so observers are told; the same refusal
    // again is silent.
    if (now != startAtLogin_ || problem != startAtLoginProblem_) {
        startAtLogin_ = now;
        startAtLoginProblem_ = std::move(problem);
        notifier_.notify(Property::startAtLogin);
    }
    // Stores the state reached, not the one asked for, so the key agrees with startAtLogin_ after
    // a refusal.
    defaults_->setBool(now, kStartAtLoginKey);
}

// Only stores the function: it is not called with the current value, so a caller that needs that
// value must read it.
void AppSettings::setOnNotificationsChanged(std::function<void(bool)> callback) {
    onNotificationsChanged_ = std::move(callback);
}

void AppSettings::setOnKeepInMenuBarChanged(std::function<void(bool)> callback) {
    onKeepInMenuBarChanged_ = std::move(callback);
}

void AppSettings::setOnRefreshIntervalChanged(std::function<void(RefreshIntervalOption)> callback) {
    onRefreshIntervalChanged_ = std::move(callback);
}

void AppSettings::setOnLanguageChanged(std::function<void(AppLanguage)> callback) {
    onLanguageChanged_ = std::move(callback);
}

void AppSettings::setKeepHistory(bool value) {
    if (value != keepHistory_) {
        keepHistory_ = value;
        notifier_.notify(Property::keepHistory);
    }
    defaults_->setBool(value, kKeepHistoryKey);
}

}  // namespace korvane
