// A copy run's counts as the engine core stores them at its end, and the run that finds its sources empty where
// earlier runs copied files, which ends with errors.
#include "TestClock.h"
#include "TestSupport.h"
#include "copyjob/ThreadCopy.h"
#include "core/EmptySourceRule.h"
#include "core/EngineCore.h"
#include "db/RunRecords.h"
#include "db/TaskRecords.h"
#include "headless/HeadlessStartup.h"
#include "job/RunState.h"
#include "scheduler/TaskRunner.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

// runEnded() carries a RunState, which QSignalSpy keeps in a QVariant. Without the metatype,
// runToEnd() could not take it out with value<RunState>().
Q_DECLARE_METATYPE(RunState)

class TestCopyRunEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void storedRowHoldsTheRunsCounts();
    void emptiedSourceEndsWithErrors_data();
    void emptiedSourceEndsWithErrors();

private:
    std::unique_ptr<EngineCore> start();
    qint64 addCopy(const QString& name, bool clearing = false);
    // Runs the task by hand and waits until its end is stored and its job gone; the lines of its end go to `lines`.
    RunState runToEnd(EngineCore& core, qint64 taskId, QStringList* lines = nullptr);
    QVector<RunRecord> runsOf(qint64 taskId);
    QString path(const QString& name) const { return m_files->path() + QLatin1Char('/') + name; }
    QString database() const { return m_home->dataFolder() + QStringLiteral("/RUZU.FDB"); }

    std::unique_ptr<TestSupport::DataHome> m_home;
    std::unique_ptr<QTemporaryDir> m_files;
    TestClock m_clock{QDateTime(QDate(2026, 12, 21), QTime(3, 0))};
};

void TestCopyRunEnd::initTestCase()
{
    qRegisterMetaType<RunState>();
    TestSupport::prepareEmbeddedEngine();
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
}

// Every test row gets a fresh database and tree. The source holds 3 bytes in a.txt and 5 in
// sub/b.txt, and the destination holds one file that the source lacks. The counts expected in
// storedRowHoldsTheRunsCounts() follow from these files, so a change here changes them too.
void TestCopyRunEnd::init()
{
    m_home = std::make_unique<TestSupport::DataHome>();
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_files->isValid());
    QVERIFY(TestSupport::installAppData(m_home->dataFolder()));
    QCOMPARE(TestSupport::createDatabase(database()), QString());
    QVERIFY(QDir().mkpath(path(QStringLiteral("src/sub"))));
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("src/a.txt")), "aaa"));
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("src/sub/b.txt")), "bbbbb"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("dst"))));
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("dst/old.txt")), "old"));
}

// The database lies in the folder that m_home names, so closeDefault() runs while m_home is still
// held. The test's own EngineCore is a local variable and is already gone by then, also after a
// failed check.
void TestCopyRunEnd::cleanup()
{
    TestSupport::closeDefault();
    m_files.reset();
    m_home.reset();
}

// Gives null when start-up fails or reports even one line, so callers check the pointer before
// they use it. The reported lines are printed first, as the null itself tells no cause.
std::unique_ptr<EngineCore> TestCopyRunEnd::start()
{
    auto core = std::make_unique<EngineCore>(m_clock);
    QStringList reported;
    const bool opened = HeadlessStartup::open(*core, [&reported](const QString& line) { reported << line; });
    for (const QString& line : reported)
        qWarning("start-up: %s", qPrintable(line));
    if (!opened || !reported.isEmpty())
        return nullptr;
    // runToEnd() starts tasks through this runner, so a core without it is never handed out.
    core->createRunner();
    return core;
}

// Writes the task straight to the database, past the running core. The tests therefore call
// reloadTasks() before they run it. An id of 0 or less means failure, with the reason printed.
qint64 TestCopyRunEnd::addCopy(const QString& name, bool clearing)
{
    // The task holds only the addresses of these models, so they have to live until
    // insertCopyTask() has returned. They stay empty.
    QStandardItemModel ext, files, dirs;
    CopyTaskParams task;
    task.taskname = name;
    task.sourcefilesnames = QStringList{path(QStringLiteral("src"))};
    task.destdir = path(QStringLiteral("dst"));
    task.docleardest = clearing ? 1 : 0;
    task.ext = &ext;
    task.files = &files;
    task.dirs = &dirs;
    QString error;
    const qint64 id = TaskRecords().insertCopyTask(task, &error);
    if (id <= 0)
        qWarning("%s", qPrintable(error));
    return id;
}

RunState TestCopyRunEnd::runToEnd(EngineCore& core, qint64 taskId, QStringList* lines)
{
    // The spy is set up before the task starts, so an end that comes at once is not missed.
    QSignalSpy ended(&core, &EngineCore::runEnded);
    const QString warning = core.runner().runTask(taskId);
    if (!warning.isEmpty()) {
        qWarning("%s", qPrintable(warning));
        // Other stands for a run that was refused or did not end in time. No test expects it, so
        // the caller's comparison fails.
        return RunState::Other;
    }
    if (!QTest::qWaitFor([&] { return !ended.isEmpty(); }, 60000))
        return RunState::Other;
    // The end signal can come before the job is gone. Waiting for both lets a test start the same
    // task again or destroy the core without a job left over.
    if (!QTest::qWaitFor([&] { return !core.hasJobs(); }, 60000))
        return RunState::Other;
    // Argument 1 of the signal is the state and argument 2 the lines of the run's end.
    if (lines)
        *lines = ended.first().at(2).toStringList();
    return ended.first().at(1).value<RunState>();
}

// A failed read is only printed. The tests notice it by the number of runs they compare next.
QVector<RunRecord> TestCopyRunEnd::runsOf(qint64 taskId)
{
    QVector<RunRecord> runs;
    QString error;
    if (!RunRecords::readRuns(taskId, runs, &error))
        qWarning("%s", qPrintable(error));
    return runs;
}

void TestCopyRunEnd::storedRowHoldsTheRunsCounts()
{
    auto core = start();
    QVERIFY(core);
    // With clearing on, dst/old.txt has to go, which gives the one removed file below.
    const qint64 id = addCopy(QStringLiteral("Подсчет"), true);
    QVERIFY(id > 0);
    core->reloadTasks();
    QStringList lines;
    QCOMPARE(runToEnd(*core, id, &lines), RunState::FinishedWithoutErrors);

    const QVector<RunRecord> runs = runsOf(id);
    QCOMPARE(runs.size(), 1);
    const RunCounts& c = runs.first().counts;
    QCOMPARE(c.result, RunCounts::Result::Clean);
    QCOMPARE(c.copied, qint64(2));
    QCOMPARE(c.replaced, qint64(0));
    QCOMPARE(c.skipped, qint64(0));
    QCOMPARE(c.failed, qint64(0));
    // 3 bytes of a.txt and 5 of sub/b.txt make 8. The one folder made is sub, as dst exists
    // already.
    QCOMPARE(c.bytesWritten, qint64(8));
    QCOMPARE(c.foldersMade, qint64(1));
    QCOMPARE(c.removed, qint64(1));
    // The stored log's closing line tells the stored counts.
    QStringList stored;
    QString error;
    QVERIFY2(RunRecords::readLog(id, runs.first().runPos, stored, &error), qPrintable(error));
    QCOMPARE(stored, lines);
    // Guards the index size() - 2 below; the line with the counts is the last but one.
    QVERIFY(stored.size() >= 3);
    QVERIFY2(stored.at(stored.size() - 2).endsWith(QStringLiteral(" сек. ") + ThreadCopy::countsText(c)),
             qPrintable(stored.join(QLatin1Char('\n'))));
    QCOMPARE(ThreadCopy::countsText(c),
             QStringLiteral("Скопировано файлов: 2 (8 Б), заменено: 0, пропущено: 0, ошибок: 0"));
}

void TestCopyRunEnd::emptiedSourceEndsWithErrors_data()
{
    QTest::addColumn<bool>("emptied");
    QTest::addColumn<bool>("firstRun");
    // The state travels as an int and is cast back to RunState where its text is needed.
    QTest::addColumn<int>("state");

    QTest::newRow("source emptied after a run that copied") << true << true << int(RunState::FinishedWithErrors);
    // A source that still holds its files, with nothing new to copy, is a clean run.
    QTest::newRow("nothing new in a source with files") << false << true << int(RunState::FinishedWithoutErrors);
    // Without an earlier run that copied there is nothing to compare with.
    QTest::newRow("empty source on the first run") << true << false << int(RunState::FinishedWithoutErrors);
}

void TestCopyRunEnd::emptiedSourceEndsWithErrors()
{
    QFETCH(bool, emptied);
    QFETCH(bool, firstRun);
    QFETCH(int, state);
    auto core = start();
    QVERIFY(core);
    const qint64 id = addCopy(QStringLiteral("Пустеющий"));
    QVERIFY(id > 0);
    core->reloadTasks();
    if (firstRun)
        QCOMPARE(runToEnd(*core, id), RunState::FinishedWithoutErrors);
    if (emptied) {
        // The folder is removed with its contents and made anew, so the run meets an empty source
        // and not a missing one.
        QVERIFY(QDir(path(QStringLiteral("src"))).removeRecursively());
        QVERIFY(QDir().mkpath(path(QStringLiteral("src"))));
    }
    QStringList lines;
    QCOMPARE(int(runToEnd(*core, id, &lines)), state);
    const bool errors = state == int(RunState::FinishedWithErrors);
    const QString line = EmptySourceRule::line(QStringLiteral("Пустеющий"));
    QCOMPARE(lines.contains(line), errors);
    // The status must agree in both places: the stored record and the core's own task list.
    QCOMPARE(TestSupport::storedStatus(id), RunStates::text(RunState(state)));
    QCOMPARE(core->tasks().statusText(id), RunStates::text(RunState(state)));
    const QVector<RunRecord> runs = runsOf(id);
    QCOMPARE(runs.size(), firstRun ? 2 : 1);
    // The newest run comes first. After a first run that copied 2 files, a 0 here can only belong
    // to the second.
    QCOMPARE(runs.first().counts.copied, qint64(0));
    QCOMPARE(runs.first().counts.result, errors ? RunCounts::Result::WithErrors : RunCounts::Result::Clean);
    QCOMPARE(runs.first().counts.firstError, errors ? line : QString());
    // With n lines, the error line is at n - 3, the line with the copying time at n - 2 and one
    // more closes the log.
    if (errors) {
        // The line comes before the closing lines and reads as an error line.
        QCOMPARE(lines.indexOf(line), lines.size() - 3);
        QVERIFY(lines.at(lines.size() - 2).contains(QStringLiteral("Скопировано за: ")));
    }
}

QTEST_GUILESS_MAIN(TestCopyRunEnd)
#include "TestCopyRunEnd.moc"
