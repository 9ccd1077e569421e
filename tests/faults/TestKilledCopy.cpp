// The program killed while a scheduled copy task writes a large file, then started again.
#include "FaultFiles.h"

using namespace FaultFiles;

class TestKilledCopy : public QObject
{
    Q_OBJECT

private slots:
    void killInTheMiddleOfALargeFileKeepsTheOldCopy();
};

void TestKilledCopy::killInTheMiddleOfALargeFileKeepsTheOldCopy()
{
    ProgramRun run;
    QVERIFY(run.isValid());
    QVERIFY(run.editSetup("ext_log=0", "ext_log=1"));
    const QString source = run.home() + QStringLiteral("/источник");
    const QString dest = run.home() + QStringLiteral("/копия");
    const QString second = run.home() + QStringLiteral("/копия копии");
    QVERIFY(QDir().mkpath(source));
    QVERIFY(QDir().mkpath(dest));
    QVERIFY(QDir().mkpath(second));
    // Large enough that writing it and syncing it to the disk before it replaces the old copy takes a while.
    const qint64 size = qint64(128) << 20;
    QVERIFY(writeLargeFile(source + QStringLiteral("/большой.dat"), size));
    QVERIFY(TestSupport::writeFile(source + QStringLiteral("/малый.txt"), "малый"));
    const QByteArray newBig = digestOf(source + QStringLiteral("/большой.dat"));
    const QByteArray oldContent("старая копия большого файла");

    FaultGate gate(run.home() + QStringLiteral("/gate"));
    FaultGate secondGate(run.home() + QStringLiteral("/gate2"));
    QVERIFY(gate.isValid() && secondGate.isValid());
    QVERIFY(run.startSchedulerAtStartUp());
    QVERIFY(run.openRecords());
    const qint64 id = addGatedTask(run, QStringLiteral("Большая копия"), {source}, dest, gate);
    QVERIFY(id > 0);
    run.closeRecords();

    // The kill must come while the big file is being written; should the copy ever be done first, the old copy is
    // put back and the program killed again.
    QString leftover;
    for (int attempt = 0; attempt < 5 && leftover.isEmpty(); ++attempt) {
        QVERIFY(writeOldFile(dest + QStringLiteral("/большой.dat"), oldContent));
        // The database is there already, so the watch for the temporary file begins with the program.
        QVERIFY(run.start(false));
        QElapsedTimer waited;
        waited.start();
        QStringList found;
        bool copied = false;
        while (found.isEmpty() && !copied && waited.elapsed() < 60000 && run.process().state() == QProcess::Running) {
            found = QDir(dest).entryList(
                {QStringLiteral(".большой.dat") + QLatin1String(temporaryMark) + QLatin1Char('*')},
                QDir::Files | QDir::Hidden | QDir::System);
            copied = QFileInfo(dest + QStringLiteral("/большой.dat")).size() == size;
            if (found.isEmpty() && !copied)
                ::usleep(500);
        }
        QVERIFY2(!found.isEmpty() || copied, qPrintable(run.errorOutput()));
        ::kill(static_cast<pid_t>(run.process().processId()), SIGKILL);
        QVERIFY(run.process().waitForFinished(30000));
        QCOMPARE(run.process().exitStatus(), QProcess::CrashExit);
        if (!found.isEmpty() && QFileInfo::exists(dest + QLatin1Char('/') + found.first()))
            leftover = found.first();
    }
    QVERIFY2(!leftover.isEmpty(), "the copy was always done before the kill");
    QCOMPARE(TestSupport::readFile(dest + QStringLiteral("/большой.dat")), oldContent);
    QVERIFY(QFileInfo(dest + QLatin1Char('/') + leftover).size() <= size);

    // A second task backs up the first one's destination, leftover and all.
    QVERIFY(run.openRecords());
    const qint64 secondId = addGatedTask(run, QStringLiteral("Копия копии"), {dest}, second, secondGate);
    QVERIFY(secondId > 0);
    QVERIFY(run.start());
    QVERIFY2(gate.waitForArrival(run.process()), qPrintable(run.errorOutput()));
    QCOMPARE(digestOf(dest + QStringLiteral("/большой.dat")), newBig);
    QCOMPARE(TestSupport::readFile(dest + QStringLiteral("/малый.txt")), QByteArray("малый"));
    QCOMPARE(temporariesIn(dest), QStringList());
    QVERIFY2(secondGate.waitForArrival(run.process()), qPrintable(run.errorOutput()));
    // Whenever the second task ran, the first one's temporary files were no files of its own to copy.
    QCOMPARE(temporariesIn(second), QStringList());
    // The next arrivals mean that the runs before them have stored their ends.
    gate.release();
    secondGate.release();
    QVERIFY2(gate.waitForArrival(run.process()), qPrintable(run.errorOutput()));
    QVERIFY2(secondGate.waitForArrival(run.process()), qPrintable(run.errorOutput()));
    QVERIFY2(run.stop(), qPrintable(run.errorOutput()));
    gate.release();
    secondGate.release();

    QCOMPARE(run.storedStatus(id), QStringLiteral("Завершено без ошибок"));
    const QString log = run.storedLog(id);
    QVERIFY2(log.contains(QStringLiteral("Копирование ") + source + QStringLiteral("/большой.dat в ") + dest),
             qPrintable(log));
    QVERIFY2(!log.contains(QLatin1String(temporaryMark)), qPrintable(log));
    QCOMPARE(run.storedStatus(secondId), QStringLiteral("Завершено без ошибок"));
    const QString secondLog = run.storedLog(secondId);
    QVERIFY2(secondLog.contains(QStringLiteral("Копирование ") + dest + QStringLiteral("/малый.txt в ") + second),
             qPrintable(secondLog));
    QVERIFY2(!secondLog.contains(QLatin1String(temporaryMark)), qPrintable(secondLog));
    QCOMPARE(temporariesIn(second), QStringList());
    QCOMPARE(digestOf(second + QStringLiteral("/большой.dat")), newBig);
}

QTEST_GUILESS_MAIN(TestKilledCopy)
#include "TestKilledCopy.moc"
