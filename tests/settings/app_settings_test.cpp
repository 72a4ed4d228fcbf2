/*
 * Checks how AppSettings loads preferences from a defaults store, what an assignment sets off, and
 * how the stored raw values map to the enums and back. Loading happens at creation and replaces
 * what it cannot accept with defaults, without touching the store. A setter then notifies the
 * observers if something changed, writes to the store and runs the callback, in that order. The
 * serial mask stands apart: it can be set and observed but is not stored. A restart is imitated by
 * creating a second settings object on the same store.
 */
#include "settings/app_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "settings/memory_defaults_store.h"

namespace korvane {
namespace {

using Values = InMemoryDefaultsStore::Values;

// What a settings object holds after loading; the initial values are those an empty store must
// give. The tests fill it by position, so the order of the fields matters. The serial mask is left
// out because it is not loaded and is checked separately.
struct Loaded {
    bool keepInMenuBar = false;
    RefreshIntervalOption refreshInterval = RefreshIntervalOption::fiveMinutes;
    std::int64_t warningTempCelsius = 60;
    TemperatureUnit temperatureUnit = TemperatureUnit::celsius;
    AppLanguage language = AppLanguage::system;
    RawValueFormat rawValueFormat = RawValueFormat::hex;
    bool warningTempChosen = false;
};

// The getters have to stand in the order of the fields in Loaded.
Loaded loadedFrom(const AppSettings& settings) {
    return Loaded{settings.keepInMenuBar(),      settings.refreshInterval(),
                  settings.warningTempCelsius(), settings.temperatureUnit(),
                  settings.language(),           settings.rawValueFormat(),
                  settings.warningTempChosen()};
}

// Compares field by field, so a failure names both the preference that is wrong and the case it
// belongs to.
void expectLoaded(const Loaded& actual, const Loaded& expected, const std::string& name) {
    EXPECT_EQ(actual.keepInMenuBar, expected.keepInMenuBar) << name;
    EXPECT_EQ(actual.refreshInterval, expected.refreshInterval) << name;
    EXPECT_EQ(actual.warningTempCelsius, expected.warningTempCelsius) << name;
    EXPECT_EQ(actual.temperatureUnit, expected.temperatureUnit) << name;
    EXPECT_EQ(actual.language, expected.language) << name;
    EXPECT_EQ(actual.rawValueFormat, expected.rawValueFormat) << name;
    EXPECT_EQ(actual.warningTempChosen, expected.warningTempChosen) << name;
}

// Each preference has its own tolerance for values of another type: the menu bar switch accepts
// the integer 1 and the text YES, and the warning temperature accepts digits in a text, but the
// refresh interval takes only an integer.
TEST(AppSettings, LoadsStoredValuesByTheRules) {
    const std::string keep = AppSettings::kKeepInMenuBarKey;
    const std::string interval = AppSettings::kRefreshIntervalKey;
    const std::string warn = AppSettings::kWarningTempKey;
    const std::string unit = AppSettings::kTempUnitKey;
    const std::string language = AppSettings::kLanguageKey;
    const std::string raw = AppSettings::kRawFormatKey;
    using R = RefreshIntervalOption;
    // Starts from the defaults and applies one change, so that a row states only how it differs
    // from an empty store. A row that expects a plain Loaded{} says that the stored value is
    // ignored.
    auto with = [](auto change) {
        Loaded loaded;
        change(loaded);
        return loaded;
    };
    struct Case {
        std::string name;
        Values stored;
        Loaded expected;
    };
    const std::vector<Case> cases = {
        {"empty store", {}, Loaded{}},
        {"all set",
         {{keep, true},
          {interval, std::int64_t{600}},
          {warn, std::int64_t{65}},
          {unit, std::string("F")},
          {language, std::string("zh-Hans")},
          {raw, std::string("dec")}},
         Loaded{true, R::tenMinutes, 65, TemperatureUnit::fahrenheit, AppLanguage::zhHans,
                RawValueFormat::dec, true}},
        {"keep as integer 1", {{keep, std::int64_t{1}}}, with([](Loaded& l) {
             // The integer 1 counts as true, as does the text YES in the next row; the text "no"
             // leaves the switch off.
             l.keepInMenuBar = true;
         })},
        {"keep as text YES", {{keep, std::string("YES")}}, with([](Loaded& l) {
             l.keepInMenuBar = true;
         })},
        {"keep false", {{keep, false}}, Loaded{}},
        {"keep as text no", {{keep, std::string("no")}}, Loaded{}},
        {"interval 0", {{interval, std::int64_t{0}}}, with([](Loaded& l) {
             // Zero is a valid choice and differs from a missing value, which gives five minutes.
             // The Boolean false further down must not be taken for this zero, so it leaves the
             // default.
             l.refreshInterval = R::manual;
         })},
        {"interval 60", {{interval, std::int64_t{60}}}, with([](Loaded& l) {
             // Only the listed intervals count: 120 and -60 fall back to five minutes and are not
             // moved to the nearest choice. The number 60 as a text or as a fraction is ignored as
             // well.
             l.refreshInterval = R::oneMinute;
         })},
        {"interval 300", {{interval, std::int64_t{300}}}, Loaded{}},
        {"interval 120", {{interval, std::int64_t{120}}}, Loaded{}},
        {"interval -60", {{interval, std::int64_t{-60}}}, Loaded{}},
        {"interval as text", {{interval, std::string("60")}}, Loaded{}},
        {"interval as Boolean", {{interval, false}}, Loaded{}},
        {"interval as fraction", {{interval, OtherDefaultsValue{"60.0"}}}, Loaded{}},
        {"warn 55", {{warn, std::int64_t{55}}}, with([](Loaded& l) {
             // An accepted value also marks the temperature as chosen. 58, 70 and 0 are refused,
             // and then both the value and the mark stay at their defaults.
             l.warningTempCelsius = 55;
             l.warningTempChosen = true;
         })},
        {"warn 60, chosen", {{warn, std::int64_t{60}}}, with([](Loaded& l) {
             // The value equals the default, so only the mark tells this case from an empty store.
             // That is why the mark is kept separately.
             l.warningTempChosen = true;
         })},
        {"warn 58", {{warn, std::int64_t{58}}}, Loaded{}},
        {"warn 70", {{warn, std::int64_t{70}}}, Loaded{}},
        {"warn 0", {{warn, std::int64_t{0}}}, Loaded{}},
        {"warn as text 65", {{warn, std::string("65")}}, with([](Loaded& l) {
             // Digits in a text are accepted here, unlike for the interval, while a text that is
             // no number is ignored.
             l.warningTempCelsius = 65;
             l.warningTempChosen = true;
         })},
        {"warn as text hot", {{warn, std::string("hot")}}, Loaded{}},
        {"unit lower-case f", {{unit, std::string("f")}}, Loaded{}},
        {"unit as integer", {{unit, std::int64_t{1}}}, Loaded{}},
        {"language en", {{language, std::string("en")}}, with([](Loaded& l) {
             // The code has to match exactly: other letter case or a space at the end leaves the
             // system language in force.
             l.language = AppLanguage::en;
         })},
        {"language zh-hans", {{language, std::string("zh-hans")}}, Loaded{}},
        {"language EN", {{language, std::string("EN")}}, Loaded{}},
        {"language with space", {{language, std::string("en ")}}, Loaded{}},
        {"raw DEC", {{raw, std::string("DEC")}}, Loaded{}},
        {"raw as Boolean", {{raw, true}}, Loaded{}},
    };
    for (const auto& c : cases) {
        // A store of its own for each row, so the write count starts at zero and nothing carries
        // over.
        auto store = std::make_shared<InMemoryDefaultsStore>(c.stored);
        const AppSettings settings(store);
        expectLoaded(loadedFrom(settings), c.expected, c.name);
        // No row stores a mask, and it has to start switched off whatever else was loaded.
        EXPECT_FALSE(settings.maskSerialNumber()) << c.name;
        // Creation writes nothing, not even the malformed values it ignored.
        EXPECT_EQ(store->writeCount(), 0u) << c.name;
        // Compares the whole content with what was put in, so a value that was corrected or
        // removed on loading would show.
        EXPECT_EQ(store->values(), c.stored) << c.name;
    }
}

// Records, in order, what an assignment does: observer calls, store writes
// and callbacks.
class RecordingStore final : public DefaultsStore {
  public:
    // Keeps a reference to the log, which therefore has to outlive the store and any settings
    // object that shares the store.
    explicit RecordingStore(std::vector<std::string>& log) : log_(log) {}
    // Reads are passed on without an entry, so the log shows only what an assignment causes.
    std::optional<DefaultsValue> objectForKey(std::string_view key) const override {
        return inner_.objectForKey(key);
    }
    bool boolForKey(std::string_view key) const override { return inner_.boolForKey(key); }
    std::int64_t integerForKey(std::string_view key) const override {
        return inner_.integerForKey(key);
    }
    std::optional<std::string> stringForKey(std::string_view key) const override {
        return inner_.stringForKey(key);
    }
    void setBool(bool value, std::string_view key) override {
        // The entry names the type as well as the value, so an integer written as a text would not
        // match.
        log_.push_back("write " + std::string(key) + " bool " + (value ? "true" : "false"));
        inner_.setBool(value, key);
    }
    void setInteger(std::int64_t value, std::string_view key) override {
        log_.push_back("write " + std::string(key) + " integer " + std::to_string(value));
        inner_.setInteger(value, key);
    }
    void setObject(const std::string& value, std::string_view key) override {
        log_.push_back("write " + std::string(key) + " text " + value);
        inner_.setObject(value, key);
    }

  private:
    std::vector<std::string>& log_;
    // Holds the values for real, so that a read after a write gives what was written.
    InMemoryDefaultsStore inner_;
};

// Assigning the value a preference already has still writes it and runs its callback; only the
// observers are left out. The serial mask has neither a write nor a callback, so its second
// assignment does nothing that can be seen.
TEST(AppSettings, WriteRuleNotifiesOnlyOnChangeButAlwaysWritesAndCallsBack) {
    using P = AppSettings::Property;
    struct Case {
        P property;
        std::function<void(AppSettings&)> assign;  // a value other than the default
        std::string write;                         // what the store sees; empty: nothing
        std::string callback;                      // what the callback sees; empty: none
    };
    // Three of the seven have a callback: the menu bar switch, the refresh interval and the
    // language. The texts must match the entries of RecordingStore and of the callbacks below
    // letter for letter.
    const std::vector<Case> cases = {
        {P::keepInMenuBar, [](AppSettings& s) { s.setKeepInMenuBar(true); },
         "write korvane.keepInMenuBar bool true", "keepInMenuBar true"},
        {P::refreshInterval,
         [](AppSettings& s) { s.setRefreshInterval(RefreshIntervalOption::manual); },
         "write korvane.refreshIntervalSeconds integer 0", "refreshInterval 0"},
        {P::warningTempCelsius, [](AppSettings& s) { s.setWarningTempCelsius(70); },
         "write korvane.warningTempC integer 70", ""},
        {P::temperatureUnit,
         [](AppSettings& s) { s.setTemperatureUnit(TemperatureUnit::fahrenheit); },
         "write korvane.tempUnit text F", ""},
        {P::language, [](AppSettings& s) { s.setLanguage(AppLanguage::zhHans); },
         "write korvane.language text zh-Hans", "language zh-Hans"},
        {P::rawValueFormat, [](AppSettings& s) { s.setRawValueFormat(RawValueFormat::dec); },
         "write korvane.rawFormat text dec", ""},
        {P::maskSerialNumber, [](AppSettings& s) { s.setMaskSerialNumber(true); }, "", ""},
    };
    for (const auto& c : cases) {
        // One log for the store, the callbacks and the observers, so that the order between them
        // can be checked. It is declared before the settings because the store refers to it.
        std::vector<std::string> log;
        AppSettings settings(std::make_shared<RecordingStore>(log));
        settings.setOnKeepInMenuBarChanged([&log](bool v) {
            log.push_back(std::string("keepInMenuBar ") + (v ? "true" : "false"));
        });
        settings.setOnRefreshIntervalChanged([&log](RefreshIntervalOption v) {
            log.push_back("refreshInterval " + std::to_string(rawValue(v)));
        });
        settings.setOnLanguageChanged(
            [&log](AppLanguage v) { log.push_back("language " + std::string(rawValue(v))); });
        // Observing lasts only as long as the subscription, so all of them are kept until the end
        // of the round.
        std::vector<Subscription> subscriptions;
        for (const auto property :
             {P::keepInMenuBar, P::refreshInterval, P::warningTempCelsius, P::temperatureUnit,
              P::language, P::rawValueFormat, P::maskSerialNumber}) {
            // The property is captured by value because the loop variable is gone when the
            // observer runs. Watching all seven also reveals a notification sent for the wrong
            // one.
            subscriptions.push_back(settings.observe(property, [&log, property, &c] {
                log.push_back(property == c.property ? "changed" : "changed another property");
            }));
        }

        // The expected order for a new value: observers first, then the store, then the callback.
        std::vector<std::string> once = {"changed"};
        std::vector<std::string> again;
        // An empty text stands for a step that does not happen, so it adds nothing to either list.
        // For the serial mask the second list stays empty.
        for (const auto& step : {c.write, c.callback}) {
            if (!step.empty()) {
                once.push_back(step);
                again.push_back(step);
            }
        }
        // The settings are new in each round and the assigned value is not the default, so this
        // first assignment is a change.
        c.assign(settings);
        EXPECT_EQ(log, once) << c.write;
        log.clear();
        c.assign(settings);  // the same value again: no notification
        EXPECT_EQ(log, again) << c.write;
    }
}

// Covers what the next start sees, including the difference between a warning temperature that
// happens to be 60 and one that was chosen as 60.
TEST(AppSettings, ValuesSurviveARestartExceptTheSerialMask) {
    auto store = std::make_shared<InMemoryDefaultsStore>();
    {
        // The block ends the life of this object before the next one is created, so only the store
        // can carry the values over.
        AppSettings settings(store);
        settings.setKeepInMenuBar(true);
        settings.setRefreshInterval(RefreshIntervalOption::manual);
        settings.setWarningTempCelsius(55);
        settings.setTemperatureUnit(TemperatureUnit::fahrenheit);
        settings.setLanguage(AppLanguage::en);
        settings.setRawValueFormat(RawValueFormat::dec);
        settings.setMaskSerialNumber(true);
        EXPECT_TRUE(settings.maskSerialNumber());
    }
    // Manual refresh is stored as an actual 0. If it were left out, the next start would read five
    // minutes.
    EXPECT_EQ(store->objectForKey(AppSettings::kRefreshIntervalKey),
              DefaultsValue{std::int64_t{0}});
    EXPECT_EQ(store->values().size(), 6u);  // the mask is never stored
    const AppSettings restarted(store);
    expectLoaded(loadedFrom(restarted),
                 Loaded{true, RefreshIntervalOption::manual, 55, TemperatureUnit::fahrenheit,
                        AppLanguage::en, RawValueFormat::dec, true},
                 "restart");
    EXPECT_FALSE(restarted.maskSerialNumber());

    // Any integer is stored; the next launch applies the reader's rule.
    AppSettings settings(store);
    // The setter does not check the range, so 70 holds for this run and is written. On loading it
    // is refused, and a new object on the same store gives 60, not chosen.
    settings.setWarningTempCelsius(70);
    EXPECT_EQ(settings.warningTempCelsius(), 70);
    EXPECT_EQ(store->integerForKey(AppSettings::kWarningTempKey), 70);
    EXPECT_EQ(AppSettings(store).warningTempCelsius(), 60);
    EXPECT_FALSE(AppSettings(store).warningTempChosen()) << "70 is no choice the sheet offers";

    // Choosing the default is a choice too: the disk's own no longer applies.
    const auto freshStore = std::make_shared<InMemoryDefaultsStore>();
    AppSettings fresh(freshStore);
    int changes = 0;
    // The subscription has to be kept in a variable; as a temporary it would end at once and
    // nothing would be counted.
    const Subscription watching =
        fresh.observe(AppSettings::Property::warningTempCelsius, [&changes] { ++changes; });
    EXPECT_FALSE(fresh.warningTempChosen());
    // The value stays at 60, but the mark goes from not chosen to chosen, and that counts as a
    // change.
    fresh.setWarningTempCelsius(60);
    EXPECT_TRUE(fresh.warningTempChosen());
    EXPECT_EQ(changes, 1);
    // Now neither the value nor the mark changes, so the observer is not told.
    fresh.setWarningTempCelsius(60);
    EXPECT_EQ(changes, 1);

    // And it can be taken back, for this run and the next.
    fresh.setWarningTempCelsius(55);
    // Goes back to the default value and clears the mark in a single notification: 55 was the
    // second change and this is the third.
    fresh.unchooseWarningTemp();
    EXPECT_FALSE(fresh.warningTempChosen());
    EXPECT_EQ(fresh.warningTempCelsius(), AppSettings::kDefaultWarningTempCelsius);
    EXPECT_EQ(changes, 3);
    EXPECT_FALSE(AppSettings(freshStore).warningTempChosen());
    // With nothing chosen there is nothing to take back, so the count stays at 3.
    fresh.unchooseWarningTemp();
    EXPECT_EQ(changes, 3);
}

TEST(AppSettings, AssigningOverwritesAMalformedValue) {
    auto store = std::make_shared<InMemoryDefaultsStore>(
        Values{{AppSettings::kLanguageKey, std::string("klingon")}});
    AppSettings settings(store);
    // The unknown language reads as the system setting, yet the store still holds the old text:
    // reading does not repair it.
    EXPECT_EQ(settings.language(), AppLanguage::system);
    EXPECT_EQ(store->stringForKey(AppSettings::kLanguageKey), "klingon");
    // The same value as the one in force, so no change, but it is written all the same. A setter
    // that skipped equal values would leave "klingon" in the store.
    settings.setLanguage(AppLanguage::system);
    EXPECT_EQ(store->stringForKey(AppSettings::kLanguageKey), "system");
}

// There is one place for each callback, so a new one replaces the old and does not join it, unlike
// observers, of which there can be several.
TEST(AppSettings, TheLastCallbackWinsAndAnEmptyOneRemovesIt) {
    AppSettings settings(std::make_shared<InMemoryDefaultsStore>());
    int first = 0;
    int second = 0;
    settings.setOnLanguageChanged([&first](AppLanguage) { ++first; });
    settings.setOnLanguageChanged([&second](AppLanguage) { ++second; });
    settings.setLanguage(AppLanguage::en);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // An empty function clears the place, and the assignment after it has to work without calling
    // anything.
    settings.setOnLanguageChanged({});
    settings.setLanguage(AppLanguage::zhHans);
    EXPECT_EQ(second, 1);

    // A callback may replace itself while it runs.
    int calls = 0;
    // The function empties its own place while it is still running, so the settings must keep it
    // alive until it returns.
    settings.setOnRefreshIntervalChanged([&](RefreshIntervalOption) {
        ++calls;
        settings.setOnRefreshIntervalChanged({});
    });
    settings.setRefreshInterval(RefreshIntervalOption::oneMinute);
    // The same value again would run a callback that is still set, so a count of 1 shows that it
    // was removed.
    settings.setRefreshInterval(RefreshIntervalOption::oneMinute);
    EXPECT_EQ(calls, 1);
}

TEST(AppSettings, ObserversSeeTheNewValueAndEndWithTheirSubscription) {
    AppSettings settings(std::make_shared<InMemoryDefaultsStore>());
    std::vector<TemperatureUnit> seen;
    // Reads the preference from inside the observer, which shows that the new value is in place
    // before the notification goes out.
    auto subscription = settings.observe(AppSettings::Property::temperatureUnit,
                                         [&] { seen.push_back(settings.temperatureUnit()); });
    settings.setTemperatureUnit(TemperatureUnit::fahrenheit);
    settings.setTemperatureUnit(TemperatureUnit::celsius);
    // Ends the observing, so the third assignment, although it is a change, leaves no entry.
    subscription.reset();
    settings.setTemperatureUnit(TemperatureUnit::fahrenheit);
    // The outer parentheses keep the comma between the braces from being taken for a separator of
    // macro arguments.
    EXPECT_EQ(seen, (std::vector{TemperatureUnit::fahrenheit, TemperatureUnit::celsius}));
}

// The list given at creation stands for the languages of the system. It decides while the
// preference is "system", and a Traditional Chinese entry leads to the Simplified Chinese texts.
TEST(AppSettings, LanguageLookupFollowsThePreference) {
    AppSettings settings(std::make_shared<InMemoryDefaultsStore>(), {"zh-Hant-TW", "en"});
    EXPECT_EQ(settings.l10n().code(), LanguageCode::zhHans);
    // A language chosen outright goes before the list, whose first entry is still Chinese.
    settings.setLanguage(AppLanguage::en);
    EXPECT_EQ(localizedText(settings.l10n(), "status.good"), "Good");
}

// A null store is allowed: the settings then work on a store of their own, which defaults() gives
// access to and which receives the writes as usual.
TEST(AppSettings, WithoutAStoreKeepsValuesInMemory) {
    AppSettings settings(nullptr);
    settings.setKeepInMenuBar(true);
    EXPECT_TRUE(settings.keepInMenuBar());
    EXPECT_TRUE(settings.defaults().boolForKey(AppSettings::kKeepInMenuBarKey));
}

// These raw values are what the store holds between runs, so changing one would make preferences
// saved earlier unreadable and send them back to their defaults.
TEST(Preferences, RawValuesAndBack) {
    // Goes through the list of all options, so one that is added there but not to the conversion
    // back is noticed.
    for (const auto option : kAllRefreshIntervals) {
        EXPECT_EQ(refreshIntervalFromRaw(rawValue(option)), option);
    }
    EXPECT_EQ(rawValue(RefreshIntervalOption::oneMinute), 60);
    EXPECT_EQ(rawValue(RefreshIntervalOption::fiveMinutes), 300);
    EXPECT_EQ(rawValue(RefreshIntervalOption::tenMinutes), 600);
    EXPECT_EQ(rawValue(RefreshIntervalOption::manual), 0);
    // A number that belongs to no option gives nothing; choosing a default instead is left to the
    // loading code.
    EXPECT_EQ(refreshIntervalFromRaw(120), std::nullopt);
    EXPECT_EQ(refreshIntervalFromRaw(-1), std::nullopt);

    EXPECT_EQ(rawValue(TemperatureUnit::celsius), "C");
    EXPECT_EQ(rawValue(TemperatureUnit::fahrenheit), "F");
    EXPECT_EQ(rawValue(RawValueFormat::hex), "hex");
    EXPECT_EQ(rawValue(RawValueFormat::dec), "dec");
    EXPECT_EQ(rawValue(AppLanguage::system), "system");
    EXPECT_EQ(rawValue(AppLanguage::zhHans), "zh-Hans");
    EXPECT_EQ(rawValue(AppLanguage::en), "en");
    for (const auto unit : kAllTemperatureUnits) {
        EXPECT_EQ(temperatureUnitFromRaw(rawValue(unit)), unit);
    }
    for (const auto format : kAllRawValueFormats) {
        EXPECT_EQ(rawValueFormatFromRaw(rawValue(format)), format);
    }
    for (const auto language : kAllAppLanguages) {
        EXPECT_EQ(appLanguageFromRaw(rawValue(language)), language);
    }
    // The conversion back is exact about letter case, and an empty text is no language either.
    EXPECT_EQ(temperatureUnitFromRaw("f"), std::nullopt);
    EXPECT_EQ(rawValueFormatFromRaw("DEC"), std::nullopt);
    EXPECT_EQ(appLanguageFromRaw("zh-hans"), std::nullopt);
    EXPECT_EQ(appLanguageFromRaw(""), std::nullopt);
}

}  // namespace
}  // namespace korvane
