#include "ui/single_instance.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zorvelin::ui {

namespace {
constexpr int connectTimeoutMs = 2000;
const QByteArray showRequest = "show\n";

QString userName() {
#ifdef _WIN32
    wchar_t name[256];
    DWORD size = 256;
    if (GetUserNameW(name, &size))
        return QString::fromWCharArray(name);
    return qEnvironmentVariable("USERNAME");
#else
    return QString::number(::getuid());
#endif
}

// Where the socket and its lock file live: the user's private runtime folder, so that no
// other user can put a socket there that answers in the program's place (every start would
// then hand over to it and end) or hold the lock. Windows names its pipes in a namespace of
// their own, open to this user alone; it also gets a bare name where no private folder exists.
QString privateFolder() {
#ifdef _WIN32
    return {};
#else
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
}

QString lockPath(const QString& key) {
    if (QDir::isAbsolutePath(key))
        return key + ".lock";
    return QDir(QDir::tempPath()).filePath(key + ".lock");
}
}  // namespace

QString SingleInstance::KeyFor(const std::string& statePath) {
    QByteArray id = userName().toUtf8() + '\0' + QByteArray::fromStdString(statePath);
    auto hash = QCryptographicHash::hash(id, QCryptographicHash::Sha256).toHex().left(24);
    const QString name = "zorvelin-" + QString::fromLatin1(hash);
    const QString folder = privateFolder();
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

std::unique_ptr<SingleInstance> SingleInstance::Claim(const QString& key) {
    // Two starts at the same moment must not both decide they are first: the check and the
    // listen happen under a lock file (which QLockFile frees again when its owner died).
    QLockFile lock(lockPath(key));
    lock.setStaleLockTime(0);
    lock.tryLock(10000);

    QLocalSocket socket;
    socket.connectToServer(key);
    if (socket.waitForConnected(connectTimeoutMs)) {
        socket.write(showRequest);
        socket.waitForBytesWritten(connectTimeoutMs);
        // The running instance closes the connection once it has the request.
        socket.waitForDisconnected(connectTimeoutMs);
        return nullptr;
    }

    std::unique_ptr<SingleInstance> instance(new SingleInstance);
    instance->listen(key);
    return instance;
}

void SingleInstance::listen(const QString& key) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(key)) {
        // Nobody answered, so a socket left over from a crashed instance is in the way.
        QLocalServer::removeServer(key);
        server_.listen(key);
    }
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            auto readRequest = [this, peer] {
                if (!peer->canReadLine())
                    return;
                if (peer->readLine() == showRequest)
                    emit showRequested();
                peer->disconnectFromServer();
            };
            connect(peer, &QLocalSocket::readyRead, this, readRequest);
            readRequest();  // the request may have arrived with the connection
        }
    });
}

}  // namespace zorvelin::ui
