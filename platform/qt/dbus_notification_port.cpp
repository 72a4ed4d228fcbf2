/*
 * Sends notifications to the desktop's notification service over D-Bus and passes the service's
 * signals on to the callbacks the owner installed. The constructor asks for the service's
 * capabilities; until that is settled show() keeps messages in waiting_, and afterwards they go
 * straight to send(). The capabilities decide how send() writes the body and whether it adds
 * buttons. Availability follows the bus name's owner and the replies to both calls, and
 * setAvailable() reports its changes. Replies arrive through the event loop, so a show is normally
 * answered after show() has returned.
 */
#include "platform/qt/dbus_notification_port.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QVariantMap>

namespace korvane {
namespace {

const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kInterface = "org.freedesktop.Notifications";

QDBusMessage call(const char* method) {
    return QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                          QString::fromLatin1(kInterface),
                                          QString::fromLatin1(method));
}

}  // namespace

DBusNotificationPort::DBusNotificationPort(QDBusConnection bus, std::function<Labels()> labels,
                                           QObject* parent, std::chrono::milliseconds callTimeout)
    : QObject(parent),
      bus_(std::move(bus)),
      labels_(std::move(labels)),
      callTimeoutMs_(static_cast<int>(callTimeout.count())) {
    // Without a bus no answer will come, so the state is settled here: show() then reaches send(),
    // which reports id 0 instead of queueing the message. No callback could be installed yet, so
    // none is called.
    if (!bus_.isConnected()) {
        available_ = false;
        return;
    }
    // The slots are looked up by these strings at run time, so a renamed slot or changed parameter
    // type in the header must be changed here too.
    bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                 QString::fromLatin1(kInterface), QStringLiteral("ActivationToken"), this,
                 SLOT(activationToken(uint, QString)));
    bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                 QString::fromLatin1(kInterface), QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                 QString::fromLatin1(kInterface), QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
    auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(kService), bus_,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    // An empty new owner means that the name was given up. A takeover by another service comes
    // here as well and asks again, since its capabilities may differ.
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (newOwner.isEmpty()) {
                    setAvailable(false);
                } else {
                    askCapabilities(true);
                }
            });
    askCapabilities(false);
}

void DBusNotificationPort::askCapabilities(bool appeared) {
    auto* watcher =
        new QDBusPendingCallWatcher(bus_.asyncCall(call("GetCapabilities"), callTimeoutMs_), this);
    // A change of owner during the first call puts two calls in flight. The first reply to arrive
    // sends the waiting messages; the second finds none but still replaces capabilities_.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, appeared](QDBusPendingCallWatcher* w) {
                QDBusPendingReply<QStringList> reply = *w;
                w->deleteLater();
                // A late, missing or malformed answer says nothing about markup.
                capabilities_ =
                    reply.isValid() ? std::optional<QStringList>(reply.value()) : std::nullopt;
                // A service that has just taken the name counts as available even if this call
                // failed; at startup a failed call means unavailable. The state gets its value
                // before the messages go out, so a show() made from a callback is no longer
                // queued.
                setAvailable(reply.isValid() || appeared);
                auto waiting = std::move(waiting_);
                waiting_.clear();
                for (auto& [message, shown] : waiting) {
                    send(message, std::move(shown));
                }
                if (appeared && onServiceAppeared) {
                    onServiceAppeared();
                }
            });
}

DBusNotificationPort::~DBusNotificationPort() = default;

void DBusNotificationPort::show(const Message& message, std::function<void(std::uint32_t)> shown) {
    // Tests whether the state is known, not whether it is true: with a known false the message is
    // still sent, and a valid reply makes the service available again.
    if (!available_) {
        waiting_.emplace_back(message, std::move(shown));
        return;
    }
    send(message, std::move(shown));
}

void DBusNotificationPort::send(const Message& message, std::function<void(std::uint32_t)> shown) {
    if (!bus_.isConnected()) {
        shown(0);
        return;
    }
    QString body = QString::fromStdString(message.body);
    // A disk's name must not become markup: escaped unless the service has
    // said that it reads none (one that has not said may well read it).
    if (!capabilities_ || capabilities_->contains(QStringLiteral("body-markup"))) {
        body = body.toHtmlEscaped();
    }
    QStringList actions;
    // Without the capability the service would drop them, or show buttons
    // that do nothing.
    if (capabilities_ && capabilities_->contains(QStringLiteral("actions"))) {
        // Read when sending, so a message that waited gets the labels of that moment. The list
        // alternates key and label, and the key is what comes back in actionInvoked().
        const Labels labels = labels_ ? labels_() : Labels{};
        actions << QString::fromUtf8(DiskNotifier::kOpenAction.data(),
                                     static_cast<int>(DiskNotifier::kOpenAction.size()))
                << labels.open
                << QString::fromUtf8(DiskNotifier::kDismissAction.data(),
                                     static_cast<int>(DiskNotifier::kDismissAction.size()))
                << labels.dismiss;
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(message.critical ? 2 : 1));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral(KORVANE_APP_ID));
    QDBusMessage notify = call("Notify");
    // A replacesID of 0 asks for a new notification. The last argument is the expiry: 0 keeps a
    // critical one until it is dismissed, -1 leaves the time to the service.
    notify << QStringLiteral("Korvane") << static_cast<uint>(message.replacesID)
           << QStringLiteral(KORVANE_APP_ID) << QString::fromStdString(message.title) << body
           << actions << hints << (message.critical ? 0 : -1);
    // The watcher is a child of the port: if the port is destroyed before the reply, shown is not
    // called.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(notify, callTimeoutMs_), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, shown = std::move(shown)](QDBusPendingCallWatcher* w) {
                QDBusPendingReply<uint> reply = *w;
                w->deleteLater();
                // Other errors, such as a timeout, leave the availability as it was, but shown
                // still gets 0.
                if (reply.isError() && reply.error().type() == QDBusError::ServiceUnknown) {
                    setAvailable(false);
                } else if (reply.isValid()) {
                    setAvailable(true);
                }
                shown(reply.isValid() ? reply.value() : 0);
            });
}

void DBusNotificationPort::close(std::uint32_t id) {
    // 0 is what shown receives for a failed send, so there is nothing to close.
    if (!bus_.isConnected() || id == 0) {
        return;
    }
    QDBusMessage message = call("CloseNotification");
    message << static_cast<uint>(id);
    bus_.asyncCall(message, callTimeoutMs_);
}

void DBusNotificationPort::activationToken(uint id, const QString& token) {
    if (onActivationToken) {
        onActivationToken(id, token.toStdString());
    }
}

void DBusNotificationPort::actionInvoked(uint id, const QString& action) {
    if (onActionInvoked) {
        onActionInvoked(id, action.toStdString());
    }
}

// Ids are passed on unchecked, as in the two slots above: the port keeps no list of those it was
// given, so the receiver has to match them. The reason is dropped.
void DBusNotificationPort::notificationClosed(uint id, uint) {
    if (onClosed) {
        onClosed(id);
    }
}

void DBusNotificationPort::setAvailable(bool available) {
    // An empty state equals neither value, so the first result is reported even when it is false.
    if (available_ == available) {
        return;
    }
    available_ = available;
    if (onAvailabilityChanged) {
        onAvailabilityChanged(available);
    }
}

}  // namespace korvane
