// One running Korvane per user: the first start claims a name, a later start
// hands over to it (the running instance brings its window back) and exits.
// The name is io.korvane.Korvane on the session bus; without a session bus it
// is a local socket in a folder only this user may enter ($XDG_RUNTIME_DIR,
// else a private folder made in the temporary folder or, where another user
// took its name, in the state folder), claimed under a lock
// so two starts at once cannot both win, and both ends talk only to a peer
// of the same user.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

class QSocketNotifier;

namespace korvane {

class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.korvane.Korvane")

  public:
    static constexpr const char* kServiceName = "io.korvane.Korvane";
    static constexpr const char* kObjectPath = "/io/korvane/Korvane";

    struct Options {
        // The session bus to use: empty for this session's bus; "none" for
        // no bus at all (the local socket then).
        QString busAddress;
        QString serviceName = QString::fromLatin1(kServiceName);
        // Folder of the local socket; empty for $XDG_RUNTIME_DIR, else
        // "korvane-runtime-<uid>" in the temporary folder, made 0700, else
        // (another user took that name) "runtime" in Korvane's state folder.
        // Each is used only when it is a real folder of this user's that
        // nobody else may enter.
        QString socketFolder;
    };

    enum class Claim {
        // This process is the running instance and answers reopen requests.
        running,
        // Another instance runs and was asked to reopen: exit.
        handedOver,
        // Neither: no name could be claimed and no instance answered. Run
        // on without the handoff.
        alone,
    };
    enum class Channel { none, sessionBus, localSocket };

    // This session's bus, else the socket in $XDG_RUNTIME_DIR.
    SingleInstance();
    explicit SingleInstance(Options options, QObject* parent = nullptr);
    ~SingleInstance() override;

    Claim claim();
    Channel channel() const { return channel_; }
    // Where the local socket is (or would be); empty when there is no
    // private folder for it.
    QString socketPath() const;

    // What a client may send before its request ends; past it, it is dropped.
    static constexpr qint64 kMaxRequestBytes = 256;

  public slots:
    // The bus method a second start calls.
    Q_SCRIPTABLE void Reopen();

  signals:
    void reopenRequested();

  private:
    // A client of the socket: its descriptor, what it sent of a request.
    struct Client {
        int descriptor = -1;
        QByteArray pending;
        std::unique_ptr<QSocketNotifier> readable;
    };

    Claim claimOnBus();
    Claim claimOnSocket();
    void acceptConnections();
    void readRequests(int descriptor);
    void drop(int descriptor);

    Options options_;
    Channel channel_ = Channel::none;
    QString connectionName_;
    std::unique_ptr<QDBusConnection> bus_;
    // The socket this instance listens on (plain Unix sockets: Qt's local
    // socket brought QtNetwork and Kerberos into every start).
    int listener_ = -1;
    QString listenerPath_;
    std::unique_ptr<QSocketNotifier> incoming_;
    std::map<int, Client> clients_;
    // Held while this instance owns the socket's name.
    int nameLock_ = -1;
};

}  // namespace korvane
