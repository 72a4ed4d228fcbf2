// Wake from sleep on Linux: logind's PrepareForSleep(false) on the system bus.
// Without a bus there is no registration, and so no wake refreshes.
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <memory>

#include "store/platform_services.h"

namespace korvane {

class QtWakeSource final : public WakeSource {
  public:
    // The system bus; tests hand in a private bus.
    QtWakeSource();
    explicit QtWakeSource(QDBusConnection bus);
    std::unique_ptr<WakeRegistration> observeWake(std::function<void()> onWake) override;

  private:
    QDBusConnection bus_;
};

// One registration: listens while it exists.
class QtWakeRegistration final : public QObject, public WakeRegistration {
    Q_OBJECT
  public:
    QtWakeRegistration(QDBusConnection bus, std::function<void()> onWake);
    ~QtWakeRegistration() override;
    bool isConnected() const { return connected_; }

  private Q_SLOTS:
    void prepareForSleep(bool sleeping);

  private:
    QDBusConnection bus_;
    std::function<void()> onWake_;
    bool connected_ = false;
};

}  // namespace korvane
