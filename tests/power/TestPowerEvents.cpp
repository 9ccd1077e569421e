// Sleep, wake, the sleep lock and the battery state on a private bus, with a logind and a UPower of the test's own
// that record what they are asked and give each lock as the write end of a pipe the test holds the read end of.
#include "PowerBus.h"
#include "platform/PowerEvents.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString& login1Name = PowerBus::login1Name;
const QString& upowerName = PowerBus::upowerName;
// Time enough for a bounded wait for logind and the bus's answers, far below the bus's own 25 s.
const int noHangMs = PowerEvents::holdTimeoutMs + 700;

// A pipe reports its end only when every copy of the write end is closed, so this tells whether
// the lock is really gone and not merely marked as released by PowerEvents.
bool released(int readEnd)
{
    return PowerBus::released(readEnd);
}

} // namespace

class TestPowerEvents : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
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
    QDBusConnection services() const { return m_bus.services(); }
    // A connection of the program's side, new for each test.
    QDBusConnection client() { return m_bus.client(); }
    QDBusConnection noBus() { return m_bus.noBus(); }
    // QVERIFY returns from this helper alone: on failure the test is marked as failed, but the
    // body that called it goes on. The same holds for sendFromServices.
    void offer(const QString& name) { QVERIFY(m_bus.offer(name)); }
    void sendFromServices(const QDBusMessage& message) { QVERIFY(m_bus.sendFromServices(message)); }
    static QDBusMessage prepareForSleep(bool start) { return PowerBus::prepareForSleep(start); }
    static QDBusMessage propertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                          const QStringList& invalidated = {})
    {
        return PowerBus::propertiesChanged(interfaceName, changed, invalidated);
    }

    PowerBus m_bus;
    StandInLogind* m_logind = nullptr;
    StandInUPower* m_upower = nullptr;
};

void TestPowerEvents::initTestCase()
{
    // An empty string means that the bus has started; otherwise the text says why not and becomes
    // the failure message. A failure in initTestCase makes Qt Test skip all the tests.
    const QString failure = m_bus.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    m_logind = &m_bus.logind();
    m_upower = &m_bus.upower();
}

// Qt Test calls this after each test function and after each data row. The tests compare absolute
// counts, such as one recorded call or one read, and change switches such as answers, so they
// depend on a reset in between.
void TestPowerEvents::cleanup()
{
    m_bus.reset();
}

// Both signals append to one list, because two separate spies would show the counts but not that
// sleep came before wake.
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
    // Waiting for the first read here makes sure the start-up question has reached UPower before
    // the foreign signals are sent.
    QTRY_COMPARE_WITH_TIMEOUT(m_upower->reads.load(), 1, 10000);

    // The stranger is a second connection with a unique name of its own. It sends the same
    // messages as the services do but owns neither service name, so the sender is all that can
    // give it away.
    QDBusConnection stranger = client();
    QVERIFY(stranger.send(prepareForSleep(true)));
    QVERIFY(stranger.send(propertiesChanged(upowerName, {{QStringLiteral("OnBattery"), true}})));
    // The bus answers the stranger after it has passed on what the stranger sent before.
    QVERIFY(stranger.interface()->isServiceRegistered(login1Name).value());
    // Another interface's OnBattery is not UPower's.
    sendFromServices(
        propertiesChanged(QStringLiteral("org.freedesktop.UPower.Device"), {{QStringLiteral("OnBattery"), true}}));
    // This genuine wake is sent last and serves as a marker. Once it has arrived, the earlier
    // messages have been delivered too, so the zero counts below mean that they were ignored, not
    // that they are still on their way.
    sendFromServices(prepareForSleep(false));

    QTRY_COMPARE_WITH_TIMEOUT(wakes.size(), 1, 10000);
    QCOMPARE(sleeps.size(), 0);
    QCOMPARE(battery.size(), 0);
    QVERIFY(!power.onBattery());
}

void TestPowerEvents::sleepIsHeldExactlyWhileJobsRun()
{
    offer(login1Name);
    // Held by pointer so that the test can destroy the object midway and watch the lock go with
    // it.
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
    // The job count goes 1, 2, 1 and the name changes to another task, yet there is still one
    // recorded call. Only the step from no jobs to some asks logind, so the reason keeps the name
    // given at that step.
    power->jobsChanged(1, QStringLiteral("Почта"));
    QVERIFY(power->holdsSleep());
    QCOMPARE(m_logind->calls().size(), 1);
    QVERIFY(!released(first));

    power->jobsChanged(0, QString());
    QVERIFY(!power->holdsSleep());
    // The release is polled for, since the far end need not see the pipe close at the moment
    // holdsSleep turns false.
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
    // The second hold reports success because sleep is already held, but it sends nothing: the
    // single call still carries the first reason. Holds are not counted, so the one releaseSleep
    // below ends both.
    QVERIFY(power.holdSleep(QStringLiteral("вторая причина")));
    QVERIFY(power.holdsSleep());
    QCOMPARE(m_logind->calls().size(), 1);
    QCOMPARE(m_logind->calls().first().why, QStringLiteral("первая причина"));

    const int farEnd = m_logind->farEnds().first();
    QVERIFY(!released(farEnd));
    power.releaseSleep();
    QVERIFY(!power.holdsSleep());
    QTRY_VERIFY_WITH_TIMEOUT(released(farEnd), 10000);
    // Releasing with nothing held must be harmless.
    power.releaseSleep();
    QVERIFY(!power.holdsSleep());
}

// Qt Test finds this function by its _data suffix and runs the test once for each row. The column
// asked is the number of calls that reach logind over the whole row; it is 0 where there is no
// service to call.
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
        // The name stays owned but calls get no reply, so this row runs into the time limit,
        // unlike the rows where the failure is known at once.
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
    // Two calls are timed together, hence twice the limit for a single one.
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

// The value is followed through both changes. Starting on battery gives the signals true, false,
// true, the first from the initial read; starting on mains gives true, false, because the initial
// false equals the default and is not announced.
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
    // The read count rises when UPower is asked, not when the answer is back, so the value needs a
    // wait of its own.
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
    // The changed map is empty and OnBattery is only named as invalidated, so the signal carries
    // no value. PowerEvents has to ask again, which makes the second read.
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
    // The service would say true if it could be heard, so a false below can only be the fallback.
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
    // The constructor must not wait for UPower's answer, even when the service is present and
    // silent.
    QVERIFY2(timer.elapsed() < noHangMs, qPrintable(QString::number(timer.elapsed())));
    // Without this wait the last check could run before the question had even been sent.
    if (upower)
        QTRY_COMPARE_WITH_TIMEOUT(m_upower->reads.load(), 1, 10000);
    QVERIFY(!power.onBattery());
}

void TestPowerEvents::upowerComingAndGoingIsFollowed()
{
    PowerEvents power(client());
    QSignalSpy changes(&power, &PowerEvents::batteryChanged);
    QVERIFY(!power.onBattery());

    // Set before the name appears, because PowerEvents reads the value as soon as it sees the
    // service arrive.
    m_upower->onBattery = true;
    offer(upowerName);
    QTRY_VERIFY_WITH_TIMEOUT(power.onBattery(), 10000);
    // Giving up the name stands for UPower stopping. The last known true must not outlive the
    // service, so the value falls back to false and that is announced as a second change.
    QVERIFY(services().unregisterService(upowerName));
    QTRY_VERIFY_WITH_TIMEOUT(!power.onBattery(), 10000);
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0).first().toBool(), true);
    QCOMPARE(changes.at(1).first().toBool(), false);
}

// Runs on a QCoreApplication, so no display is needed, while the queued D-Bus signals still get an
// event loop.
QTEST_GUILESS_MAIN(TestPowerEvents)
#include "TestPowerEvents.moc"
