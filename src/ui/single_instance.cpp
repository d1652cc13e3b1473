#include "ui/single_instance.hpp"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zorvelin::ui {

namespace {
constexpr int connectTimeoutMs = 2000;
const QByteArray showRequest = "show\n";
// "quit <the requesting program's path in UTF-8>\n"
const QByteArray quitRequest = "quit ";

// Whether two paths name the same program file: as text, cleaned, and on Windows without
// regard to case or separator.
bool sameProgram(const QString& a, const QString& b) {
    const QString left = QDir::cleanPath(QDir::fromNativeSeparators(a));
    const QString right = QDir::cleanPath(QDir::fromNativeSeparators(b));
    if (left.isEmpty() || right.isEmpty())
        return false;
#ifdef _WIN32
    return left.compare(right, Qt::CaseInsensitive) == 0;
#else
    return left == right;
#endif
}

// Sends one request line and waits until the instance has read it (it then closes the
// connection). Whether an instance answered.
bool send(const QString& key, const QByteArray& request) {
    QLocalSocket socket;
    socket.connectToServer(key);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    socket.write(request);
    socket.waitForBytesWritten(connectTimeoutMs);
    socket.waitForDisconnected(connectTimeoutMs);
    return true;
}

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

#ifndef _WIN32  // Windows names its pipes in a namespace of their own, open to this user alone
// A folder that is this user's alone: a real folder (no link), owned by them, that no one
// else may enter or write.
bool ownPrivateFolder(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// Where the socket and its lock file live: a folder that is the user's alone, so that no
// other user can put a socket there that answers in the program's place (every start would
// then hand over to it and end) or hold the lock. That is the session's runtime folder when
// it is the user's own with no access for others, else a folder made for it beside the state
// file (as private); empty when neither can be had.
QString privateFolder(const std::string& statePath) {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && ownPrivateFolder(runtime))
        return runtime;
    const QString beside =
        QFileInfo(QString::fromStdString(statePath)).absoluteDir().filePath("run");
    QDir().mkpath(QFileInfo(beside).absolutePath());
    ::mkdir(QFile::encodeName(beside).constData(), 0700);  // an existing one is checked below
    return ownPrivateFolder(beside) ? beside : QString();
}
#endif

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
#ifdef _WIN32
    return name;
#else
    const QString folder = privateFolder(statePath);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(name);
#endif
}

std::unique_ptr<SingleInstance> SingleInstance::Claim(const QString& key) {
    // No folder of the user's own for the socket: this start runs on its own rather than
    // talk to a socket anyone could have put in a shared place.
    if (key.isEmpty())
        return std::unique_ptr<SingleInstance>(new SingleInstance);

    // Two starts at the same moment must not both decide they are first: the check and the
    // listen happen under a lock file (which QLockFile frees again when its owner died).
    QLockFile lock(lockPath(key));
    lock.setStaleLockTime(0);
    lock.tryLock(10000);

    if (send(key, showRequest))
        return nullptr;

    std::unique_ptr<SingleInstance> instance(new SingleInstance);
    instance->listen(key);
    return instance;
}

bool SingleInstance::RequestQuit(const QString& key, const QString& exePath) {
    if (key.isEmpty())
        return false;
    return send(key, quitRequest + exePath.toUtf8() + '\n');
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
                const QByteArray line = peer->readLine();
                peer->disconnectFromServer();
                if (line == showRequest) {
                    emit showRequested();
                } else if (line.startsWith(quitRequest) && line.endsWith('\n')) {
                    const QByteArray path = line.mid(quitRequest.size()).chopped(1);
                    if (sameProgram(QString::fromUtf8(path),
                                    QCoreApplication::applicationFilePath()))
                        emit quitRequested();
                }
            };
            connect(peer, &QLocalSocket::readyRead, this, readRequest);
            readRequest();  // the request may have arrived with the connection
        }
    });
}

}  // namespace zorvelin::ui
