// Whole restores of a copy task's backup by the copy job, on a real database and real files in a temporary folder:
// into a new folder, back to the original place with a changed file kept under its new name, from a linked dated
// version, for a task with several sources, and stopped in the middle; never removing anything.
#include "RestoreFixture.h"
#include "TestClock.h"
#include "TestSupport.h"

#include "app/ProgramSettings.h"
#include "copyjob/CopyJobOptions.h"
#include "copyjob/ThreadCopy.h"
#include "db/CopyTaskParams.h"
#include "db/TaskRecords.h"
#include "db/TaskStatusLog.h"
#include "db/VersionRecords.h"
#include "restore/RestoreRun.h"
#include "scheduler/DatabaseRunnerRecords.h"
#include "scheduler/TaskRunLock.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using RestoreFixture::put;
using RestoreFixture::treeOf;

// Runs real copy jobs in both directions: backUp() copies a task's sources into its destination
// with ThreadCopy, the test changes or removes files, and a RestoreRun brings them back. Most
// checks compare treeOf() snapshots taken before and after, which shows changes in the backup as
// well as in the target. init() gives each test and each data row its own folder, database,
// records object, settings and fixed clock. cleanup() drops the records first, then closes the
// database, and deletes the folder last.
Q_DECLARE_METATYPE(QVector<RestoreSelection>)

class TestRestoreRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void intoNewFolder_data();
    void intoNewFolder();
    void toOriginalPlaceKeepsAChangedFile_data();
    void toOriginalPlaceKeepsAChangedFile();
    void linkedVersionComesBackWhole();
    void severalSourcesGoBackToTheirRoots_data();
    void severalSourcesGoBackToTheirRoots();
    void stopInTheMiddleLeavesTheRestAlone();
    void refusedWhileTheTaskRuns();

private:
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    // Answers the new task's id, or a value not above zero on failure. The linked flag adds a rule
    // that versions share unchanged files.
    qint64 addTask(const QStringList& sources, const QString& dest, bool dated = false, bool linked = false);
    // A real backup run of the task at the clock's moment.
    void backUp(qint64 taskId, const QDateTime& when, bool storeClean = true);
    // Runs a restore to its end; answers whether it ended clean.
    bool restore(const RestoreRun::Request& request, RestoreRun* run = nullptr);

    std::unique_ptr<QTemporaryDir> m_dir;
    // Some tests change these before the backup; init() puts the defaults back.
    ProgramSettings m_settings;
    std::unique_ptr<DatabaseRunnerRecords> m_records;
    // Stands at one moment, which makes the suffix of kept files predictable.
    std::unique_ptr<TestClock> m_clock;
};

void TestRestoreRun::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
}

void TestRestoreRun::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The task locks live in the test's own runtime folder.
    QVERIFY(QDir().mkpath(path(QStringLiteral("runtime"))));
    // Only the owner may use a runtime directory under the XDG rules; the mode is set before the
    // variable names the folder.
    QVERIFY(QFile::setPermissions(path(QStringLiteral("runtime")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // Has to be set before the first run takes a task lock, as the lock's place depends on it.
    qputenv("XDG_RUNTIME_DIR", path(QStringLiteral("runtime")).toLocal8Bit());
    const QString db = path(QStringLiteral("RESTORE.FDB"));
    const QString error = TestSupport::createDatabase(db);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(TestSupport::openDefault(db));
    // Made only after the default database has been opened.
    m_records = std::make_unique<DatabaseRunnerRecords>();
    m_settings = ProgramSettings();
    // Chosen with one-digit parts, so the suffix test also sees the padding: 7:08:09 on 6 May 2024
    // becomes 20240506-070809.
    m_clock = std::make_unique<TestClock>(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
}

void TestRestoreRun::cleanup()
{
    // The reverse of init(): the records go before the database is closed, and the database before
    // its file is deleted.
    m_records.reset();
    TestSupport::closeDefault();
    m_dir.reset();
}

qint64 TestRestoreRun::addTask(const QStringList& sources, const QString& dest, bool dated, bool linked)
{
    // The task points to these local models, which must outlive the insert below.
    QStandardItemModel ext, files, dirs;
    CopyTaskParams task;
    task.taskname = QStringLiteral("Документы");
    task.sourcefilesnames = sources;
    task.destdir = dest;
    // A dated task makes a sub-folder per run, such as 2024-05-01; an undated one writes straight
    // into its destination.
    task.create_add_dir = dated ? 1 : 0;
    task.name_add_dir = dated ? QStringLiteral("yyyy-MM-dd") : QString();
    task.ext = &ext;
    task.files = &files;
    task.dirs = &dirs;
    QString error;
    const qint64 id = TaskRecords().insertCopyTask(task, &error);
    // The link rule is stored separately under the task's id, so it can be written only once the
    // insert has given one. If that fails, -1 makes the caller's check of the id fail too.
    if (id > 0 && linked) {
        VersionPolicy policy;
        policy.link_versions = true;
        if (!VersionRecords::writeRules(id, policy, &error))
            return -1;
    }
    return id;
}

void TestRestoreRun::backUp(qint64 taskId, const QDateTime& when, bool storeClean)
{
    CopyJobOptions options;
    QString error;
    // The options are read back from the database, so the backup follows the stored task together
    // with the current m_settings.
    QVERIFY2(CopyJobOptions::fromRecords(*m_records, taskId, m_settings, &options, &error), qPrintable(error));
    // The backup has its own clock, apart from m_clock, so two backups in one test can fall on
    // different days. It is declared before the job and so outlives it.
    TestClock clock(when);
    ThreadCopy job;
    job.setClock(&clock);
    job.setOptions(options);
    // Both spies are attached before the job starts, or an early signal could be missed.
    QSignalSpy stopped(&job, &ThreadCopy::thread_stopped);
    QSignalSpy failed(&job, &ThreadCopy::setTaskStatus);
    job.start();
    // Waiting processes events, which lets signals from the job's thread arrive; after 60 seconds
    // the test fails.
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 60000);
    // The third argument of a status tells of an error. One such status fails the backup, and the
    // job's log is printed to explain it.
    for (const QList<QVariant>& status : qAsConst(failed))
        QVERIFY2(!status.at(2).toBool(), qPrintable(job.logLines().join(QLatin1Char('\n'))));
    // An undated task makes no version and has nothing to record. The result stored is the
    // caller's storeClean, so a good copy can be recorded as one that ended with errors.
    if (!job.versionMade().isEmpty())
        QVERIFY(VersionRecords::storeVersion(taskId, job.versionMade(), when, storeClean, &error));
}

bool TestRestoreRun::restore(const RestoreRun::Request& request, RestoreRun* given)
{
    // Used when the caller passes no run. A test that wants the totals or the suffix afterwards
    // passes its own.
    RestoreRun own(*m_records, m_settings, *m_clock);
    RestoreRun* run = given ? given : &own;
    // Attached before start(), so that even a very short restore is counted.
    QSignalSpy finished(run, &RestoreRun::finished);
    QString error;
    // A refused request never reaches finished, so waiting for it would only run into the timeout.
    // The reason is printed instead.
    if (!run->start(request, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    // A restore that does not end within 60 seconds counts as failed, the same as one that ended
    // with errors.
    if (!QTest::qWaitFor([&finished] { return finished.count() > 0; }, 60000))
        return false;
    // The signal carries the result first and then an error text. The text is only printed; the
    // answer rests on the result alone.
    const QString storeError = finished.first().at(1).toString();
    if (!storeError.isEmpty())
        qWarning("%s", qPrintable(storeError));
    return finished.first().at(0).toBool();
}

void TestRestoreRun::intoNewFolder_data()
{
    // The column type works because it is declared as a metatype above.
    QTest::addColumn<QVector<RestoreSelection>>("selections");
    QTest::addColumn<QStringList>("expected");
    // In the order treeOf() lists its keys, with folders, the empty folder and the link as entries
    // of their own.
    const QStringList all{QStringLiteral("a.txt"), QStringLiteral("sub"), QStringLiteral("sub/b.txt"),
                          QStringLiteral("sub/empty"), QStringLiteral("sub/link")};
    // An empty list of selections means the whole version.
    QTest::newRow("whole version") << QVector<RestoreSelection>() << all;
    QTest::newRow("one folder") << QVector<RestoreSelection>{{QStringLiteral("sub"), true}}
                                << QStringList{QStringLiteral("sub"), QStringLiteral("sub/b.txt"),
                                               QStringLiteral("sub/empty"), QStringLiteral("sub/link")};
    // The folder sub comes along because b.txt keeps its path, but nothing else from it may
    // appear.
    QTest::newRow("one file") << QVector<RestoreSelection>{{QStringLiteral("sub/b.txt"), false}}
                              << QStringList{QStringLiteral("sub"), QStringLiteral("sub/b.txt")};
}

void TestRestoreRun::intoNewFolder()
{
    QFETCH(QVector<RestoreSelection>, selections);
    QFETCH(QStringList, expected);
    QVERIFY(put(path(QStringLiteral("src/a.txt")), "первый", 1500000000));
    QVERIFY(put(path(QStringLiteral("src/sub/b.txt")), "второй", 1500000100));
    QVERIFY(QDir().mkpath(path(QStringLiteral("src/sub/empty"))));
    // The link's target is relative, so it still leads to b.txt beside it in the backup and in the
    // restored folder.
    QVERIFY(QFile::link(QStringLiteral("b.txt"), path(QStringLiteral("src/sub/link"))));
    // The backup keeps the empty folder, and so does its restore.
    m_settings.copy_empty_dir = true;
    const qint64 id = addTask({path(QStringLiteral("src"))}, path(QStringLiteral("dst")));
    QVERIFY(id > 0);
    backUp(id, m_clock->currentDateTime());
    // Both trees are recorded before the restore, to compare with at the end.
    const auto backup = treeOf(path(QStringLiteral("dst")));
    const auto source = treeOf(path(QStringLiteral("src")));

    RestoreRun::Request request;
    request.taskId = id;
    request.selections = selections;
    // This folder does not exist yet; the restore has to make it.
    request.folder = path(QStringLiteral("restored"));
    QVERIFY(restore(request));
    const auto restored = treeOf(path(QStringLiteral("restored")));
    // Comparing the full key list also catches entries that were restored without being asked for.
    QCOMPARE(restored.keys(), expected);
    // Content, times, modes and links as the backup holds them; the backup and the source untouched.
    for (const QString& entry : expected)
        QVERIFY2(restored.value(entry) == backup.value(entry),
                 qPrintable(entry + QLatin1Char(' ') + restored.value(entry) + QStringLiteral(" != ")
                            + backup.value(entry)));
    QCOMPARE(treeOf(path(QStringLiteral("dst"))), backup);
    QCOMPARE(treeOf(path(QStringLiteral("src"))), source);
}

void TestRestoreRun::toOriginalPlaceKeepsAChangedFile_data()
{
    QTest::addColumn<bool>("overwrite");
    QTest::newRow("changed file kept aside") << false;
    QTest::newRow("changed file overwritten") << true;
}

void TestRestoreRun::toOriginalPlaceKeepsAChangedFile()
{
    QFETCH(bool, overwrite);
    // Each file stands for one case at the original place: changed.txt will differ from the
    // backup, lost.txt will be missing, and same.txt will still match.
    QVERIFY(put(path(QStringLiteral("src/changed.txt")), "как было", 1500000000));
    QVERIFY(put(path(QStringLiteral("src/lost.txt")), "потерянный", 1500000000));
    QVERIFY(put(path(QStringLiteral("src/same.txt")), "тот же", 1500000000));
    const qint64 id = addTask({path(QStringLiteral("src"))}, path(QStringLiteral("dst")));
    QVERIFY(id > 0);
    backUp(id, m_clock->currentDateTime());
    // backUp() writes neither log nor status, so a finished run is recorded by hand; the checks at
    // the end need both to be there before the restore.
    QVERIFY(TaskStatusLog::write(id, {QStringLiteral("журнал копирования")}, RunState::FinishedWithoutErrors, nullptr));
    const auto backup = treeOf(path(QStringLiteral("dst")));
    // After the backup: one file changed, one lost, one made new.
    QVERIFY(put(path(QStringLiteral("src/changed.txt")), "изменён после копии", 1700000000));
    QVERIFY(QFile::remove(path(QStringLiteral("src/lost.txt"))));
    // This file is not in the backup, so the restore must leave it as it is.
    QVERIFY(put(path(QStringLiteral("src/new.txt")), "новый", 1700000000));
    // Recorded before the restore, to compare with the file kept aside.
    const auto changed = treeOf(path(QStringLiteral("src"))).value(QStringLiteral("changed.txt"));

    // The test needs its own run, since it reads the suffix and totals after the end.
    RestoreRun run(*m_records, m_settings, *m_clock);
    QVector<CopyDecision> decided;
    // Decisions come in batches, which are gathered here. The connection is made before the start,
    // so that none is missed.
    connect(&run, &RestoreRun::decisions, this, [&decided](const QVector<CopyDecision>& batch) { decided += batch; });
    RestoreRun::Request request;
    request.taskId = id;
    // With toOriginal set no target folder is given; the places come from the task's sources.
    request.toOriginal = true;
    request.overwrite = overwrite;
    QVERIFY(restore(request, &run));
    const QString suffix = RestoreRun::suffixAt(m_clock->currentDateTime());
    // The clock stands at 7:08:09 on 6 May 2024, which gives 20240506-070809.
    QCOMPARE(suffix, QStringLiteral(".до-восстановления-20240506-070809"));
    QCOMPARE(run.suffix(), suffix);

    const auto after = treeOf(path(QStringLiteral("src")));
    QStringList expected{QStringLiteral("changed.txt"), QStringLiteral("lost.txt"), QStringLiteral("new.txt"),
                         QStringLiteral("same.txt")};
    // Only without overwriting is there a fifth file. Its name begins with "changed.txt", so it
    // sorts directly after it, at index 1.
    if (!overwrite)
        expected.insert(1, QStringLiteral("changed.txt") + suffix);
    QCOMPARE(after.keys(), expected);
    // In both rows the original name ends up with the backed-up file; the rows differ only in what
    // becomes of the changed one.
    QCOMPARE(after.value(QStringLiteral("changed.txt")), backup.value(QStringLiteral("changed.txt")));
    QCOMPARE(after.value(QStringLiteral("lost.txt")), backup.value(QStringLiteral("lost.txt")));
    QCOMPARE(TestSupport::readFile(path(QStringLiteral("src/new.txt"))), QByteArray("новый"));
    if (!overwrite) {
        // The changed file, its content and time, under its new name.
        QCOMPARE(after.value(QStringLiteral("changed.txt") + suffix), changed);
        // Only changed.txt gives a reason to keep anything: lost.txt had nothing in its place, and
        // same.txt was equal.
        QCOMPARE(run.totals().count(CopyDecision::Kind::KeptAside), 1);
    } else {
        QCOMPARE(run.totals().count(CopyDecision::Kind::KeptAside), 0);
    }
    // This is same.txt, which already matches the backup.
    QCOMPARE(run.totals().count(CopyDecision::Kind::Unchanged), 1);
    QVERIFY(!decided.isEmpty());
    QCOMPARE(treeOf(path(QStringLiteral("dst"))), backup);

    // The log goes to the task's event log; its status stays that of its last run.
    QCOMPARE(TestSupport::storedStatus(id), QStringLiteral("Завершено без ошибок"));
    const QString log = TestSupport::storedLog(id);
    // The run's log stays before it.
    QVERIFY2(log.startsWith(QStringLiteral("журнал копирования\nВосстановление из копии: Задание «Документы»")),
             qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("на исходное место")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("Восстановление завершено без ошибок")), qPrintable(log));
    // The log names the way differing files were treated: replaced, or kept under the suffix.
    QVERIFY2(log.contains(overwrite ? QStringLiteral("отличающиеся файлы заменяются") : suffix), qPrintable(log));
}

void TestRestoreRun::linkedVersionComesBackWhole()
{
    // kept.txt stays the same through both backups and can be linked, while edited.txt changes in
    // between and can't.
    QVERIFY(put(path(QStringLiteral("src/kept.txt")), "не менялся", 1500000000));
    QVERIFY(put(path(QStringLiteral("src/edited.txt")), "первая правка", 1500000000));
    const qint64 id = addTask({path(QStringLiteral("src"))}, path(QStringLiteral("dst")), true, true);
    QVERIFY(id > 0);
    backUp(id, QDateTime(QDate(2024, 5, 1), QTime(10, 0)));
    QVERIFY(put(path(QStringLiteral("src/edited.txt")), "вторая правка", 1600000000));
    // Recorded as ended with errors, although the copy was good: the restore below shows that such
    // a version can still be brought back.
    backUp(id, QDateTime(QDate(2024, 5, 2), QTime(10, 0)), false);
    // The second version holds the unchanged file as a second name of the first version's.
    quint64 first = 0;
    quint64 second = 0;
    quint64 links = 0;
    QVERIFY(RestoreFixture::inodeOf(path(QStringLiteral("dst/2024-05-01/kept.txt")), &first));
    QVERIFY(RestoreFixture::inodeOf(path(QStringLiteral("dst/2024-05-02/kept.txt")), &second, &links));
    // Equal inode numbers mean one file with two names, and the link count of 2 stands for one
    // name in each version.
    QCOMPARE(second, first);
    QCOMPARE(links, quint64(2));
    const auto backup = treeOf(path(QStringLiteral("dst")));

    RestoreRun::Request request;
    request.taskId = id;
    // A version is chosen by the name of its dated folder.
    request.version = QStringLiteral("2024-05-02");
    request.folder = path(QStringLiteral("restored"));
    QVERIFY(restore(request));
    const auto restored = treeOf(path(QStringLiteral("restored")));
    // The paths start inside the version, so the dated folder itself is not repeated in the
    // target.
    QCOMPARE(restored.keys(), (QStringList{QStringLiteral("edited.txt"), QStringLiteral("kept.txt")}));
    QCOMPARE(restored.value(QStringLiteral("kept.txt")), backup.value(QStringLiteral("2024-05-02/kept.txt")));
    QCOMPARE(TestSupport::readFile(path(QStringLiteral("restored/edited.txt"))), QByteArray("вторая правка"));
    // The restored file is a file of its own: writing it never reaches the versions.
    quint64 restoredInode = 0;
    QVERIFY(RestoreFixture::inodeOf(path(QStringLiteral("restored/kept.txt")), &restoredInode, &links));
    QVERIFY(restoredInode != first);
    QCOMPARE(links, quint64(1));
    QCOMPARE(treeOf(path(QStringLiteral("dst"))), backup);

    // The first version, recorded clean, back to the original place over the edited file.
    request.version = QStringLiteral("2024-05-01");
    // The folder from the first restore is still in the request; with toOriginal set the files go
    // to src all the same.
    request.toOriginal = true;
    QVERIFY(restore(request));
    // The older text comes back under the original name, and the newer one is kept beside it with
    // the suffix instead of being lost.
    QCOMPARE(TestSupport::readFile(path(QStringLiteral("src/edited.txt"))), QByteArray("первая правка"));
    QCOMPARE(TestSupport::readFile(
                 path(QStringLiteral("src/edited.txt") + RestoreRun::suffixAt(m_clock->currentDateTime()))),
             QByteArray("вторая правка"));
    QCOMPARE(treeOf(path(QStringLiteral("dst"))), backup);

    // The whole destination holds every version side by side and has no one original place.
    RestoreRun run(*m_records, m_settings, *m_clock);
    // An empty version name means the whole destination. toOriginal is still set, and that
    // combination is what start() refuses.
    request.version.clear();
    QString error;
    QVERIFY(!run.start(request, &error));
    QVERIFY2(error.contains(QStringLiteral("датированный подкаталог")), qPrintable(error));
    // A well-formed date without a folder is refused as well, with a message of its own.
    request.version = QStringLiteral("2024-05-09");
    QVERIFY(!run.start(request, &error));
    QVERIFY2(error.contains(QStringLiteral("не найдена")), qPrintable(error));
}

void TestRestoreRun::severalSourcesGoBackToTheirRoots_data()
{
    QTest::addColumn<bool>("addDirs");
    QTest::newRow("merged into the destination") << false;
    QTest::newRow("each source in its sub-folder") << true;
}

void TestRestoreRun::severalSourcesGoBackToTheirRoots()
{
    QFETCH(bool, addDirs);
    // Set before the backup and left alone until the restore, so both work from the same layout.
    m_settings.do_add_dir = addDirs ? 1 : 0;
    QVERIFY(put(path(QStringLiteral("one/docs/a.txt")), "из первого", 1500000000));
    QVERIFY(put(path(QStringLiteral("two/photos/b.jpg")), "из второго", 1500000000));
    QVERIFY(put(path(QStringLiteral("single/notes.txt")), "отдельный файл", 1500000000));
    // Two folders and a single file, so both kinds of source have to find their way back.
    const qint64 id
        = addTask({path(QStringLiteral("one")), path(QStringLiteral("two")), path(QStringLiteral("single/notes.txt"))},
                  path(QStringLiteral("dst")));
    QVERIFY(id > 0);
    backUp(id, m_clock->currentDateTime());
    const auto backup = treeOf(path(QStringLiteral("dst")));
    // Makes sure that the row really gives its layout: two/photos/b.jpg with sub-folders,
    // photos/b.jpg when merged.
    QVERIFY(backup.contains(addDirs ? QStringLiteral("two/photos/b.jpg") : QStringLiteral("photos/b.jpg")));
    // Every file is lost; the folders stay.
    QVERIFY(QFile::remove(path(QStringLiteral("one/docs/a.txt"))));
    // The folder photos stays in two. In the merged layout nothing in the backup names the source,
    // and the folders left in the roots show where a file belongs.
    QVERIFY(QFile::remove(path(QStringLiteral("two/photos/b.jpg"))));
    QVERIFY(QFile::remove(path(QStringLiteral("single/notes.txt"))));

    RestoreRun::Request request;
    request.taskId = id;
    request.toOriginal = true;
    QVERIFY(restore(request));
    QCOMPARE(TestSupport::readFile(path(QStringLiteral("one/docs/a.txt"))), QByteArray("из первого"));
    QCOMPARE(TestSupport::readFile(path(QStringLiteral("two/photos/b.jpg"))), QByteArray("из второго"));
    QCOMPARE(TestSupport::readFile(path(QStringLiteral("single/notes.txt"))), QByteArray("отдельный файл"));
    // Nothing crossed over to another root.
    QCOMPARE(treeOf(path(QStringLiteral("one"))).keys(),
             (QStringList{QStringLiteral("docs"), QStringLiteral("docs/a.txt")}));
    QCOMPARE(treeOf(path(QStringLiteral("two"))).keys(),
             (QStringList{QStringLiteral("photos"), QStringLiteral("photos/b.jpg")}));
    // The single file goes back into its folder without anything from the other sources.
    QCOMPARE(treeOf(path(QStringLiteral("single"))).keys(), QStringList{QStringLiteral("notes.txt")});
    QCOMPARE(treeOf(path(QStringLiteral("dst"))), backup);
}

void TestRestoreRun::stopInTheMiddleLeavesTheRestAlone()
{
    // At 8 MiB the file is large enough for the job to report progress, and so be held, before the
    // file is finished.
    QVERIFY(put(path(QStringLiteral("src/big.bin")), TestSupport::randomBytes(7, 8 * 1024 * 1024)));
    QVERIFY(put(path(QStringLiteral("src/later.txt")), "после большого"));
    const qint64 id = addTask({path(QStringLiteral("src"))}, path(QStringLiteral("dst")));
    QVERIFY(id > 0);
    backUp(id, m_clock->currentDateTime());
    // What lies at the target already is never removed, stopped or not.
    QVERIFY(put(path(QStringLiteral("restored/mine.txt")), "свой файл"));

    RestoreRun run(*m_records, m_settings, *m_clock);
    QSignalSpy finished(&run, &RestoreRun::finished);
    RestoreRun::Request request;
    request.taskId = id;
    request.folder = path(QStringLiteral("restored"));
    // The big file is listed first, so that later.txt is still waiting when the stop comes.
    request.selections = {{QStringLiteral("big.bin"), false}, {QStringLiteral("later.txt"), false}};
    QString error;
    // start() returns while the job is at work, which is what lets the test connect to the job and
    // stop it.
    QVERIFY2(run.start(request, &error), qPrintable(error));
    QVERIFY(run.job());
    // The job holds in its first chunk of the big file until the stop has been asked for.
    std::atomic_bool inChunk{false};
    ThreadCopy* job = run.job();
    // The direct connection runs the handler in the thread that emits the signal, so sleeping in
    // it holds the copying itself. A queued one would let the job go on.
    connect(
        job, &ThreadCopy::setPercent, job,
        [&inChunk, job](qint64, double) {
            // exchange() gives the previous value: false on the first call, which goes on to wait,
            // and true on later calls, which return at once.
            if (inChunk.exchange(true))
                return;
            while (!job->isStopRequested())
                QThread::msleep(5);
        },
        Qt::DirectConnection);
    // The stop is asked for only once the job is known to be held; otherwise the copy might not
    // have begun.
    QTRY_VERIFY_WITH_TIMEOUT(inChunk.load(), 60000);
    QVERIFY(run.isRunning());
    run.stop();
    // A stopped run still reports its end, once, and the first argument says it was not clean.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QCOMPARE(finished.first().at(0).toBool(), false);
    QVERIFY(run.wasStopped());
    QVERIFY(!run.isRunning());
    // No half file, nothing after the stop, and the user's own file still there.
    QCOMPARE(treeOf(path(QStringLiteral("restored"))).keys(), QStringList{QStringLiteral("mine.txt")});
    // A stopped restore is written to the task's log as well.
    const QString log = TestSupport::storedLog(id);
    QVERIFY2(log.contains(QStringLiteral("Восстановление остановлено")), qPrintable(log));
    // The lock went with the job: the task can run again.
    QVERIFY(!TaskRunLock::isHeld(m_records->runLockScope(), id));
}

void TestRestoreRun::refusedWhileTheTaskRuns()
{
    QVERIFY(put(path(QStringLiteral("src/a.txt")), "a"));
    const qint64 id = addTask({path(QStringLiteral("src"))}, path(QStringLiteral("dst")));
    QVERIFY(id > 0);
    backUp(id, m_clock->currentDateTime());
    // The test takes the lock itself, in place of a running task. Scope and id must be those the
    // restore uses, and the lock is held to the end of the function.
    TaskRunLock running(m_records->runLockScope(), id);
    QCOMPARE(running.take(), TaskRunLock::Outcome::Taken);
    RestoreRun run(*m_records, m_settings, *m_clock);
    RestoreRun::Request request;
    request.taskId = id;
    request.folder = path(QStringLiteral("restored"));
    QString error;
    // The refusal must come before any work on files: the next check finds that the target folder
    // was not even made.
    QVERIFY(!run.start(request, &error));
    QVERIFY2(error.contains(QStringLiteral("сейчас выполняется")), qPrintable(error));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("restored"))));
    // A script task has no backup to restore.
    const qint64 script = TestSupport::addScriptTask(QStringLiteral("Скрипт"));
    // The script task has an id of its own, so the lock held above is not what refuses it; the
    // message checked below names the kind of task.
    request.taskId = script;
    QVERIFY(!run.start(request, &error));
    QVERIFY2(error.contains(QStringLiteral("только у заданий копирования")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestRestoreRun)
#include "TestRestoreRun.moc"
