// The versions of copy tasks with a dated sub-folder through the engine core: an older database brought up to them
// at start-up, each run's job set up with the task's rules and the versions the records know as clean, and the end
// of a real run storing the folder it wrote into, clean only when the run ended without errors.
#include "TestClock.h"
#include "TestSupport.h"
#include "copyjob/ThreadCopy.h"
#include "core/EngineCore.h"
#include "db/TaskRecords.h"
#include "db/VersionRecords.h"
#include "headless/HeadlessStartup.h"
#include "job/RunState.h"
#include "scheduler/TaskRunner.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(RunState)

namespace {

QStringList versionsOf(qint64 taskId)
{
    QVector<StoredVersion> versions;
    QString error;
    if (!VersionRecords::readVersions(taskId, &versions, &error))
        return {QStringLiteral("<failed> ") + error};
    QStringList lines;
    for (const StoredVersion& v : versions)
        lines << v.folder + (v.clean ? QStringLiteral(" clean") : QStringLiteral(" failed"));
    return lines;
}

} // namespace

class TestVersionRunEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void olderDatabaseIsUpgradedAtStart();
    void runEndStoresTheVersionItMade_data();
    void runEndStoresTheVersionItMade();
    void jobGetsItsRulesAndCleanVersions_data();
    void jobGetsItsRulesAndCleanVersions();

private:
    // The core through every start-up step, with its runner; what the steps reported goes to `reports`.
    std::unique_ptr<EngineCore> start(QStringList* reports = nullptr);
    // A copy task of the source folder into the destination, each run in a dated sub-folder of the default format.
    qint64 addDatedCopy(const QString& name, const QStringList& sources, bool dated = true);
    // Runs the task by hand and waits for its end; the options its job was given go to `options`.
    RunState runToEnd(EngineCore& core, qint64 taskId, CopyJobOptions* options = nullptr);
    QString path(const QString& name) const { return m_files->path() + QLatin1Char('/') + name; }
    QString database() const { return m_home->dataFolder() + QStringLiteral("/RUZU.FDB"); }

    std::unique_ptr<TestSupport::DataHome> m_home;
    std::unique_ptr<QTemporaryDir> m_files;
    // 21 December 2026: the run's folder is "21.12.2026".
    TestClock m_clock{QDateTime(QDate(2026, 12, 21), QTime(3, 0))};
};

void TestVersionRunEnd::initTestCase()
{
    qRegisterMetaType<RunState>();
    TestSupport::prepareEmbeddedEngine();
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
}

void TestVersionRunEnd::init()
{
    m_home = std::make_unique<TestSupport::DataHome>();
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_files->isValid());
    QVERIFY(TestSupport::installAppData(m_home->dataFolder()));
    QCOMPARE(TestSupport::createDatabase(database()), QString());
    QVERIFY(QDir().mkpath(path(QStringLiteral("src"))));
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("src/a.txt")), "a"));
}

void TestVersionRunEnd::cleanup()
{
    TestSupport::closeDefault();
    m_files.reset();
    m_home.reset();
}

std::unique_ptr<EngineCore> TestVersionRunEnd::start(QStringList* reports)
{
    auto core = std::make_unique<EngineCore>(m_clock);
    // The steps the headless face takes; without `reports`, any report of theirs fails the start.
    QStringList reported;
    const bool opened = HeadlessStartup::open(*core, [&reported](const QString& line) { reported << line; });
    if (reports)
        *reports = reported;
    for (const QString& line : reported)
        qWarning("start-up: %s", qPrintable(line));
    if (!opened || (!reports && !reported.isEmpty()))
        return nullptr;
    core->createRunner();
    return core;
}

qint64 TestVersionRunEnd::addDatedCopy(const QString& name, const QStringList& sources, bool dated)
{
    QStandardItemModel ext, files, dirs;
    CopyTaskParams task;
    task.taskname = name;
    task.sourcefilesnames = sources;
    task.destdir = path(QStringLiteral("dst"));
    task.create_add_dir = dated ? 1 : 0;
    task.ext = &ext;
    task.files = &files;
    task.dirs = &dirs;
    QString error;
    const qint64 id = TaskRecords().insertCopyTask(task, &error);
    if (id <= 0)
        qWarning("%s", qPrintable(error));
    return id;
}

RunState TestVersionRunEnd::runToEnd(EngineCore& core, qint64 taskId, CopyJobOptions* options)
{
    QSignalSpy ended(&core, &EngineCore::runEnded);
    // The job is listed, set up and started when jobStarted comes.
    QMetaObject::Connection started = connect(&core.runner(), &TaskRunner::jobStarted, this, [&](qint64 id) {
        for (const ThreadCopy* job : core.runner().copyJobs()) {
            if (options && job->taskId() == id)
                *options = job->options();
        }
    });
    const QString warning = core.runner().runTask(taskId);
    disconnect(started);
    if (!warning.isEmpty()) {
        qWarning("%s", qPrintable(warning));
        return RunState::Other;
    }
    if (!QTest::qWaitFor([&] { return !ended.isEmpty(); }, 60000))
        return RunState::Other;
    // The job is unlisted once its thread has stopped.
    if (!QTest::qWaitFor([&] { return !core.hasJobs(); }, 60000))
        return RunState::Other;
    return ended.first().at(1).value<RunState>();
}

void TestVersionRunEnd::olderDatabaseIsUpgradedAtStart()
{
    QVERIFY(TestSupport::openDefault(database()));
    const qint64 old = addDatedCopy(QStringLiteral("Прежнее"), {path(QStringLiteral("src"))});
    QVERIFY(old > 0);
    // As a database made before the version rules.
    for (const char* procedure : {"SET_VERSION_RULES", "GET_VERSION_RULES", "STORE_TASK_VERSION", "GET_TASK_VERSIONS"})
        QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE ") + QLatin1String(procedure)), QString());
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP TABLE TASK_VERSIONS")), QString());
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP TABLE TASK_VERSION_RULES")), QString());
    TestSupport::closeDefault();

    QStringList reports;
    auto core = start(&reports);
    QVERIFY(core);
    // No box: the database is whole, only older; the console says what was brought up to date.
    QCOMPARE(reports,
             QStringList{QStringLiteral("База данных ") + database()
                         + QStringLiteral(" обновлена: версии в подкаталогах по дате хранятся по правилам "
                                          "задания")});
    QCOMPARE(core->tasks().rowCount(), 1);
    // The task of before keeps every version, and its first run is recorded.
    CopyJobOptions options;
    QCOMPARE(runToEnd(*core, old, &options), RunState::FinishedWithoutErrors);
    QCOMPARE(options.versions, VersionPolicy());
    QCOMPARE(versionsOf(old), QStringList{QStringLiteral("21.12.2026 clean")});
}

void TestVersionRunEnd::runEndStoresTheVersionItMade_data()
{
    QTest::addColumn<bool>("sourceMissing");
    QTest::addColumn<bool>("dated");
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("stored");
    QTest::newRow("a clean run") << false << true << int(RunState::FinishedWithoutErrors)
                                 << QStringList{QStringLiteral("21.12.2026 clean")};
    // One source is gone: the other is copied into the day's folder, and the run ends with errors.
    QTest::newRow("a failed run") << true << true << int(RunState::FinishedWithErrors)
                                  << QStringList{QStringLiteral("21.12.2026 failed")};
    QTest::newRow("no dated sub-folder") << false << false << int(RunState::FinishedWithoutErrors) << QStringList();
}

void TestVersionRunEnd::runEndStoresTheVersionItMade()
{
    QFETCH(bool, sourceMissing);
    QFETCH(bool, dated);
    QFETCH(int, state);
    QFETCH(QStringList, stored);
    QVERIFY(TestSupport::openDefault(database()));
    QStringList sources{path(QStringLiteral("src"))};
    if (sourceMissing)
        sources << path(QStringLiteral("нет такого"));
    const qint64 task = addDatedCopy(QStringLiteral("Архив"), sources, dated);
    QVERIFY(task > 0);
    TestSupport::closeDefault();

    auto core = start();
    QVERIFY(core);
    QCOMPARE(int(runToEnd(*core, task)), state);
    // A source folder's content goes into the day's folder.
    QCOMPARE(QFileInfo::exists(path(QStringLiteral("dst/21.12.2026/a.txt"))), dated);
    QCOMPARE(QFileInfo::exists(path(QStringLiteral("dst/a.txt"))), !dated);
    QCOMPARE(versionsOf(task), stored);
    // A clean run after a failed one on the same day makes that day's folder clean.
    if (sourceMissing) {
        QVERIFY(QDir().mkpath(path(QStringLiteral("нет такого"))));
        QCOMPARE(runToEnd(*core, task), RunState::FinishedWithoutErrors);
        QCOMPARE(versionsOf(task), QStringList{QStringLiteral("21.12.2026 clean")});
    }
}

void TestVersionRunEnd::jobGetsItsRulesAndCleanVersions_data()
{
    QTest::addColumn<bool>("dated");
    QTest::addColumn<bool>("rulesReadable");
    QTest::addColumn<bool>("expectRules");
    QTest::newRow("a dated task") << true << true << true;
    // Without a dated sub-folder there are no versions to keep.
    QTest::newRow("no dated sub-folder") << false << true << false;
    // Rules that cannot be read keep every version; the run goes on and the console says why.
    QTest::newRow("rules unreadable") << true << false << false;
}

void TestVersionRunEnd::jobGetsItsRulesAndCleanVersions()
{
    QFETCH(bool, dated);
    QFETCH(bool, rulesReadable);
    QFETCH(bool, expectRules);
    QVERIFY(TestSupport::openDefault(database()));
    const qint64 task = addDatedCopy(QStringLiteral("С правилами"), {path(QStringLiteral("src"))}, dated);
    const qint64 other = addDatedCopy(QStringLiteral("Другое"), {path(QStringLiteral("src"))});
    QVERIFY(task > 0 && other > 0);
    VersionPolicy rules;
    rules.link_versions = true;
    rules.keep_last = 4;
    rules.keep_daily = 10;
    rules.keep_monthly = 6;
    QString error;
    QVERIFY2(VersionRecords::writeRules(task, rules, &error), qPrintable(error));
    const QDateTime earlier(QDate(2026, 12, 18), QTime(3, 0));
    for (const auto& v :
         {std::make_pair("18.12.2026", true), std::make_pair("19.12.2026", false), std::make_pair("20.12.2026", true)})
        QVERIFY2(VersionRecords::storeVersion(task, QLatin1String(v.first), earlier, v.second, &error),
                 qPrintable(error));
    QVERIFY2(VersionRecords::storeVersion(other, QStringLiteral("17.12.2026"), earlier, true, &error),
             qPrintable(error));
    TestSupport::closeDefault();

    auto core = start();
    QVERIFY(core);
    // After the start, whose upgrade would bring the procedure back.
    if (!rulesReadable)
        QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE GET_TASK_VERSIONS")), QString());
    QSignalSpy console(core.get(), &EngineCore::consoleLine);
    CopyJobOptions options;
    // What the job is given replaces this.
    options.versions.keep_weekly = 77;
    options.cleanVersions = QStringList{QStringLiteral("01.01.2000")};
    options.failedVersions = QStringList{QStringLiteral("02.01.2000")};
    QCOMPARE(runToEnd(*core, task, &options), RunState::FinishedWithoutErrors);
    QCOMPARE(options.taskId, task);
    QCOMPARE(options.versions, expectRules ? rules : VersionPolicy());
    const QStringList clean{QStringLiteral("18.12.2026"), QStringLiteral("20.12.2026")};
    QCOMPARE(options.cleanVersions, expectRules ? clean : QStringList());
    QCOMPARE(options.failedVersions, expectRules ? QStringList{QStringLiteral("19.12.2026")} : QStringList());
    QStringList lines;
    for (const QList<QVariant>& line : qAsConst(console))
        lines << line.first().toString();
    const QString unread
        = QStringLiteral("Задание С правилами: правила хранения версий не прочитаны, хранятся все версии. ");
    QCOMPARE(lines.filter(unread).size(), rulesReadable ? 0 : 1);
}

QTEST_GUILESS_MAIN(TestVersionRunEnd)
#include "TestVersionRunEnd.moc"
