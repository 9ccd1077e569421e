// One copy task over a hundred thousand files with the detailed log in the real main window: the copy is whole,
// the log of as many lines is stored and opens in the event viewer, and the memory the run took is given back.
#include "LoadSupport.h"
#include "RecordingDialogs.h"
#include "TestSupport.h"
#include "db/CopyTaskParams.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"
#include "db/TaskRecords.h"
#include "eventlog/LogLineView.h"
#include "eventlog/get_my_status.h"
#include "mainwindow/new_scheduller.h"
#include "scheduler/TaskRunner.h"

#include "mainwindow/TaskTableView.h"
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

const int Folders = 100;
const int FilesPerFolder = 1000;

// Written with plain calls: a hundred thousand files through QFile would take the test longer than the copy.
bool writeTree(const QString& root)
{
    for (int folder = 0; folder < Folders; ++folder) {
        const QString dir = root + QStringLiteral("/каталог %1").arg(folder);
        if (!QDir().mkpath(dir))
            return false;
        for (int file = 0; file < FilesPerFolder; ++file) {
            const QByteArray name = QFile::encodeName(dir + QStringLiteral("/файл %1.txt").arg(file));
            const QByteArray content = QByteArray::number(folder * FilesPerFolder + file).repeated(1 + file % 7);
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
            ::close(fd);
            if (!written)
                return false;
        }
    }
    return true;
}

} // namespace

class TestBigTask : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hundredThousandFilesAndLines();
};

void TestBigTask::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
}

void TestBigTask::hundredThousandFilesAndLines()
{
    TestSupport::DataHome home;
    QVERIFY(home.isValid());
    // The whole home, database included, lies in memory: the database writes through to its file on every
    // commit, and on a disk that other programs keep busy those writes would measure the disk, not the window.
    LoadSupport::Tmpfs memoryHome(home.home(), "1200m");
    RecordingDialogs dialogs;
    QVERIFY(TestSupport::installAppData(home.dataFolder()));
    const QString setupPath = home.dataFolder() + QStringLiteral("/setup.ini");
    QByteArray ini = TestSupport::readFile(setupPath);
    // The detailed log has a line for every file copied.
    QVERIFY(ini.contains("ext_log=0"));
    ini.replace("ext_log=0", "ext_log=1");
    QVERIFY(TestSupport::writeFile(setupPath, ini));

    const QString source = home.home() + QStringLiteral("/trees/источник");
    const QString dest = home.home() + QStringLiteral("/trees/копия");
    QVERIFY(writeTree(source));
    QVERIFY(QDir().mkpath(dest));

    const QString db = home.dataFolder() + QStringLiteral("/RUZU.FDB");
    QCOMPARE(TestSupport::createDatabase(db), QString());
    QVERIFY(TestSupport::openDefault(db));
    QStandardItemModel ext, files, dirs;
    CopyTaskParams task;
    task.taskname = QStringLiteral("Большое");
    task.sourcefilesnames = QStringList{source};
    task.destdir = dest;
    task.ext = &ext;
    task.files = &files;
    task.dirs = &dirs;
    QString error;
    const qint64 id = TaskRecords().insertCopyTask(task, &error);
    QVERIFY2(id > 0, qPrintable(error));
    TestSupport::closeDefault();

    new_scheduller window;
    QCOMPARE(window.taskTable()->rowCount(), 1);
    window.taskTable()->setCurrentCell(0, 1);
    // The window settles: the interface timer has checked the connection a few times.
    QTest::qWait(1500);
    const LoadSupport::Memory before = LoadSupport::memoryOf();

    qint64 peakKib = before.privateKib;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, &window,
            [&peakKib] { peakKib = qMax(peakKib, LoadSupport::memoryOf().privateKib); });
    sampler.start(100);
    QElapsedTimer run;
    run.start();
    window.runtsk();
    QVERIFY(window.hasJobs());
    QTRY_VERIFY_WITH_TIMEOUT(!window.hasJobs(), 100000);
    const qint64 runMs = run.elapsed();
    // The job object goes by deferred deletion; a moment later all of it is gone.
    QTest::qWait(1500);
    sampler.stop();
    const LoadSupport::Memory after = LoadSupport::memoryOf();
    peakKib = qMax(peakKib, after.privateKib);

    QCOMPARE(window.taskTable()->cellText(0, 2), QStringLiteral("Завершено без ошибок"));
    QCOMPARE(window.taskTable()->cellData(0, 3, Qt::EditRole).toInt(), 100);
    const QString log = TestSupport::storedLog(id);
    const QStringList lines = log.split(QLatin1Char('\n'));
    QCOMPARE(LoadSupport::occurrences(log, QStringLiteral("Копирование ")), Folders * FilesPerFolder);
    QVERIFY(lines.size() > Folders * FilesPerFolder);

    // The event viewer opens the stored log whole, as the status button of the row would.
    window.show_err();
    get_my_status* viewer = window.eventViewer();
    QVERIFY(viewer->isVisible());
    LogLineView* list = viewer->messageList();
    QCOMPARE(list->count(), lines.size());
    QVERIFY2(list->rowText(0).startsWith(QStringLiteral("Задание Большое Начало работы: ")),
             qPrintable(list->rowText(0)));
    QVERIFY2(list->rowText(list->count() - 1).startsWith(QStringLiteral("Задание Большое. Завершено: ")),
             qPrintable(list->rowText(list->count() - 1)));
    QCOMPARE(list->rowText(lines.size() / 2), lines.at(lines.size() / 2));
    viewer->close();

    const QMap<QString, QByteArray> original = LoadSupport::treeDigest(source);
    QCOMPARE(original.size(), Folders + Folders * FilesPerFolder);
    QVERIFY(LoadSupport::treeDigest(dest) == original);
    QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.value(0).text));

    const qint64 grownKib = after.privateKib - before.privateKib;
    qInfo("%d files, %d log lines in %lld ms; private memory before %lld KiB, at the peak %lld KiB, after %lld KiB "
          "(grown %lld KiB); resident before %lld KiB, after %lld KiB",
          Folders * FilesPerFolder, lines.size(), runMs, before.privateKib, peakKib, after.privateKib, grownKib,
          before.rssKib, after.rssKib);
    QVERIFY(before.privateKib > 0);
    // The run itself took several times as much; what stays is the database's caches and the like.
    QVERIFY2(grownKib < 16 * 1024, qPrintable(QStringLiteral("grown by %1 KiB").arg(grownKib)));
}

QTEST_MAIN(TestBigTask)
#include "TestBigTask.moc"
