#include "app/single_instance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QUuid>

#include <unistd.h>

namespace korvane {

namespace {

constexpr int kHandoverTimeoutMs = 3000;
constexpr char kReopenRequest[] = "reopen\n";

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
    QString folder = options_.socketFolder;
    QString name = options_.serviceName;
    if (folder.isEmpty()) {
        folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    }
    if (folder.isEmpty()) {
        // A folder every user shares: the user id keeps the names apart.
        folder = QDir::tempPath();
        name += QStringLiteral("-%1").arg(::getuid());
    }
    return QDir(folder).filePath(name + QStringLiteral(".socket"));
}

SingleInstance::Claim SingleInstance::claimOnSocket() {
    const QString path = socketPath();
    // Ask first: listening takes the name over even from a live instance
    // (the server puts its socket in place by renaming over the old one).
    QLocalSocket socket;
    socket.connectToServer(path);
    if (socket.waitForConnected(kHandoverTimeoutMs)) {
        socket.write(kReopenRequest);
        const bool sent = socket.waitForBytesWritten(kHandoverTimeoutMs);
        socket.disconnectFromServer();
        return sent ? Claim::handedOver : Claim::alone;
    }
    // Nobody answers: no socket, or one left behind by an instance that
    // ended without closing it, which the new one replaces.
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        server_.reset();
        return Claim::alone;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    channel_ = Channel::localSocket;
    return Claim::running;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto readRequest = [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine() == kReopenRequest) {
                    emit reopenRequested();
                }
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
