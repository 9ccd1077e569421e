// Sleep, wake, the sleep lock and the battery state on a private bus, with a logind and a UPower of the test's own
// that record what they are asked and give each lock as the write end of a pipe the test holds the read end of.
#include "platform/PowerEvents.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

const QString login1Name = QStringLiteral("org.freedesktop.login1");
const QString upowerName = QStringLiteral("org.freedesktop.UPower");
const QString servicesConnection = QStringLiteral("services");
// Time enough for a bounded wait for logind and the bus's answers, far below the bus's own 25 s.
const int noHangMs = PowerEvents::holdTimeoutMs + 700;

struct InhibitCall
{
    QString what;
    QString who;
    QString why;
    QString mode;
};

// Whether every copy of the lock that went out with this pipe is closed: its read end then sees the end of file.
bool released(int readEnd)
{
    char c;
    return ::read(readEnd, &c, 1) == 0;
}

} // namespace

// Answers Inhibit as logind does, with a descriptor whose closing ends the lock; or does not answer at all.
class StandInLogind : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    std::atomic_bool answers{true};

    QList<InhibitCall> calls() const
    {
        QMutexLocker locker(&m_mutex);
        return m_calls;
    }
    // The read end of each lock's pipe, in the order the locks were given.
    QList<int> farEnds() const
    {
        QMutexLocker locker(&m_mutex);
        return m_farEnds;
    }
    void reset()
    {
        QMutexLocker locker(&m_mutex);
        for (int fd : qAsConst(m_farEnds))
            ::close(fd);
        m_farEnds.clear();
        m_calls.clear();
        answers = true;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        QMutexLocker locker(&m_mutex);
        m_calls.append({what, who, why, mode});
        if (!answers) {
            setDelayedReply(true);
            return {};
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("pipe2"));
            return {};
        }
        m_farEnds.append(fds[0]);
        // The answer carries a copy of the write end; this one closes when the value is gone.
        QDBusUnixFileDescriptor lock;
        lock.giveFileDescriptor(fds[1]);
        return lock;
    }

private:
    mutable QMutex m_mutex;
    QList<InhibitCall> m_calls;
    QList<int> m_farEnds;
};

// UPower's OnBattery through org.freedesktop.DBus.Properties, counting the reads; or reading and not answering.
class StandInUPower : public QDBusVirtualObject
{
public:
    std::atomic_bool onBattery{false};
    std::atomic_bool answers{true};
    std::atomic_int reads{0};

    void reset()
    {
        onBattery = false;
        answers = true;
        reads = 0;
    }

    QString introspect(const QString& path) const override
    {
        Q_UNUSED(path)
        return QString();
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties")
            || message.member() != QLatin1String("Get"))
            return false;
        ++reads;
        if (!answers) {
            message.setDelayedReply(true);
            return true;
        }
        const QList<QVariant> arguments = message.arguments();
        if (arguments.value(0).toString() == upowerName && arguments.value(1).toString() == QLatin1String("OnBattery"))
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(bool(onBattery)))));
        else
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such property")));
        return true;
    }
};

class TestPowerEvents : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void sleepAndWakeArriveAsSignals();
    void signalsOfOtherSendersAreIgnored();
    void sleepIsHeldExactlyWhileJobsRun();
    void aSecondHoldKeepsTheFirstLock();
    void withoutLogindNothingIsHeldAndNothingHangs_data();
    void withoutLogindNothingIsHeldAndNothingHangs();
    void onBatteryIsReadAtStartAndFollowed_data();
    void onBatteryIsReadAtStartAndFollowed();
    void anInvalidatedOnBatteryIsReadAgain();
    void withoutUPowerOnBatteryIsFalse_data();
    void withoutUPowerOnBatteryIsFalse();
    void upowerComingAndGoingIsFollowed();

private:
    QDBusConnection services() const { return QDBusConnection(servicesConnection); }
    // A connection of the program's side, new for each test.
    QDBusConnection client();
    QDBusConnection noBus();
    void offer(const QString& name) { QVERIFY(services().registerService(name)); }
    void sendFromServices(QDBusMessage message) { QVERIFY(services().send(message)); }
    static QDBusMessage prepareForSleep(bool start);
    static QDBusMessage propertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                          const QStringList& invalidated = {});

    QProcess m_daemon;
    QString m_address;
    QThread m_serviceThread;
    StandInLogind* m_logind = nullptr;
    StandInUPower* m_upower = nullptr;
    QStringList m_clients;
    QTemporaryDir m_dir;
};

void TestPowerEvents::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    QVERIFY2(m_daemon.waitForStarted(), "dbus-daemon is not installed");
    QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine(), 10000);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());

    QDBusConnection bus = QDBusConnection::connectToBus(m_address, servicesConnection);
    QVERIFY(bus.isConnected());
    QVERIFY(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing);
    // The stand-ins answer on a thread of their own, because the lock is asked for with the main thread waiting.
    m_logind = new StandInLogind;
    m_upower = new StandInUPower;
    m_logind->moveToThread(&m_serviceThread);
    m_upower->moveToThread(&m_serviceThread);
    m_serviceThread.start();
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/login1"), m_logind, QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/UPower"), m_upower));
}

void TestPowerEvents::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(servicesConnection);
    m_serviceThread.quit();
    m_serviceThread.wait();
    m_logind->reset();
    delete m_logind;
    delete m_upower;
    m_daemon.terminate();
    m_daemon.waitForFinished();
}

void TestPowerEvents::cleanup()
{
    services().unregisterService(login1Name);
    services().unregisterService(upowerName);
    for (const QString& name : qAsConst(m_clients))
        QDBusConnection::disconnectFromBus(name);
    m_clients.clear();
    m_logind->reset();
    m_upower->reset();
}

QDBusConnection TestPowerEvents::client()
{
    static int count = 0;
    const QString name = QStringLiteral("client-%1").arg(++count);
    m_clients.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

QDBusConnection TestPowerEvents::noBus()
{
    m_clients.append(QStringLiteral("none"));
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=") + m_dir.path() + QStringLiteral("/no-bus"),
                                         QStringLiteral("none"));
}

QDBusMessage TestPowerEvents::prepareForSleep(bool start)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << start;
    return signal;
}

QDBusMessage TestPowerEvents::propertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                                const QStringList& invalidated)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/UPower"),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << interfaceName << changed << invalidated;
    return signal;
}

void TestPowerEvents::sleepAndWakeArriveAsSignals()
{
    offer(login1Name);
    PowerEvents power(client());
    QStringList events;
    connect(&power, &PowerEvents::aboutToSleep, this, [&] { events << QStringLiteral("sleep"); });
    connect(&power, &PowerEvents::wokeUp, this, [&] { events << QStringLiteral("wake"); });

    sendFromServices(prepareForSleep(true));
    QTRY_COMPARE_WITH_TIMEOUT(events, QStringList{QStringLiteral("sleep")}, 10000);
    sendFromServices(prepareForSleep(false));
    QTRY_COMPARE_WITH_TIMEOUT(events, (QStringList{QStringLiteral("sleep"), QStringLiteral("wake")}), 10000);
}

void TestPowerEvents::signalsOfOtherSendersAreIgnored()
{
    offer(login1Name);
    offer(upowerName);
    PowerEvents power(client());
    QSignalSpy sleeps(&power, &PowerEvents::aboutToSleep);
    QSignalSpy wakes(&power, &PowerEvents::wokeUp);
    QSignalSpy battery(&power, &PowerEvents::batteryChanged);
    QTRY_COMPARE_WITH_TIMEOUT(m_upower->reads.load(), 1, 10000);

    const QString strangerName = QStringLiteral("stranger");
    QDBusConnection stranger = QDBusConnection::connectToBus(m_address, strangerName);
    m_clients.append(strangerName);
    QVERIFY(stranger.send(prepareForSleep(true)));
    QVERIFY(stranger.send(propertiesChanged(upowerName, {{QStringLiteral("OnBattery"), true}})));
    // The bus answers the stranger after it has passed on what the stranger sent before.
    QVERIFY(stranger.interface()->isServiceRegistered(login1Name).value());
    // Another interface's OnBattery is not UPower's.
    sendFromServices(
        propertiesChanged(QStringLiteral("org.freedesktop.UPower.Device"), {{QStringLiteral("OnBattery"), true}}));
    sendFromServices(prepareForSleep(false));

    QTRY_COMPARE_WITH_TIMEOUT(wakes.size(), 1, 10000);
    QCOMPARE(sleeps.size(), 0);
    QCOMPARE(battery.size(), 0);
    QVERIFY(!power.onBattery());
}

void TestPowerEvents::sleepIsHeldExactlyWhileJobsRun()
{
    offer(login1Name);
    auto power = std::make_unique<PowerEvents>(client());
    QVERIFY(!power->holdsSleep());

    power->jobsChanged(1, QStringLiteral("Документы"));
    QVERIFY(power->holdsSleep());
    QCOMPARE(power->lastError(), QString());
    QCOMPARE(m_logind->calls().size(), 1);
    const InhibitCall call = m_logind->calls().first();
    QCOMPARE(call.what, QStringLiteral("sleep"));
    QCOMPARE(call.who, QStringLiteral("Rendal"));
    QCOMPARE(call.why, QStringLiteral("Документы копирует файлы"));
    QCOMPARE(call.mode, QStringLiteral("delay"));
    const int first = m_logind->farEnds().first();
    QVERIFY(!released(first));

    // More jobs, and fewer while some still run, keep the one lock.
    power->jobsChanged(2, QStringLiteral("Документы"));
    power->jobsChanged(1, QStringLiteral("Почта"));
    QVERIFY(power->holdsSleep());
    QCOMPARE(m_logind->calls().size(), 1);
    QVERIFY(!released(first));

    power->jobsChanged(0, QString());
    QVERIFY(!power->holdsSleep());
    QTRY_VERIFY_WITH_TIMEOUT(released(first), 10000);

    // The next run takes a new lock in the name of its own first task, and the lock ends with the object.
    power->jobsChanged(1, QStringLiteral("Почта"));
    QVERIFY(power->holdsSleep());
    QCOMPARE(m_logind->calls().size(), 2);
    QCOMPARE(m_logind->calls().last().why, QStringLiteral("Почта копирует файлы"));
    const int second = m_logind->farEnds().last();
    QVERIFY(!released(second));
    power.reset();
    QTRY_VERIFY_WITH_TIMEOUT(released(second), 10000);
}

void TestPowerEvents::aSecondHoldKeepsTheFirstLock()
{
    offer(login1Name);
    PowerEvents power(client());
    QVERIFY(power.holdSleep(QStringLiteral("первая причина")));
    QVERIFY(power.holdSleep(QStringLiteral("вторая причина")));
    QVERIFY(power.holdsSleep());
    QCOMPARE(m_logind->calls().size(), 1);
    QCOMPARE(m_logind->calls().first().why, QStringLiteral("первая причина"));

    const int farEnd = m_logind->farEnds().first();
    QVERIFY(!released(farEnd));
    power.releaseSleep();
    QVERIFY(!power.holdsSleep());
    QTRY_VERIFY_WITH_TIMEOUT(released(farEnd), 10000);
    power.releaseSleep();
    QVERIFY(!power.holdsSleep());
}

void TestPowerEvents::withoutLogindNothingIsHeldAndNothingHangs_data()
{
    QTest::addColumn<bool>("bus");
    QTest::addColumn<bool>("logind");
    QTest::addColumn<int>("asked");
    QTest::addColumn<QString>("error");
    const QString prefix = QStringLiteral("Переход компьютера в сон не отложен на время заданий: ");
    QTest::newRow("no logind on the bus") << true << false << 0 << prefix + QStringLiteral("служба logind не запущена");
    // Asked once by hand and once for the run, not again for the second job of the run.
    QTest::newRow("logind does not answer")
        << true << true << 2 << prefix + QStringLiteral("служба logind не ответила");
    QTest::newRow("no bus") << false << false << 0 << prefix + QStringLiteral("нет связи с системной шиной D-Bus");
}

void TestPowerEvents::withoutLogindNothingIsHeldAndNothingHangs()
{
    QFETCH(bool, bus);
    QFETCH(bool, logind);
    QFETCH(int, asked);
    QFETCH(QString, error);
    if (logind) {
        offer(login1Name);
        m_logind->answers = false;
    }
    PowerEvents power(bus ? client() : noBus());

    QElapsedTimer timer;
    timer.start();
    QVERIFY(!power.holdSleep(QStringLiteral("Документы копирует файлы")));
    QVERIFY2(timer.elapsed() < noHangMs, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!power.holdsSleep());
    QCOMPARE(power.lastError(), error);

    timer.restart();
    power.jobsChanged(1, QStringLiteral("Документы"));
    power.jobsChanged(2, QStringLiteral("Документы"));
    QVERIFY2(timer.elapsed() < 2 * noHangMs, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!power.holdsSleep());
    QCOMPARE(power.lastError(), error);
    QCOMPARE(m_logind->calls().size(), asked);
    power.jobsChanged(0, QString());
    QVERIFY(!power.holdsSleep());
}

void TestPowerEvents::onBatteryIsReadAtStartAndFollowed_data()
{
    QTest::addColumn<bool>("atStart");
    QTest::newRow("on battery at start") << true;
    QTest::newRow("on mains at start") << false;
}

void TestPowerEvents::onBatteryIsReadAtStartAndFollowed()
{
    QFETCH(bool, atStart);
    m_upower->onBattery = atStart;
    offer(upowerName);
    offer(login1Name);
    PowerEvents power(client());
    QSignalSpy changes(&power, &PowerEvents::batteryChanged);
    QSignalSpy wakes(&power, &PowerEvents::wokeUp);
    QTRY_COMPARE_WITH_TIMEOUT(m_upower->reads.load(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(power.onBattery(), atStart, 10000);

    QList<bool> expected;
    if (atStart)
        expected << true;
    for (bool value : {!atStart, atStart}) {
        m_upower->onBattery = value;
        sendFromServices(propertiesChanged(
            upowerName, {{QStringLiteral("OnBattery"), value}, {QStringLiteral("LidIsClosed"), false}}));
        QTRY_COMPARE_WITH_TIMEOUT(power.onBattery(), value, 10000);
        expected << value;
    }
    QList<bool> seen;
    for (const QList<QVariant>& change : qAsConst(changes))
        seen << change.first().toBool();
    QCOMPARE(seen, expected);
    // A change of another property alone reads nothing and changes nothing; the wake after it marks its arrival.
    sendFromServices(propertiesChanged(upowerName, {{QStringLiteral("LidIsClosed"), true}}));
    sendFromServices(prepareForSleep(false));
    QTRY_COMPARE_WITH_TIMEOUT(wakes.size(), 1, 10000);
    QCOMPARE(changes.size(), expected.size());
    QCOMPARE(m_upower->reads.load(), 1);
    QCOMPARE(power.onBattery(), atStart);
}

void TestPowerEvents::anInvalidatedOnBatteryIsReadAgain()
{
    offer(upowerName);
    PowerEvents power(client());
    QTRY_COMPARE_WITH_TIMEOUT(m_upower->reads.load(), 1, 10000);
    m_upower->onBattery = true;
    sendFromServices(propertiesChanged(upowerName, {}, {QStringLiteral("OnBattery")}));
    QTRY_VERIFY_WITH_TIMEOUT(power.onBattery(), 10000);
    QCOMPARE(m_upower->reads.load(), 2);
}

void TestPowerEvents::withoutUPowerOnBatteryIsFalse_data()
{
    QTest::addColumn<bool>("bus");
    QTest::addColumn<bool>("upower");
    QTest::newRow("no UPower on the bus") << true << false;
    QTest::newRow("UPower does not answer") << true << true;
    QTest::newRow("no bus") << false << false;
}

void TestPowerEvents::withoutUPowerOnBatteryIsFalse()
{
    QFETCH(bool, bus);
    QFETCH(bool, upower);
    m_upower->onBattery = true;
    if (upower) {
        offer(upowerName);
        m_upower->answers = false;
    }
    const QDBusConnection connection = bus ? client() : noBus();
    QElapsedTimer timer;
    timer.start();
    PowerEvents power(connection);
    QVERIFY(!power.onBattery());
    QVERIFY2(timer.elapsed() < noHangMs, qPrintable(QString::number(timer.elapsed())));
    if (upower)
        QTRY_COMPARE_WITH_TIMEOUT(m_upower->reads.load(), 1, 10000);
    QVERIFY(!power.onBattery());
}

void TestPowerEvents::upowerComingAndGoingIsFollowed()
{
    PowerEvents power(client());
    QSignalSpy changes(&power, &PowerEvents::batteryChanged);
    QVERIFY(!power.onBattery());

    m_upower->onBattery = true;
    offer(upowerName);
    QTRY_VERIFY_WITH_TIMEOUT(power.onBattery(), 10000);
    QVERIFY(services().unregisterService(upowerName));
    QTRY_VERIFY_WITH_TIMEOUT(!power.onBattery(), 10000);
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0).first().toBool(), true);
    QCOMPARE(changes.at(1).first().toBool(), false);
}

QTEST_GUILESS_MAIN(TestPowerEvents)
#include "TestPowerEvents.moc"
