// The desktop's notification service, org.freedesktop.Notifications on the
// session bus. Qt's QSystemTrayIcon::showMessage cannot replace a
// notification or carry actions, and shows nothing without a tray.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "store/disk_notifier.h"

namespace korvane {

class DBusNotificationPort final : public QObject, public NotificationPort {
    Q_OBJECT

  public:
    struct Labels {
        QString open;     // the default action
        QString dismiss;  // "Don't remind me"
    };

    // A service that is there answers at once; one being started by the bus
    // gets this long.
    static constexpr std::chrono::milliseconds kCallTimeout{5000};

    // Asks the service for its capabilities at once; shows wait for the answer.
    // `labels` is asked at every show, so the actions follow the language.
    // Watches the service's name: one that appears later (the normal race at
    // login) is asked again and announced through onServiceAppeared.
    DBusNotificationPort(QDBusConnection bus, std::function<Labels()> labels,
                         QObject* parent = nullptr,
                         std::chrono::milliseconds callTimeout = kCallTimeout);
    ~DBusNotificationPort() override;

    void setLabels(std::function<Labels()> labels) { labels_ = std::move(labels); }

    void show(const Message& message, std::function<void(std::uint32_t)> shown) override;
    void close(std::uint32_t id) override;

    // Nothing until the service has answered (or failed to).
    std::optional<bool> isAvailable() const { return available_; }
    // Nothing while the service has not said (late, never, or garbage): the
    // body is escaped then, since it may well read markup.
    const std::optional<QStringList>& capabilities() const { return capabilities_; }

    // The token the service hands out just before an action (the
    // notification specification's ActivationToken), for the window the
    // action brings forward: on Wayland only a window with one may take the
    // focus.
    std::function<void(std::uint32_t id, const std::string& token)> onActivationToken;
    std::function<void(std::uint32_t id, const std::string& action)> onActionInvoked;
    std::function<void(std::uint32_t id)> onClosed;
    std::function<void(bool available)> onAvailabilityChanged;
    // A service took the name (after none, or another): shows it did not
    // get can be sent again.
    std::function<void()> onServiceAppeared;

  private slots:
    void activationToken(uint id, const QString& token);
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

  private:
    void askCapabilities(bool appeared);
    void setAvailable(bool available);
    void send(const Message& message, std::function<void(std::uint32_t)> shown);

    QDBusConnection bus_;
    std::function<Labels()> labels_;
    int callTimeoutMs_;
    std::optional<bool> available_;
    std::optional<QStringList> capabilities_;
    std::deque<std::pair<Message, std::function<void(std::uint32_t)>>> waiting_;
};

}  // namespace korvane
