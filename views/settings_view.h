// The settings sheet: the tray, notification and login switches and the four choice menus, each
// applied to the preferences the moment it is chosen. All texts follow the chosen language at once,
// also while the sheet is open.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/app_settings.h"
#include "settings/observable.h"
#include "views/themed.h"

namespace korvane {

class ChoiceMenuButton;
class SheetCloseButton;
class TextLabel;
class ThemeLine;
class ToggleSwitch;
class VellButton;

class SettingsView : public Themed<QWidget> {
    Q_OBJECT
  public:
    static constexpr int kWidth = 440;

    enum class Choice { interval, warningTemperature, temperatureUnit, language };

    explicit SettingsView(std::shared_ptr<AppSettings> settings, QWidget* parent = nullptr);
    ~SettingsView() override;

    // Without a tray host, closing the window quits even with the switch on;
    // the note under the switch says so.
    void setTrayAvailable(bool available);
    // While the preferences cannot be saved, a note beside Done says so (what
    // failed where in its tooltip); empty once they can.
    void setSaveProblem(const std::string& problem);
    // Without a notification service the note under its switch says so.
    void setNotificationServiceAvailable(bool available);

    ToggleSwitch* menuBarSwitch() const { return switch_; }
    ToggleSwitch* notificationsSwitch() const { return notificationsSwitch_; }
    ToggleSwitch* startAtLoginSwitch() const { return loginSwitch_; }
    ToggleSwitch* historySwitch() const { return historySwitch_; }
    VellButton* clearHistoryButton() const { return clearHistory_; }
    VellButton* doneButton() const { return done_; }
    TextLabel* saveNote() const { return saveNote_; }
    // What went wrong with the history file, under its switch; empty hides it.
    void setHistoryProblem(const QString& text);
    // "Clear History" asks first: the button calls onClearHistoryAsked,
    // whose answer, confirmClearHistory, shows in the sheet what would go;
    // only its confirm button calls onClearHistory.
    std::function<void()> onClearHistoryAsked;
    void confirmClearHistory(const QString& whatGoes);
    bool isConfirmingClearHistory() const;
    VellButton* confirmClearButton() const { return confirmClear_; }
    VellButton* cancelClearButton() const { return cancelClear_; }
    std::function<void()> onClearHistory;
    ChoiceMenuButton* choiceMenu(Choice choice) const;

    std::function<void()> onDismiss;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Every text and value from the preferences; unchanged ones stay.
    void refresh();
    void dismiss();
    void endClearConfirmation();

    std::shared_ptr<AppSettings> settings_;
    bool trayAvailable_ = true;
    std::string saveProblem_;
    bool notificationServiceAvailable_ = true;

    TextLabel* title_ = nullptr;
    SheetCloseButton* close_ = nullptr;
    TextLabel* menuBarTitle_ = nullptr;
    TextLabel* menuBarNote_ = nullptr;
    ToggleSwitch* switch_ = nullptr;
    TextLabel* notificationsTitle_ = nullptr;
    TextLabel* notificationsNote_ = nullptr;
    ToggleSwitch* notificationsSwitch_ = nullptr;
    TextLabel* loginTitle_ = nullptr;
    TextLabel* loginNote_ = nullptr;
    ToggleSwitch* loginSwitch_ = nullptr;
    TextLabel* historyTitle_ = nullptr;
    TextLabel* historyNote_ = nullptr;
    TextLabel* historyProblem_ = nullptr;
    ToggleSwitch* historySwitch_ = nullptr;
    VellButton* clearHistory_ = nullptr;
    std::array<TextLabel*, 4> choiceTitles_{};
    std::array<ChoiceMenuButton*, 4> choices_{};
    std::vector<ThemeLine*> lines_;
    QWidget* footer_ = nullptr;
    VellButton* done_ = nullptr;
    TextLabel* saveNote_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* clearPage_ = nullptr;
    TextLabel* clearTitle_ = nullptr;
    TextLabel* clearText_ = nullptr;
    VellButton* cancelClear_ = nullptr;
    VellButton* confirmClear_ = nullptr;

    std::vector<Subscription> subscriptions_;
};

}  // namespace korvane
