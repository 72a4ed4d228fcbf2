#include "app/single_instance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "settings/folders.h"
#include "settings/state_folder.h"

namespace korvane {

namespace {

constexpr int kHandoverTimeoutMs = 3000;
constexpr char kReopenRequest[] = "reopen\n";

// A folder that is this user's alone: a real directory (not a link), owned
// by this user, that no group or other may enter.
bool isPrivateFolder(const QString& folder) {
    struct stat info {};
    return ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// The folder of the socket, made when it is the temporary folder's one, and
// checked: another user who made it first (or a link) gets nothing.
QString privateSocketFolder(const QString& chosen) {
    if (!chosen.isEmpty()) {
        return isPrivateFolder(chosen) ? chosen : QString();
    }
    if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        !runtime.isEmpty() && isPrivateFolder(runtime)) {
        return runtime;
    }
    const QString folder =
        QDir(QDir::tempPath()).filePath(QStringLiteral("korvane-runtime-%1").arg(::getuid()));
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    if (isPrivateFolder(folder)) {
        return folder;
    }
    // Someone else took that name in the shared folder: one in this user's
    // own state folder keeps a single instance all the same.
    const auto state = stateFolderFromEnvironment();
    if (!state) {
        return QString();
    }
    const std::filesystem::path own = *state / "runtime";
    makeFoldersAbove(own / "socket");
    const QString ownFolder = QString::fromStdString(own.string());
    return isPrivateFolder(ownFolder) ? ownFolder : QString();
}

// Whether the other end of a connected local socket runs as this user.
bool peerIsThisUser(qintptr descriptor) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return descriptor >= 0 &&
           ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) ==
               0 &&
           length == sizeof peer && peer.uid == ::getuid();
}

}  // namespace

SingleInstance::SingleInstance() : SingleInstance(Options{}) {}

SingleInstance::SingleInstance(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

SingleInstance::~SingleInstance() {
    if (bus_ != nullptr) {
        if (channel_ == Channel::sessionBus) {
            bus_->unregisterObject(QString::fromLatin1(kObjectPath));
            bus_->unregisterService(options_.serviceName);
        }
        bus_.reset();
        QDBusConnection::disconnectFromBus(connectionName_);
    }
    if (server_ != nullptr) {
        server_->close();
    }
    if (nameLock_ >= 0) {
        ::close(nameLock_);
    }
}

SingleInstance::Claim SingleInstance::claim() {
    if (options_.busAddress != QLatin1String("none")) {
        // A connection of our own, so two instances in one process (the
        // tests) are two clients of the bus.
        connectionName_ = QStringLiteral("korvane-single-instance-") +
                          QUuid::createUuid().toString(QUuid::WithoutBraces);
        bus_ = std::make_unique<QDBusConnection>(
            options_.busAddress.isEmpty()
                ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)
                : QDBusConnection::connectToBus(options_.busAddress, connectionName_));
        if (bus_->isConnected()) {
            const Claim claimed = claimOnBus();
            if (claimed != Claim::alone) {
                return claimed;
            }
        }
        bus_.reset();
        QDBusConnection::disconnectFromBus(connectionName_);
    }
    return claimOnSocket();
}

SingleInstance::Claim SingleInstance::claimOnBus() {
    QDBusConnectionInterface* daemon = bus_->interface();
    if (daemon == nullptr) {
        return Claim::alone;
    }
    const auto registered =
        daemon->registerService(options_.serviceName, QDBusConnectionInterface::DontQueueService,
                                QDBusConnectionInterface::DontAllowReplacement);
    if (registered.isValid() && registered.value() == QDBusConnectionInterface::ServiceRegistered) {
        if (!bus_->registerObject(QString::fromLatin1(kObjectPath), this,
                                  QDBusConnection::ExportScriptableSlots)) {
            daemon->unregisterService(options_.serviceName);
            return Claim::alone;
        }
        channel_ = Channel::sessionBus;
        return Claim::running;
    }
    // Someone holds the name: ask it to reopen. The local event loop keeps a
    // running instance in this same process able to answer.
    const QDBusMessage call =
        QDBusMessage::createMethodCall(options_.serviceName, QString::fromLatin1(kObjectPath),
                                       QString::fromLatin1(kServiceName), QStringLiteral("Reopen"));
    const QDBusMessage reply = bus_->call(call, QDBus::BlockWithGui, kHandoverTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage ? Claim::handedOver : Claim::alone;
}

QString SingleInstance::socketPath() const {
    const QString folder = privateSocketFolder(options_.socketFolder);
    return folder.isEmpty()
               ? QString()
               : QDir(folder).filePath(options_.serviceName + QStringLiteral(".socket"));
}

SingleInstance::Claim SingleInstance::claimOnSocket() {
    const QString path = socketPath();
    if (path.isEmpty()) {
        return Claim::alone;
    }
    // The name belongs to whoever holds the lock beside the socket: taking
    // it is one atomic step, so of several starts at once exactly one runs.
    const QByteArray lockPath = QFile::encodeName(path + QStringLiteral(".lock"));
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0) {
        nameLock_ = lock;
        // Whatever socket is there was left by an instance that ended.
        QLocalServer::removeServer(path);
        server_ = std::make_unique<QLocalServer>();
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server_->listen(path)) {
            server_.reset();
            return Claim::alone;
        }
        connect(server_.get(), &QLocalServer::newConnection, this,
                &SingleInstance::acceptConnections);
        channel_ = Channel::localSocket;
        return Claim::running;
    }
    if (lock >= 0) {
        ::close(lock);
    }
    // Another start holds the name; it may still be about to listen.
    QElapsedTimer waited;
    waited.start();
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(kHandoverTimeoutMs)) {
            if (!peerIsThisUser(socket.socketDescriptor())) {
                return Claim::alone;
            }
            socket.write(kReopenRequest);
            const bool sent = socket.waitForBytesWritten(kHandoverTimeoutMs);
            socket.disconnectFromServer();
            return sent ? Claim::handedOver : Claim::alone;
        }
        if (waited.elapsed() >= kHandoverTimeoutMs) {
            return Claim::alone;
        }
        QThread::msleep(20);
    }
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Nothing more is buffered than a request may hold.
        socket->setReadBufferSize(kMaxRequestBytes);
        auto readRequest = [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine(kMaxRequestBytes) == kReopenRequest) {
                    emit reopenRequested();
                }
            }
            if (socket->bytesAvailable() >= kMaxRequestBytes) {
                socket->abort();
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, readRequest);
        // The request may already be there, with the client gone.
        readRequest();
    }
}

void SingleInstance::Reopen() {
    emit reopenRequested();
}

}  // namespace korvane
