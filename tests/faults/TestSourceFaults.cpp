// Sources that cannot be read or go away, and a destination that is a file, under a task that clears its backup.
#include "FaultFiles.h"

using namespace FaultFiles;

class TestSourceFaults : public QObject
{
    Q_OBJECT

private slots:
    void sourceFaultsNeverClearTheBackup_data();
    void sourceFaultsNeverClearTheBackup();
};

void TestSourceFaults::sourceFaultsNeverClearTheBackup_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("line"); // what the run logs, before the fault's path
    QTest::addColumn<QString>("path"); // whose path it names: "source", "sub-folder" or "dest"
    // The faults there from the start and those that come during a run are two executables, so that CTest runs
    // them side by side.
#ifdef RENDAL_FAULTS_DURING_RUN
    QTest::newRow("source removed during the run") << "removed"
                                                   << ". Очистка каталога приемника отменена, источник не существует "
                                                   << "source";
    QTest::newRow("source file system unmounted during the run")
        << "unmounted"
        << ". Очистка каталога приемника отменена, источник пуст "
        << "source";
#else
    QTest::newRow("source unreadable to the program's user")
        << "unreadable"
        << ". Очистка каталога приемника отменена, источник недоступен "
        << "source";
    QTest::newRow("sub-folder unreadable to the program's user")
        << "subunreadable"
        << ". Очистка каталога приемника отменена, источник недоступен "
        << "sub-folder";
    QTest::newRow("destination is a file") << "destfile"
                                           << ". Очистка каталога приемника отменена, приемник не является каталогом "
                                           << "dest";
#endif
}

void TestSourceFaults::sourceFaultsNeverClearTheBackup()
{
    QFETCH(QString, fault);
    QFETCH(QString, line);
    QFETCH(QString, path);
    if (::geteuid() != 0)
        QSKIP("running the program as another user and mounting need root");
    ProgramRun run;
    QVERIFY(run.isValid());
    const QString source = run.home() + QStringLiteral("/источник");
    const QString dest = run.home() + QStringLiteral("/копия");
    QVERIFY(QDir().mkpath(source));
    std::unique_ptr<ScratchMount> mount;
    if (fault == QLatin1String("unmounted")) {
        mount = std::make_unique<ScratchMount>(ScratchMount::tmpfs(source));
        QVERIFY2(mount->isMounted(), qPrintable(mount->error()));
    }
    QVERIFY(TestSupport::writeFile(source + QStringLiteral("/а.txt"), "новое а"));
    QVERIFY(QDir().mkpath(source + QStringLiteral("/вложенный")));
    QVERIFY(TestSupport::writeFile(source + QStringLiteral("/вложенный/б.txt"), "новое б"));
    if (fault == QLatin1String("destfile")) {
        QVERIFY(TestSupport::writeFile(dest, "файл на месте каталога"));
    } else {
        QVERIFY(QDir().mkpath(dest + QStringLiteral("/вложенный")));
        QVERIFY(writeOldFile(dest + QStringLiteral("/а.txt"), "старое а"));
        QVERIFY(writeOldFile(dest + QStringLiteral("/только в копии.txt"), "только в копии"));
        QVERIFY(writeOldFile(dest + QStringLiteral("/вложенный/б.txt"), "старое б"));
    }

    FaultGate gate(run.home() + QStringLiteral("/gate"));
    QVERIFY(gate.isValid());
    QVERIFY(run.startSchedulerAtStartUp());
    QVERIFY(run.openRecords());
    const qint64 id = addGatedTask(run, QStringLiteral("Очищаемая копия"), {source}, dest, gate, true);
    QVERIFY(id > 0);
    run.closeRecords();

    // Faults that are there from the start are met by the first run; the others come while it waits at the gate,
    // and the second run meets them.
    const bool partly = fault == QLatin1String("subunreadable");
    const bool fromStart = fault == QLatin1String("unreadable") || partly || fault == QLatin1String("destfile");
    if (fault == QLatin1String("unreadable") || partly) {
        // The home goes to the unprivileged user first; then the source, or one folder in it, is closed to it.
        QVERIFY(run.runAs(QStringLiteral("nobody")));
        const QString closed = partly ? source + QStringLiteral("/вложенный") : source;
        QVERIFY(chownTree(closed, 0, 0));
        QVERIFY(QFile::setPermissions(closed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QMap<QString, QByteArray> backup = treeOf(dest);
    const QByteArray destFile = fault == QLatin1String("destfile") ? TestSupport::readFile(dest) : QByteArray();
    QVERIFY(run.start());
    QVERIFY2(gate.waitForArrival(run.process()), qPrintable(run.errorOutput()));
    if (!fromStart) {
        // The first run met no fault: the backup was cleared and filled anew.
        QCOMPARE(TestSupport::readFile(dest + QStringLiteral("/а.txt")), QByteArray("новое а"));
        QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/только в копии.txt")));
        backup = treeOf(dest);
        if (fault == QLatin1String("removed"))
            QVERIFY(QDir(source).removeRecursively());
        else
            QCOMPARE(::umount2(QFile::encodeName(source).constData(), MNT_DETACH), 0);
        gate.release();
        QVERIFY2(gate.waitForArrival(run.process()), qPrintable(run.errorOutput()));
    }
    // The readable part of a source is copied as always; nothing else in the backup changed.
    if (partly) {
        QCOMPARE(TestSupport::readFile(dest + QStringLiteral("/а.txt")), QByteArray("новое а"));
        backup.remove(QStringLiteral("а.txt"));
    }
    QMap<QString, QByteArray> now = treeOf(dest);
    if (partly)
        now.remove(QStringLiteral("а.txt"));
    QCOMPARE(now, backup);
    gate.release();
    // The next arrival means that the run with the fault has stored its end; the program goes on running the task.
    QVERIFY2(gate.waitForArrival(run.process()), qPrintable(run.errorOutput()));
    QVERIFY2(run.stop(), qPrintable(run.errorOutput()));
    gate.release();

    if (fault == QLatin1String("destfile")) {
        QCOMPARE(TestSupport::readFile(dest), destFile);
    } else {
        now = treeOf(dest);
        if (partly)
            now.remove(QStringLiteral("а.txt"));
        QCOMPARE(now, backup);
    }
    QCOMPARE(run.storedStatus(id), QStringLiteral("Завершено с ошибками"));
    const QString log = run.storedLog(id);
    const QString named = path == QLatin1String("source") ? source
        : path == QLatin1String("dest")                   ? dest
                                                          : source + QStringLiteral("/вложенный");
    const QString expected = QStringLiteral("Задание Очищаемая копия") + line + named;
    QVERIFY2(log.contains(expected), qPrintable(log));
    // Nothing was cleared, so nothing tried to list the file as a folder; the copy says why it put nothing there.
    if (fault == QLatin1String("destfile")) {
        QVERIFY2(!log.contains(QStringLiteral("Ошибка открытия: ") + dest), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("Задание Очищаемая копия. Невозможно создать ") + dest + QLatin1Char(' ')),
                 qPrintable(log));
    }
}

QTEST_GUILESS_MAIN(TestSourceFaults)
#include "TestSourceFaults.moc"
