#include "app/single_instance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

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
// A Unix socket's address for `path`; nothing when the path does not fit.
std::optional<sockaddr_un> socketAddress(const QByteArray& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    return address;
}

int connectTo(const sockaddr_un& address) {
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor >= 0 &&
        ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

bool writeAll(int descriptor, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::send(descriptor, data, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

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
    while (!clients_.empty()) {
        drop(clients_.begin()->first);
    }
    if (listener_ >= 0) {
        incoming_.reset();
        ::close(listener_);
        ::unlink(QFile::encodeName(listenerPath_).constData());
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
    const std::optional<sockaddr_un> address = socketAddress(QFile::encodeName(path));
    if (!address) {
        return Claim::alone;
    }
    // The name belongs to whoever holds the lock beside the socket: taking
    // it is one atomic step, so of several starts at once exactly one runs.
    const QByteArray lockPath = QFile::encodeName(path + QStringLiteral(".lock"));
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0) {
        nameLock_ = lock;
        // Whatever socket is there was left by an instance that ended.
        ::unlink(address->sun_path);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // The folder is this user's alone; the socket is too.
        if (listener < 0 ||
            ::bind(listener, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
            ::chmod(address->sun_path, 0600) != 0 || ::listen(listener, 16) != 0) {
            if (listener >= 0) {
                ::close(listener);
            }
            return Claim::alone;
        }
        listener_ = listener;
        listenerPath_ = path;
        incoming_ = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
        connect(incoming_.get(), &QSocketNotifier::activated, this,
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
        const int socket = connectTo(*address);
        if (socket >= 0) {
            const bool sent = peerIsThisUser(socket) &&
                              writeAll(socket, kReopenRequest, sizeof kReopenRequest - 1);
            ::close(socket);
            return sent ? Claim::handedOver : Claim::alone;
        }
        if (waited.elapsed() >= kHandoverTimeoutMs) {
            return Claim::alone;
        }
        QThread::msleep(20);
    }
}

void SingleInstance::acceptConnections() {
    for (;;) {
        const int descriptor = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;  // none waiting (or none to be had now: the next one tries again)
        }
        if (!peerIsThisUser(descriptor)) {
            ::close(descriptor);
            continue;
        }
        Client& client = clients_[descriptor];
        client.descriptor = descriptor;
        client.readable = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        connect(client.readable.get(), &QSocketNotifier::activated, this,
                [this, descriptor] { readRequests(descriptor); });
        // The request may already be there, with the client gone.
        readRequests(descriptor);
    }
}

void SingleInstance::readRequests(int descriptor) {
    const auto found = clients_.find(descriptor);
    if (found == clients_.end()) {
        return;
    }
    Client& client = found->second;
    for (;;) {
        // Nothing more is held than a request may take.
        char chunk[kMaxRequestBytes];
        const ssize_t got = ::recv(descriptor, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        if (got <= 0) {
            drop(descriptor);  // the client is gone, or its socket failed
            return;
        }
        client.pending.append(chunk, got);
        for (qsizetype end = client.pending.indexOf('\n'); end >= 0;
             end = client.pending.indexOf('\n')) {
            const bool reopen = client.pending.first(end + 1) == kReopenRequest;
            client.pending.remove(0, end + 1);
            if (reopen) {
                emit reopenRequested();
            }
        }
        if (client.pending.size() >= kMaxRequestBytes) {
            drop(descriptor);
            return;
        }
    }
}

void SingleInstance::drop(int descriptor) {
    const auto found = clients_.find(descriptor);
    if (found == clients_.end()) {
        return;
    }
    // Its notifier may be the one now calling: it goes once that call ends.
    QSocketNotifier* readable = found->second.readable.release();
    readable->setEnabled(false);
    readable->deleteLater();
    ::close(descriptor);
    clients_.erase(found);
}

void SingleInstance::Reopen() {
    emit reopenRequested();
}

}  // namespace korvane
