#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QStandardPaths>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The requests and answers on the socket, one line each. A window start asks for the window ("raise"), a service
// start only asks who listens ("role"), and a window start that found a service asks it for the scheduler.
const QByteArray raiseRequest = QByteArrayLiteral("raise\n");
const QByteArray raiseAnswer = QByteArrayLiteral("raised\n");
const QByteArray startingAnswer = QByteArrayLiteral("starting\n");
const QByteArray roleRequest = QByteArrayLiteral("role\n");
const QByteArray windowAnswer = QByteArrayLiteral("window\n");
const QByteArray serviceAnswer = QByteArrayLiteral("service\n");
const QByteArray handoverRequest = QByteArrayLiteral("handover\n");
const QByteArray handoverAnswer = QByteArrayLiteral("handing over\n");
const QByteArray refusedAnswer = QByteArrayLiteral("refused\n");

// Sends `request` to a running program and reads its one-line reply; false when no program listens on the socket.
bool askRunning(const QString& path, const QByteArray& request, QByteArray* reply)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(3000))
        return false;
    socket.write(request);
    socket.waitForBytesWritten(3000);
    while (!reply->endsWith('\n') && socket.waitForReadyRead(5000))
        *reply += socket.readAll();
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
    : SingleInstance(Role::Window, parent)
{
}

SingleInstance::SingleInstance(Role role, QObject* parent)
    : QObject(parent)
    , m_role(role)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::runtimeFolder(QString* error)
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
    return dir;
}

QString SingleInstance::socketPath(QString* error)
{
    const QString dir = runtimeFolder(error);
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/rendal.sock");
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
    QByteArray reply;
    if (askRunning(path, m_role == Role::Window ? raiseRequest : roleRequest, &reply)) {
        m_runningRole = reply == serviceAnswer ? Role::Service : Role::Window;
        *answered = m_role == Role::Window ? reply == raiseAnswer : !reply.isEmpty();
        return false;
    }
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

bool SingleInstance::requestHandover(QString* error)
{
    const QString path = socketPath(error);
    if (path.isEmpty())
        return false;
    delete m_handover;
    m_handover = new QLocalSocket(this);
    m_handover->connectToServer(path);
    if (!m_handover->waitForConnected(3000)) {
        *error = QStringLiteral("Служба планировщика не отвечает: ") + m_handover->errorString();
        return false;
    }
    m_handover->write(handoverRequest);
    m_handover->waitForBytesWritten(3000);
    QByteArray reply;
    while (!reply.endsWith('\n') && m_handover->waitForReadyRead(5000))
        reply += m_handover->readAll();
    if (reply != handoverAnswer) {
        *error = QStringLiteral("Служба планировщика не согласилась передать планирование окну программы");
        return false;
    }
    return true;
}

bool SingleInstance::waitForRelease(int timeoutMs)
{
    if (!m_handover)
        return false;
    // The service ends the connection once its socket is gone, and so does its end, however it comes.
    if (m_handover->state() != QLocalSocket::UnconnectedState) {
        QEventLoop loop;
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(m_handover, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
        guard.start(timeoutMs);
        loop.exec();
    }
    const bool released = m_handover->state() == QLocalSocket::UnconnectedState;
    m_handover->deleteLater();
    m_handover = nullptr;
    return released;
}

void SingleInstance::release()
{
    if (m_server) {
        // Closing removes the socket file, so that the window that waits finds the name free.
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    for (const QPointer<QLocalSocket>& socket : qAsConst(m_waiting)) {
        if (socket)
            socket->disconnectFromServer();
    }
    m_waiting.clear();
}

void SingleInstance::serveConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
    }
}

void SingleInstance::answer(QLocalSocket* socket)
{
    if (!socket->canReadLine())
        return;
    const QByteArray request = socket->readLine();
    const bool service = m_role == Role::Service;
    if (request == raiseRequest && !service) {
        // While the window is still being built nobody listens, and the answer must not claim it came forward.
        const bool heard = isSignalConnected(QMetaMethod::fromSignal(&SingleInstance::raiseRequested));
        emit raiseRequested();
        socket->write(heard ? raiseAnswer : startingAnswer);
    } else if (request == raiseRequest || request == roleRequest) {
        socket->write(service ? serviceAnswer : windowAnswer);
    } else if (request == handoverRequest && service) {
        // The connection stays open: its end tells the window that the socket is free.
        socket->write(handoverAnswer);
        socket->flush();
        m_waiting.append(socket);
        emit handoverRequested();
        return;
    } else if (request == handoverRequest) {
        socket->write(refusedAnswer);
    }
    socket->flush();
    socket->disconnectFromServer();
}
