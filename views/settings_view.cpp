/*
 * Builds the settings sheet once in the constructor and afterwards updates it in place. A choice
 * is written straight to the shared AppSettings, whose observers call refresh(); that reads texts
 * and values back into the widgets, so the settings and not the widgets hold the truth. Clearing
 * the history is a second page in the same sheet: confirmClearHistory() shows it in place of the
 * body, the last line and the footer, and endClearConfirmation() swaps them back. The state of the
 * tray, the notification service and saving comes from the owner through setters that also end in
 * refresh().
 */
#include "views/settings_view.h"
#include "views/metrics.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "model/formatting.h"
#include "settings/localization.h"
#include "settings/preferences.h"
#include "views/choice_menu_button.h"
#include "views/sheet_close_button.h"
#include "views/sheet_overlay.h"
#include "views/text_label.h"
#include "views/theme_line.h"
#include "views/toggle_switch.h"
#include "views/vell_button.h"
#include "views/view_fonts.h"

#include "views/view_text.h"

namespace korvane {

namespace {

// Gives the position to mark in a menu, or -1 when the value is not among those offered, such as a
// stored temperature the list lacks.
template <typename Value, std::size_t N>
int indexOf(const std::array<Value, N>& values, Value value) {
    const auto it = std::find(values.begin(), values.end(), value);
    return it == values.end() ? -1 : static_cast<int>(it - values.begin());
}

// The return after the switch serves a value outside the enumerators, which then reads as five
// minutes.
const char* intervalKey(RefreshIntervalOption option) {
    switch (option) {
        case RefreshIntervalOption::oneMinute:
            return "settings.interval.1m";
        case RefreshIntervalOption::fiveMinutes:
            return "settings.interval.5m";
        case RefreshIntervalOption::tenMinutes:
            return "settings.interval.10m";
        case RefreshIntervalOption::manual:
            return "settings.interval.manual";
    }
    return "settings.interval.5m";
}

const char* unitKey(TemperatureUnit unit) {
    return unit == TemperatureUnit::fahrenheit ? "settings.temp_unit.f" : "settings.temp_unit.c";
}

// A value outside the enumerators reads as the system language.
const char* languageKey(AppLanguage language) {
    switch (language) {
        case AppLanguage::system:
            return "settings.language.system";
        case AppLanguage::zhHans:
            return "settings.language.zh_hans";
        case AppLanguage::en:
            return "settings.language.en";
    }
    return "settings.language.system";
}

// Parallel to the Choice enum and to choices_. choiceMenu() casts the enum straight to an index,
// so a new choice needs the same position here, in the enum, in the onChosen callbacks and in the
// setItems() calls of refresh().
constexpr std::array<const char*, 4> kChoiceTitleKeys{
    "settings.interval.title", "settings.warn_temp.title", "settings.temp_unit.title",
    "settings.language.title"};

}  // namespace

SettingsView::SettingsView(std::shared_ptr<AppSettings> settings, QWidget* parent)
    : Themed(parent), settings_(std::move(settings)) {
    // sizeHint() computes its height for this same scaled width, so the two expressions have to
    // agree.
    setFixedWidth(metrics::fontScaled(kWidth));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* titleBar = new QWidget(this);
    auto* titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(16, 12, 16, 12);
    title_ =
        new TextLabel(viewFont(TypeRole::sheetTitle, QFont::DemiBold), TextRole::primary, titleBar);
    close_ = new SheetCloseButton(titleBar);
    markSheetAction(close_, SheetAction::cancel);
    titleRow->addWidget(title_, 1);
    titleRow->addWidget(close_);
    root->addWidget(titleBar);

    // A line starts as a child of the sheet, but adding it to the body's layout makes it a child
    // of the body. The two lines inside the body therefore disappear with it, while those in the
    // root layout have to be hidden one by one.
    auto addLine = [this](QLayout* layout) {
        auto* line = new ThemeLine(ThemeLine::Color::border, QSize(0, 1), this);
        lines_.push_back(line);
        layout->addWidget(line);
        return line;
    };
    addLine(root);

    auto* body = new QWidget(this);
    body_ = body;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(16, 16, 16, 16);
    bodyColumn->setSpacing(14);

    // A title with its note, and a switch.
    auto addSwitchRow = [body, bodyColumn](TextLabel*& title, TextLabel*& note,
                                           ToggleSwitch*& toggle) {
        auto* row = new QHBoxLayout();
        row->setSpacing(12);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        // Title, note and switch are references to the caller's member pointers, so each call
        // fills the three it was given. They must be set before refresh() runs at the end of the
        // constructor, since it uses them unchecked.
        title = new TextLabel(viewFont(TypeRole::heading), TextRole::primary, body);
        note = new TextLabel(viewFont(TypeRole::caption), TextRole::tertiary, body);
        note->setWrapping(true);
        note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        texts->addWidget(title);
        texts->addWidget(note);
        // The texts take all the spare width, which keeps the switch at the right edge and gives
        // the note a width to wrap in.
        row->addLayout(texts, 1);
        toggle = new ToggleSwitch(body);
        row->addWidget(toggle, 0, Qt::AlignVCenter);
        bodyColumn->addLayout(row);
    };
    addSwitchRow(menuBarTitle_, menuBarNote_, switch_);
    addSwitchRow(notificationsTitle_, notificationsNote_, notificationsSwitch_);
    addSwitchRow(loginTitle_, loginNote_, loginSwitch_);

    addLine(bodyColumn)->setOpacity(0.6);

    // Keep history, its note, what went wrong with the file, and clearing it.
    auto* historyRow = new QHBoxLayout();
    historyRow->setSpacing(12);
    auto* historyText = new QVBoxLayout();
    historyText->setSpacing(2);
    historyTitle_ = new TextLabel(viewFont(TypeRole::heading), TextRole::primary, body);
    historyNote_ = new TextLabel(viewFont(TypeRole::caption), TextRole::tertiary, body);
    historyNote_->setWrapping(true);
    historyNote_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    historyProblem_ = new TextLabel(viewFont(TypeRole::caption), TextRole::secondary, body);
    historyProblem_->setWrapping(true);
    historyProblem_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    historyProblem_->hide();
    historyText->addWidget(historyTitle_);
    historyText->addWidget(historyNote_);
    historyText->addWidget(historyProblem_);
    historyRow->addLayout(historyText, 1);
    clearHistory_ = new VellButton(VellButton::Style::secondary, body);
    historyRow->addWidget(clearHistory_, 0, Qt::AlignVCenter);
    historySwitch_ = new ToggleSwitch(body);
    historyRow->addWidget(historySwitch_, 0, Qt::AlignVCenter);
    bodyColumn->addLayout(historyRow);
    // The toggled signal also fires when refresh() calls setChecked(). The comparison then finds
    // both sides equal and writes nothing, so a change that came from the settings is not sent
    // back to them. The other switches use the same guard.
    connect(historySwitch_, &QAbstractButton::toggled, this, [this](bool on) {
        if (on != settings_->keepHistory()) {
            settings_->setKeepHistory(on);
        }
    });
    connect(clearHistory_, &QAbstractButton::clicked, this, [this] {
        if (onClearHistoryAsked) {
            onClearHistoryAsked();
        }
    });

    addLine(bodyColumn)->setOpacity(0.6);

    // Only the empty rows are made here; titles, items and the marked item come from refresh(),
    // which uses the same index.
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        auto* row = new QHBoxLayout();
        row->setSpacing(12);
        choiceTitles_[i] = new TextLabel(viewFont(TypeRole::heading), TextRole::primary, body);
        choices_[i] = new ChoiceMenuButton(body);
        row->addWidget(choiceTitles_[i], 1);
        row->addWidget(choices_[i], 0, Qt::AlignVCenter);
        bodyColumn->addLayout(row);
    }
    root->addWidget(body);

    // In place of the body while Clear History waits for a yes: what goes,
    // and the two answers.
    clearPage_ = new QWidget(this);
    auto* clearColumn = new QVBoxLayout(clearPage_);
    clearColumn->setContentsMargins(16, 18, 16, 16);
    clearColumn->setSpacing(8);
    clearTitle_ =
        new TextLabel(viewFont(TypeRole::heading, QFont::DemiBold), TextRole::primary, clearPage_);
    clearText_ = new TextLabel(viewFont(TypeRole::control), TextRole::secondary, clearPage_);
    clearText_->setWrapping(true);
    clearText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    clearColumn->addWidget(clearTitle_);
    clearColumn->addWidget(clearText_);
    clearColumn->addSpacing(8);
    auto* answers = new QHBoxLayout();
    answers->setSpacing(8);
    cancelClear_ = new VellButton(VellButton::Style::secondary, clearPage_);
    confirmClear_ = new VellButton(VellButton::Style::destructive, clearPage_);
    answers->addStretch(1);
    answers->addWidget(cancelClear_);
    answers->addWidget(confirmClear_);
    clearColumn->addLayout(answers);
    clearPage_->hide();
    root->addWidget(clearPage_);
    connect(cancelClear_, &QAbstractButton::clicked, this, [this] { endClearConfirmation(); });
    connect(confirmClear_, &QAbstractButton::clicked, this, [this] {
        // The body comes back before the callback runs, so a problem reported through
        // setHistoryProblem() during the call lands on the page that is showing.
        endClearConfirmation();
        if (onClearHistory) {
            onClearHistory();
        }
    });

    // Has to stay the last line added: the clear page hides and shows exactly this one through
    // lines_.back().
    addLine(root);

    footer_ = new QWidget(this);
    auto* footerRow = new QHBoxLayout(footer_);
    footerRow->setContentsMargins(16, 10, 16, 10);
    done_ = new VellButton(VellButton::Style::primary, footer_);
    markSheetAction(done_, SheetAction::defaultAction);
    saveNote_ = new TextLabel(viewFont(TypeRole::caption), TextRole::secondary, footer_);
    saveNote_->setWrapping(true);
    saveNote_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    saveNote_->hide();
    footerRow->setSpacing(12);
    footerRow->addWidget(saveNote_, 1);
    // While the save note is hidden this empty stretch takes the free width and keeps Done at the
    // right. Once the note shows, its stretch factor of 1 wins the space.
    footerRow->addStretch(0);
    footerRow->addWidget(done_, 0, Qt::AlignVCenter);
    root->addWidget(footer_);

    connect(close_, &QAbstractButton::clicked, this, [this] { dismiss(); });
    connect(done_, &QAbstractButton::clicked, this, [this] { dismiss(); });
    connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
        // The switch shows what was written; refresh() below keeps it so.
        if (on != settings_->keepInMenuBar()) {
            settings_->setKeepInMenuBar(on);
        }
    });
    connect(notificationsSwitch_, &QAbstractButton::toggled, this, [this](bool on) {
        if (on != settings_->notificationsEnabled()) {
            settings_->setNotificationsEnabled(on);
        }
    });
    // If switching on fails and startAtLogin() stays false, refresh() unchecks the switch. That
    // fires this handler again with on == false, which now equals the setting, so nothing is
    // written and the nested refresh() finds nothing left to flip.
    connect(loginSwitch_, &QAbstractButton::toggled, this, [this](bool on) {
        if (on != settings_->startAtLogin()) {
            settings_->setStartAtLogin(on);
        }
        // The entry may not have been written: show what is.
        refresh();
    });
    // The index counts in the same array from which refresh() builds the items, so the order of
    // the two cannot drift apart.
    choices_[0]->onChosen = [this](int index) {
        settings_->setRefreshInterval(kAllRefreshIntervals[static_cast<std::size_t>(index)]);
    };
    // First each disk's own, then the temperatures one can choose.
    choices_[1]->onChosen = [this](int index) {
        // Item 0 stands before the array, so the rest are shifted by one: item 3 is
        // kWarningTemperatures[2]. refresh() adds the one back when it marks the item.
        if (index == 0) {
            settings_->unchooseWarningTemp();
        } else {
            settings_->setWarningTempCelsius(
                kWarningTemperatures[static_cast<std::size_t>(index - 1)]);
        }
    };
    choices_[2]->onChosen = [this](int index) {
        settings_->setTemperatureUnit(kAllTemperatureUnits[static_cast<std::size_t>(index)]);
    };
    choices_[3]->onChosen = [this](int index) {
        settings_->setLanguage(kAllAppLanguages[static_cast<std::size_t>(index)]);
    };

    // Each of these properties refreshes the whole sheet, because one can affect several rows: the
    // temperature unit also relabels the warning temperatures, and the language changes the texts
    // throughout.
    for (auto property :
         {AppSettings::Property::keepInMenuBar, AppSettings::Property::keepHistory,
          AppSettings::Property::refreshInterval, AppSettings::Property::warningTempCelsius,
          AppSettings::Property::temperatureUnit, AppSettings::Property::language,
          AppSettings::Property::notificationsEnabled, AppSettings::Property::startAtLogin}) {
        subscriptions_.push_back(settings_->observe(property, [this] { refresh(); }));
    }
    // The first fill; until here the labels have no text and the menus no items.
    refresh();
}

SettingsView::~SettingsView() = default;

ChoiceMenuButton* SettingsView::choiceMenu(Choice choice) const {
    return choices_[static_cast<std::size_t>(choice)];
}

// QWidget::heightForWidth() asks the root layout, which leaves out hidden widgets. The height
// therefore follows the page on show and the wrapped notes, and code that changes either calls
// updateGeometry() afterwards.
QSize SettingsView::sizeHint() const {
    const int width = metrics::fontScaled(kWidth);
    return {width, heightForWidth(width)};
}

// Only picks which note refresh() shows under the switch; the switch itself stays usable. A
// repeated value returns early, so the owner may report the state as often as it likes.
void SettingsView::setTrayAvailable(bool available) {
    if (trayAvailable_ == available) {
        return;
    }
    trayAvailable_ = available;
    refresh();
}

// Compares the text and not just whether there is one: a second, different problem must still
// reach the tooltip, though the visible note stays the same.
void SettingsView::setSaveProblem(const std::string& problem) {
    if (saveProblem_ == problem) {
        return;
    }
    saveProblem_ = problem;
    refresh();
}

void SettingsView::setNotificationServiceAvailable(bool available) {
    if (notificationServiceAvailable_ == available) {
        return;
    }
    notificationServiceAvailable_ = available;
    refresh();
}

void SettingsView::refresh() {
    // Fetched anew on each run so the texts follow the language now set. The lambda below holds it
    // by reference and must not be kept beyond this call.
    const L10n l10n = settings_->l10n();
    auto text = [&l10n](const char* key) { return toQString(localizedText(l10n, key)); };

    title_->setText(text("settings.title"));
    close_->setAccessibleName(text("settings.close"));
    menuBarTitle_->setText(text("settings.menubar.title"));
    menuBarNote_->setText(
        text(trayAvailable_ ? "settings.menubar.note" : "settings.menubar.note_no_tray"));
    // A note of its own, in words; what failed where, in its tooltip.
    saveNote_->setText(text("settings.save_failed.note"));
    saveNote_->setToolTip(toQString(saveProblem_));
    saveNote_->setVisible(!saveProblem_.empty());
    // Copied from the title label, so the title has to be set first; the same order holds for the
    // other switches and the menus.
    switch_->setAccessibleName(menuBarTitle_->text());
    if (switch_->isChecked() != settings_->keepInMenuBar()) {
        switch_->setChecked(settings_->keepInMenuBar());
    }
    notificationsTitle_->setText(text("settings.notifications.title"));
    notificationsNote_->setText(text(notificationServiceAvailable_
                                         ? "settings.notifications.note"
                                         : "settings.notifications.note_no_service"));
    notificationsSwitch_->setAccessibleName(notificationsTitle_->text());
    if (notificationsSwitch_->isChecked() != settings_->notificationsEnabled()) {
        notificationsSwitch_->setChecked(settings_->notificationsEnabled());
    }
    loginTitle_->setText(text("settings.login.title"));
    // A change that failed says why, as a failed save of the preferences does.
    loginNote_->setText(
        settings_->startAtLoginProblem().empty()
            ? text("settings.login.note")
            : toQString(localizedFormat(l10n, "settings.login.failed",
                                        {FormatArg(settings_->startAtLoginProblem())})));
    loginSwitch_->setAccessibleName(loginTitle_->text());
    if (loginSwitch_->isChecked() != settings_->startAtLogin()) {
        loginSwitch_->setChecked(settings_->startAtLogin());
    }

    historyTitle_->setText(text("settings.history.title"));
    historyNote_->setText(text("settings.history.note"));
    historySwitch_->setAccessibleName(historyTitle_->text());
    clearHistory_->setText(text("settings.history.clear"));
    clearTitle_->setText(text("history.clear.title"));
    cancelClear_->setText(text("history.clear.cancel"));
    confirmClear_->setText(text("settings.history.clear"));
    if (historySwitch_->isChecked() != settings_->keepHistory()) {
        historySwitch_->setChecked(settings_->keepHistory());
    }

    QStringList intervals;
    for (auto option : kAllRefreshIntervals) {
        intervals << text(intervalKey(option));
    }
    QStringList temperatures{text("settings.warn_temp.disk")};
    // Only the label is converted to the chosen unit. The array stays in Celsius, so an item keeps
    // its position and meaning when the unit changes.
    for (auto celsius : kWarningTemperatures) {
        temperatures << toQString(
            formatTemperature(static_cast<int>(celsius), settings_->temperatureUnit()));
    }
    QStringList units;
    for (auto unit : kAllTemperatureUnits) {
        units << text(unitKey(unit));
    }
    QStringList languages;
    for (auto language : kAllAppLanguages) {
        languages << text(languageKey(language));
    }
    choices_[0]->setItems(intervals, indexOf(kAllRefreshIntervals, settings_->refreshInterval()));
    const int chosenTemperature = indexOf(kWarningTemperatures, settings_->warningTempCelsius());
    // Three cases: nothing chosen marks item 0, a chosen value missing from the list marks none
    // (-1), and a listed one moves up by one, so array position 2 is item 3.
    choices_[1]->setItems(temperatures, !settings_->warningTempChosen() ? 0
                                        : chosenTemperature < 0         ? -1
                                                                        : chosenTemperature + 1);
    // What applies to a disk that gives none, or none that is plausible.
    choices_[1]->setToolTip(toQString(localizedFormat(
        l10n, "settings.warn_temp.disk.tip",
        {FormatArg(formatTemperature(static_cast<int>(AppSettings::kDefaultWarningTempCelsius),
                                     settings_->temperatureUnit()))})));
    choices_[2]->setItems(units, indexOf(kAllTemperatureUnits, settings_->temperatureUnit()));
    choices_[3]->setItems(languages, indexOf(kAllAppLanguages, settings_->language()));
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        choiceTitles_[i]->setText(text(kChoiceTitleKeys[i]));
        choices_[i]->setAccessibleName(choiceTitles_[i]->text());
    }
    done_->setText(text("settings.done"));
    // New texts can wrap to another number of lines, so the surrounding layout has to ask for the
    // size again.
    updateGeometry();
}

// The caller supplies the finished text of what would be lost, and refresh() leaves it as given.
// The title bar stays, so the sheet can still be closed from there while the question is open.
void SettingsView::confirmClearHistory(const QString& whatGoes) {
    clearText_->setText(whatGoes);
    body_->hide();
    lines_.back()->hide();
    footer_->hide();
    clearPage_->show();
    // The focus starts on the answer that keeps the history, not on the destructive one.
    cancelClear_->setFocus(Qt::OtherFocusReason);
    updateGeometry();
}

bool SettingsView::isConfirmingClearHistory() const {
    // Asks whether the page would show if the sheet did. Plain isVisible() would be false while
    // the sheet itself is hidden, and endClearConfirmation() would then leave the question in
    // place.
    return clearPage_->isVisibleTo(this);
}

void SettingsView::endClearConfirmation() {
    // Without an open question this must do nothing, or it would pull the focus to the Clear
    // History button.
    if (!isConfirmingClearHistory()) {
        return;
    }
    clearPage_->hide();
    body_->show();
    lines_.back()->show();
    footer_->show();
    // Puts the focus back on the button that raised the question, as the one that had it is now
    // hidden.
    clearHistory_->setFocus(Qt::OtherFocusReason);
    updateGeometry();
}

// The text is shown as given. refresh() does not touch this label, so the problem stays until the
// owner passes another text or an empty one.
void SettingsView::setHistoryProblem(const QString& text) {
    historyProblem_->setText(text);
    historyProblem_->setVisible(!text.isEmpty());
    updateGeometry();
}

// Only tells the owner, who decides what happens to the sheet; with no callback set, the close and
// Done buttons have no effect.
void SettingsView::dismiss() {
    if (onDismiss) {
        onDismiss();
    }
}

void SettingsView::keyPressEvent(QKeyEvent* event) {
    // Escape takes back the question, not the whole sheet.
    if (isConfirmingClearHistory() && event->key() == Qt::Key_Escape &&
        event->modifiers() == Qt::NoModifier) {
        endClearConfirmation();
        return;
    }
    // With no question open Escape arrives here too. The constructor marked close_ as the cancel
    // action and done_ as the default one; a key that is not handled goes on to QWidget.
    if (triggerSheetAction(this, event)) {
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // While the clear page is up the footer is hidden, and an empty rectangle is passed in its
    // place, so its old geometry is not used.
    paintSheetCard(painter, rect(), footer_->isVisible() ? footer_->geometry() : QRect(), theme());
}

}  // namespace korvane
