// The settings sheet: the tray switch and the four choice menus, each applied
// to the preferences the moment it is chosen. All texts follow the chosen
// language at once, also while the sheet is open.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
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

    ToggleSwitch* menuBarSwitch() const { return switch_; }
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

    std::shared_ptr<AppSettings> settings_;
    bool trayAvailable_ = true;

    TextLabel* title_ = nullptr;
    SheetCloseButton* close_ = nullptr;
    TextLabel* menuBarTitle_ = nullptr;
    TextLabel* menuBarNote_ = nullptr;
    ToggleSwitch* switch_ = nullptr;
    std::array<TextLabel*, 4> choiceTitles_{};
    std::array<ChoiceMenuButton*, 4> choices_{};
    std::vector<ThemeLine*> lines_;
    QWidget* footer_ = nullptr;
    VellButton* done_ = nullptr;

    std::vector<Subscription> subscriptions_;
};

}  // namespace korvane
