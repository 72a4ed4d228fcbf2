/*
 * Turns disk readings into desktop notifications and keeps the record of what is open across runs.
 * A refresh goes through the rules, which change the state and return requests. Each request is
 * performed as a show or a close on the port, and the port's answer, possibly much later, writes
 * the real id or a failure back into the state. A counter per key and topic tells a current answer
 * from an outdated one. Saving waits until no show is unanswered, with a timer as the fallback for
 * a slow service.
 */
#include "store/disk_notifier.h"

namespace korvane {

std::shared_ptr<DiskNotifier> DiskNotifier::create(std::shared_ptr<const AppSettings> settings,
                                                   std::shared_ptr<NotificationPort> port,
                                                   Options options) {
    // Callbacks use weak_from_this(), which needs an owning shared_ptr. make_shared needs a public
    // constructor, so the private Token keeps other callers out.
    return std::make_shared<DiskNotifier>(Token{}, std::move(settings), std::move(port),
                                          std::move(options));
}

DiskNotifier::DiskNotifier(Token, std::shared_ptr<const AppSettings> settings,
                           std::shared_ptr<NotificationPort> port, Options options)
    : settings_(std::move(settings)), port_(std::move(port)), options_(std::move(options)) {
    if (!options_.wallClock) {
        options_.wallClock = [] { return WallClock::now(); };
    }
    if (options_.stateFile) {
        state_ = loadNotificationState(*options_.stateFile);
        // Encoding the loaded state gives save() its baseline: if nothing changes, the file is not
        // written.
        saved_ = encodeNotificationState(state_);
    }
}

DiskNotifier::~DiskNotifier() {
    try {
        save();
    } catch (...) {
        // Out of memory: the ids of open notifications are lost, nothing else.
    }
}

DiskNotifier::DisksByKey DiskNotifier::readDisks(const std::vector<PhysicalDisk>& disks,
                                                 std::vector<DiskReading>& readings) {
    readings.reserve(disks.size());
    for (const PhysicalDisk& disk : disks) {
        readings.push_back(diskReading(disk));
    }
    // Each array's own reading after the disks' (before the keys are taken
    // from them: the vector does not move after that).
    for (DiskReading& reading : arrayReadings(disks)) {
        readings.push_back(std::move(reading));
    }
    // The first disk of a key, as the rules read them.
    DisksByKey byKey;
    byKey.reserve(disks.size());
    // Index i fits both vectors because the disks' readings were added first, in order. emplace
    // keeps the first disk of a duplicate key. The map's keys are views into readings, so readings
    // must outlive it.
    for (std::size_t i = 0; i < disks.size(); ++i) {
        byKey.emplace(readings[i].key, &disks[i]);
    }
    return byKey;
}

void DiskNotifier::update(const std::vector<PhysicalDisk>& disks) {
    std::vector<NotificationRequest> requests;
    std::vector<DiskReading> readings;
    DisksByKey byKey;
    if (settings_->notificationsEnabled()) {
        byKey = readDisks(disks, readings);
        requests = applyReadings(state_, readings,
                                 RuleClock{options_.scheduler->now(), options_.wallClock()},
                                 settings_->warningTempCelsius(), options_.session);
    } else {
        requests = closeAllNotifications(state_);
    }
    // A port may answer inside show(). Three such answers would each bring unanswered_ back to 0
    // and save; the flag holds them back for the one save after the loop.
    updating_ = true;
    for (const auto& request : requests) {
        perform(request, byKey, disks);
    }
    updating_ = false;
    saveWhenAnswered();
}

void DiskNotifier::perform(const NotificationRequest& request, const DisksByKey& disks,
                           const std::vector<PhysicalDisk>& all) {
    const Slot slot{request.key, request.topic};
    // A close counts too. If a show took generation 1 and a close made it 2, an id arriving for 1
    // no longer matches and is closed on arrival.
    const std::uint64_t generation = ++generation_[slot];
    if (request.kind == NotificationRequest::Kind::close) {
        // A pending show has no id to close yet; its late answer is closed by the generation
        // check.
        if (request.id != kPending) {
            port_->close(request.id);
        }
        return;
    }
    NotificationText text;
    if (const DiskArray* array = arrayOfKey(all, request.key)) {
        text = arrayNotificationText(settings_->l10n(), *array);
    } else {
        const auto disk = disks.find(request.key);
        if (disk == disks.end()) {
            // Not in this list (a retry for a disk gone meanwhile): still owed.
            notificationFailed(state_, request.key, request.topic);
            return;
        }
        text = notificationText(settings_->l10n(), *disk->second, request.topic,
                                settings_->warningTempCelsius(), settings_->temperatureUnit());
    }
    NotificationPort::Message message{text.title, text.body, request.critical,
                                      request.id == kPending ? 0 : request.id};
    // Must come before show(): an answer given inside the call would otherwise have its real id
    // overwritten by kPending.
    notificationShown(state_, request.key, request.topic, kPending);
    std::weak_ptr<DiskNotifier> weak = weak_from_this();
    ++unanswered_;
    port_->show(message, [weak, slot, generation](std::uint32_t id) {
        auto self = weak.lock();
        if (self == nullptr) {
            return;
        }
        // Outdated answers are counted off as well, or unanswered_ would never return to 0.
        --self->unanswered_;
        if (self->generation_[slot] != generation) {
            // Closed or replaced again while the service was answering.
            if (id != 0) {
                self->port_->close(id);
            }
        } else if (id == 0) {
            // Nothing shown (no service, no answer) is not announced: asked
            // for again with the next refresh or when the service appears.
            notificationFailed(self->state_, slot.first, slot.second);
        } else {
            notificationShown(self->state_, slot.first, slot.second, id);
        }
        self->saveWhenAnswered();
    });
}

void DiskNotifier::retryUndelivered(const std::vector<PhysicalDisk>& disks) {
    if (!settings_->notificationsEnabled()) {
        return;
    }
    // Qualified because the member of the same name hides the free function.
    const auto requests = korvane::retryUndelivered(state_);
    if (requests.empty()) {
        return;
    }
    std::vector<DiskReading> readings;  // the keys the index points into
    const DisksByKey byKey = readDisks(disks, readings);
    updating_ = true;
    for (const auto& request : requests) {
        perform(request, byKey, disks);
    }
    updating_ = false;
    saveWhenAnswered();
}

std::optional<std::string> DiskNotifier::actionInvoked(std::uint32_t id, std::string_view action) {
    const DiskNotificationRecord* record = recordForNotification(state_, id);
    // kPending may stand in the state for several shows at once, so it never identifies one
    // notification.
    if (record == nullptr || id == kPending) {
        return std::nullopt;
    }
    if (action == kOpenAction) {
        return record->diskID;
    }
    if (action == kDismissAction) {
        // Done before the acknowledgement, which may change the record that the topic is looked up
        // in.
        ++generation_[Slot{record->key, topicOf(*record, id)}];
        if (acknowledgeNotification(state_, id)) {
            port_->close(id);
        }
        saveWhenAnswered();
    }
    return std::nullopt;
}

void DiskNotifier::closed(std::uint32_t id) {
    if (id != kPending && notificationClosed(state_, id) != nullptr) {
        saveWhenAnswered();
    }
}

void DiskNotifier::saveWhenAnswered() {
    if (updating_) {
        return;
    }
    if (unanswered_ == 0) {
        save();
        return;
    }
    // One timer at a time covers all changes made while it runs.
    if (!options_.stateFile || saveScheduled_) {
        return;
    }
    saveScheduled_ = true;
    std::weak_ptr<DiskNotifier> weak = weak_from_this();
    options_.scheduler->postAfter(kSaveDelay, [weak] {
        auto self = weak.lock();
        if (self == nullptr) {
            return;
        }
        // Cleared first, so a later change can start a new timer even if this one saves nothing.
        self->saveScheduled_ = false;
        // Saved already when the last answer came.
        if (self->unanswered_ > 0) {
            self->save();
        }
    });
}

void DiskNotifier::save() {
    if (!options_.stateFile) {
        return;
    }
    std::string text = encodeNotificationState(state_);
    if (text == saved_) {
        return;
    }
    // A failed write is tried again with the next change.
    if (saveNotificationState(*options_.stateFile, text)) {
        saved_ = std::move(text);
    }
}

}  // namespace korvane
