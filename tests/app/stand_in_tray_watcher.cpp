// A stand-in StatusNotifier tray for scripts/wayland-check: it owns
// org.kde.StatusNotifierWatcher on the session bus, says that a host is
// registered, and clicks every item that registers as a panel would: first
// handing it an activation token (ProvideXdgActivationToken), then Activate.
// It prints one line per thing it does, for the script to read.
//   korvane-stand-in-tray [--clicks N] [--click-every MS]
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace {

class StandInWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

  public:
    StandInWatcher(int clicks, int every) : clicks_(clicks), every_(every) {}
    bool hostRegistered() const { return true; }
    QStringList items() const { return items_; }
    int protocolVersion() const { return 0; }

  public slots:
    void RegisterStatusNotifierItem(const QString& service) {
        // A unique name or a well-known one; the object is the usual path.
        const QString owner = message().service();
        const QString name = service.startsWith(QLatin1Char('/')) ? owner : service;
        items_ << name;
        std::printf("registered %s\n", qPrintable(name));
        std::fflush(stdout);
        for (int i = 0; i < clicks_; ++i) {
            QTimer::singleShot(every_ * (i + 1), this, [name, i] { click(name, i); });
        }
    }
    void RegisterStatusNotifierHost(const QString&) {}

  private:
    static void click(const QString& name, int index) {
        const auto call = [&name](const char* method, const QVariantList& arguments) {
            QDBusMessage m = QDBusMessage::createMethodCall(
                name, QStringLiteral("/StatusNotifierItem"),
                QStringLiteral("org.kde.StatusNotifierItem"), QString::fromLatin1(method));
            m.setArguments(arguments);
            QDBusConnection::sessionBus().call(m, QDBus::NoBlock);
        };
        call("ProvideXdgActivationToken", {QStringLiteral("stand-in-token-%1").arg(index)});
        call("Activate", {0, 0});
        std::printf("clicked %s %d\n", qPrintable(name), index);
        std::fflush(stdout);
    }

    QStringList items_;
    int clicks_;
    int every_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int clicks = 1;
    int every = 1500;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--clicks")) {
            clicks = arguments[i + 1].toInt();
        } else if (arguments[i] == QLatin1String("--click-every")) {
            every = arguments[i + 1].toInt();
        }
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    StandInWatcher watcher(clicks, every);
    if (!bus.registerObject(
            QStringLiteral("/StatusNotifierWatcher"), &watcher,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) ||
        !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        std::fprintf(stderr, "korvane-stand-in-tray: cannot own the watcher's name\n");
        return 1;
    }
    std::printf("watching\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "stand_in_tray_watcher.moc"
