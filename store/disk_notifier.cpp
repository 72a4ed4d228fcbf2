#include "store/disk_notifier.h"

#include <algorithm>

namespace korvane {

std::shared_ptr<DiskNotifier> DiskNotifier::create(std::shared_ptr<const AppSettings> settings,
                                                   std::shared_ptr<NotificationPort> port,
                                                   Options options) {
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
        saved_ = encodeNotificationState(state_);
    }
}

void DiskNotifier::update(const std::vector<PhysicalDisk>& disks) {
    std::vector<NotificationRequest> requests;
    if (settings_->notificationsEnabled()) {
        std::vector<DiskReading> readings;
        readings.reserve(disks.size());
        for (const PhysicalDisk& disk : disks) {
            readings.push_back(diskReading(disk));
        }
        requests = applyReadings(state_, readings,
                                 RuleClock{options_.scheduler->now(), options_.wallClock()},
                                 settings_->warningTempCelsius(), options_.session);
    } else {
        requests = closeAllNotifications(state_);
    }
    for (const auto& request : requests) {
        perform(request, disks);
    }
    save();
}

void DiskNotifier::perform(const NotificationRequest& request,
                           const std::vector<PhysicalDisk>& disks) {
    const Slot slot{request.key, request.topic};
    const std::uint64_t generation = ++generation_[slot];
    if (request.kind == NotificationRequest::Kind::close) {
        if (request.id != kPending) {
            port_->close(request.id);
        }
        return;
    }
    const auto disk = std::find_if(disks.begin(), disks.end(), [&](const PhysicalDisk& d) {
        return diskReading(d).key == request.key;
    });
    if (disk == disks.end()) {
        return;
    }
    const NotificationText text =
        notificationText(settings_->l10n(), *disk, request.topic, settings_->warningTempCelsius(),
                         settings_->temperatureUnit());
    NotificationPort::Message message{text.title, text.body, request.critical,
                                      request.id == kPending ? 0 : request.id};
    notificationShown(state_, request.key, request.topic, kPending);
    std::weak_ptr<DiskNotifier> weak = weak_from_this();
    port_->show(message, [weak, slot, generation](std::uint32_t id) {
        auto self = weak.lock();
        if (self == nullptr) {
            return;
        }
        if (self->generation_[slot] != generation) {
            // Closed or replaced again while the service was answering.
            if (id != 0) {
                self->port_->close(id);
            }
            return;
        }
        notificationShown(self->state_, slot.first, slot.second, id);
        self->save();
    });
}

std::optional<std::string> DiskNotifier::actionInvoked(std::uint32_t id, std::string_view action) {
    const DiskNotificationRecord* record = recordForNotification(state_, id);
    if (record == nullptr || id == kPending) {
        return std::nullopt;
    }
    if (action == kOpenAction) {
        return record->diskID;
    }
    if (action == kDismissAction) {
        ++generation_[Slot{record->key, topicOf(*record, id)}];
        if (acknowledgeNotification(state_, id)) {
            port_->close(id);
        }
        save();
    }
    return std::nullopt;
}

void DiskNotifier::closed(std::uint32_t id) {
    if (id != kPending && notificationClosed(state_, id) != nullptr) {
        save();
    }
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
    if (saveNotificationState(*options_.stateFile, state_)) {
        saved_ = std::move(text);
    }
}

}  // namespace korvane
