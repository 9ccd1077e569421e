// The scheduler left on for a long while (ten minutes unless RENDAL_SOAK_MINUTES says otherwise) in the real
// program, with five copy tasks every minute over sources that change between their runs. Afterwards every copy
// equals its source, every run has its log, and the program's memory has grown by no more than a small bound.
// Run by scripts/soak.sh, not by CTest.
#include "LoadSupport.h"
#include "ProgramRun.h"
#include "TestSupport.h"
#include "db/CopyTaskParams.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace {

const int TaskCount = 5;

double soakMinutes()
{
    bool ok = false;
    const double minutes = qEnvironmentVariable("RENDAL_SOAK_MINUTES").toDouble(&ok);
    return ok && minutes > 0 ? minutes : 10.0;
}

QByteArray content(int seed, int size)
{
    QByteArray bytes(size, '\0');
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

bool writeTree(const QString& root, int seed)
{
    for (int folder = 0; folder < 3; ++folder) {
        const QString dir = root + QStringLiteral("/папка %1").arg(folder);
        if (!QDir().mkpath(dir + QStringLiteral("/вложенная")))
            return false;
        for (int file = 0; file < 30; ++file) {
            const QString sub = file % 3 == 0 ? QStringLiteral("/вложенная") : QString();
            if (!TestSupport::writeFile(dir + sub + QStringLiteral("/файл %1.dat").arg(file),
                                        content(seed * 1000 + folder * 100 + file, 100 + file * 3000)))
                return false;
        }
    }
    return TestSupport::writeFile(root + QStringLiteral("/большой.bin"), content(seed, 2 * 1024 * 1024))
        && TestSupport::writeFile(root + QStringLiteral("/тот же размер.dat"), content(seed + 1, 4096));
}

// The runs of a task as its programs before and after the copy noted them.
struct Runs
{
    int starts = 0;
    int ends = 0;
};

Runs runsOf(const QString& marks)
{
    Runs runs;
    const QList<QByteArray> lines = TestSupport::readFile(marks).split('\n');
    for (const QByteArray& line : lines) {
        if (line == "start")
            ++runs.starts;
        else if (line == "end")
            ++runs.ends;
    }
    return runs;
}

struct SoakTask
{
    qint64 id = -1;
    QString name;
    QString source;
    QString dest;
    QString marks;
    // Tasks that clear their destination may also lose and rename files; the others only gain and change them.
    bool clears = false;
    bool md5 = false;
    int changedAfterEnds = -1;
    int changes = 0;
};

// One change of the source between two runs; `round` makes every change different.
bool changeSource(SoakTask& task, int round)
{
    const QString dir = task.source + QStringLiteral("/папка %1").arg(round % 3);
    // A file grows or shrinks.
    const QString changed = dir + QStringLiteral("/файл %1.dat").arg((round * 7) % 30 / 3 * 3 + 1);
    if (!TestSupport::writeFile(changed, content(round * 31 + int(task.id), 500 + (round * 977) % 40000)))
        return false;
    // A new file in a new folder.
    const QString added = task.source + QStringLiteral("/новая %1").arg(round);
    if (!QDir().mkpath(added)
        || !TestSupport::writeFile(added + QStringLiteral("/добавлен.txt"), QByteArray::number(round).repeated(50)))
        return false;
    // The large file changes in a few bytes, its size kept.
    QFile large(task.source + QStringLiteral("/большой.bin"));
    if (!large.open(QIODevice::ReadWrite) || !large.seek((round * 65537) % (2 * 1024 * 1024 - 16))
        || large.write(content(round, 16)) != 16)
        return false;
    large.close();
    if (task.md5) {
        // The same size and the old modification time: only the content comparison sees it.
        const QString same = task.source + QStringLiteral("/тот же размер.dat");
        const QDateTime modified = QFileInfo(same).lastModified();
        QFile file(same);
        const qint64 size = file.size();
        if (!file.open(QIODevice::ReadWrite) || file.write(content(round + 7, int(size))) != size
            || !file.setFileTime(modified, QFileDevice::FileModificationTime))
            return false;
    }
    if (task.clears) {
        // A file goes and another is renamed.
        const QString gone = dir + QStringLiteral("/файл %1.dat").arg((round * 11) % 30);
        QFile::remove(gone);
        const QString from = task.source + QStringLiteral("/новая %1/добавлен.txt").arg(round);
        if (!QFile::rename(from, from + QStringLiteral(".переименован")))
            return false;
        if (round > 1 && !QDir(task.source + QStringLiteral("/новая %1").arg(round - 2)).removeRecursively())
            return false;
    }
    ++task.changes;
    return true;
}

} // namespace

class SoakScheduler : public QObject
{
    Q_OBJECT

private slots:
    void schedulerRunsForLong();
};

void SoakScheduler::schedulerRunsForLong()
{
    const double minutes = soakMinutes();
    ProgramRun run;
    QVERIFY(run.isValid());
    QVERIFY(run.startSchedulerAtStartUp());
    QVERIFY(run.editSetup("ext_log=0", "ext_log=1"));
    LoadSupport::Tmpfs trees(run.home() + QStringLiteral("/trees"), "512m");
    const QString mark = run.home() + QStringLiteral("/mark.sh");
    QVERIFY(TestSupport::writeFile(mark, "#!/bin/sh\necho \"$2\" >> \"$1\"\n"));
    QVERIFY(QFile::setPermissions(mark, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QVERIFY(run.openRecords());
    QVector<SoakTask> tasks(TaskCount);
    for (int i = 0; i < TaskCount; ++i) {
        SoakTask& t = tasks[i];
        t.name = QStringLiteral("Каждую минуту %1").arg(i);
        t.source = run.home() + QStringLiteral("/trees/источник %1").arg(i);
        t.dest = run.home() + QStringLiteral("/trees/копия %1").arg(i);
        t.marks = run.home() + QStringLiteral("/runs-%1").arg(i);
        t.clears = i < 2;
        t.md5 = i == 1 || i == 3;
        QVERIFY(writeTree(t.source, i));
        QVERIFY(QDir().mkpath(t.dest));
        CopyTaskParams params;
        params.taskname = t.name;
        params.sourcefilesnames = QStringList{t.source};
        params.destdir = t.dest;
        params.docleardest = t.clears ? 1 : 0;
        params.cmp_md5 = t.md5 ? 1 : 0;
        params.reWrite = i == 4 ? 1 : 0;
        params.do_before = 1;
        params.execute_before = mark;
        params.execute_before_cmd = t.marks + QStringLiteral(" start");
        params.do_after = 1;
        params.execute_after = mark;
        params.execute_after_cmd = t.marks + QStringLiteral(" end");
        t.id = run.addScheduledCopyTask(params, 1);
        QVERIFY(t.id > 0);
    }
    QVERIFY(run.start(true));
    const qint64 pid = run.process().processId();
    const LoadSupport::Memory atStart = LoadSupport::memoryOf(pid);
    qInfo("soak of %.1f minutes, program %lld: private memory at start %lld KiB, resident %lld KiB", minutes, pid,
          atStart.privateKib, atStart.rssKib);

    QElapsedTimer soak;
    soak.start();
    const qint64 soakMs = qint64(minutes * 60000);
    LoadSupport::Memory warm; // after every task has run once
    qint64 largestKib = 0;
    qint64 lastSample = -10000;
    int round = 0;
    const auto sample = [&] {
        const LoadSupport::Memory now = LoadSupport::memoryOf(pid);
        largestKib = qMax(largestKib, now.privateKib);
        if (warm.privateKib == 0) {
            bool allRan = true;
            for (const SoakTask& t : qAsConst(tasks))
                allRan = allRan && runsOf(t.marks).ends > 0;
            if (allRan)
                warm = now;
        }
        return now;
    };
    while (soak.elapsed() < soakMs) {
        QVERIFY2(run.process().state() == QProcess::Running, qPrintable(run.errorOutput()));
        for (SoakTask& t : tasks) {
            const Runs runs = runsOf(t.marks);
            // Right after a run has ended, about a minute before the next one.
            if (runs.ends == runs.starts && runs.ends > 0 && runs.ends > t.changedAfterEnds) {
                QVERIFY2(changeSource(t, ++round), qPrintable(t.name));
                t.changedAfterEnds = runs.ends;
            }
        }
        if (soak.elapsed() - lastSample >= 5000) {
            lastSample = soak.elapsed();
            sample();
        }
        QTest::qWait(250);
    }
    // Each task runs once more after its last change.
    QElapsedTimer settle;
    settle.start();
    const auto settled = [&] {
        for (const SoakTask& t : qAsConst(tasks)) {
            const Runs runs = runsOf(t.marks);
            if (runs.ends != runs.starts || runs.ends <= t.changedAfterEnds)
                return false;
        }
        return true;
    };
    while (!settled() && settle.elapsed() < 150000 && run.process().state() == QProcess::Running) {
        QTest::qWait(250);
        if (settle.elapsed() % 5000 < 250)
            sample();
    }
    QVERIFY(settled());
    // The log of the last run is stored right after its program after the copy.
    QTest::qWait(3000);
    const LoadSupport::Memory atEnd = sample();
    QVERIFY2(run.stop(), qPrintable(run.errorOutput()));
    QCOMPARE(run.process().exitCode(), 0);

    const qint64 grownKib = atEnd.privateKib - warm.privateKib;
    qInfo("private memory after the first runs %lld KiB, largest %lld KiB, at the end %lld KiB: grown by %lld KiB; "
          "resident after the first runs %lld KiB, at the end %lld KiB",
          warm.privateKib, largestKib, atEnd.privateKib, grownKib, warm.rssKib, atEnd.rssKib);
    int totalRuns = 0;
    for (const SoakTask& t : qAsConst(tasks)) {
        const Runs runs = runsOf(t.marks);
        totalRuns += runs.starts;
        const QString log = run.storedLog(t.id);
        const int logged
            = LoadSupport::occurrences(log, QStringLiteral("Задание ") + t.name + QStringLiteral(" Начало работы: "));
        const int ended
            = LoadSupport::occurrences(log, QStringLiteral("Задание ") + t.name + QStringLiteral(". Завершено: "));
        const bool equal = LoadSupport::treeDigest(t.dest) == LoadSupport::treeDigest(t.source);
        qInfo("%s: %d runs, %d changes of the source, %d logs stored, copy %s", qPrintable(t.name), runs.starts,
              t.changes, logged, equal ? "equals its source" : "DIFFERS from its source");
        QVERIFY(runs.starts >= 2);
        QCOMPARE(runs.ends, runs.starts);
        QCOMPARE(logged, runs.starts);
        QCOMPARE(ended, runs.starts);
        QCOMPARE(run.storedStatus(t.id), QStringLiteral("Завершено без ошибок"));
        QVERIFY2(equal, qPrintable(t.name));
    }
    qInfo("%d runs in %.1f minutes", totalRuns, soak.elapsed() / 60000.0);
    QVERIFY(warm.privateKib > 0);
    QVERIFY2(grownKib < 16 * 1024, qPrintable(QStringLiteral("grown by %1 KiB").arg(grownKib)));
}

int main(int argc, char** argv)
{
    // QtTest ends a test function after five minutes unless told otherwise.
    qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(qint64((soakMinutes() + 15) * 60000)));
    QCoreApplication app(argc, argv);
    SoakScheduler soak;
    return QTest::qExec(&soak, argc, argv);
}

#include "SoakScheduler.moc"
