// Not a test: a notification server for scripts/vm-check-arrays. Owns
// org.freedesktop.Notifications on the session bus and prints every call it
// gets as one line, with the CLOCK_MONOTONIC time it came in (ns):
//   NOTIFY <ns> <id> <urgency> <summary> | <body, line ends as \n>
//   CLOSE <ns> <id>
// Prints READY once it owns the name; runs until killed.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>
#include <ctime>

namespace {

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

class Recorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public slots:
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion) {
        vendor = QStringLiteral("korvane");
        version = QStringLiteral("1");
        protocolVersion = QStringLiteral("1.2");
        return QStringLiteral("notification-recorder");
    }
    uint Notify(const QString&, uint replacesID, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int) {
        const uint id = replacesID != 0 ? replacesID : ++lastID_;
        QString flat = body;
        flat.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        std::printf("NOTIFY %lld %u %d %s | %s\n", monotonicNs(), id,
                    hints.value(QStringLiteral("urgency")).toInt(), qUtf8Printable(summary),
                    qUtf8Printable(flat));
        std::fflush(stdout);
        return id;
    }
    void CloseNotification(uint id) {
        std::printf("CLOSE %lld %u\n", monotonicNs(), id);
        std::fflush(stdout);
    }

  private:
    uint lastID_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Recorder recorder;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &recorder,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "notification-recorder: cannot own the name on the session bus\n");
        return 1;
    }
    std::printf("READY\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "notification_recorder.moc"
