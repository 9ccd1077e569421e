// Fifty copy tasks started at once in the real main window, with the job limit on and off: every job ends, its
// log is stored once, its percent reaches 100, and the window's interface timer keeps its pace meanwhile.
#include "LoadSupport.h"
#include "RecordingDialogs.h"
#include "TestSupport.h"
#include "copyjob/ThreadCopy.h"
#include "db/CopyTaskParams.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"
#include "db/TaskRecords.h"
#include "mainwindow/new_scheduller.h"
#include "scheduler/TaskRunner.h"

#include "mainwindow/TaskTableView.h"
#include <QAction>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTimer>
#include <QtTest>

namespace {

const int TaskCount = 50;

// A tree of many small files in a few folders and one larger file, which every task copies into its own folder.
bool writeSourceTree(const QString& root)
{
    for (int folder = 0; folder < 8; ++folder) {
        const QString dir = root + QStringLiteral("/папка %1").arg(folder);
        if (!QDir().mkpath(dir))
            return false;
        for (int file = 0; file < 40; ++file) {
            const QByteArray content = QByteArray::number(folder * 100 + file).repeated(50 + 37 * file);
            if (!TestSupport::writeFile(dir + QStringLiteral("/файл %1.dat").arg(file), content))
                return false;
        }
    }
    QByteArray large(1024 * 1024, 'x');
    for (int i = 0; i < large.size(); i += 4096)
        large[i] = char('a' + (i / 4096) % 26);
    return TestSupport::writeFile(root + QStringLiteral("/large.bin"), large);
}

} // namespace

class TestManyTasks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fiftyTasksStartedAtOnce_data();
    void fiftyTasksStartedAtOnce();
};

void TestManyTasks::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
}

void TestManyTasks::fiftyTasksStartedAtOnce_data()
{
    QTest::addColumn<int>("limit"); // count_limited_threads with do_limited_threds on; 0 for no limit
    QTest::addColumn<QByteArray>("holdSeconds"); // seconds the program before the copy holds each job
    QTest::newRow("job limit 4") << 4 << QByteArray("0.3");
    // All jobs at once end together: held longer, so that the interface timer ticks a few times while they run.
    QTest::newRow("no job limit") << 0 << QByteArray("2");
}

void TestManyTasks::fiftyTasksStartedAtOnce()
{
    QFETCH(int, limit);
    QFETCH(QByteArray, holdSeconds);
    TestSupport::DataHome home;
    QVERIFY(home.isValid());
    // The whole home, database included, lies in memory: the database writes through to its file on every
    // commit, and on a disk that other programs keep busy those writes would measure the disk, not the window.
    LoadSupport::Tmpfs memoryHome(home.home(), "512m");
    RecordingDialogs dialogs;
    QVERIFY(TestSupport::installAppData(home.dataFolder()));
    const QString setupPath = home.dataFolder() + QStringLiteral("/setup.ini");
    QByteArray ini = TestSupport::readFile(setupPath);
    if (limit > 0) {
        ini.replace("do_limited_threds=0", "do_limited_threds=1");
        ini.replace("count_limited_threads=1", "count_limited_threads=" + QByteArray::number(limit));
    }
    QVERIFY(TestSupport::writeFile(setupPath, ini));

    const QString source = home.home() + QStringLiteral("/trees/источник");
    QVERIFY(writeSourceTree(source));
    // The program before the copy holds each job a moment, so that the jobs overlap as they would on real disks.
    const QString hold = home.home() + QStringLiteral("/hold.sh");
    QVERIFY(TestSupport::writeFile(hold, "#!/bin/sh\nsleep " + holdSeconds + '\n'));
    QVERIFY(QFile::setPermissions(hold, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const QString db = home.dataFolder() + QStringLiteral("/RUZU.FDB");
    QCOMPARE(TestSupport::createDatabase(db), QString());
    QVERIFY(TestSupport::openDefault(db));
    QList<qint64> ids;
    QHash<qint64, QString> destinations;
    QHash<qint64, QString> names;
    for (int i = 0; i < TaskCount; ++i) {
        QStandardItemModel ext, files, dirs;
        CopyTaskParams task;
        task.taskname = QStringLiteral("Копия %1").arg(i, 2, 10, QLatin1Char('0'));
        task.sourcefilesnames = QStringList{source};
        task.destdir = home.home() + QStringLiteral("/trees/копия %1").arg(i);
        QVERIFY(QDir().mkpath(task.destdir));
        task.ext = &ext;
        task.files = &files;
        task.dirs = &dirs;
        task.do_before = 1;
        task.execute_before = hold;
        QString error;
        const qint64 id = TaskRecords().insertCopyTask(task, &error);
        QVERIFY2(id > 0, qPrintable(error));
        ScheduleParams schedule;
        schedule.index = id;
        schedule.enable_scheduler = 1;
        schedule.repeat_type = 4;
        schedule.repeat_min = 60;
        QVERIFY2(ScheduleRecords().write(schedule, &error), qPrintable(error));
        ids.append(id);
        destinations.insert(id, task.destdir);
        names.insert(id, task.taskname);
    }
    TestSupport::closeDefault();

    new_scheduller window;
    QCOMPARE(window.taskTable()->rowCount(), TaskCount);
    QCOMPARE(window.programSettings().do_limited_threds, limit > 0);
    QVERIFY(window.interfaceTimer()->isActive());
    TaskRunner& runner = window.runner();

    // The gaps between the interface timer's ticks, as the GUI thread lived them.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = -1;
    qint64 largestGap = 0;
    int ticks = 0;
    connect(window.interfaceTimer(), &QTimer::timeout, &window, [&] {
        const qint64 now = clock.elapsed();
        if (lastTick >= 0)
            largestGap = qMax(largestGap, now - lastTick);
        lastTick = now;
        ++ticks;
    });
    int mostListed = 0;
    QHash<qint64, int> starts;
    connect(&runner, &TaskRunner::jobStarted, &window, [&](qint64 taskId) {
        mostListed = qMax(mostListed, runner.copyJobs().size());
        ++starts[taskId];
    });
    QHash<qint64, int> logs;
    connect(&runner, &TaskRunner::save_thread_log, &window, [&](qint64 taskId, const QStringList&) { ++logs[taskId]; });

    QTRY_VERIFY(ticks >= 2);
    // Clicked from within the event loop, as the tool bar would.
    QTimer::singleShot(0, &window,
                       [&window] { window.findChild<QAction*>(QStringLiteral("startnow_action"))->trigger(); });
    QElapsedTimer run;
    run.start();
    const auto state = [&] {
        return QStringLiteral("started %1, listed %2, pass waiting %3, run-now %4, logs %5")
            .arg(starts.size())
            .arg(runner.copyJobs().size())
            .arg(runner.isPassWaiting())
            .arg(window.runNowMode())
            .arg(logs.size());
    };
    QTRY_VERIFY2_WITH_TIMEOUT(starts.size() == TaskCount && !window.hasJobs(), qPrintable(state()), 90000);
    const qint64 runMs = run.elapsed();
    // A few more ticks: the timer goes on at its pace once the work is done.
    const int ticksAtEnd = ticks;
    QTRY_VERIFY(ticks >= ticksAtEnd + 2);
    QVERIFY(!window.runNowMode());

    qInfo("limit %d: %d jobs in %lld ms, at most %d listed at once, %d interface ticks, largest gap %lld ms", limit,
          TaskCount, runMs, mostListed, ticks, largestGap);
    QVERIFY2(largestGap < 1000, qPrintable(QStringLiteral("largest gap %1 ms").arg(largestGap)));
    if (limit > 0)
        QVERIFY2(mostListed <= limit, qPrintable(QString::number(mostListed)));
    else
        QVERIFY2(mostListed > 4, qPrintable(QString::number(mostListed)));

    const QMap<QString, QByteArray> original = LoadSupport::treeDigest(source);
    QCOMPARE(original.size(), 8 + 8 * 40 + 1);
    TaskTableView* table = window.taskTable();
    for (qint64 id : qAsConst(ids)) {
        const QString name = names.value(id);
        QCOMPARE(starts.value(id), 1);
        QCOMPARE(logs.value(id), 1);
        const int row = [&] {
            for (int r = 0; r < table->rowCount(); ++r) {
                if (table->cellData(r, 0, Qt::DisplayRole).toLongLong() == id)
                    return r;
            }
            return -1;
        }();
        QVERIFY(row >= 0);
        QCOMPARE(table->cellData(row, 3, Qt::EditRole).toInt(), 100);
        QCOMPARE(table->cellText(row, 2), QStringLiteral("Завершено без ошибок"));
        QCOMPARE(TestSupport::storedStatus(id), QStringLiteral("Завершено без ошибок"));
        const QString log = TestSupport::storedLog(id);
        QCOMPARE(LoadSupport::occurrences(log, QStringLiteral("Задание ") + name + QStringLiteral(" Начало работы: ")),
                 1);
        QCOMPARE(LoadSupport::occurrences(log, QStringLiteral("Задание ") + name + QStringLiteral(". Завершено: ")), 1);
        QVERIFY2(LoadSupport::treeDigest(destinations.value(id)) == original, qPrintable(name));
    }
    QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.value(0).text));
}

QTEST_MAIN(TestManyTasks)
#include "TestManyTasks.moc"
