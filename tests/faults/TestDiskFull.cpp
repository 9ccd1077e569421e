// A scheduled copy task whose destination disk fills up: the failed file keeps its old copy and the job goes on.
#include "FaultFiles.h"

using namespace FaultFiles;

class TestDiskFull : public QObject
{
    Q_OBJECT

private slots:
    void fullDestinationKeepsOldCopiesAndGoesOn();
};

void TestDiskFull::fullDestinationKeepsOldCopiesAndGoesOn()
{
    ProgramRun run;
    QVERIFY(run.isValid());
    QVERIFY(run.editSetup("ext_log=0", "ext_log=1"));
    const QString source = run.home() + QStringLiteral("/источник");
    const QString dest = run.home() + QStringLiteral("/копия");
    QVERIFY(QDir().mkpath(source + QStringLiteral("/документы")));
    QVERIFY(QDir().mkpath(dest));
    ScratchMount disk = ScratchMount::tmpfs(dest);
    if (!disk.isMounted())
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here: ") + disk.error()));

    // The new big file is larger than the whole 4 MB disk; the old copies beside it are small.
    QVERIFY(TestSupport::writeFile(source + QStringLiteral("/большой.dat"), QByteArray(5 << 20, 'n')));
    QVERIFY(TestSupport::writeFile(source + QStringLiteral("/документы/заметки.txt"), "новые заметки"));
    QVERIFY(TestSupport::writeFile(source + QStringLiteral("/документы/новый.txt"), "новый файл"));
    QVERIFY(writeOldFile(dest + QStringLiteral("/большой.dat"), QByteArray(256 << 10, 'o')));
    QVERIFY(writeOldFile(dest + QStringLiteral("/заметки.txt"), "старые заметки"));
    QVERIFY(writeOldFile(dest + QStringLiteral("/только в копии.txt"), "остается"));
    const QByteArray oldBig = digestOf(dest + QStringLiteral("/большой.dat"));

    FaultGate gate(run.home() + QStringLiteral("/gate"));
    QVERIFY(gate.isValid());
    QVERIFY(run.startSchedulerAtStartUp());
    QVERIFY(run.openRecords());
    // The big file is named first, so that the folder after it shows that the job went on.
    const qint64 id
        = addGatedTask(run, QStringLiteral("Полный диск"),
                       {source + QStringLiteral("/большой.dat"), source + QStringLiteral("/документы")}, dest, gate);
    QVERIFY(id > 0);
    QVERIFY(run.start());

    QVERIFY2(gate.waitForArrival(run.process()), qPrintable(run.errorOutput()));
    // The failed file left no temporary file behind, the old copy is whole, and the files after it were copied.
    QCOMPARE(temporariesIn(dest), QStringList());
    QCOMPARE(digestOf(dest + QStringLiteral("/большой.dat")), oldBig);
    QCOMPARE(TestSupport::readFile(dest + QStringLiteral("/заметки.txt")), QByteArray("новые заметки"));
    QCOMPARE(TestSupport::readFile(dest + QStringLiteral("/новый.txt")), QByteArray("новый файл"));
    QCOMPARE(TestSupport::readFile(dest + QStringLiteral("/только в копии.txt")), QByteArray("остается"));
    gate.release();
    // The next run reaching the gate means the first one has stored its end; the program is still at work.
    QVERIFY2(gate.waitForArrival(run.process()), qPrintable(run.errorOutput()));
    QVERIFY2(run.stop(), qPrintable(run.errorOutput()));
    gate.release();

    QCOMPARE(digestOf(dest + QStringLiteral("/большой.dat")), oldBig);
    QCOMPARE(temporariesIn(dest), QStringList());
    QCOMPARE(run.storedStatus(id), QStringLiteral("Завершено с ошибками"));
    const QString log = run.storedLog(id);
    const QString line = QStringLiteral("Задание Полный диск. Ошибка записи (нет свободного места на диске). "
                                        "Сбойный файл удален: ")
        + dest + QStringLiteral("/большой.dat ");
    QVERIFY2(log.contains(line), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("Копирование ") + source + QStringLiteral("/документы/новый.txt")),
             qPrintable(log));
}

QTEST_GUILESS_MAIN(TestDiskFull)
#include "TestDiskFull.moc"
