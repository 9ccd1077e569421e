// A database file that is not what it seems (cut, empty, not a database, read-only, another user's): the program
// reports it, naming the file, keeps running or ends normally, and leaves the file as it was, byte for byte.
#include "ProgramRun.h"
#include "RecordingDialogs.h"
#include "ScratchMount.h"
#include "TestSupport.h"
#include "mainwindow/new_scheduller.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Two snapshots are equal only if device, inode, mode, owner and every byte agree, so a file
// replaced by an identical copy still counts as changed through its inode. Timestamps are not
// compared.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    QByteArray content;
    bool operator==(const FileIdentity& o) const
    {
        return device == o.device && inode == o.inode && mode == o.mode && owner == o.owner && content == o.content;
    }
};

// When stat fails, the result keeps its defaults. Callers check for a non-zero inode first,
// because two failed snapshots would compare equal.
FileIdentity identityOf(const QString& path)
{
    FileIdentity id;
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return id;
    id = {st.st_dev, st.st_ino, st.st_mode, st.st_uid, TestSupport::readFile(path)};
    return id;
}

bool mentions(const RecordingDialogs& dialogs, const QString& needle)
{
    for (const auto& s : dialogs.shown) {
        if (s.text.contains(needle))
            return true;
    }
    return false;
}

} // namespace

class TestBadDatabaseFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void badFileIsReportedAndKept_data();
    void badFileIsReportedAndKept();

private:
    // Bytes of one intact database, made once in initTestCase; the cut rows take prefixes of it
    // and the "whole" rows write it out unchanged.
    QByteArray m_database;
};

void TestBadDatabaseFile::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("whole.fdb"));
    QCOMPARE(TestSupport::createDatabase(path), QString());
    m_database = TestSupport::readFile(path);
    // Ensures that the cut rows really lose data: 4096 bytes is then less than a sixteenth of the
    // file.
    QVERIFY(m_database.size() > 64 * 1024);
}

void TestBadDatabaseFile::badFileIsReportedAndKept_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("kind"); // "file", "read-only mount", or a case run as "nobody"
    QTest::addColumn<bool>("reported"); // a box or a console line names the file when the window starts here
    QTest::newRow("empty") << QByteArray() << QStringLiteral("file") << true;
    QTest::newRow("cut after its first page") << m_database.left(4096) << QStringLiteral("file") << true;
    QTest::newRow("cut in the middle") << m_database.left(m_database.size() / 2) << QStringLiteral("file") << true;
    QTest::newRow("random bytes") << TestSupport::randomBytes(7, 256 * 1024) << QStringLiteral("file") << true;
    // One line is 20 bytes in UTF-8, so the file holds 100,000 bytes of text.
    QTest::newRow("a text file") << QByteArray("Список дел\n").repeated(5000) << QStringLiteral("file") << true;
    // The empty content in this and the following rows is not used: any kind other than "file"
    // writes m_database instead.
    QTest::newRow("whole, on a read-only mount") << QByteArray() << QStringLiteral("read-only mount") << true;
    // Both "nobody" rows skip the window in this process, which runs as root here and would not be
    // stopped by mode 0600 or 0400.
    QTest::newRow("whole, another user's") << QByteArray() << QStringLiteral("nobody: root's 0600") << false;
    QTest::newRow("whole, read-only for its owner") << QByteArray() << QStringLiteral("nobody: own 0400") << false;
}

void TestBadDatabaseFile::badFileIsReportedAndKept()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, kind);
    QFETCH(bool, reported);
    if (kind != QLatin1String("file") && ::geteuid() != 0)
        QSKIP("mounts and other users need root");
    ProgramRun run;
    QVERIFY(run.isValid());
    const QString path = run.databasePath();
    const bool whole = kind != QLatin1String("file");
    QVERIFY(TestSupport::writeFile(path, whole ? m_database : content));

    std::unique_ptr<ScratchMount> readOnly;
    if (kind == QLatin1String("read-only mount")) {
        readOnly = std::make_unique<ScratchMount>(ScratchMount::bind(path, path));
        QVERIFY2(readOnly->isMounted(), qPrintable(readOnly->error()));
        QCOMPARE(
            QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), path}),
            0);
        QVERIFY(!QFile(path).open(QIODevice::ReadWrite));
    }

    const FileIdentity original = identityOf(path);
    QVERIFY(original.inode != 0);
    if (reported) {
        // The window in this process, so that what it shows can be read.
        qputenv("XDG_DATA_HOME", QFile::encodeName(run.home()));
        RecordingDialogs dialogs;
        {
            new_scheduller window;
            window.interfaceTimer()->stop();
            window.update_interface();
            const QString console = window.console()->toPlainText();
            QVERIFY2(mentions(dialogs, path) || console.contains(path), qPrintable(console));
            QVERIFY(!console.contains(QStringLiteral("Создана новая база данных")));
        }
        QVERIFY(identityOf(path) == original);
    }
    if (kind.startsWith(QLatin1String("nobody"))) {
        QVERIFY(run.runAs(QStringLiteral("nobody")));
        if (kind.endsWith(QLatin1String("root's 0600"))) {
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 0, 0), 0);
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0400), 0);
        }
    }
    const FileIdentity guarded = identityOf(path);
    QVERIFY(guarded.inode != 0);

    QVERIFY2(run.start(false), qPrintable(run.errorOutput()));
    // The database is opened before the window is shown: once the program answers from its main loop or from a
    // box of its start-up, or has ended, it has done what it does with the file.
    QVERIFY2(run.waitUntilAnsweredOrEnded(), qPrintable(run.errorOutput()));
    if (kind.startsWith(QLatin1String("nobody"))) {
        // The program itself runs as that user, not only the tool that started it.
        const QByteArray status
            = TestSupport::readFile(QStringLiteral("/proc/%1/status").arg(run.process().processId()));
        QVERIFY2(status.contains("\nUid:\t65534\t"), status.constData());
    }
    if (run.process().state() == QProcess::Running)
        QVERIFY2(run.stop(), qPrintable(run.errorOutput()));
    else
        run.process().waitForFinished();
    QVERIFY2(run.process().exitStatus() == QProcess::NormalExit, qPrintable(run.errorOutput()));
    QCOMPARE(run.process().exitCode(), 0);
    QVERIFY2(identityOf(path) == guarded, qPrintable(kind));
    QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
}

QTEST_MAIN(TestBadDatabaseFile)
#include "TestBadDatabaseFile.moc"
