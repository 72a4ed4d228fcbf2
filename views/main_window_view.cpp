/*
 * Builds the main window's widgets and keeps them in step with three observed objects: the store,
 * the settings and the sheet flags. A user action mostly writes to one of these, and the
 * notification runs the matching apply method, which reads the current state and pushes it into
 * the widgets. The constructor runs the apply methods once itself to fill the first picture. The
 * History page replaces the disk widgets by hiding them; they go on being updated meanwhile, so
 * each place that shows them again also asks historyShown_.
 */
#include "views/main_window_view.h"

#include <QDateTime>
#include <QEvent>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>
#include <chrono>

#include "model/text_rules.h"
#include "views/alt_menu_key.h"
#include "views/array_card_view.h"
#include "views/disk_strip_view.h"
#include "views/disk_tab_card.h"
#include "views/disk_title_row.h"
#include "views/empty_state_view.h"
#include "views/history_page.h"
#include "views/history_view.h"
#include "views/overview_grid_view.h"
#include "views/report_sheet_view.h"
#include "views/settings_view.h"
#include "views/sheet_overlay.h"
#include "views/smart_attributes_view.h"
#include "views/text_button.h"
#include "views/toast_view.h"
#include "views/toolbar_action_button.h"
#include "views/view_text.h"
#include "views/window_header_view.h"

namespace korvane {

namespace {
constexpr int kDetailSpacing = 14;
constexpr int kDetailPaddingX = 18;
constexpr int kDetailPaddingTop = 16;
constexpr int kDetailPaddingBottom = 18;

// "HH:mm:ss" in the local time zone, with ASCII digits whatever the locale.
QString clockText(WallTime time) {
    // The time is cut to whole milliseconds for Qt, then to seconds by the format: five past nine
    // and 3.9 seconds gives 09:05:03.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const QTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).time();
    return QString::asprintf("%02d:%02d:%02d", local.hour(), local.minute(), local.second());
}
}  // namespace

// The order matters: child widgets first, then layouts, callbacks and subscriptions, and the apply
// calls last, because those use the children without a null check.
MainWindowView::MainWindowView(std::shared_ptr<DiskMonitorStore> store,
                               std::shared_ptr<AppSettings> settings,
                               std::shared_ptr<MainWindowControllerState> uiState, QWidget* parent)
    : Themed(parent),
      store_(std::move(store)),
      settings_(std::move(settings)),
      uiState_(std::move(uiState)) {
    setMinimumSize(metrics::kWindowMinimumSize);

    header_ = new WindowHeaderView(this);
    strip_ = new DiskStripView(settings_, this);
    detail_ = new QWidget(this);
    titleRow_ = new DiskTitleRow(detail_);
    overview_ = new OverviewGridView(settings_, detail_);
    arrayCard_ = new ArrayCardView(detail_);
    attributes_ = new SmartAttributesView(settings_, detail_);
    emptyState_ = new EmptyStateView(this);
    toast_ = new ToastView(this);
    sheetOverlay_ = new SheetOverlay(this);
    sheetOverlay_->keepAbove(toast_);

    auto* detailLayout = new QVBoxLayout(detail_);
    detailLayout->setContentsMargins(kDetailPaddingX, kDetailPaddingTop, kDetailPaddingX,
                                     kDetailPaddingBottom);
    detailLayout->setSpacing(kDetailSpacing);
    detailLayout->addWidget(titleRow_);
    detailLayout->addWidget(overview_);
    detailLayout->addWidget(arrayCard_);
    detailLayout->addWidget(attributes_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header_);
    layout->addWidget(strip_);
    // The detail and the empty state both have stretch 1. A hidden widget takes no room in a box
    // layout, so the one that is visible gets all the height below the header and the strip.
    layout->addWidget(detail_, 1);
    layout->addWidget(emptyState_, 1);

    connect(header_->refreshButton(), &QAbstractButton::clicked, this,
            [this] { store_->refresh(true); });
    connect(header_->maskButton(), &QAbstractButton::clicked, this,
            [this] { settings_->setMaskSerialNumber(!settings_->maskSerialNumber()); });
    // The click sets the flag and nothing more; applySheets presents the sheet when the change is
    // reported. The settings button works the same way.
    connect(header_->reportButton(), &QAbstractButton::clicked, this,
            [this] { uiState_->setShowReportSheet(true); });
    connect(header_->settingsButton(), &QAbstractButton::clicked, this,
            [this] { uiState_->setShowSettingsSheet(true); });
    header_->onAppNameClicked = [this](QPoint globalPos) { emit appNameClicked(globalPos); };
    // F10 opens the application menu from the keyboard, as on other Linux
    // desktops; its items are then walked with the arrow keys.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this,
            [this] { emit appNameClicked(header_->appMenuGlobalPos()); });
    // Alt alone opens it too, where the desktop's menus work that way.
    new AltMenuKey(this, [this] { emit appNameClicked(header_->appMenuGlobalPos()); });

    strip_->onSelect = [this](const std::string& id) { store_->setSelectedDiskID(id); };
    arrayCard_->onSelectDisk = [this](const std::string& id) { store_->setSelectedDiskID(id); };
    const auto copy = [this](const std::string& value) { store_->copyToClipboard(value); };
    titleRow_->title()->onCopy = copy;
    overview_->onCopy = copy;
    attributes_->onCopy = copy;

    using Store = DiskMonitorStore::Property;
    // The callbacks capture this, so the subscriptions are kept as a member and go away with the
    // view.
    subscriptions_.push_back(store_->observe(Store::disks, [this] { applyDisks(); }));
    subscriptions_.push_back(store_->observe(Store::selectedDiskID, [this] { applySelection(); }));
    subscriptions_.push_back(store_->observe(Store::lastUpdated, [this] { applyRefreshStatus(); }));
    subscriptions_.push_back(store_->observe(Store::refreshFailure, [this] {
        applyRefreshStatus();
        applyEmptyState();
    }));
    subscriptions_.push_back(store_->observe(Store::isRefreshing, [this] {
        applyToolbarState();
        applyEmptyState();
    }));
    subscriptions_.push_back(store_->observe(Store::toastMessage, [this] { applyToast(); }));
    using Sheets = MainWindowControllerState::Property;
    // Both flags lead to the same method, because which sheet may be shown depends on the two
    // together.
    subscriptions_.push_back(uiState_->observe(Sheets::showReportSheet, [this] { applySheets(); }));
    subscriptions_.push_back(
        uiState_->observe(Sheets::showSettingsSheet, [this] { applySheets(); }));
    // Escape on a sheet without a cancel button closes whichever is shown.
    sheetOverlay_->onDismiss = [this] {
        // The report and settings sheets close through their flags, so that applySheets stays in
        // charge of them. The About sheet has no flag, so its pointer is cleared and the overlay
        // dismissed here.
        if (reportSheet_ != nullptr) {
            uiState_->setShowReportSheet(false);
        } else if (settingsSheet_ != nullptr) {
            uiState_->setShowSettingsSheet(false);
        } else if (aboutSheet_ != nullptr) {
            aboutSheet_ = nullptr;
            sheetOverlay_->dismiss();
        }
    };
    subscriptions_.push_back(
        settings_->observe(AppSettings::Property::language, [this] { applyTexts(); }));
    subscriptions_.push_back(settings_->observe(AppSettings::Property::maskSerialNumber,
                                                [this] { applyToolbarState(); }));

    // Done after the children exist, so that the theme made from the palette has widgets to reach.
    handThemeDown(this, VellTheme::fromPalette(palette()));
    // The selection, the toolbar, the refresh status and the empty state need no calls of their
    // own here: applyTexts and applyDisks run them.
    applyTexts();
    applyDisks();
    applyToast();
    applySheets();
}

MainWindowView::~MainWindowView() = default;

// Worked out from the fixed header height and not from the header's geometry, so it does not
// depend on the layout having run.
QRect MainWindowView::headerRect() const {
    return QRect(0, 0, width(), metrics::kHeaderHeight);
}

bool MainWindowView::isInHeaderDragArea(QPoint localPos) const {
    // The header judges in its own coordinates, so the point is mapped first. The test against the
    // rectangle keeps points below the header from being asked about.
    return headerRect().contains(localPos) && header_->isDragArea(header_->mapFrom(this, localPos));
}

// Runs at the start and on a language change. The mask button's title is left to
// applyToolbarState, since its wording depends on whether masking is on.
void MainWindowView::applyTexts() {
    const L10n l10n = settings_->l10n();
    const auto text = [&](std::string_view key) { return toQString(localizedText(l10n, key)); };
    header_->setAppName(text("app.name"));
    header_->refreshButton()->setTitle(text("toolbar.refresh"));
    header_->refreshButton()->setToolTip(text("toolbar.refresh.help"));
    header_->maskButton()->setToolTip(text("toolbar.mask_serial.help"));
    header_->reportButton()->setTitle(text("toolbar.export_report"));
    header_->reportButton()->setToolTip(text("toolbar.export_report.help"));
    header_->settingsButton()->setTitle(text("toolbar.settings"));
    header_->settingsButton()->setToolTip(text("toolbar.settings.help"));
    titleRow_->title()->setL10n(l10n);
    // The array card is given its language with each disk and has no settings to follow, so a new
    // language means handing it the disk again.
    if (const std::optional<PhysicalDisk> selected = store_->selectedDisk()) {
        applyArrayCard(*selected);
    }
    applyToolbarState();
    applyRefreshStatus();
    applyEmptyState();
}

// Runs on a change of language, masking, refresh state or selection. Each part is read afresh, so
// the callers need not say what changed.
void MainWindowView::applyToolbarState() {
    const L10n l10n = settings_->l10n();
    const bool masked = settings_->maskSerialNumber();
    ToolbarActionButton* mask = header_->maskButton();
    mask->setTitle(toQString(
        localizedText(l10n, masked ? "toolbar.mask_serial_active" : "toolbar.mask_serial")));
    mask->setActive(masked);
    header_->refreshButton()->setEnabled(!store_->isRefreshing());
    header_->reportButton()->setEnabled(store_->selectedDisk().has_value());
    // Comes after the titles are set: the mask title differs with its state and applyTexts may
    // have changed the others, so the header has to place its items again.
    header_->relayout();
}

// Before the first successful refresh there is no such time, and the store's wall clock stands in.
// Fractions are cut, so 1000.9 seconds counts as 1000. Ages counted to this value stand still
// between refreshes.
std::int64_t MainWindowView::now() const {
    return std::chrono::duration_cast<std::chrono::seconds>(
               store_->lastUpdated().value_or(store_->wallTime()).time_since_epoch())
        .count();
}

void MainWindowView::applyDisks() {
    const bool hasDisks = !store_->disks().empty();
    strip_->setNow(now());
    strip_->setDisks(store_->disks());
    // Tab runs through the toolbar, every card in its place, the title row,
    // then the detail below it (which keeps its own order). Cards are made
    // as disks appear, each at the end of the chain, so the chain is laid
    // again.
    QWidget* previous = header_->settingsButton();
    // Read after setDisks, so the chain covers the cards of the present list. With cards A and B
    // it runs: settings button, A, B, title, history button. With no cards the title follows the
    // settings button directly.
    for (DiskTabCard* card : strip_->cards()) {
        setTabOrder(previous, card);
        previous = card;
    }
    setTabOrder(previous, titleRow_->title());
    setTabOrder(titleRow_->title(), titleRow_->historyButton());
    // A refresh can end while the History page is shown. Without the second condition it would
    // bring the strip or the empty state back beside the page; showDisks calls this method again
    // to catch up.
    strip_->setVisible(hasDisks && !historyShown_);
    emptyState_->setVisible(!hasDisks && !historyShown_);
    applySelection();
    applyEmptyState();
}

void MainWindowView::setSelfTests(std::shared_ptr<SelfTestController> selfTests) {
    attributes_->setSelfTests(std::move(selfTests));
}

void MainWindowView::applySelection() {
    strip_->setSelectedDiskID(store_->selectedDiskID());
    const std::optional<PhysicalDisk> selected = store_->selectedDisk();
    // With no disk selected the detail widgets keep what they had; hiding their parent below is
    // what takes the old disk off the window.
    if (selected) {
        titleRow_->title()->setDisk(*selected);
        overview_->setNow(now());
        overview_->setDisk(*selected);
        applyArrayCard(*selected);
        attributes_->setDisk(*selected);
    }
    detail_->setVisible(selected.has_value() && !historyShown_);
    applyToolbarState();
    // Also reached through applyDisks, so an open report gets fresh values after a refresh and not
    // just when the selection moves.
    applyReportDisk();
}

// The card gets the ids of all disks in the store, the shown one included, so it can tell which
// array members can be selected here.
void MainWindowView::applyArrayCard(const PhysicalDisk& disk) {
    std::vector<std::string> listed;
    for (const PhysicalDisk& other : store_->disks()) {
        listed.push_back(other.id);
    }
    arrayCard_->setDisk(disk, listed, settings_->l10n());
}

void MainWindowView::applyRefreshStatus() {
    // The ages of an asleep disk's values grow with every refresh.
    strip_->setNow(now());
    overview_->setNow(now());
    const L10n l10n = settings_->l10n();
    const auto& updated = store_->lastUpdated();
    const auto& failure = store_->refreshFailure();
    // The case with both values has to come first, since either of the later tests would match it
    // too. A refresh that failed at 10:05:00 over a list from 10:00:00 shows both times, the
    // failure first.
    QString status;
    if (failure && updated) {
        // The list stays what it was: say that it is old, and why.
        status = toQString(localizedFormat(
            l10n, "header.refresh_failed",
            {clockText(failure->time).toStdString(), clockText(*updated).toStdString()}));
    } else if (failure) {
        status = toQString(localizedFormat(l10n, "header.refresh_failed_no_list",
                                           {clockText(failure->time).toStdString()}));
    } else if (updated) {
        status = toQString(
            localizedFormat(l10n, "header.updated_at", {clockText(*updated).toStdString()}));
    } else {
        status = toQString(localizedText(l10n, "header.scanning"));
    }
    titleRow_->status()->setText(status);
    // Holds the reason for the failure. Without a failure it is set to an empty text, or the last
    // reason would stay after a refresh that worked.
    titleRow_->status()->setToolTip(failure ? toQString(safeDisplayText(failure->message))
                                            : QString());
}

void MainWindowView::applyEmptyState() {
    const L10n l10n = settings_->l10n();
    // A running refresh goes before an earlier failure, so a new attempt reads as scanning and not
    // as failed. The texts are set even while the widget is hidden, so they are right when
    // applyDisks shows it.
    if (store_->isRefreshing()) {
        emptyState_->setTexts(toQString(localizedText(l10n, "header.scanning")), QString());
    } else if (store_->refreshFailure()) {
        emptyState_->setTexts(toQString(localizedText(l10n, "empty.read_failed.title")),
                              toQString(localizedText(l10n, "empty.read_failed.desc")));
    } else {
        emptyState_->setTexts(toQString(localizedText(l10n, "empty.no_disks.title")),
                              toQString(localizedText(l10n, "empty.no_disks.desc")));
    }
}

void MainWindowView::applyToast() {
    const auto& message = store_->toastMessage();
    // No message is passed on as nullopt, which keeps it apart from a message that is empty.
    toast_->setMessage(message ? std::optional<QString>(toQString(*message)) : std::nullopt);
}

// The page becomes a child of this view, so Qt deletes it with the view. It must not be null. It
// starts hidden and waits for showHistory.
void MainWindowView::setHistoryPage(HistoryPage* page) {
    historyPage_ = page;
    page->setParent(this);
    page->hide();
    // The constructor installs a QVBoxLayout on this view, which is what makes the cast valid;
    // another kind of layout there would break it. Stretch 1 gives the page the room the detail
    // had.
    static_cast<QVBoxLayout*>(layout())->addWidget(page, 1);
    // After the toolbar, as the disks would be.
    setTabOrder(header_->settingsButton(), page);
}

// Does nothing before a page was given or when it is already shown, so a repeated call does not
// move the focus.
void MainWindowView::showHistory() {
    if (historyPage_ == nullptr || historyShown_) {
        return;
    }
    historyShown_ = true;
    strip_->hide();
    detail_->hide();
    emptyState_->hide();
    historyPage_->show();
    // The control that had the focus may just have been hidden, so the focus is put on the way
    // back.
    historyPage_->view()->backButton()->setFocus(Qt::OtherFocusReason);
}

// historyShown_ is set only where a page exists, so past this test historyPage_ needs no null
// check.
void MainWindowView::showDisks() {
    if (!historyShown_) {
        return;
    }
    // Cleared before applyDisks, which reads it to decide whether the strip, the detail or the
    // empty state may be visible.
    historyShown_ = false;
    historyPage_->hide();
    applyDisks();
    titleRow_->historyButton()->setFocus(Qt::OtherFocusReason);
}

ReportSheetView* MainWindowView::reportSheet() const {
    return reportSheet_;
}

SettingsView* MainWindowView::settingsSheet() const {
    return settingsSheet_;
}

AboutSheetView* MainWindowView::aboutSheet() const {
    return aboutSheet_;
}

void MainWindowView::presentAboutSheet(const AboutFacts& facts,
                                       std::function<void(const QString&)> openAddress) {
    // Both flags are cleared before the new sheet is made, so neither other sheet still counts as
    // wanted. A flag left set would let a later applySheets put that sheet in its place.
    uiState_->setShowReportSheet(false);
    uiState_->setShowSettingsSheet(false);
    auto* sheet = new AboutSheetView(settings_, facts);
    sheet->onOpenAddress = std::move(openAddress);
    sheet->onDismiss = [this] {
        aboutSheet_ = nullptr;
        sheetOverlay_->dismiss();
    };
    aboutSheet_ = sheet;
    sheetOverlay_->present(sheet);
}

// The value is stored as well as passed on: each opening makes a new settings sheet, and
// presentSettingsSheet fills it from the stored values. The next two setters follow the same
// pattern.
void MainWindowView::setTrayAvailable(bool available) {
    trayAvailable_ = available;
    if (settingsSheet_ != nullptr) {
        settingsSheet_->setTrayAvailable(available);
    }
}

void MainWindowView::setSaveProblem(const std::string& problem) {
    saveProblem_ = problem;
    if (settingsSheet_ != nullptr) {
        settingsSheet_->setSaveProblem(problem);
    }
}

void MainWindowView::setNotificationServiceAvailable(bool available) {
    notificationServiceAvailable_ = available;
    if (settingsSheet_ != nullptr) {
        settingsSheet_->setNotificationServiceAvailable(available);
    }
}

// Brings the sheet shown in line with the flags. Say both are set while the report is open: the
// report stays. When its flag clears, neither early return applies, the pointers are reset and the
// settings sheet, still wanted, is presented.
void MainWindowView::applySheets() {
    const bool wantReport = uiState_->showReportSheet();
    const bool wantSettings = uiState_->showSettingsSheet();
    if (reportSheet_ != nullptr && wantReport) {
        return;
    }
    if (settingsSheet_ != nullptr && wantSettings) {
        return;
    }
    // The sheet shown lost its flag (the overlay deletes it later); a flag
    // set while the About sheet is shown takes its place.
    reportSheet_ = nullptr;
    settingsSheet_ = nullptr;
    // With neither flag set, the About sheet is left alone. Without this test, clearing a flag
    // would close it too.
    if (aboutSheet_ != nullptr && !wantReport && !wantSettings) {
        return;
    }
    aboutSheet_ = nullptr;
    if (wantReport) {
        presentReportSheet();
    } else if (wantSettings) {
        presentSettingsSheet();
    } else if (sheetOverlay_->isPresented()) {
        sheetOverlay_->dismiss();
    }
}

void MainWindowView::presentReportSheet() {
    auto* sheet = new ReportSheetView(settings_, store_->clipboard());
    // The sheet holds the store weakly, so it does not keep it alive; once the store is gone the
    // clock falls back to the system's time.
    sheet->clock = [store = std::weak_ptr<DiskMonitorStore>(store_)] {
        const auto alive = store.lock();
        return alive ? alive->wallTime() : WallClock::now();
    };
    const std::optional<PhysicalDisk> selected = store_->selectedDisk();
    if (selected) {
        sheet->setDisk(*selected);
    }
    // Remembers whether the sheet had a disk, so that applyReportDisk can tell a report that has
    // just lost its disk from one that is already empty.
    reportSheetHasDisk_ = selected.has_value();
    sheet->onToast = [this](const std::string& message) { store_->showToast(message); };
    sheet->onDismiss = [this] { uiState_->setShowReportSheet(false); };
    reportSheet_ = sheet;
    sheetOverlay_->present(sheet);
}

void MainWindowView::presentSettingsSheet() {
    auto* sheet = new SettingsView(settings_);
    sheet->setTrayAvailable(trayAvailable_);
    sheet->setSaveProblem(saveProblem_);
    sheet->setNotificationServiceAvailable(notificationServiceAvailable_);
    sheet->onDismiss = [this] { uiState_->setShowSettingsSheet(false); };
    settingsSheet_ = sheet;
    // Runs once the sheet has its stored values and before the overlay shows it, so rows added by
    // the callback are there from the start. It may be unset.
    if (onSettingsSheetPresented) {
        onSettingsSheetPresented(*sheet);
    }
    sheetOverlay_->present(sheet);
}

// The open report follows the selected disk; when no disk is left the sheet
// turns empty rather than keep a report of a disk that is gone.
void MainWindowView::applyReportDisk() {
    if (reportSheet_ == nullptr) {
        return;
    }
    const std::optional<PhysicalDisk> selected = store_->selectedDisk();
    if (selected) {
        reportSheet_->setDisk(*selected);
        // Set here too, because a sheet that opened empty can gain a disk later and has to be
        // replaced if that disk goes.
        reportSheetHasDisk_ = true;
    } else if (reportSheetHasDisk_) {
        // Replaces the sheet with a new one that has no disk. That sets reportSheetHasDisk_ to
        // false, so further refreshes without a disk do not build a sheet each time.
        presentReportSheet();
    }
}

// The toast is in no layout, so a resize has to place it again by hand and lift it over its
// siblings.
void MainWindowView::resizeEvent(QResizeEvent*) {
    toast_->reposition();
    toast_->raise();
}

void MainWindowView::changeEvent(QEvent* event) {
    // Theme colours are made from the palette, so a new palette means a new theme for the view and
    // its children. The base class still gets the event.
    if (event->type() == QEvent::PaletteChange) {
        handThemeDown(this, VellTheme::fromPalette(palette()));
    }
    Themed::changeEvent(event);
}

bool MainWindowView::event(QEvent* event) {
    // The window opens with the focus on the view itself (outside the Tab
    // chain, and no click gives it back), so that no control shows a focus
    // ring before the keyboard is used; the first Tab reaches the toolbar.
    if (event->type() == QEvent::Show && !firstShown_) {
        firstShown_ = true;
        setFocus(Qt::OtherFocusReason);
    }
    // A palette change for the whole application is taken here, one for this widget in
    // changeEvent. The event then goes on to the base class in either case.
    if (event->type() == QEvent::ApplicationPaletteChange) {
        handThemeDown(this, VellTheme::fromPalette(palette()));
    }
    return Themed::event(event);
}

void MainWindowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme().background());
}

}  // namespace korvane
