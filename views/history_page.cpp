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
    view_->onBack = [this] {
        if (onBack) {
            onBack();
        }
    };

    using Store = DiskMonitorStore::Property;
    for (auto property : {Store::selectedDiskID, Store::lastUpdated}) {
        subscriptions_.push_back(store_->observe(property, [this] {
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

HistoryPage::~HistoryPage() = default;

void HistoryPage::applyPreferences() {
    const AppSettings& settings = store_->settings();
    view_->setL10n(settings.l10n());
    view_->setTemperature(settings.warningTempCelsius(), settings.temperatureUnit());
}

void HistoryPage::reload() {
    const auto disk = store_->selectedDisk();
    if (!disk || recorder_ == nullptr) {
        view_->setDiskTitle({});
        view_->setHistory({}, 0);
        return;
    }
    view_->setDiskTitle(toQString(safeDisplayText(disk->model)));
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(store_->wallTime().time_since_epoch())
            .count();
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
