// The preview and the check of a copy task from the command line, as child processes in homes of their own.
#include "ProgramRun.h"
#include "TestSupport.h"

#include "db/CopyTaskParams.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"
#include "db/TaskRecords.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardItemModel>
#include <QtTest>

namespace {

// Stores a copy task with its schedule switched off and returns the task's id, or -1 when the task
// or its schedule could not be written. The tests call it between run.openRecords() and
// run.closeRecords(); the child process then finds the task by that id or by `name`.
qint64 addCopy(const QString& name, const QString& source, const QString& dest)
{
    CopyTaskParams task;
    task.taskname = name;
    task.sourcefilesnames = QStringList{source};
    task.destdir = dest;
    // With this flag the preview has something to delete: old.txt, which exists in the destination
    // alone, is listed as «удаляется очисткой».
    task.docleardest = 1;
    // The task holds only pointers to these empty models, so they have to live until
    // insertCopyTask() has returned.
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
    // The id is tested first, so no schedule is written for a task that was not stored.
    if (id <= 0 || !ScheduleRecords().write(schedule, &error))
        return -1;
    return id;
}

// Every entry below `folder` with its size, time and content.
QStringList treeOf(const QString& folder)
{
    QStringList entries;
    // Hidden entries are asked for by name, because a hidden file left behind by a command would
    // otherwise go unnoticed.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // For a new.txt holding "new" the entry is its path, 3, the time in milliseconds and
        // 6e6577. The time shows a file rewritten with the same bytes, and hex keeps any content
        // on one line.
        entries << path + QLatin1Char(' ') + QString::number(info.size()) + QLatin1Char(' ')
                + QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char(' ')
                + QString::fromUtf8(TestSupport::readFile(path).toHex());
    }
    // QDirIterator promises no order, and two snapshots are compared as lists.
    entries.sort();
    return entries;
}

// The text shown when a check fails. Both outputs go into one arg() call, so a "%3" printed by the
// program stays as it is and is not taken for a place to fill.
QString describe(const ProgramRun::Result& result)
{
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(result.exitCode).arg(result.output, result.errors);
}

} // namespace

// Each test stores its tasks in a home of its own, runs the command and compares what it printed
// with fixed lines. Neither command may change anything, so files, status and log are recorded
// before it and compared after it. The exit codes are 0 for a preview or an equal copy, 1 for a
// copy that differs and 2 for a refusal.
class TestDecisionCommands : public QObject
{
    Q_OBJECT

private slots:
    void previewPrintsAndWritesNothing();
    void verifyTellsEqualFromDifferent();
    void refusals_data();
    void refusals();
};

void TestDecisionCommands::previewPrintsAndWritesNothing()
{
    ProgramRun run;
    QVERIFY(run.isValid());
    const QString source = run.home() + QStringLiteral("/source");
    const QString dest = run.home() + QStringLiteral("/dest");
    QVERIFY(QDir().mkpath(source) && QDir().mkpath(dest));
    QVERIFY(TestSupport::writeFile(source + QStringLiteral("/new.txt"), "new"));
    QVERIFY(TestSupport::writeFile(dest + QStringLiteral("/old.txt"), "old"));
    QVERIFY(run.openRecords());
    const qint64 id = addCopy(QStringLiteral("Копия"), source, dest);
    QVERIFY(id > 0);
    run.closeRecords();
    // Recorded once the task is stored and before the command runs, so that a status or log
    // written by the preview shows in the last comparisons.
    const QString statusBefore = run.storedStatus(id);
    const QString logBefore = run.storedLog(id);
    const QStringList sourceBefore = treeOf(source);
    const QStringList destBefore = treeOf(dest);

    const ProgramRun::Result result = run.runCommand({QStringLiteral("--preview"), QStringLiteral("Копия")});
    QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
    const QStringList lines = result.output.split(QLatin1Char('\n'));
    // The fields are the action, the size in bytes, the source and the destination. This is a
    // search in a list, so a whole line has to match, while the order of the lines is left open.
    QVERIFY2(lines.contains(QStringLiteral("новый\t3\t") + source + QStringLiteral("/new.txt\t") + dest
                            + QStringLiteral("/new.txt")),
             qPrintable(describe(result)));
    // A deletion has no source: its field stays empty, hence the two tabs in a row.
    QVERIFY2(lines.contains(QStringLiteral("удаляется очисткой\t3\t\t") + dest + QStringLiteral("/old.txt")),
             qPrintable(describe(result)));
    QVERIFY(result.output.contains(QStringLiteral("  новый: 1, байт: 3")));
    QCOMPARE(treeOf(source), sourceBefore);
    QCOMPARE(treeOf(dest), destBefore);
    QCOMPARE(run.storedStatus(id), statusBefore);
    QCOMPARE(run.storedLog(id), logBefore);
}

void TestDecisionCommands::verifyTellsEqualFromDifferent()
{
    ProgramRun run;
    QVERIFY(run.isValid());
    const QString source = run.home() + QStringLiteral("/source");
    const QString dest = run.home() + QStringLiteral("/dest");
    QVERIFY(QDir().mkpath(source) && QDir().mkpath(dest));
    QVERIFY(TestSupport::writeFile(source + QStringLiteral("/a.txt"), "aaaa"));
    QVERIFY(TestSupport::writeFile(source + QStringLiteral("/b.txt"), "bbbb"));
    QVERIFY(run.openRecords());
    const qint64 id = addCopy(QStringLiteral("Проверяемое"), source, dest);
    QVERIFY(id > 0);
    run.closeRecords();
    const ProgramRun::Result copied = run.runCommand({QStringLiteral("--run"), QString::number(id)});
    QVERIFY2(copied.exitCode == 0, qPrintable(describe(copied)));
    // Recorded after the copy, because that run stores a status itself; from here on only --verify
    // runs.
    const QString statusAfterRun = run.storedStatus(id);

    // Named by its number here and by its name below, so both ways are covered.
    const ProgramRun::Result equal = run.runCommand({QStringLiteral("--verify"), QString::number(id)});
    QVERIFY2(equal.exitCode == 0, qPrintable(describe(equal)));
    QVERIFY(equal.output.contains(QStringLiteral("Копия совпадает с источником")));

    // Same size, other content; one missing; one extra.
    QVERIFY(TestSupport::writeFile(dest + QStringLiteral("/a.txt"), "AAAA"));
    QVERIFY(QFile::remove(dest + QStringLiteral("/b.txt")));
    QVERIFY(TestSupport::writeFile(dest + QStringLiteral("/c.txt"), "c"));
    // Recorded after the three changes: the check has to report them and repair none.
    const QStringList destBefore = treeOf(dest);
    const ProgramRun::Result differs = run.runCommand({QStringLiteral("--verify"), QStringLiteral("Проверяемое")});
    QVERIFY2(differs.exitCode == 1, qPrintable(describe(differs)));
    const QStringList lines = differs.output.split(QLatin1Char('\n'));
    // Both files have 4 bytes, so comparing sizes alone would miss this one.
    QVERIFY2(lines.contains(QStringLiteral("отличается от источника\t4\t") + source + QStringLiteral("/a.txt\t") + dest
                            + QStringLiteral("/a.txt")),
             qPrintable(describe(differs)));
    // The size is that of the source file, and the destination is the path where the copy should
    // have been.
    QVERIFY(lines.contains(QStringLiteral("отсутствует в копии\t4\t") + source + QStringLiteral("/b.txt\t") + dest
                           + QStringLiteral("/b.txt")));
    QVERIFY(lines.contains(QStringLiteral("лишний в копии\t1\t\t") + dest + QStringLiteral("/c.txt")));
    QVERIFY(differs.output.contains(QStringLiteral("Копия отличается от источника")));
    QCOMPARE(treeOf(dest), destBefore);
    QCOMPARE(run.storedStatus(id), statusAfterRun);
}

void TestDecisionCommands::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("no task") << QStringList{QStringLiteral("--preview")} << QStringLiteral("укажите номер или имя");
    QTest::newRow("two tasks") << QStringList{QStringLiteral("--verify"), QStringLiteral("1"), QStringLiteral("2")}
                               << QStringLiteral("одного задания");
    QTest::newRow("unknown") << QStringList{QStringLiteral("--verify"), QStringLiteral("Нет такого")}
                             << QStringLiteral("Нет такого");
    // The name has to match the script that refusals() stores.
    QTest::newRow("script") << QStringList{QStringLiteral("--preview"), QStringLiteral("Сценарий")}
                            << QStringLiteral("только у заданий копирования");
}

void TestDecisionCommands::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    ProgramRun run;
    QVERIFY(run.isValid());
    QVERIFY(run.openRecords());
    QString error;
    // Stored for each row, though only the "script" row names it. For that row the task is found,
    // and its kind is the reason for the refusal.
    QVERIFY(TaskRecords().insertScript(QStringLiteral("Сценарий"), QStringLiteral("engine.writeLn('x');"), 2, &error)
            > 0);
    run.closeRecords();
    const ProgramRun::Result result = run.runCommand(arguments);
    // A refusal is 2, so a caller can tell it from the 1 of a copy that differs.
    QVERIFY2(result.exitCode == 2, qPrintable(describe(result)));
    QVERIFY2(result.errors.contains(message), qPrintable(describe(result)));
}

// No display is needed. The moc file is included below because the class with Q_OBJECT is declared
// in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDecisionCommands)
#include "TestDecisionCommands.moc"
