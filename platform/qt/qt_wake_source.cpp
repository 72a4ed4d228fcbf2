/*
 * Turns logind's sleep signal into a callback. observeWake() creates a registration that
 * subscribes in its constructor and unsubscribes in its destructor, so the caller has to keep the
 * handle for as long as it wants wakes. A missing bus or a failed subscription gives null instead.
 */
#include "platform/qt/qt_wake_source.h"

#include <utility>

namespace korvane {
namespace {

const char* const kService = "org.freedesktop.login1";
const char* const kPath = "/org/freedesktop/login1";
const char* const kInterface = "org.freedesktop.login1.Manager";
const char* const kSignal = "PrepareForSleep";

}  // namespace

QtWakeSource::QtWakeSource() : QtWakeSource(QDBusConnection::systemBus()) {}

QtWakeSource::QtWakeSource(QDBusConnection bus) : bus_(std::move(bus)) {}

std::unique_ptr<WakeRegistration> QtWakeSource::observeWake(std::function<void()> onWake) {
    if (!bus_.isConnected()) {
        return nullptr;
    }
    // Copying a QDBusConnection gives another handle to the same connection, so the registration
    // opens none of its own.
    auto registration = std::make_unique<QtWakeRegistration>(bus_, std::move(onWake));
    if (!registration->isConnected()) {
        return nullptr;
    }
    return registration;
}

QtWakeRegistration::QtWakeRegistration(QDBusConnection bus, std::function<void()> onWake)
    : bus_(std::move(bus)), onWake_(std::move(onWake)) {
    // The result decides both whether observeWake() hands this object out and whether the
    // destructor has a subscription to undo.
    connected_ = bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                              QString::fromLatin1(kInterface), QString::fromLatin1(kSignal), this,
                              SLOT(prepareForSleep(bool)));
}

QtWakeRegistration::~QtWakeRegistration() {
    if (connected_) {
        bus_.disconnect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                        QString::fromLatin1(kInterface), QString::fromLatin1(kSignal), this,
                        SLOT(prepareForSleep(bool)));
    }
}

void QtWakeRegistration::prepareForSleep(bool sleeping) {
    // logind sends true before sleeping and false after waking.
    if (!sleeping && onWake_) {
        onWake_();
    }
}

}  // namespace korvane
