/*
 * Keeps a history view in step with the selected disk and the preferences. Showing the window
 * starts a reload, and so does a change of selection or update time while it is visible. A reload
 * asks the recorder for the disk's samples and passes the answer to the view in a callback.
 * Preference changes go straight to the view and read no history again.
 */
#include "views/history_window.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <chrono>

#include "store/history_sample.h"
#include "views/history_view.h"

namespace korvane {

HistoryWindow::HistoryWindow(std::shared_ptr<DiskMonitorStore> store,
                             std::shared_ptr<HistoryRecorder> recorder, QWidget* parent)
    : QWidget(parent, Qt::Window),
      store_(std::move(store)),
      recorder_(std::move(recorder)),
      view_(new HistoryView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    resize(view_->sizeHint());

    using Store = DiskMonitorStore::Property;
    for (auto property : {Store::selectedDiskID, Store::lastUpdated}) {
        subscriptions_.push_back(store_->observe(property, [this] {
            // A hidden window skips the read; showEvent() makes up for it by reloading.
            if (isVisible()) {
                reload();
            }
        }));
    }
    using Settings = AppSettings::Property;
    for (auto property :
         {Settings::language, Settings::warningTempCelsius, Settings::temperatureUnit}) {
        subscriptions_.push_back(
            store_->sharedSettings()->observe(property, [this] { applyPreferences(); }));
    }
    applyPreferences();
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::applyPreferences() {
    const AppSettings& settings = store_->settings();
    const L10n l10n = settings.l10n();
    view_->setL10n(l10n);
    view_->setTemperature(settings.warningTempCelsius(), settings.temperatureUnit());
    view_->setTheme(VellTheme::fromPalette(palette()));
    setWindowTitle(QString::fromStdString(localizedText(l10n, "history.title")) +
                   QStringLiteral(" — Korvane"));
}

void HistoryWindow::reload() {
    const auto disk = store_->selectedDisk();
    if (!disk || recorder_ == nullptr) {
        view_->setDiskTitle({});
        view_->setHistory({}, 0);
        return;
    }
    view_->setDiskTitle(QString::fromStdString(disk->model));
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(store_->wallTime().time_since_epoch())
            .count();
    // Numbers this request in a counter shared with the callback. With requests 3 and 4 both under
    // way the counter stands at 4, so the answer to 3 is refused even if it comes last.
    const int generation = ++*generation_;
    // The callback holds no pointer to the window: the weak view pointer turns null with the view,
    // and the counter lives on in the callback's own reference.
    QPointer<HistoryView> view(view_);
    recorder_->loadHistory(historyDiskKey(*disk),
                           [view, generation, current = generation_, now](DiskHistory history) {
                               if (view != nullptr && *current == generation) {
                                   view->setHistory(std::move(history), now);
                               }
                           });
}

void HistoryWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        view_->setTheme(VellTheme::fromPalette(palette()));
    }
    QWidget::changeEvent(event);
}

void HistoryWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reload();
}

}  // namespace korvane
