// rendal --restore as a real child process in a home of its own: a backup made by --run comes back into a folder,
// a dated version is picked by --version, and what cannot be restored ends with the exit code of bad input.
#include "ProgramRun.h"
#include "RestoreFixture.h"
#include "TestSupport.h"

#include "db/CopyTaskParams.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"
#include "db/TaskRecords.h"

#include <QDir>
#include <QStandardItemModel>
#include <QtTest>

using RestoreFixture::put;

namespace {

// Stores a copy task named «Архив» together with a switched-off schedule, so that it runs only
// when a test asks for it. Gives the new id, or -1 if either record could not be written. The
// records must be open before the call.
qint64 addCopy(const QString& source, const QString& dest, bool dated = false)
{
    CopyTaskParams task;
    task.taskname = QStringLiteral("Архив");
    task.sourcefilesnames = QStringList{source};
    task.destdir = dest;
    task.create_add_dir = dated ? 1 : 0;
    task.name_add_dir = dated ? QStringLiteral("yyyy-MM-dd") : QString();
    // The task only points to these three models. They are left empty and must live until
    // insertCopyTask has returned.
    QStandardItemModel ext, files, dirs;
    task.ext = &ext;
    task.files = &files;
    task.dirs = &dirs;
    QString error;
    const qint64 id = TaskRecords().insertCopyTask(task, &error);
    ScheduleParams schedule;
    schedule.index = id;
    schedule.enable_scheduler = 0;
    schedule.repeat_type = 4;
    // The order matters: the schedule is filed under the task's id, so it is written only when the
    // insert gave a valid one.
    if (id <= 0 || !ScheduleRecords().write(schedule, &error))
        return -1;
    return id;
}

QString describe(const ProgramRun::Result& result)
{
    // Output and errors are filled in by one call, so a "%3" that happens to stand in the
    // program's output is not taken for a place to fill.
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(result.exitCode).arg(result.output, result.errors);
}

} // namespace

// Each test makes its own ProgramRun, and with it its own home and records, so the tests share
// nothing and can run in any order.
class TestRestoreCommand : public QObject
{
    Q_OBJECT

private slots:
    void restoresABackupIntoAFolder();
    void restoresTheNamedVersion();
    void refusesWhatItCannotRestore_data();
    void refusesWhatItCannotRestore();
};

void TestRestoreCommand::restoresABackupIntoAFolder()
{
    ProgramRun run;
    QVERIFY(run.isValid());
    const QString source = run.home() + QStringLiteral("/src");
    const QString dest = run.home() + QStringLiteral("/dst");
    const QString target = run.home() + QStringLiteral("/back");
    // A time far in the past shows whether the restore brings modification times back: a file
    // merely written anew would carry the present time and differ in the snapshot.
    QVERIFY(put(source + QStringLiteral("/a.txt"), "первый", 1500000000));
    QVERIFY(put(source + QStringLiteral("/sub/b.txt"), "второй", 1500000000));
    QVERIFY(run.openRecords());
    const qint64 id = addCopy(source, dest);
    QVERIFY(id > 0);
    const ProgramRun::Result backup = run.runCommand({QStringLiteral("--run"), QString::number(id)});
    QCOMPARE(backup.exitCode, 0);
    // The snapshot is taken before the restore and from the copy, not from the source, as the copy
    // is what has to come back.
    const auto backedUp = RestoreFixture::treeOf(dest);
    // The target already holds a file of the user's, which stays.
    QVERIFY(put(target + QStringLiteral("/mine.txt"), "свой"));

    const ProgramRun::Result result
        = run.runCommand({QStringLiteral("--restore"), QStringLiteral("Архив"), QStringLiteral("--to"), target});
    QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
    QVERIFY2(result.output.startsWith(QStringLiteral("Восстановление из копии: Задание «Архив»")),
             qPrintable(describe(result)));
    QVERIFY2(result.output.contains(QStringLiteral("Восстановление завершено без ошибок")),
             qPrintable(describe(result)));
    auto restored = RestoreFixture::treeOf(target);
    QVERIFY(restored.contains(QStringLiteral("mine.txt")));
    restored.remove(QStringLiteral("mine.txt"));
    // With the user's own file taken out, the maps must be equal: the same paths, sizes, times,
    // modes and contents, and nothing extra.
    QCOMPARE(restored, backedUp);
    // The run's status stays; the restore's log follows the run's in the task's event log.
    QCOMPARE(run.storedStatus(id), QStringLiteral("Завершено без ошибок"));
    const QString log = run.storedLog(id);
    // The leading line break matters: it shows that the heading starts a line after earlier text,
    // so the run's log was not overwritten.
    QVERIFY2(log.contains(QStringLiteral("\nВосстановление из копии: Задание «Архив»")), qPrintable(log));
    QVERIFY2(log.endsWith(QStringLiteral("не изменилось: 0")), qPrintable(log));
}

void TestRestoreCommand::restoresTheNamedVersion()
{
    ProgramRun run;
    QVERIFY(run.isValid());
    const QString dest = run.home() + QStringLiteral("/dst");
    const QString target = run.home() + QStringLiteral("/back");
    // The versions are laid out by hand, with folder names in the yyyy-MM-dd form that addCopy
    // stores for a dated task. Both files get the same default time, so their own times cannot
    // tell which version is newer.
    QVERIFY(put(dest + QStringLiteral("/2024-01-01/a.txt"), "январь"));
    QVERIFY(put(dest + QStringLiteral("/2024-02-01/a.txt"), "февраль"));
    QVERIFY(run.openRecords());
    // The source folder is never created, since a restore has to work from the copies alone.
    const qint64 id = addCopy(run.home() + QStringLiteral("/src"), dest, true);
    QVERIFY(id > 0);
    run.closeRecords();
    const ProgramRun::Result named
        = run.runCommand({QStringLiteral("--restore"), QString::number(id), QStringLiteral("--version"),
                          QStringLiteral("2024-01-01"), QStringLiteral("--to"), target + QStringLiteral("/1")});
    QVERIFY2(named.exitCode == 0, qPrintable(describe(named)));
    // The version's folder is not repeated in the target: 2024-01-01/a.txt arrives as 1/a.txt.
    QCOMPARE(TestSupport::readFile(target + QStringLiteral("/1/a.txt")), QByteArray("январь"));
    // Without --version: the newest.
    const ProgramRun::Result newest = run.runCommand(
        {QStringLiteral("--restore"), QString::number(id), QStringLiteral("--to"), target + QStringLiteral("/2")});
    QVERIFY2(newest.exitCode == 0, qPrintable(describe(newest)));
    QCOMPARE(TestSupport::readFile(target + QStringLiteral("/2/a.txt")), QByteArray("февраль"));
}

// Each row pairs a command line with a piece of the message expected among the errors. The rows
// are built before any home exists, so "@" holds its place in the paths.
void TestRestoreCommand::refusesWhatItCannotRestore_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("no folder") << QStringList{QStringLiteral("--restore"), QStringLiteral("Архив")}
                               << QStringLiteral("--to КАТАЛОГ");
    QTest::newRow("no value for --version")
        << QStringList{QStringLiteral("--restore"), QStringLiteral("Архив"), QStringLiteral("--to"),
                       QStringLiteral("@/back"), QStringLiteral("--version")}
        << QStringLiteral("Для --version укажите");
    QTest::newRow("unknown version") << QStringList{QStringLiteral("--restore"), QStringLiteral("Архив"),
                                                    QStringLiteral("--to"),      QStringLiteral("@/back"),
                                                    QStringLiteral("--version"), QStringLiteral("1999-01-01")}
                                     << QStringLiteral("не найдена");
    QTest::newRow("unknown task") << QStringList{QStringLiteral("--restore"), QStringLiteral("Нет такого"),
                                                 QStringLiteral("--to"), QStringLiteral("@/back")}
                                  << QStringLiteral("Нет такого");
    // This task does exist, unlike the one in the row above, but it is a script and has no copy to
    // restore from.
    QTest::newRow("script task") << QStringList{QStringLiteral("--restore"), QStringLiteral("Скрипт"),
                                                QStringLiteral("--to"), QStringLiteral("@/back")}
                                 << QStringLiteral("только у заданий копирования");
}

void TestRestoreCommand::refusesWhatItCannotRestore()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    ProgramRun run;
    QVERIFY(run.isValid());
    // A restorable copy is in place, so a refusal can only come from the arguments or the kind of
    // task.
    QVERIFY(put(run.home() + QStringLiteral("/dst/a.txt"), "a"));
    QVERIFY(run.openRecords());
    QVERIFY(addCopy(run.home() + QStringLiteral("/src"), run.home() + QStringLiteral("/dst")) > 0);
    QString error;
    QVERIFY(TaskRecords().insertScript(QStringLiteral("Скрипт"), QStringLiteral("1;"), 2, &error) > 0);
    run.closeRecords();
    // Puts the real home in place of "@", so "@/back" becomes the folder whose absence is checked
    // at the end.
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("@"), run.home());
    const ProgramRun::Result result = run.runCommand(arguments);
    // Exit code 2 is required exactly, so a crash or a restore that fails midway with another code
    // does not pass as a refusal.
    QVERIFY2(result.exitCode == 2, qPrintable(describe(result)));
    QVERIFY2(result.errors.contains(message), qPrintable(describe(result)));
    // Nothing was restored.
    QVERIFY(!QFileInfo::exists(run.home() + QStringLiteral("/back")));
}

QTEST_GUILESS_MAIN(TestRestoreCommand)
#include "TestRestoreCommand.moc"
