#include "PowerBus.h"

#include "TestSupport.h"

#include <QDBusError>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QMutexLocker>

#include <fcntl.h>
#include <unistd.h>

const QString PowerBus::login1Name = QStringLiteral("org.freedesktop.login1");
const QString PowerBus::upowerName = QStringLiteral("org.freedesktop.UPower");

// Answers a copy made under the lock, so the caller can walk it while Inhibit appends on the other
// thread.
QList<InhibitCall> StandInLogind::calls() const
{
    QMutexLocker locker(&m_mutex);
    return m_calls;
}

QList<int> StandInLogind::farEnds() const
{
    QMutexLocker locker(&m_mutex);
    return m_farEnds;
}

void StandInLogind::reset()
{
    QMutexLocker locker(&m_mutex);
    for (int fd : qAsConst(m_farEnds))
        ::close(fd);
    m_farEnds.clear();
    m_calls.clear();
    answers = true;
}

QDBusUnixFileDescriptor StandInLogind::Inhibit(const QString& what, const QString& who, const QString& why,
                                               const QString& mode)
{
    QMutexLocker locker(&m_mutex);
    // Recorded before anything can go wrong, so a test also sees a call that got no answer.
    m_calls.append({what, who, why, mode});
    if (!answers) {
        // With a delayed reply QtDBus sends nothing for the returned value, and the caller waits
        // until its own timeout.
        setDelayedReply(true);
        return {};
    }
    int fds[2];
    // O_NONBLOCK lets released() look at the read end without waiting while the lock is still
    // held.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("pipe2"));
        return {};
    }
    m_farEnds.append(fds[0]);
    // The answer carries a copy of the write end; this one closes when the value is gone.
    QDBusUnixFileDescriptor lock;
    // Takes the descriptor over without duplicating it; setFileDescriptor would leave fds[1] open
    // here and the lock would never look released.
    lock.giveFileDescriptor(fds[1]);
    return lock;
}

void StandInUPower::reset()
{
    onBattery = false;
    answers = true;
    reads = 0;
}

QString StandInUPower::introspect(const QString& path) const
{
    Q_UNUSED(path)
    return QString();
}

bool StandInUPower::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties")
        || message.member() != QLatin1String("Get"))
        return false;
    // Counted before the check, so reads left without an answer are included.
    ++reads;
    if (!answers) {
        message.setDelayedReply(true);
        return true;
    }
    const QList<QVariant> arguments = message.arguments();
    // value() gives an invalid variant for a missing argument, so a call with too few ends in the
    // error reply. Get's answer is a variant, hence the QDBusVariant around the bool.
    if (arguments.value(0).toString() == PowerBus::upowerName
        && arguments.value(1).toString() == QLatin1String("OnBattery"))
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(bool(onBattery)))));
    else
        connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such property")));
    return true;
}

PowerBus::PowerBus()
{
    // Connection names are the process's own: each bus gets names no other one uses.
    static std::atomic_int buses{0};
    // The first bus gets "powerbus-1-", and its first client is then "powerbus-1-client-1".
    m_prefix = QStringLiteral("powerbus-%1-").arg(++buses);
}

PowerBus::~PowerBus()
{
    for (const QString& name : qAsConst(m_clients))
        QDBusConnection::disconnectFromBus(name);
    if (m_connected)
        QDBusConnection::disconnectFromBus(m_prefix + QStringLiteral("services"));
    m_serviceThread.quit();
    m_serviceThread.wait();
    if (m_logind)
        m_logind->reset();
    delete m_logind;
    delete m_upower;
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }
}

QString PowerBus::start()
{
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder");
    const QString busError = TestSupport::startPrivateBus(m_daemon, &m_address);
    if (!busError.isEmpty())
        return busError;

    QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_prefix + QStringLiteral("services"));
    // Set before the check, so that the destructor drops the named connection after a failed start
    // too.
    m_connected = true;
    if (!bus.isConnected())
        return QStringLiteral("no connection to the private bus: ") + bus.lastError().message();
    // Inhibit answers with a descriptor, which such a bus could not carry.
    if (!(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return QStringLiteral("the private bus passes no file descriptors");
    m_logind = new StandInLogind;
    m_upower = new StandInUPower;
    // Moved before they are registered, so that no call reaches them on the test's thread.
    m_logind->moveToThread(&m_serviceThread);
    m_upower->moveToThread(&m_serviceThread);
    m_serviceThread.start();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/login1"), m_logind, QDBusConnection::ExportAllSlots))
        return QStringLiteral("the stand-in logind was not registered");
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/UPower"), m_upower))
        return QStringLiteral("the stand-in UPower was not registered");
    return QString();
}

QDBusConnection PowerBus::services() const
{
    return QDBusConnection(m_prefix + QStringLiteral("services"));
}

QDBusConnection PowerBus::client()
{
    // The counter is shared with noBus and not set back by reset, so a closed connection's name
    // does not come up again.
    const QString name = m_prefix + QStringLiteral("client-%1").arg(++m_clientCount);
    m_clients.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

QDBusConnection PowerBus::noBus()
{
    const QString name = m_prefix + QStringLiteral("none-%1").arg(++m_clientCount);
    m_clients.append(name);
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=") + m_dir.path() + QStringLiteral("/no-bus"), name);
}

bool PowerBus::offer(const QString& name)
{
    return services().registerService(name);
}

bool PowerBus::withdraw(const QString& name)
{
    return services().unregisterService(name);
}

bool PowerBus::sendFromServices(const QDBusMessage& message)
{
    return services().send(message);
}

void PowerBus::reset()
{
    // A name that was not offered makes withdraw answer false, which does not matter here.
    withdraw(login1Name);
    withdraw(upowerName);
    for (const QString& name : qAsConst(m_clients))
        QDBusConnection::disconnectFromBus(name);
    m_clients.clear();
    if (m_logind)
        m_logind->reset();
    if (m_upower)
        m_upower->reset();
}

bool PowerBus::released(int farEnd)
{
    char c;
    // End of file, 0, comes once no write end is open. While one is, the empty pipe gives -1 at
    // once.
    return ::read(farEnd, &c, 1) == 0;
}

QDBusMessage PowerBus::prepareForSleep(bool start)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << start;
    return signal;
}

// Only builds the signal; sendFromServices puts it on the bus.
QDBusMessage PowerBus::propertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                         const QStringList& invalidated)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/UPower"),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << interfaceName << changed << invalidated;
    return signal;
}
