// When tasks start next, as the window tells it: the tooltip of each task's name in the table, beside what it says of
// a stale task, and the tray's tooltip, which names what runs instead while jobs run.
#include "RecordingDialogs.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "WindowJobs.h"
#include "core/EngineCore.h"
#include "core/TaskTableModel.h"
#include "db/ScheduleRecords.h"
#include "db/TaskHealthRecords.h"
#include "mainwindow/NextStartWatch.h"
#include "mainwindow/TaskTableView.h"
#include "mainwindow/TrayStatus.h"
#include "mainwindow/new_scheduller.h"
#include "scheduler/TaskRunner.h"

#include <QSystemTrayIcon>
#include <QtTest>

namespace {

// Monday 21 December 2026, 10:00: the window's clock stands there, so every task's start-up stamp says 10:00.
const QDateTime now(QDate(2026, 12, 21), QTime(10, 0));

ScheduleParams daily(const QString& time)
{
    ScheduleParams s;
    s.enable_scheduler = 1;
    s.repeat_type = 1;
    s.day_1 = s.day_2 = s.day_3 = s.day_4 = s.day_5 = s.day_6 = s.day_7 = 1;
    s.start_time = time;
    return s;
}

// A clock that stands where the test puts it.
class SettableClock : public Clock
{
public:
    QDateTime at = now;
    QDateTime currentDateTime() const override { return at; }
    qint64 monotonicMs() const override { return 0; }
};

} // namespace

class TestTaskTooltips : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void namesSayWhenEachTaskStartsNext();
    void commonScheduleDecidesInCommonMode();
    void minutePassWorksOutOnlyTheStartsThatCame();
    void minutePassAfterTheRowsWereSorted();
    void trayNamesWhatRuns();
    void trayToolTipText_data();
    void trayToolTipText();

private:
    qint64 addTask(const QString& name, ScheduleParams schedule);
    // Null when the schedules were not read.
    std::unique_ptr<new_scheduller> start();
    QString nameTip(qint64 taskId) const;
    // What the interface tick does, at once.
    void tick();

    std::unique_ptr<TestSupport::DataHome> m_home;
    std::unique_ptr<RecordingDialogs> m_dialogs;
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<EngineCore> m_core;
    new_scheduller* m_window = nullptr;
};

void TestTaskTooltips::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
}

void TestTaskTooltips::init()
{
    m_home = std::make_unique<TestSupport::DataHome>();
    m_dialogs = std::make_unique<RecordingDialogs>();
    QVERIFY(TestSupport::installAppData(m_home->dataFolder()));
    const QString db = m_home->dataFolder() + QStringLiteral("/RUZU.FDB");
    QCOMPARE(TestSupport::createDatabase(db), QString());
    QVERIFY(TestSupport::openDefault(db));
}

void TestTaskTooltips::cleanup()
{
    m_window = nullptr;
    m_core.reset();
    TestSupport::closeDefault();
    m_clock.reset();
    m_dialogs.reset();
    m_home.reset();
}

qint64 TestTaskTooltips::addTask(const QString& name, ScheduleParams schedule)
{
    const qint64 id = TestSupport::addCopyTask(name, schedule.enable_scheduler);
    schedule.index = id;
    QString error;
    if (id <= 0 || !ScheduleRecords().write(schedule, &error))
        return -1;
    return id;
}

std::unique_ptr<new_scheduller> TestTaskTooltips::start()
{
    TestSupport::closeDefault();
    m_clock = std::make_unique<TestClock>(now);
    m_core = std::make_unique<EngineCore>(*m_clock);
    auto w = std::make_unique<new_scheduller>(*m_core);
    w->interfaceTimer()->stop();
    m_window = w.get();
    // The start-up stamp, then the read of the schedules it changed.
    QCoreApplication::sendPostedEvents(w.get(), QEvent::MetaCall);
    auto* watch = w->findChild<NextStartWatch*>();
    if (!QTest::qWaitFor([watch] { return watch && !watch->reloadPending(); }))
        return nullptr;
    return w;
}

QString TestTaskTooltips::nameTip(qint64 taskId) const
{
    const TaskTableModel& tasks = m_core->tasks();
    return tasks.index(tasks.rowOf(taskId), TaskTableModel::NameColumn).data(Qt::ToolTipRole).toString();
}

void TestTaskTooltips::tick()
{
    m_window->findChild<NextStartWatch*>()->tick();
    m_window->findChild<TrayStatus*>()->refresh();
}

void TestTaskTooltips::namesSayWhenEachTaskStartsNext()
{
    const qint64 night = addTask(QStringLiteral("Ночная"), daily(QStringLiteral("03:00")));
    const qint64 noon = addTask(QStringLiteral("Полдень"), daily(QStringLiteral("12:00")));
    ScheduleParams hourly;
    hourly.enable_scheduler = 1;
    hourly.repeat_type = 4;
    hourly.repeat_min = 60;
    const qint64 everyHour = addTask(QStringLiteral("Каждый час"), hourly);
    ScheduleParams once;
    once.enable_scheduler = 1;
    once.repeat_type = 0;
    once.start_date = QStringLiteral("20.12.2026");
    once.start_time = QStringLiteral("10:30");
    const qint64 passed = addTask(QStringLiteral("Разовая"), once);
    ScheduleParams off = daily(QStringLiteral("03:00"));
    off.enable_scheduler = 0;
    const qint64 switchedOff = addTask(QStringLiteral("Выключенная"), off);
    QVERIFY(night > 0 && noon > 0 && everyHour > 0 && passed > 0 && switchedOff > 0);
    // The noon task went too long without a clean end.
    QString error;
    QVERIFY(TaskHealthRecords::writeStaleDays(noon, 3, now.addDays(-30), &error));
    QVERIFY(TaskHealthRecords::storeCleanEnd(noon, QDateTime(QDate(2026, 12, 1), QTime(12, 5)), &error));

    auto w = start();
    QVERIFY(w);
    const QString off_ = QStringLiteral(" (планировщик выключен)");
    QCOMPARE(nameTip(night), QStringLiteral("Следующий запуск: 22.12.2026 03:00") + off_);
    // Beside what the name says of a stale task; the status cell says only that.
    QCOMPARE(nameTip(noon),
             QStringLiteral("Нет успешного запуска с 01.12.2026\nСледующий запуск: 21.12.2026 12:00") + off_);
    const TaskTableModel& tasks = m_core->tasks();
    QCOMPARE(tasks.index(tasks.rowOf(noon), TaskTableModel::StatusColumn).data(Qt::ToolTipRole).toString(),
             QStringLiteral("Нет успешного запуска с 01.12.2026"));
    QCOMPARE(nameTip(everyHour), QStringLiteral("Следующий запуск: 21.12.2026 11:00") + off_);
    QCOMPARE(nameTip(passed), QStringLiteral("Запусков по расписанию больше нет"));
    QCOMPARE(nameTip(switchedOff), QStringLiteral("расписание выключено"));
    // With the scheduler off the tray names no start.
    QCOMPARE(w->trayIcon()->toolTip(), QStringLiteral("Резервное копирование\nНет успешного запуска: Полдень"));

    // Switched on: the next start of all, with its task.
    w->schedulerTimer()->start(60 * 60 * 1000);
    tick();
    QCOMPARE(nameTip(night), QStringLiteral("Следующий запуск: 22.12.2026 03:00"));
    QCOMPARE(w->trayIcon()->toolTip(),
             QStringLiteral("Резервное копирование\nСледующий запуск: 21.12.2026 11:00 "
                            "(Каждый час)\nНет успешного запуска: Полдень"));

    // A schedule saved anew is read with the list that follows it.
    ScheduleParams sooner = daily(QStringLiteral("10:45"));
    sooner.index = night;
    w->writeSchedule(sooner);
    QVERIFY(w->fillTaskTable());
    QTRY_COMPARE(nameTip(night), QStringLiteral("Следующий запуск: 21.12.2026 10:45"));
    QTRY_COMPARE(w->trayIcon()->toolTip(),
                 QStringLiteral("Резервное копирование\nСледующий запуск: 21.12.2026 10:45 "
                                "(Ночная)\nНет успешного запуска: Полдень"));
}

void TestTaskTooltips::commonScheduleDecidesInCommonMode()
{
    const qint64 night = addTask(QStringLiteral("Ночная"), daily(QStringLiteral("03:00")));
    ScheduleParams off = daily(QStringLiteral("03:00"));
    off.enable_scheduler = 0;
    const qint64 switchedOff = addTask(QStringLiteral("Выключенная"), off);
    QVERIFY(night > 0 && switchedOff > 0);
    const QString setup = m_home->dataFolder() + QStringLiteral("/setup.ini");
    QByteArray ini = TestSupport::readFile(setup);
    QVERIFY(ini.contains("concurrent_execution=1") && ini.contains("repeat=0") && ini.contains("repeat_min=60"));
    ini.replace("concurrent_execution=1", "concurrent_execution=0");
    ini.replace("repeat=0", "repeat=4");
    ini.replace("repeat_min=60", "repeat_min=30");
    QVERIFY(TestSupport::writeFile(setup, ini));

    auto w = start();
    QVERIFY(w);
    // The start-up stamp is the common last run too: every 30 minutes from 10:00.
    QCOMPARE(nameTip(night), QStringLiteral("Следующий запуск: 21.12.2026 10:30 (планировщик выключен)"));
    QCOMPARE(nameTip(switchedOff), QStringLiteral("расписание выключено"));
}

void TestTaskTooltips::minutePassWorksOutOnlyTheStartsThatCame()
{
    const QVector<qint64> tasks = {addTask(QStringLiteral("Пять минут"), daily(QStringLiteral("10:05"))),
                                   addTask(QStringLiteral("Полдень"), daily(QStringLiteral("12:00"))),
                                   addTask(QStringLiteral("Ночная"), daily(QStringLiteral("03:00")))};
    ScheduleParams quarter;
    quarter.enable_scheduler = 1;
    quarter.repeat_type = 4;
    quarter.repeat_min = 15;
    const qint64 everyQuarter = addTask(QStringLiteral("Каждые 15 минут"), quarter);
    QVERIFY(!tasks.contains(-1) && everyQuarter > 0);

    TestSupport::closeDefault();
    SettableClock clock;
    m_core = std::make_unique<EngineCore>(clock);
    auto w = std::make_unique<new_scheduller>(*m_core);
    w->interfaceTimer()->stop();
    m_window = w.get();
    QCoreApplication::sendPostedEvents(w.get(), QEvent::MetaCall);
    auto* watch = w->findChild<NextStartWatch*>();
    QVERIFY(watch);
    QTRY_VERIFY(!watch->reloadPending());
    QCOMPARE(watch->lastPassCount(), 4);
    QCOMPARE(nameTip(everyQuarter), QStringLiteral("Следующий запуск: 21.12.2026 10:15 (планировщик выключен)"));

    // Minute by minute up to past noon: each pass works out only the starts that came since the one before, and
    // what it leaves matches a pass over every task.
    QMap<int, int> worked;
    for (int minute = 1; minute <= 125; ++minute) {
        clock.at = now.addSecs(60 * minute);
        watch->tick();
        worked.insert(minute, watch->lastPassCount());
        QStringList incremental;
        for (qint64 id : tasks + QVector<qint64>{everyQuarter})
            incremental << nameTip(id);
        watch->recompute();
        QStringList whole;
        for (qint64 id : tasks + QVector<qint64>{everyQuarter})
            whole << nameTip(id);
        QCOMPARE(incremental, whole);
    }
    // Nothing came at 10:01; the five-minute task's start came at 10:05 and moved to the next day, the quarter's
    // came at 10:15 and stays due (the scheduler is off, so it does not run), and noon's came at 12:00 (due in its
    // minute, then moved).
    QCOMPARE(worked.value(1), 0);
    QCOMPARE(worked.value(4), 0);
    QCOMPARE(worked.value(5), 1);
    QCOMPARE(worked.value(14), 0);
    QCOMPARE(worked.value(15), 1);
    QCOMPARE(worked.value(16), 1);
    QCOMPARE(worked.value(120), 2);
    QCOMPARE(worked.value(121), 2);
    QCOMPARE(worked.value(122), 1);
    QCOMPARE(nameTip(tasks.at(0)), QStringLiteral("Следующий запуск: 22.12.2026 10:05 (планировщик выключен)"));
    QCOMPARE(nameTip(tasks.at(1)), QStringLiteral("Следующий запуск: 22.12.2026 12:00 (планировщик выключен)"));
}

void TestTaskTooltips::minutePassAfterTheRowsWereSorted()
{
    const qint64 fiveMinutes = addTask(QStringLiteral("Пять минут"), daily(QStringLiteral("10:05")));
    const qint64 noon = addTask(QStringLiteral("Полдень"), daily(QStringLiteral("12:00")));
    const qint64 night = addTask(QStringLiteral("Ночная"), daily(QStringLiteral("03:00")));
    QVERIFY(fiveMinutes > 0 && noon > 0 && night > 0);

    TestSupport::closeDefault();
    SettableClock clock;
    m_core = std::make_unique<EngineCore>(clock);
    auto w = std::make_unique<new_scheduller>(*m_core);
    w->interfaceTimer()->stop();
    m_window = w.get();
    QCoreApplication::sendPostedEvents(w.get(), QEvent::MetaCall);
    auto* watch = w->findChild<NextStartWatch*>();
    QVERIFY(watch);
    QTRY_VERIFY(!watch->reloadPending());
    qint64 first = 0;
    QCOMPARE(watch->earliest(&first), QDateTime(QDate(2026, 12, 21), QTime(10, 5)));
    QCOMPARE(first, fiveMinutes);

    // Sorted by id, against the order by name they were worked out in: the rows move, and no reload follows.
    TaskTableModel& tasks = m_core->tasks();
    const int fiveMinutesRow = tasks.rowOf(fiveMinutes);
    tasks.sort(TaskTableModel::IdColumn, Qt::AscendingOrder);
    QVERIFY(tasks.rowOf(fiveMinutes) != fiveMinutesRow);
    QVERIFY(!watch->reloadPending());

    // The start of 10:05 is due in its minute and moves to the next day after it.
    clock.at = now.addSecs(6 * 60);
    watch->tick();
    QCOMPARE(nameTip(fiveMinutes), QStringLiteral("Следующий запуск: 22.12.2026 10:05 (планировщик выключен)"));
    QCOMPARE(nameTip(noon), QStringLiteral("Следующий запуск: 21.12.2026 12:00 (планировщик выключен)"));
    QCOMPARE(nameTip(night), QStringLiteral("Следующий запуск: 22.12.2026 03:00 (планировщик выключен)"));
    QCOMPARE(watch->earliest(&first), QDateTime(QDate(2026, 12, 21), QTime(12, 0)));
    QCOMPARE(first, noon);

    // The next minute's pass finds nothing to work out again.
    clock.at = now.addSecs(7 * 60);
    watch->tick();
    QCOMPARE(watch->lastPassCount(), 0);
    QCOMPARE(watch->earliest(&first), QDateTime(QDate(2026, 12, 21), QTime(12, 0)));
    QCOMPARE(first, noon);
}

void TestTaskTooltips::trayNamesWhatRuns()
{
    const qint64 night = addTask(QStringLiteral("Ночная"), daily(QStringLiteral("03:00")));
    QVERIFY(night > 0);
    WindowJobs jobs;
    const qint64 first = jobs.addRunningTask(WindowJobs::Kind::Script, QStringLiteral("Долгое"));
    const qint64 second = jobs.addRunningTask(WindowJobs::Kind::Script, QStringLiteral("Ещё одно"));
    QVERIFY(first > 0 && second > 0);
    auto w = start();
    QVERIFY(w);
    QVERIFY(jobs.start(*w, first, false));
    QCOMPARE(w->trayIcon()->toolTip(), QStringLiteral("Резервное копирование\nВыполняется: Долгое"));
    QVERIFY(jobs.start(*w, second, false));
    QCOMPARE(w->trayIcon()->toolTip(), QStringLiteral("Резервное копирование\nВыполняется: Долгое, Ещё одно"));
    // The scheduler on does not hide what runs.
    w->schedulerTimer()->start(60 * 60 * 1000);
    tick();
    QCOMPARE(w->trayIcon()->toolTip(), QStringLiteral("Резервное копирование\nВыполняется: Долгое, Ещё одно"));
    // Once they are stopped and removed, the tray tells the next start again.
    w->runner().stopTask(first);
    w->runner().stopTask(second);
    QTRY_VERIFY(!w->hasJobs());
    QTRY_COMPARE(w->trayIcon()->toolTip(),
                 QStringLiteral("Резервное копирование\nСледующий запуск: 22.12.2026 03:00 (Ночная)"));
}

void TestTaskTooltips::trayToolTipText_data()
{
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<bool>("schedulerOn");
    QTest::addColumn<QStringList>("stale");
    QTest::addColumn<QString>("text");
    const QString program = QStringLiteral("Резервное копирование");
    QTest::newRow("idle, scheduler off") << QStringList() << false << QStringList() << program;
    QTest::newRow("idle, scheduler on") << QStringList() << true << QStringList()
                                        << program + QStringLiteral("\nСледующий запуск: 21.12.2026 11:00 (А)");
    QTest::newRow("three run") << QStringList{QStringLiteral("А"), QStringLiteral("Б"), QStringLiteral("В")} << true
                               << QStringList() << program + QStringLiteral("\nВыполняется: А, Б, В");
    QTest::newRow("four run: the rest left out")
        << QStringList{QStringLiteral("А"), QStringLiteral("Б"), QStringLiteral("В"), QStringLiteral("Г")} << false
        << QStringList{QStringLiteral("Д")}
        << program + QStringLiteral("\nВыполняется: А, Б, В, …\nНет успешного запуска: Д");
}

void TestTaskTooltips::trayToolTipText()
{
    QFETCH(QStringList, running);
    QFETCH(bool, schedulerOn);
    QFETCH(QStringList, stale);
    QFETCH(QString, text);
    TrayStatus::Content content;
    content.running = running;
    content.schedulerOn = schedulerOn;
    content.nextStart = now.addSecs(3600);
    content.nextTask = QStringLiteral("А");
    content.stale = stale;
    QCOMPARE(TrayStatus::toolTip(content), text);
}

QTEST_MAIN(TestTaskTooltips)
#include "TestTaskTooltips.moc"
