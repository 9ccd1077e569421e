#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QStandardPaths>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray raiseRequest = QByteArrayLiteral("raise\n");
const QByteArray raiseAnswer = QByteArrayLiteral("raised\n");

// Asks a running program for its window; false when no program listens on the socket.
bool askRunning(const QString& path, bool* answered)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(3000))
        return false;
    socket.write(raiseRequest);
    socket.waitForBytesWritten(3000);
    QByteArray reply;
    while (!reply.endsWith('\n') && socket.waitForReadyRead(5000))
        reply += socket.readAll();
    *answered = reply == raiseAnswer;
    return true;
}

// An exclusive flock on the lock file, held while the descriptor is open. The kernel lets it go with the process,
// so a killed start leaves nothing to clean up, and nothing is written or synced to take it.
class StartLock
{
public:
    explicit StartLock(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
    }
    ~StartLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

    bool tryLock(int timeoutMs)
    {
        if (m_fd < 0)
            return false;
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                return true;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (waited.elapsed() >= timeoutMs)
                return false;
            QThread::msleep(10);
        }
    }

private:
    int m_fd;
};

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath(QString* error)
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without a runtime folder the user's own folder under the temporary one keeps the socket per user. Anybody
    // may make that name first, with a socket that answers for a program that never runs: only a real folder of
    // this user that nobody else may enter is used.
    if (dir.isEmpty()) {
        dir = QDir::tempPath() + QStringLiteral("/rendal-") + QString::number(::getuid());
        const QByteArray name = QFile::encodeName(dir);
        errno = 0;
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
            if (error)
                *error = QStringLiteral("Не удалось создать каталог ") + dir + QStringLiteral(": ")
                    + QString::fromLocal8Bit(std::strerror(errno));
            return QString();
        }
        struct stat st;
        const bool own = ::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
        if (!own || ((st.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0)) {
            if (error)
                *error = QStringLiteral("Каталог ") + dir
                    + QStringLiteral(" не является собственным каталогом пользователя: второй запуск программы не "
                                     "будет обнаружен");
            return QString();
        }
    }
    return dir + QStringLiteral("/rendal.sock");
}

bool SingleInstance::claim(bool* answered, QString* error)
{
    *answered = false;
    const QString path = socketPath(error);
    if (path.isEmpty())
        return false;
    // Two starts at once must not both find the socket dead and both listen; the lock orders them.
    StartLock lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(10000)) {
        *error = QStringLiteral("Не удалось заблокировать файл ") + QDir::toNativeSeparators(path)
            + QStringLiteral(".lock");
        return false;
    }
    if (askRunning(path, answered))
        return false;
    // Nobody answers: what is left there is the socket of a program that did not end normally.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        *error = QStringLiteral("Не удалось открыть сокет ") + QDir::toNativeSeparators(path) + QStringLiteral(": ")
            + m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::serveConnection);
    return true;
}

void SingleInstance::serveConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            if (socket->readLine() == raiseRequest) {
                // While the window is still being built nobody listens, and the answer must not claim it came forward.
                const bool heard = isSignalConnected(QMetaMethod::fromSignal(&SingleInstance::raiseRequested));
                emit raiseRequested();
                socket->write(heard ? raiseAnswer : QByteArrayLiteral("starting\n"));
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}
