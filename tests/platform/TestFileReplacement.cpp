/*
 * Drives a file replacement through its steps on real files: open the destination folder, create()
 * the file to write, transfer() the content, then commit(input) or discard(). Between the steps
 * the tests list and read dst, so they fix what lies there at that moment and not just the end
 * result. The folders dst and src/sub are made anew by init() before a test, and the transfers
 * share one member buffer. The last two tests feed folder statuses to the guard of a tree walk,
 * which recognises a folder by its identity and not by its path.
 */
#include "TestSupport.h"

#include "platform/DestinationFolder.h"
#include "platform/FileReplacement.h"
#include "platform/NativeFile.h"
#include "platform/TreeWalkGuard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <memory>

using TestSupport::readFile;
using TestSupport::writeFile;

// The safe replacement of one file and the guard of a tree walk, shared by the copy job and the script host.
class TestFileReplacement : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void replacementTakesContentTimesAndBits_data();
    void replacementTakesContentTimesAndBits();
    void discardKeepsTheOldCopy_data();
    void discardKeepsTheOldCopy();
    void folderInThePlaceCannotBeReplaced();
    void newFileInPlace_data();
    void newFileInPlace();
    void walkEntersEachFolderOnce();
    void walkKnowsItsDestination();

private:
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    // Names in the destination folder "dst", hidden ones included.
    QStringList destinationEntries() const
    {
        // The hidden filter matters because temporary names begin with a dot: without it a
        // left-over temporary file would go unseen and the checks for a single a.bin would pass. A
        // new QDir is made for each call, so the folder is read afresh.
        return QDir(path(QStringLiteral("dst"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    // Smaller than the larger sources, so one bufferful cannot hold them: 10000 bytes are 4096 +
    // 4096 + 1808.
    std::array<char, 4096> m_buffer{};
};

void TestFileReplacement::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(path(QStringLiteral("dst"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("src/sub"))));
}

void TestFileReplacement::cleanup()
{
    m_dir.reset();
}

void TestFileReplacement::replacementTakesContentTimesAndBits_data()
{
    QTest::addColumn<bool>("oldCopy");
    QTest::newRow("new file") << false;
    QTest::newRow("replacing an old copy") << true;
}

void TestFileReplacement::replacementTakesContentTimesAndBits()
{
    QFETCH(bool, oldCopy);
    const QString source = path(QStringLiteral("src/a.bin"));
    const QByteArray content(10000, 'n');
    QVERIFY(writeFile(source, content));
    // Mode and times are set by hand after the content is written: the mode writeFile() leaves
    // depends on the umask, and a later write would move the modification time.
    QVERIFY(::chmod(QFile::encodeName(source).constData(), 0640) == 0);
    // utimensat() takes the access time first and the modification time second, so times[1] is
    // what the copy must carry. Its nanoseconds would expose a copy that keeps whole seconds only.
    const timespec times[2] = {{1000000000, 5}, {1200000000, 123456789}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0) == 0);
    if (oldCopy)
        QVERIFY(writeFile(path(QStringLiteral("dst/a.bin")), "old"));

    DestinationFolder folder(path(QStringLiteral("dst")));
    QVERIFY(folder.openExisting());
    NativeFile input = NativeFile::openForReading(source);
    QVERIFY(input.isOpen());
    // Without the InPlace argument a new file goes through a temporary name too, as the check of
    // temporaryName() shows for both rows.
    FileReplacement replacement(folder, QStringLiteral("a.bin"), oldCopy);
    QVERIFY(replacement.create());
    QVERIFY(NativeFile::isOwnTemporaryName(replacement.temporaryName()));
    QCOMPARE(replacement.folderPath(), path(QStringLiteral("dst")));
    std::atomic_bool stop{false};
    qint64 reported = 0;
    // The callback adds up what it is given, so the comparison with 10000 holds only if a report
    // is the bytes since the last one and not a running total.
    const ContentTransfer::Result result = replacement.transfer(input, m_buffer.data(), qint64(m_buffer.size()), stop,
                                                                [&reported](qint64 bytes) { reported += bytes; });
    QCOMPARE(int(result.outcome), int(ContentTransfer::Outcome::Complete));
    QCOMPARE(reported, qint64(content.size()));
    // Until the commit the destination keeps what it had.
    if (oldCopy)
        QCOMPARE(readFile(path(QStringLiteral("dst/a.bin"))), QByteArray("old"));
    else
        QVERIFY(!QFile::exists(path(QStringLiteral("dst/a.bin"))));
    // commit() is given the source as well: the copy ends up with its times and permission bits,
    // and the source is closed afterwards.
    const FileReplacement::Commit commit = replacement.commit(input);
    QCOMPARE(int(commit.failure), int(FileReplacement::Failure::None));
    QVERIFY(commit.timesSet);
    QVERIFY(commit.permissionsSet);
    QVERIFY(!input.isOpen());
    QCOMPARE(readFile(path(QStringLiteral("dst/a.bin"))), content);
    QCOMPARE(destinationEntries(), QStringList{QStringLiteral("a.bin")});
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(path(QStringLiteral("dst/a.bin"))).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QCOMPARE(st.st_mtim.tv_sec, times[1].tv_sec);
    QCOMPARE(st.st_mtim.tv_nsec, times[1].tv_nsec);
}

void TestFileReplacement::discardKeepsTheOldCopy_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::newRow("stopped before the first chunk") << true;
    QTest::newRow("given up after the content") << false;
}

void TestFileReplacement::discardKeepsTheOldCopy()
{
    QFETCH(bool, stopped);
    const QString source = path(QStringLiteral("src/a.bin"));
    QVERIFY(writeFile(source, QByteArray(20000, 'n')));
    QVERIFY(writeFile(path(QStringLiteral("dst/a.bin")), "old"));
    DestinationFolder folder(path(QStringLiteral("dst")));
    QVERIFY(folder.openExisting());
    NativeFile input = NativeFile::openForReading(source);
    FileReplacement replacement(folder, QStringLiteral("a.bin"), true);
    QVERIFY(replacement.create());
    // A flag set before transfer() starts gives Stopped; a clear one lets all 20000 bytes through.
    // Either way the caller still has to discard.
    std::atomic_bool stop{stopped};
    const ContentTransfer::Result result = replacement.transfer(input, m_buffer.data(), qint64(m_buffer.size()), stop);
    QCOMPARE(int(result.outcome),
             int(stopped ? ContentTransfer::Outcome::Stopped : ContentTransfer::Outcome::Complete));
    // The two entries are the old a.bin and the hidden temporary file, which stays after a stopped
    // transfer until discard() removes it.
    QCOMPARE(destinationEntries().size(), 2);
    QVERIFY(replacement.discard());
    QCOMPARE(destinationEntries(), QStringList{QStringLiteral("a.bin")});
    QCOMPARE(readFile(path(QStringLiteral("dst/a.bin"))), QByteArray("old"));
    // The temporary file is gone: a second removal finds nothing.
    QVERIFY(!replacement.discard());
    // errno is still that of the second discard(), so no other system call may be put between the
    // two checks.
    QCOMPARE(errno, ENOENT);
}

// The copy itself succeeds and the obstacle shows only at commit(): rename() refuses to put a file
// over a folder with EISDIR. The failed commit leaves the temporary file, so discard() must still
// be called and returns true.
void TestFileReplacement::folderInThePlaceCannotBeReplaced()
{
    const QString source = path(QStringLiteral("src/a.bin"));
    QVERIFY(writeFile(source, "new"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("dst/a.bin/inner"))));
    DestinationFolder folder(path(QStringLiteral("dst")));
    QVERIFY(folder.openExisting());
    NativeFile input = NativeFile::openForReading(source);
    FileReplacement replacement(folder, QStringLiteral("a.bin"), true);
    QVERIFY(replacement.create());
    std::atomic_bool stop{false};
    QCOMPARE(int(replacement.transfer(input, m_buffer.data(), qint64(m_buffer.size()), stop).outcome),
             int(ContentTransfer::Outcome::Complete));
    const FileReplacement::Commit commit = replacement.commit(input);
    QCOMPARE(int(commit.failure), int(FileReplacement::Failure::Rename));
    QCOMPARE(commit.errorText, QString::fromLocal8Bit(strerror(EISDIR)));
    QVERIFY(replacement.discard());
    QCOMPARE(destinationEntries(), QStringList{QStringLiteral("a.bin")});
    QVERIFY(QFileInfo(path(QStringLiteral("dst/a.bin/inner"))).isDir());
}

void TestFileReplacement::newFileInPlace_data()
{
    QTest::addColumn<bool>("appearedMeanwhile");
    QTest::addColumn<bool>("givenUp");
    QTest::newRow("written under its own name, times last") << false << false;
    QTest::newRow("given up: the incomplete file goes") << false << true;
    QTest::newRow("made by someone else meanwhile: replaced through a temporary file") << true << false;
}

void TestFileReplacement::newFileInPlace()
{
    QFETCH(bool, appearedMeanwhile);
    QFETCH(bool, givenUp);
    const QString source = path(QStringLiteral("src/a.bin"));
    const QString dest = path(QStringLiteral("dst/a.bin"));
    const QByteArray content(30000, 'p');
    QVERIFY(writeFile(source, content));
    QVERIFY(::chmod(QFile::encodeName(source).constData(), 0604) == 0);
    const timespec times[2] = {{1000000000, 5}, {1200000000, 123456789}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0) == 0);
    DestinationFolder folder(path(QStringLiteral("dst")));
    QVERIFY(folder.openExisting());
    NativeFile input = NativeFile::openForReading(source);
    QVERIFY(input.isOpen());
    // The caller found no file; another program may make one before the copy begins.
    FileReplacement replacement(folder, QStringLiteral("a.bin"), false, FileReplacement::NewFile::InPlace);
    // The file is made after the constructor was told there is none and before create(), so it is
    // create() that must find the name taken and turn to a temporary one.
    if (appearedMeanwhile)
        QVERIFY(writeFile(dest, "theirs"));
    QVERIFY(replacement.create());
    QCOMPARE(replacement.isInPlace(), !appearedMeanwhile);
    if (appearedMeanwhile)
        QVERIFY(NativeFile::isOwnTemporaryName(replacement.temporaryName()));
    else
        QCOMPARE(replacement.temporaryName(), QStringLiteral("a.bin"));
    std::atomic_bool stop{false};
    QCOMPARE(int(replacement.transfer(input, m_buffer.data(), qint64(m_buffer.size()), stop).outcome),
             int(ContentTransfer::Outcome::Complete));
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(dest).constData(), &st) == 0);
    // Here two files lie side by side, theirs and the temporary one, since the other program's
    // file is left alone until commit().
    if (appearedMeanwhile) {
        QCOMPARE(readFile(dest), QByteArray("theirs"));
        QCOMPARE(destinationEntries().size(), 2);
    } else {
        // With all its content the file still has the time of its writing, not the source's: a crash now would
        // leave a file that a later run finds different from its source.
        QCOMPARE(destinationEntries(), QStringList{QStringLiteral("a.bin")});
        QCOMPARE(st.st_size, off_t(content.size()));
        QVERIFY(st.st_mtim.tv_sec != times[1].tv_sec);
    }
    // An unfinished in-place file carries the real name, so discard() has to remove a.bin itself
    // and dst ends up empty.
    if (givenUp) {
        QVERIFY(replacement.discard());
        QCOMPARE(destinationEntries(), QStringList());
        return;
    }
    const FileReplacement::Commit commit = replacement.commit(input);
    QCOMPARE(int(commit.failure), int(FileReplacement::Failure::None));
    QVERIFY(commit.timesSet);
    QVERIFY(commit.permissionsSet);
    QCOMPARE(readFile(dest), content);
    QCOMPARE(destinationEntries(), QStringList{QStringLiteral("a.bin")});
    QVERIFY(::stat(QFile::encodeName(dest).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0604));
    QCOMPARE(st.st_mtim.tv_sec, times[1].tv_sec);
    QCOMPARE(st.st_mtim.tv_nsec, times[1].tv_nsec);
}

void TestFileReplacement::walkEntersEachFolderOnce()
{
    DestinationFolder top(path(QStringLiteral("dst")));
    TreeWalkGuard walk(top);
    NativeFileSystem::Status sub;
    QVERIFY(NativeFileSystem::status(path(QStringLiteral("src/sub")), &sub));
    QVERIFY(!walk.wasEntered(sub));
    QVERIFY(walk.enter(sub));
    QVERIFY(walk.wasEntered(sub));
    // enter() answers whether the folder is new to the walk: the first call records it, the second
    // with the same status returns false, which is how a folder reached twice is noticed.
    QVERIFY(!walk.enter(sub));
}

void TestFileReplacement::walkKnowsItsDestination()
{
    // The destination itself met in the source (a bind mount of it) is found by what it is; any other folder is not.
    QVERIFY(QDir().mkpath(path(QStringLiteral("dst/inner"))));
    DestinationFolder top(path(QStringLiteral("dst")));
    TreeWalkGuard walk(top);
    NativeFileSystem::Status st;
    QVERIFY(NativeFileSystem::status(path(QStringLiteral("dst")), &st));
    QVERIFY(walk.reachesTop(st));
    QVERIFY(NativeFileSystem::status(path(QStringLiteral("src/sub")), &st));
    QVERIFY(!walk.reachesTop(st));
    // dst/inner lies below the top but is not the top, so the answer must be false: only the
    // folder itself counts, not what is inside it.
    QVERIFY(NativeFileSystem::status(path(QStringLiteral("dst/inner")), &st));
    QVERIFY(!walk.reachesTop(st));
}

QTEST_GUILESS_MAIN(TestFileReplacement)
#include "TestFileReplacement.moc"
