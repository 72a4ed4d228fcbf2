/*
 * Connects a HistoryView to the store, the settings and the recorder. Changes arrive through
 * observers and take one of two paths: a reload, which asks the recorder for the selected disk's
 * history, or a pass over the preferences, which hands on language, unit and warning temperature
 * without reading history. The recorder answers through a callback, so an answer has to prove that
 * it is still wanted before it reaches the view.
 */
#include "views/history_page.h"

#include <QPointer>
#include <QVBoxLayout>
#include <chrono>

#include "model/text_rules.h"
#include "store/history_sample.h"
#include "views/history_view.h"
#include "views/view_text.h"

namespace korvane {

HistoryPage::HistoryPage(std::shared_ptr<DiskMonitorStore> store,
                         std::shared_ptr<HistoryRecorder> recorder, QWidget* parent)
    : Themed(parent),
      store_(std::move(store)),
      recorder_(std::move(recorder)),
      view_(new HistoryView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // The page's own onBack is looked up when the view calls, so the owner may set it after
    // construction.
    view_->onBack = [this] {
        if (onBack) {
            onBack();
        }
    };

    using Store = DiskMonitorStore::Property;
    for (auto property : {Store::selectedDiskID, Store::lastUpdated}) {
        subscriptions_.push_back(store_->observe(property, [this] {
            // A hidden page skips the read; showEvent makes up for it when the page appears.
            if (isVisible()) {
                reload();
            }
        }));
    }
    // The list is judged again when the warning temperature changes, and a
    // disk's own one may apply: the line follows the list, not the setting.
    for (auto property : {Store::disks, Store::selectedDiskID}) {
        subscriptions_.push_back(store_->observe(property, [this] { applyPreferences(); }));
    }
    using Settings = AppSettings::Property;
    for (auto property : {Settings::language, Settings::temperatureUnit}) {
        subscriptions_.push_back(
            store_->sharedSettings()->observe(property, [this] { applyPreferences(); }));
    }
    applyPreferences();
}

HistoryPage::~HistoryPage() = default;

void HistoryPage::applyPreferences() {
    const AppSettings& settings = store_->settings();
    view_->setL10n(settings.l10n());
    // The warning temperature the disk's level is judged against: the chosen
    // one, else the disk's own where it gives one.
    const auto disk = store_->selectedDisk();
    view_->setTemperature(disk ? disk->temperature.warningCelsius : settings.warningTempCelsius(),
                          settings.temperatureUnit());
}

void HistoryPage::reload() {
    const auto disk = store_->selectedDisk();
    if (!disk || recorder_ == nullptr) {
        view_->setDiskTitle({});
        view_->setHistory({}, 0);
        return;
    }
    view_->setDiskTitle(toQString(safeDisplayText(disk->model)));
    // Taken once, with the request, and passed on with the answer, so the charts end at the moment
    // asked for however long the read takes.
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(store_->wallTime().time_since_epoch())
            .count();
    // The callback compares its number with the shared counter: with requests 4 and 5 under way,
    // the answer to 4 finds 5 there and is dropped. The callback holds the counter by shared
    // pointer and the view by QPointer, so it touches neither a destroyed page nor a destroyed
    // view.
    const int generation = ++*generation_;
    QPointer<HistoryView> view(view_);
    recorder_->loadHistory(historyDiskKey(*disk),
                           [view, generation, current = generation_, now](DiskHistory history) {
                               if (view != nullptr && *current == generation) {
                                   view->setHistory(std::move(history), now);
                               }
                           });
}

void HistoryPage::showEvent(QShowEvent* event) {
    Themed::showEvent(event);
    reload();
}

}  // namespace korvane
