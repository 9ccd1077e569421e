#include "platform/DetachedProcess.h"
#include "platform/DirectoryListing.h"
#include "platform/FileDigest.h"
#include "platform/NativeFile.h"
#include "platform/NativeFileSystem.h"
#include "platform/NativePath.h"
#include "platform/SystemError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QString text(int code)
{
    return QString::fromLocal8Bit(strerror(code));
}

// The state letter of a process ("Z" for one that has ended and is not yet reaped); empty when it is gone.
QString processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close < 0 ? QString() : QString::fromLatin1(line.mid(close + 2, 1));
}

enum class StopFlag
{
    None,
    Clear,
    Set
};

} // namespace

Q_DECLARE_METATYPE(StopFlag)
Q_DECLARE_METATYPE(DetachedProcess::End)

class TestNativeLayer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pathFormIsThePath_data();
    void pathFormIsThePath();
    void errorTextIsEmptyAfterSuccess();
    void listingSortsEntries();
    void listingOfAMissingFolder();
    void listingStopsWhenAsked();
    void openForReadingRefuses_data();
    void openForReadingRefuses();
    void hiddenTemporaryFile_data();
    void hiddenTemporaryFile();
    void copyBothWays_data();
    void copyBothWays();
    void reservedSpaceIsGivenBack();
    void makePathAndFreeSpace();
    void digestOfAFile();
    void waitForEnd_data();
    void waitForEnd();
    void stopEndsTheWaitOnly();

private:
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestNativeLayer::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestNativeLayer::cleanup()
{
    // A held program of a failed test ends instead of outliving it.
    if (m_dir)
        writeFile(path(QStringLiteral("release")), "");
    m_dir.reset();
}

void TestNativeLayer::pathFormIsThePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("absolute") << QStringLiteral("/srv/backup/файл.txt");
    QTest::newRow("two leading slashes") << QStringLiteral("//server/share/f");
    QTest::newRow("backslash is a name character") << QStringLiteral("/tmp/a\\b");
}

void TestNativeLayer::pathFormIsThePath()
{
    QFETCH(QString, path);
    QCOMPARE(NativePath::extendedLengthPath(path), path);
}

void TestNativeLayer::errorTextIsEmptyAfterSuccess()
{
    SystemError::clear();
    QCOMPARE(SystemError::text(), QString());
    NativeFileSystem::Status st;
    QVERIFY(!NativeFileSystem::status(path(QStringLiteral("none")), &st));
    QCOMPARE(SystemError::text(), text(ENOENT));
    QVERIFY(NativeFileSystem::status(m_dir->path(), &st));
    QCOMPARE(SystemError::text(), QString());
    QVERIFY(st.isFolder);
}

void TestNativeLayer::listingSortsEntries()
{
    QVERIFY(writeFile(path(QStringLiteral(".hidden")), "12345"));
    QVERIFY(writeFile(path(QStringLiteral("файл")), "1"));
    QVERIFY(QDir().mkdir(path(QStringLiteral("sub"))));
    QVERIFY(QDir().mkdir(path(QStringLiteral(".hsub"))));
    QVERIFY(::symlink("sub", QFile::encodeName(path(QStringLiteral("sublink"))).constData()) == 0);
    QVERIFY(::symlink("nowhere", QFile::encodeName(path(QStringLiteral("dangling"))).constData()) == 0);
    QVERIFY(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe"))).constData(), 0600) == 0);

    const DirectoryListing listing = DirectoryListing::read(m_dir->path(), nullptr, DirectoryListing::Sizes::Read);
    QVERIFY(listing.opened());
    QVERIFY(listing.isComplete());
    QCOMPARE(listing.errorText(), QString());
    QStringList files = listing.fileNames();
    QStringList folders = listing.folderNames();
    files.sort();
    folders.sort();
    QCOMPARE(files,
             (QStringList{QStringLiteral(".hidden"), QStringLiteral("dangling"), QStringLiteral("pipe"),
                          QStringLiteral("файл")}));
    QCOMPARE(folders, (QStringList{QStringLiteral(".hsub"), QStringLiteral("sub"), QStringLiteral("sublink")}));
    for (const DirectoryListing::Entry& e : listing.entries()) {
        QCOMPARE(e.isSymLink, e.name == QLatin1String("sublink") || e.name == QLatin1String("dangling"));
        if (e.name == QLatin1String(".hidden"))
            QCOMPARE(e.size, qint64(5));
        if (e.isFolder)
            QCOMPARE(e.size, qint64(0));
    }
}

void TestNativeLayer::listingOfAMissingFolder()
{
    const DirectoryListing listing = DirectoryListing::read(path(QStringLiteral("none")));
    QVERIFY(!listing.opened());
    QVERIFY(!listing.isComplete());
    QCOMPARE(listing.errorText(), text(ENOENT));
    QVERIFY(listing.entries().isEmpty());
    QVERIFY(writeFile(path(QStringLiteral("plain")), "x"));
    QCOMPARE(DirectoryListing::read(path(QStringLiteral("plain"))).errorText(), text(ENOTDIR));
}

void TestNativeLayer::listingStopsWhenAsked()
{
    for (int i = 0; i < 10; ++i)
        QVERIFY(writeFile(path(QString::number(i)), "x"));
    const std::atomic_bool stop{true};
    const DirectoryListing listing = DirectoryListing::read(m_dir->path(), &stop);
    QVERIFY(listing.opened());
    QVERIFY(listing.entries().isEmpty());
    const std::atomic_bool go{false};
    QCOMPARE(DirectoryListing::read(m_dir->path(), &go).entries().size(), 10);
}

void TestNativeLayer::openForReadingRefuses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::newRow("missing") << QStringLiteral("missing") << ENOENT;
    QTest::newRow("folder") << QStringLiteral("folder") << EISDIR;
    QTest::newRow("fifo") << QStringLiteral("fifo") << EINVAL;
}

void TestNativeLayer::openForReadingRefuses()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    const QString p = path(QStringLiteral("entry"));
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(p));
    if (kind == QLatin1String("fifo"))
        QVERIFY(::mkfifo(QFile::encodeName(p).constData(), 0600) == 0);
    const NativeFile f = NativeFile::openForReading(p);
    QVERIFY(!f.isOpen());
    QCOMPARE(SystemError::code(), code);
    QCOMPARE(SystemError::text(), text(code));
}

void TestNativeLayer::hiddenTemporaryFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("short") << QStringLiteral("report.doc");
    QTest::newRow("longest name, Cyrillic") << QString(127, QChar(0x0436)).append(QLatin1Char('x'));
}

void TestNativeLayer::hiddenTemporaryFile()
{
    QFETCH(QString, name);
    QString temp;
    NativeFile f = NativeFile::createHiddenTemporary(m_dir->path() + QLatin1Char('/'), name, &temp);
    QVERIFY2(f.isOpen(), qPrintable(SystemError::text()));
    const QString base = temp.mid(temp.lastIndexOf(QLatin1Char('/')) + 1);
    QVERIFY(base.startsWith(QLatin1Char('.')));
    QVERIFY(QFile::encodeName(base).size() <= 255);
    QVERIFY(name.startsWith(base.mid(1, base.size() - 8)));
    QCOMPARE(temp.left(temp.lastIndexOf(QLatin1Char('/'))), m_dir->path());
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(temp).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
}

void TestNativeLayer::copyBothWays_data()
{
    QTest::addColumn<bool>("kernel");
    QTest::newRow("read and write") << false;
    QTest::newRow("copy_file_range") << true;
}

void TestNativeLayer::copyBothWays()
{
    QFETCH(bool, kernel);
    QByteArray content(200000, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    QVERIFY(writeFile(path(QStringLiteral("in")), content));
    NativeFile in = NativeFile::openForReading(path(QStringLiteral("in")));
    NativeFile out = NativeFile::createForWriting(path(QStringLiteral("out")));
    QVERIFY(in.isOpen() && out.isOpen());
    QCOMPARE(in.info().size, qint64(content.size()));
    char buffer[65536];
    int chunks = 0;
    for (;;) {
        qint64 n = 0;
        if (kernel) {
            n = out.copyFrom(in, sizeof buffer);
        } else {
            n = in.read(buffer, sizeof buffer);
            qint64 written = 0;
            if (n > 0)
                QVERIFY(out.writeAll(buffer, n, &written) && written == n);
        }
        QVERIFY(n >= 0);
        if (n == 0)
            break;
        QVERIFY(n <= qint64(sizeof buffer));
        ++chunks;
    }
    QCOMPARE(chunks, 4);
    const timespec access{1000000000, 1};
    const timespec modified{1100000000, 999999999};
    QVERIFY(out.setTimes(access, modified));
    QVERIFY(out.setPermissions(0640));
    QVERIFY(out.close());
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(path(QStringLiteral("out"))).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QCOMPARE(st.st_mtim.tv_sec, modified.tv_sec);
    QCOMPARE(st.st_mtim.tv_nsec, modified.tv_nsec);
    QCOMPARE(st.st_atim.tv_nsec, access.tv_nsec);
    // Read last: reading may move the access time.
    QFile check(path(QStringLiteral("out")));
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), content);
}

void TestNativeLayer::reservedSpaceIsGivenBack()
{
    const qint64 reserve = 8 * 1024 * 1024;
    const auto allocated = [this](const QString& name) {
        struct stat st;
        return ::stat(QFile::encodeName(path(name)).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : -1;
    };
    // Kept: the reserve stays with the file, which shows that this file system reserves at all.
    {
        NativeFile out = NativeFile::createForWriting(path(QStringLiteral("kept")));
        QVERIFY(out.isOpen());
        out.reserve(reserve);
        QVERIFY(out.close());
    }
    if (allocated(QStringLiteral("kept")) < reserve)
        QSKIP("this file system does not reserve space for a file");
    QCOMPARE(QFileInfo(path(QStringLiteral("kept"))).size(), qint64(0));

    // A content shorter than the reserve (a source that shrank while it was copied) gives the rest back.
    NativeFile out = NativeFile::createForWriting(path(QStringLiteral("short")));
    QVERIFY(out.isOpen());
    out.reserve(reserve);
    qint64 written = 0;
    QVERIFY(out.writeAll("0123456789", 10, &written));
    out.releaseUnusedReserve(written);
    QVERIFY(out.close());
    QCOMPARE(QFileInfo(path(QStringLiteral("short"))).size(), qint64(10));
    QVERIFY(allocated(QStringLiteral("short")) < 1024 * 1024);
    QCOMPARE(readAll(path(QStringLiteral("short"))), QByteArray("0123456789"));
}

void TestNativeLayer::makePathAndFreeSpace()
{
    const QString deep = path(QStringLiteral("a/b/c/"));
    QVERIFY(NativeFileSystem::makePath(deep));
    QVERIFY(NativeFileSystem::makePath(deep));
    QVERIFY(QFileInfo(deep).isDir());
    QVERIFY(writeFile(path(QStringLiteral("a/file")), "x"));
    QVERIFY(!NativeFileSystem::makePath(path(QStringLiteral("a/file/sub"))));
    QCOMPARE(SystemError::text(), text(ENOTDIR));
    qint64 free = -1;
    QVERIFY(NativeFileSystem::freeSpace(deep, &free));
    QVERIFY(free > 0);
    QVERIFY(!NativeFileSystem::freeSpace(path(QStringLiteral("none")), &free));
    QVERIFY(NativeFileSystem::rename(path(QStringLiteral("a/file")), path(QStringLiteral("a/b/moved"))));
    QVERIFY(QFile::exists(path(QStringLiteral("a/b/moved"))));
    QVERIFY(!NativeFileSystem::removeFolder(path(QStringLiteral("a"))));
    QCOMPARE(SystemError::text(), text(ENOTEMPTY));
}

void TestNativeLayer::digestOfAFile()
{
    const QByteArray content(300001, 'd');
    QVERIFY(writeFile(path(QStringLiteral("d")), content));
    NativeFile f = NativeFile::openForReading(path(QStringLiteral("d")));
    char buffer[65536];
    QByteArray digest;
    QVERIFY(FileDigest::md5(f, buffer, sizeof buffer, &digest));
    QCOMPARE(digest, QCryptographicHash::hash(content, QCryptographicHash::Md5));
}

void TestNativeLayer::waitForEnd_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<StopFlag>("flag");
    QTest::addColumn<bool>("endedFirst");
    QTest::addColumn<DetachedProcess::End>("end");

    using End = DetachedProcess::End;
    QTest::newRow("exit 0, no stop flag") << QStringLiteral("exit 0") << StopFlag::None << false << End::Exited;
    QTest::newRow("exit 3, stop flag clear") << QStringLiteral("exit 3") << StopFlag::Clear << false << End::Exited;
    QTest::newRow("runs a while, stop flag clear")
        << QStringLiteral("sleep 0.3") << StopFlag::Clear << false << End::Exited;
    QTest::newRow("killed, no stop flag") << QStringLiteral("kill -KILL $$") << StopFlag::None << false << End::Killed;
    QTest::newRow("killed, stop flag clear")
        << QStringLiteral("kill -KILL $$") << StopFlag::Clear << false << End::Killed;
    QTest::newRow("ended before the wait, stop flag clear")
        << QStringLiteral("exit 0") << StopFlag::Clear << true << End::Exited;
    QTest::newRow("ended before the wait, stop flag set")
        << QStringLiteral("exit 0") << StopFlag::Set << true << End::Exited;
    QTest::newRow("killed before the wait, stop flag set")
        << QStringLiteral("kill -KILL $$") << StopFlag::Set << true << End::Killed;
}

void TestNativeLayer::waitForEnd()
{
    QFETCH(QString, body);
    QFETCH(StopFlag, flag);
    QFETCH(bool, endedFirst);
    QFETCH(DetachedProcess::End, end);
    qint64 pid = 0;
    QVERIFY(DetachedProcess::start(QStringLiteral("sh"), {QStringLiteral("-c"), body}, m_dir->path(),
                                   DetachedProcess::Mode::Waitable, &pid));
    QVERIFY(pid > 0);
    if (endedFirst)
        QTRY_COMPARE_WITH_TIMEOUT(processState(pid), QStringLiteral("Z"), 20000);
    std::atomic_bool stop{flag == StopFlag::Set};
    DetachedProcess::End got = DetachedProcess::End::NotWaitedFor;
    QVERIFY(DetachedProcess::waitForEnd(pid, flag == StopFlag::None ? nullptr : &stop, &got));
    QCOMPARE(got, end);
    // Reaped: no zombie is left behind.
    QCOMPARE(processState(pid), QString());
}

void TestNativeLayer::stopEndsTheWaitOnly()
{
    const QString started = path(QStringLiteral("started"));
    const QString release = path(QStringLiteral("release"));
    const QString ended = path(QStringLiteral("ended"));
    const QString body = QStringLiteral("touch '%1'; i=0; while [ ! -e '%2' ] && [ $i -lt 6000 ]; do sleep 0.05; "
                                        "i=$((i+1)); done; touch '%3'")
                             .arg(started, release, ended);
    qint64 pid = 0;
    QVERIFY(DetachedProcess::start(QStringLiteral("sh"), {QStringLiteral("-c"), body}, m_dir->path(),
                                   DetachedProcess::Mode::Waitable, &pid));
    std::atomic_bool stop{false};
    std::atomic_bool returned{false};
    bool waited = false;
    DetachedProcess::End end = DetachedProcess::End::Exited;
    std::thread waiter([&] {
        waited = DetachedProcess::waitForEnd(pid, &stop, &end);
        returned.store(true);
    });
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 20000);
    // The program cannot end before it is released, so the wait is still going.
    QVERIFY(!returned.load());
    stop.store(true);
    waiter.join();
    QVERIFY(waited);
    QCOMPARE(end, DetachedProcess::End::NotWaitedFor);
    // The program was neither killed nor stopped by the end of the wait.
    QVERIFY(!QFile::exists(ended));
    const QString state = processState(pid);
    QVERIFY2(!state.isEmpty() && state != QLatin1String("Z"), qPrintable(state));
    QVERIFY(writeFile(release, ""));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ended), 20000);
    // Nobody waits for it any more, yet it is reaped once it has ended.
    QTRY_COMPARE_WITH_TIMEOUT(processState(pid), QString(), 20000);
    QVERIFY(!DetachedProcess::waitForEnd(0, &stop, &end));
    QCOMPARE(errno, ESRCH);
}

QTEST_GUILESS_MAIN(TestNativeLayer)
#include "TestNativeLayer.moc"
