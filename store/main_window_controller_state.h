// The two sheet flags of the main window. Observable: writing a flag notifies
// only when it changes.
#pragma once

#include <functional>
#include <utility>

#include "settings/observable.h"

namespace korvane {

// Both setters go through assign(), so observers of one flag hear nothing when the other changes
// or when a flag is set to the value it already has.
class MainWindowControllerState {
  public:
    enum class Property { showReportSheet, showSettingsSheet };

    bool showReportSheet() const { return showReportSheet_; }
    bool showSettingsSheet() const { return showSettingsSheet_; }
    void setShowReportSheet(bool value) {
        assign(showReportSheet_, value, Property::showReportSheet);
    }
    void setShowSettingsSheet(bool value) {
        assign(showSettingsSheet_, value, Property::showSettingsSheet);
    }

    [[nodiscard]] Subscription observe(Property property, std::function<void()> onChange) {
        return notifier_.observe(property, std::move(onChange));
    }

  private:
    // The field and the property must belong together, since nothing here checks the pair. The
    // field is written before the notification so that observers read the new value.
    void assign(bool& field, bool value, Property property) {
        if (field != value) {
            field = value;
            notifier_.notify(property);
        }
    }

    bool showReportSheet_ = false;
    bool showSettingsSheet_ = false;
    ChangeNotifier<Property> notifier_;
};

}  // namespace korvane
