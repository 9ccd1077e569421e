/*
 * Turns D-Bus signals from logind and UPower into Qt signals, and holds logind's sleep lock while
 * jobs run. The battery state arrives both by change signals and by asynchronous reads; the two
 * share a generation counter, so that a late answer cannot overwrite newer news. The lock is a
 * plain file descriptor, taken by a blocking call when the job count leaves zero and closed when
 * it returns there or the object goes.
 */
#include "platform/PowerEvents.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString login1Service = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString upowerService = QStringLiteral("org.freedesktop.UPower");
const QString upowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString upowerInterface = QStringLiteral("org.freedesktop.UPower");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString onBatteryProperty = QStringLiteral("OnBattery");

QString holdFailure(const QString& why)
{
    // The refusals in holdSleep() are worded through here, so lastError() opens with the same
    // words whatever the cause.
    return QStringLiteral("Переход компьютера в сон не отложен на время заданий: ") + why;
}

} // namespace

PowerEvents::PowerEvents(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
    // Without a bus nothing is subscribed and the battery state stays false; holdSleep() tests the
    // connection again for itself.
    if (!m_bus.isConnected())
        return;
    // The slots are named as text and matched at run time, so a change to their parameters in the
    // header must be repeated here.
    m_bus.connect(login1Service, login1Path, login1Manager, QStringLiteral("PrepareForSleep"), this,
                  SLOT(onPrepareForSleep(bool)));
    m_bus.connect(upowerService, upowerPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                  SLOT(onUPowerPropertiesChanged(QString, QVariantMap, QStringList)));
    // UPower may start after the program, or be restarted under it.
    auto* watcher = new QDBusServiceWatcher(
        upowerService, m_bus, QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &PowerEvents::readOnBattery);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        // A read still under way when UPower leaves would otherwise bring back the old state after
        // the reset to false.
        ++m_batteryGeneration;
        setOnBattery(false);
    });
    // The signal tells of changes only, so the state at the start has to be asked for.
    readOnBattery();
}

PowerEvents::~PowerEvents()
{
    releaseSleep();
}

QString PowerEvents::holdReason(const QString& taskName)
{
    return (taskName.isEmpty() ? QStringLiteral("Rendal") : taskName) + QStringLiteral(" копирует файлы");
}

bool PowerEvents::holdSleep(const QString& why)
{
    if (holdsSleep())
        return true;
    if (!m_bus.isConnected()) {
        m_lastError = holdFailure(QStringLiteral("нет связи с системной шиной D-Bus"));
        return false;
    }
    QDBusMessage call
        = QDBusMessage::createMethodCall(login1Service, login1Path, login1Manager, QStringLiteral("Inhibit"));
    // In order: what is held off, who holds it, why, and the mode. "delay" only postpones sleep
    // for a limited time, where "block" would forbid it.
    call << QStringLiteral("sleep") << QStringLiteral("Rendal") << why << QStringLiteral("delay");
    // Blocking, but bounded: the caller needs the answer now, and logind answers in a moment when it is there.
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, holdTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        const QDBusError error(reply);
        switch (error.type()) {
        case QDBusError::ServiceUnknown:
            m_lastError = holdFailure(QStringLiteral("служба logind не запущена"));
            break;
        case QDBusError::NoReply:
        case QDBusError::Timeout:
            m_lastError = holdFailure(QStringLiteral("служба logind не ответила"));
            break;
        default:
            m_lastError = holdFailure(reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
        }
        return false;
    }
    const QList<QVariant> arguments = reply.arguments();
    QDBusUnixFileDescriptor lock;
    // An answer of another shape leaves `lock` invalid, which ends below as a refusal instead of a
    // bad descriptor.
    if (arguments.size() == 1 && arguments.first().userType() == qMetaTypeId<QDBusUnixFileDescriptor>())
        lock = arguments.first().value<QDBusUnixFileDescriptor>();
    // Taken out of the shared descriptor, so that the answer's copies do not close it as they go.
    const int fd = lock.isValid() ? lock.takeFileDescriptor() : -1;
    if (fd < 0) {
        m_lastError = holdFailure(QStringLiteral("служба logind не дала блокировку"));
        return false;
    }
    // A program that a job starts must not inherit the lock and hold sleep off after the job.
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    m_lock = fd;
    m_lastError.clear();
    return true;
}

void PowerEvents::releaseSleep()
{
    if (m_lock < 0)
        return;
    ::close(m_lock);
    // Marks the lock as gone, so that a second release, such as the destructor's, does not close a
    // number the system has since given to another file.
    m_lock = -1;
}

void PowerEvents::jobsChanged(int runningJobs, const QString& firstTaskName)
{
    // Only the step from zero takes the lock: counts of 0, 1, 2, 1, 0 take it at the first 1 and
    // release it at the last 0. Reaching zero also releases a lock that was taken by calling
    // holdSleep() directly.
    const int before = m_runningJobs;
    m_runningJobs = qMax(0, runningJobs);
    if (m_runningJobs == 0)
        releaseSleep();
    else if (before == 0)
        holdSleep(holdReason(firstTaskName));
}

void PowerEvents::onPrepareForSleep(bool start)
{
    if (start)
        emit aboutToSleep();
    else
        emit wokeUp();
}

void PowerEvents::onUPowerPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                            const QStringList& invalidated)
{
    if (interfaceName != upowerInterface)
        return;
    // The signal carries either the new value or just the name of a property that changed; in the
    // second case the value has to be fetched.
    const auto value = changed.constFind(onBatteryProperty);
    if (value != changed.constEnd()) {
        ++m_batteryGeneration;
        setOnBattery(value->toBool());
    } else if (invalidated.contains(onBatteryProperty)) {
        readOnBattery();
    }
}

void PowerEvents::readOnBattery()
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(upowerService, upowerPath, propertiesInterface, QStringLiteral("Get"));
    call << upowerInterface << onBatteryProperty;
    // Each read outdates the ones before it. If this one gets 5 and a change signal then raises
    // the counter to 6, the answer finds 5 against 6 and is dropped.
    const quint64 generation = ++m_batteryGeneration;
    // Asynchronous: a UPower that does not answer leaves the state as it is and holds nobody.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (generation == m_batteryGeneration && reply.isValid())
            setOnBattery(reply.value().variant().toBool());
        // The watcher is still emitting its signal here, so it is deleted later, from the event
        // loop.
        w->deleteLater();
    });
}

void PowerEvents::setOnBattery(bool onBattery)
{
    if (m_onBattery == onBattery)
        return;
    // Stored before the signal goes out, so that a receiver calling onBattery() sees the new
    // state.
    m_onBattery = onBattery;
    emit batteryChanged(onBattery);
}
