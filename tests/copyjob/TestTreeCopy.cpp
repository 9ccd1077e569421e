/*
 * Builds small trees in a temporary folder, runs ThreadCopy over them and compares the resulting
 * destination tree, the job's log lines and its signals with what is expected. A typical test lays
 * out src(), calls countSourceSizes() and/or copyTree(), then checks treeOf(dst()) and logLines().
 * Tests about access rights start a separate probe process as "nobody" and compare the lines it
 * prints, while tests about old encodings work on raw bytes through ByteNames. The folders come
 * from m_dir, which init() renews and cleanup() destroys around every data row, so no state passes
 * from one row to the next.
 */
#include "CopyJobFixture.h"

#include "ByteNames.h"
#include "ScratchMount.h"
#include "copyjob/ThreadCopy.h"
#include "platform/DirectoryListing.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

using namespace CopyJobFixture;

// QtTest keeps the cells of a data table in QVariant, so addColumn and QFETCH of CopyJobOptions
// need the type registered, and registered at global scope ahead of their first use below.
Q_DECLARE_METATYPE(CopyJobOptions)

namespace {

// Expected lines take the system's wording from strerror() at run time, because that text depends
// on the C library and the locale and cannot be spelled out in a test.
QString errorText(int code)
{
    return QString::fromLocal8Bit(strerror(code));
}

// The line of a run as "nobody" over root's files, whose owner its copies cannot get.
QString ownerNotKept(const QString& path)
{
    // Lines printed by the probe process name the job "Проба", while jobs run inside this process
    // with the fixture's options() are named "Тест". An expected line must use the name that
    // belongs to the process it comes from.
    return QStringLiteral("Задание Проба. Приемник не сохраняет владельца и группу, например: ") + path;
}

} // namespace

// QtTest calls the private slots itself: a slot ending in _data fills the table for the slot of
// the same name without that ending, which then runs once per row. Helpers that are not tests must
// stay out of the slots section, or they would be run as tests.
class TestTreeCopy : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every row, but after the _data slot that made the rows. A _data slot therefore
    // has no temporary folder to ask for, and m_dir may still be null there.
    void init();
    void cleanup();

    void walk_data();
    void walk();
    void sourceFolderProblems_data();
    void sourceFolderProblems();
    void emptyFolderCreationFails();
    void stopDuringDeepWalk();
    void stopDuringCount();
    void unlistableFolder_data();
    void unlistableFolder();
    void countReportsFoldersInWalkOrder();
    void countReadsLargeFoldersWhole();
    void readOnlySourceFolderKeepsItsFiles();
    void namesThatAreNotUtf8_data();
    void namesThatAreNotUtf8();
    void linksToFoldersAreNeverFollowed();
    void destinationReachedThroughLink_data();
    void destinationReachedThroughLink();
    void linkInDestinationIsNotFollowed_data();
    void linkInDestinationIsNotFollowed();
    void linkAtSourceSubFolderOfDestinationIsNotFollowed();
    void createdFoldersTakeSourceBits_data();
    void createdFoldersTakeSourceBits();
    void rerunOverManyFiles_data();
    void rerunOverManyFiles();
    void statusIsReadAgainAfterAFileWasWritten();
    void listingIsReadAgainAfterAFileWasWritten();
    void folderAfterASkippedOneIsListedItself();
    void pathLongerThanPathMax();

private:
    // These three paths are siblings below the temporary folder and dereference m_dir, so they are
    // valid only between init() and cleanup(). init() creates src() and outside() but leaves dst()
    // missing, which lets a test check whether the job created it.
    QString src() const { return m_dir->path() + QStringLiteral("/src"); }
    QString dst() const { return m_dir->path() + QStringLiteral("/dst"); }
    QString outside() const { return m_dir->path() + QStringLiteral("/outside"); }
    // Turns the placeholders <SRC>, <DST> and <OUT> into this row's real paths. Data rows must use
    // placeholders because their text is written before init() has made the folder; "<SRC>/ex"
    // becomes the path of "ex" below the current src().
    QString expand(QString text) const;
    // Builds the tree below src(): "f <path> <size>", "d <path>", "l <path> <target>", "p <path>" (a FIFO).
    bool build(const QStringList& layout) const;

    // Owns the folder everything is built in; replaced by init() and reset by cleanup(), so its
    // path differs from row to row.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestTreeCopy::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(src()));
    QVERIFY(QDir().mkpath(outside()));
    // A file outside both the source and the destination. Tests with links aim at it or at its
    // folder and then check that it was neither copied nor changed.
    QVERIFY(writeFile(outside() + QStringLiteral("/g.txt"), "outside"));
}

void TestTreeCopy::cleanup()
{
    // The contents are removed by byte names first, since entries whose names are not valid UTF-8
    // do not survive the conversion to QString that a removal by QString path depends on. This
    // must come before the reset, which ends the folder's life and with it the path used here.
    ByteNames::removeContents(QFile::encodeName(m_dir->path()));
    m_dir.reset();
}

QString TestTreeCopy::expand(QString text) const
{
    text.replace(QStringLiteral("<SRC>"), src());
    text.replace(QStringLiteral("<DST>"), dst());
    text.replace(QStringLiteral("<OUT>"), outside());
    return text;
}

// Creates the items in the order given and stops at the first that fails, so a false result can
// leave a partly built tree. An item is split at spaces, so neither paths nor link targets may
// contain one. "f sub/b.txt 5" makes the folder sub and in it a file holding "xxxxx".
bool TestTreeCopy::build(const QStringList& layout) const
{
    for (const QString& item : layout) {
        const QStringList p = item.split(QLatin1Char(' '));
        const QString path = src() + QLatin1Char('/') + p.at(1);
        // The parent folders are made for every kind of item, so a layout need not list them: "l
        // a/loop <SRC>" creates the folder a before the link is placed in it.
        bool ok = QDir().mkpath(QFileInfo(path).path());
        if (p.at(0) == QLatin1String("f"))
            ok = ok && writeFile(path, QByteArray(p.at(2).toInt(), 'x'));
        else if (p.at(0) == QLatin1String("d"))
            ok = ok && QDir().mkpath(path);
        else if (p.at(0) == QLatin1String("l"))
            ok = ok && QFile::link(expand(p.at(2)), path);
        else if (p.at(0) == QLatin1String("p"))
            ok = ok && ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
        // The failed item's earlier step is kept in ok, so a parent folder that could not be made
        // also ends up here.
        if (!ok)
            return false;
    }
    return true;
}

// Each row gives a layout, the options, the sorted relative paths expected in the destination and
// the bytes the count must find. The last two are independent: folder filters narrow what is
// copied, but the byte total still includes files in folders the copy leaves out.
void TestTreeCopy::walk_data()
{
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<CopyJobOptions>("opts");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<qint64>("byteTotal");

    // Three levels with a different size each, so the total shows which level was counted: 3 + 5 +
    // 7 = 15 for the whole tree, and 3 when only the top level is read.
    const QStringList nested{QStringLiteral("f a.txt 3"), QStringLiteral("f sub/b.txt 5"),
                             QStringLiteral("f sub/deep/c.txt 7")};
    QTest::newRow("whole tree") << nested << options()
                                << QStringList{QStringLiteral("a.txt"), QStringLiteral("sub"),
                                               QStringLiteral("sub/b.txt"), QStringLiteral("sub/deep"),
                                               QStringLiteral("sub/deep/c.txt")}
                                << qint64(15);
    QTest::newRow("noRecursive: direct files only")
        << nested << options([](CopyJobOptions& o) { o.noRecursive = true; }) << QStringList{QStringLiteral("a.txt")}
        << qint64(3);

    // e2 holds nothing but the folder x, so it is empty of files at every level. With
    // copy_empty_dir off none of the three folders may appear; with it on all three must.
    const QStringList emptyFolders{QStringLiteral("d e1"), QStringLiteral("d e2/x")};
    QTest::newRow("empty sub-folders, copy_empty_dir off") << emptyFolders << options() << QStringList() << qint64(0);
    QTest::newRow("empty sub-folders, copy_empty_dir on")
        << emptyFolders << options([](CopyJobOptions& o) { o.copy_empty_dir = true; })
        << QStringList{QStringLiteral("e1"), QStringLiteral("e2"), QStringLiteral("e2/x")} << qint64(0);
    QTest::newRow("no entries at all, copy_empty_dir on")
        << QStringList() << options([](CopyJobOptions& o) { o.copy_empty_dir = true; }) << QStringList() << qint64(0);

    // The excluded folder ex is missing from the destination together with its empty sub-folder
    // inner, yet the 2 bytes of ex/f.txt are in the total. The value 1 in dirs.append marks the
    // row as an exclusion.
    QTest::newRow("excluded folder row") << QStringList{QStringLiteral("f ex/f.txt 2"), QStringLiteral("d ex/inner"),
                                                        QStringLiteral("d keep")}
                                         << options([](CopyJobOptions& o) {
                                                o.copy_empty_dir = true;
                                                o.dirs.append(QStringLiteral("<SRC>/ex"), 1);
                                            })
                                         << QStringList{QStringLiteral("keep")} << qint64(2);
    // The value 2 in dirs.append marks a copy-only folder. The folder other is not copied, not
    // even as an empty one, but the count still adds its file: 4 + 1 = 5.
    QTest::newRow("copy-only folder row, copy_empty_dir on")
        << QStringList{QStringLiteral("f sel/g.txt 4"), QStringLiteral("d sel/in"), QStringLiteral("d other"),
                       QStringLiteral("f other/f.txt 1")}
        << options([](CopyJobOptions& o) {
               o.copy_empty_dir = true;
               o.dirs.append(QStringLiteral("<SRC>/sel"), 2);
           })
        << QStringList{QStringLiteral("sel"), QStringLiteral("sel/g.txt"), QStringLiteral("sel/in")} << qint64(5);
    // With copy_empty_dir off the folder sel appears because g.txt goes into it, while sel/in has
    // no file to bring it into being.
    QTest::newRow("copy-only folder row, copy_empty_dir off")
        << QStringList{QStringLiteral("f sel/g.txt 4"), QStringLiteral("d sel/in"), QStringLiteral("d other")}
        << options([](CopyJobOptions& o) { o.dirs.append(QStringLiteral("<SRC>/sel"), 2); })
        << QStringList{QStringLiteral("sel"), QStringLiteral("sel/g.txt")} << qint64(4);

    // Links inside a tree are entries of their own: copied as links with their target text, of size 0, never
    // followed, so nothing outside the source is read and a loop ends nothing.
    QTest::newRow("link back to the source root is copied as a link")
        << QStringList{QStringLiteral("f a/f.txt 1"), QStringLiteral("l a/loop <SRC>")}
        << options([](CopyJobOptions& o) { o.copy_empty_dir = true; })
        << QStringList{QStringLiteral("a"), QStringLiteral("a/f.txt"), QStringLiteral("a/loop")} << qint64(1);
    // A relative target has to arrive as the same text. "." must stay "." and not become an
    // absolute path, which walk() checks by comparing the entries of both trees.
    QTest::newRow("link to its own folder is copied as a link")
        << QStringList{QStringLiteral("f a/f.txt 1"), QStringLiteral("l a/self .")}
        << options([](CopyJobOptions& o) { o.copy_empty_dir = true; })
        << QStringList{QStringLiteral("a"), QStringLiteral("a/f.txt"), QStringLiteral("a/self")} << qint64(1);
    QTest::newRow("link to a folder elsewhere is copied as a link, nothing of it read")
        << QStringList{QStringLiteral("f a/f.txt 1"), QStringLiteral("l b <OUT>")} << options()
        << QStringList{QStringLiteral("a"), QStringLiteral("a/f.txt"), QStringLiteral("b")} << qint64(1);
    QTest::newRow("link to a file is copied as a link")
        << QStringList{QStringLiteral("l g.txt <OUT>/g.txt")} << options() << QStringList{QStringLiteral("g.txt")}
        << qint64(0);
    QTest::newRow("dangling link is copied as a link")
        << QStringList{QStringLiteral("f a.txt 2"), QStringLiteral("l gone <SRC>/nowhere")} << options()
        << QStringList{QStringLiteral("a.txt"), QStringLiteral("gone")} << qint64(2);
    // x leads to y, y leads back to x, and toTop leads to the root above both, so a walk that
    // followed links would never run out of folders. Only the two real files count, 1 + 2 = 3.
    QTest::newRow("links between sibling folders: each a link at its own place")
        << QStringList{QStringLiteral("f x/f.txt 1"), QStringLiteral("l x/toY <SRC>/y"), QStringLiteral("f y/g.txt 2"),
                       QStringLiteral("l y/toX <SRC>/x"), QStringLiteral("l y/toTop ..")}
        << options() << QStringList{QStringLiteral("x"),    QStringLiteral("x/f.txt"), QStringLiteral("x/toY"),
                                    QStringLiteral("y"),    QStringLiteral("y/g.txt"), QStringLiteral("y/toTop"),
                                    QStringLiteral("y/toX")}
        << qint64(3);
    // The file's 9 bytes must be absent from the total as well as from the copy; otherwise the
    // total would be 12 and the progress could not reach the whole.
    QTest::newRow("our own temporary file in a source is neither copied nor counted")
        << QStringList{QStringLiteral("f a.txt 3"), QStringLiteral("f .a.txt.rendal~Ab12Cd 9")} << options()
        << QStringList{QStringLiteral("a.txt")} << qint64(3);
    // A FIFO holds no bytes to count and must not be opened for its content, since reading one
    // without a writer blocks. The total is that of a.txt alone.
    QTest::newRow("FIFO is made anew") << QStringList{QStringLiteral("f a.txt 3"), QStringLiteral("p pipe")}
                                       << options() << QStringList{QStringLiteral("a.txt"), QStringLiteral("pipe")}
                                       << qint64(3);
}

// Counts the source first and then copies it, as two separate calls on one job, and checks both
// results against the same row. A clean run must leave the log empty and send no task status at
// all.
void TestTreeCopy::walk()
{
    QFETCH(QStringList, layout);
    QFETCH(CopyJobOptions, opts);
    QFETCH(QStringList, expected);
    QFETCH(qint64, byteTotal);
    QVERIFY(build(layout));
    // The filter rows in the options still hold placeholders, so they must be expanded before
    // setOptions() hands them to the job; a filter on the literal text "<SRC>/ex" would match no
    // folder.
    mapFilterTexts(opts, [this](const QString& text) { return expand(text); });
    opts.sourcefilesnames = QStringList{src()};

    ThreadCopy job;
    job.setOptions(opts);
    QSignalSpy status(&job, &ThreadCopy::setTaskStatus);
    job.countSourceSizes();
    job.adoptSizeCount(true);
    QCOMPARE(job.byteTotal(), byteTotal);
    // There is one source, so its own size and the total over all sources must agree.
    QCOMPARE(job.pathSize(src()), byteTotal);
    job.copyTree(src(), dst());
    QCOMPARE(job.logLines(), QStringList());
    QCOMPARE(status.count(), 0);
    const QMap<QString, QString> copied = treeOf(dst());
    // QMap returns its keys in sorted order, so the expected lists must be written sorted too,
    // whatever order the job copied the entries in: "y/toTop" stands before "y/toX".
    QCOMPARE(copied.keys(), expected);
    const QMap<QString, QString> original = treeOf(src());
    for (const QString& rel : expected) {
        // A link or a pipe is what it was, a link with the same target text.
        if (!original.value(rel).startsWith(QLatin1Char('f')) && original.value(rel) != QLatin1String("d"))
            QCOMPARE(copied.value(rel), original.value(rel));
        // isFile() looks through links, so a link to a file passes as well; both links then lead
        // to the same target and the sizes agree. Folders, pipes and dangling links are passed
        // over here.
        if (QFileInfo(dst() + QLatin1Char('/') + rel).isFile())
            QCOMPARE(QFileInfo(dst() + QLatin1Char('/') + rel).size(),
                     QFileInfo(src() + QLatin1Char('/') + rel).size());
    }
}

// Sources for which copyTree() must refuse to start. The third column holds the one log line
// expected, with placeholders that are expanded like the paths.
void TestTreeCopy::sourceFolderProblems_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("dest");
    QTest::addColumn<QString>("line");

    QTest::newRow("folder onto itself") << QStringLiteral("<SRC>") << QStringLiteral("<SRC>")
                                        << QStringLiteral("Задание Тест. Каталог приемника = Каталогу источника");
    QTest::newRow("missing folder") << QStringLiteral("<SRC>/none") << QStringLiteral("<DST>")
                                    << QStringLiteral("Задание Тест. Каталог или файл не существует <SRC>/none");
    QTest::newRow("a file is no folder") << QStringLiteral("<OUT>/g.txt") << QStringLiteral("<DST>")
                                         << QStringLiteral("Задание Тест. Каталог или файл не существует <OUT>/g.txt");
}

// A refused source has to give one log line and one error status and leave no trace: no
// destination folder is made, and the source keeps its single file even when it was named as its
// own destination.
void TestTreeCopy::sourceFolderProblems()
{
    QFETCH(QString, source);
    QFETCH(QString, dest);
    QFETCH(QString, line);
    QVERIFY(writeFile(src() + QStringLiteral("/a.txt"), "a"));
    ThreadCopy job;
    job.setOptions(options());
    QSignalSpy status(&job, &ThreadCopy::setTaskStatus);
    job.copyTree(expand(source), expand(dest));
    QCOMPARE(job.logLines(), QStringList{expand(line)});
    QCOMPARE(errorReports(status), 1);
    // Together with the line before, this shows that the error report is the only status sent,
    // with no other status beside it.
    QCOMPARE(status.count(), 1);
    QVERIFY(!QFileInfo::exists(dst()));
    QCOMPARE(treeOf(src()).keys(), QStringList{QStringLiteral("a.txt")});
}

// Checks that a failed folder creation is not the end of the walk: both e1 and e2 must be
// reported, and the file that blocks them must survive unchanged.
void TestTreeCopy::emptyFolderCreationFails()
{
    QVERIFY(build({QStringLiteral("d e1"), QStringLiteral("d e2")}));
    // A file where the destination folder should be makes every creation below it fail.
    QVERIFY(writeFile(dst(), "in the way"));
    ThreadCopy job;
    job.setOptions(options([](CopyJobOptions& o) { o.copy_empty_dir = true; }));
    QSignalSpy status(&job, &ThreadCopy::setTaskStatus);
    job.copyTree(src(), dst());
    // Each folder that cannot be made is reported; its siblings are still tried.
    const QStringList log = job.logLines();
    QCOMPARE(log.size(), 2);
    // The prefix stops at "/e", which fits both folders, because the order in which the file
    // system lists them is not fixed.
    const QString prefix = QStringLiteral("Задание Тест. Невозможно создать ") + dst() + QStringLiteral("/e");
    for (const QString& line : log) {
        QVERIFY2(line.startsWith(prefix), qPrintable(line));
        // A path that runs through a plain file fails with ENOTDIR, and the line must end in that
        // reason.
        QVERIFY2(line.endsWith(QLatin1Char(' ') + errorText(ENOTDIR)), qPrintable(line));
    }
    // With the shared prefix checked above, two different lines mean one for each folder and not
    // the same folder reported twice.
    QVERIFY(log.at(0) != log.at(1));
    QCOMPARE(errorReports(status), 2);
    QCOMPARE(readFile(dst()), QByteArray("in the way"));
}

// Stops a copy from inside its own signal, in the middle of a tree nine folders deep counting the
// root. It checks three things at once: no further file is started, the file under way is removed
// from the destination, and the files finished before it stay.
void TestTreeCopy::stopDuringDeepWalk()
{
    QStringList layout{QStringLiteral("f f.txt 10")};
    QString path;
    for (int level = 1; level <= 8; ++level) {
        // The path grows by one level per turn, "d1/", then "d1/d2/", and so on, so every folder
        // on the way down holds one f.txt of 10 bytes.
        path += QStringLiteral("d%1/").arg(level);
        layout.append(QStringLiteral("f ") + path + QStringLiteral("f.txt 10"));
    }
    QVERIFY(build(layout));
    ThreadCopy job;
    job.setOptions(options([](CopyJobOptions& o) {
        o.viewMessages = true;
        o.copy_empty_dir = true;
    }));
    // Counts the files begun. The lambda runs while copyTree() is still at work, so the third
    // call, for d1/d2/f.txt, sets the stop before that file is complete.
    int started = 0;
    // The console line comes right before a file's content moves: stop as the third file starts.
    connect(&job, &ThreadCopy::WriteLnConsole, &job, [&](const QString&) {
        if (++started == 3)
            job.requestStop();
    });
    job.copyTree(src(), dst());
    // The count still being 3 after the return shows that none of the six deeper files was begun
    // once the stop was requested.
    QCOMPARE(started, 3);
    // A folder's files are copied before its sub-folders are entered, so f.txt and d1/f.txt are
    // complete. The folder d1/d2 exists without its file, and d3 was not made although
    // copy_empty_dir is on.
    QCOMPARE(treeOf(dst()).keys(),
             (QStringList{QStringLiteral("d1"), QStringLiteral("d1/d2"), QStringLiteral("d1/f.txt"),
                          QStringLiteral("f.txt")}));
    QCOMPARE(job.logLines(),
             (QStringList{QStringLiteral("Задание Тест попытка принудительного останова"),
                          QStringLiteral("Задание Тест. Задание остановлено во время записи файла. Сбойный файл "
                                         "удален: ")
                              + dst() + QStringLiteral("/d1/d2/f.txt")}));
}

// A stop requested before the count begins must leave every size at zero. The source is listed
// twice and ext_log is on, so a count that went on would show up in the log as well as in the
// totals.
void TestTreeCopy::stopDuringCount()
{
    QVERIFY(build({QStringLiteral("f a.txt 10"), QStringLiteral("f b/c.txt 10")}));
    ThreadCopy job;
    job.setOptions(options([&](CopyJobOptions& o) {
        o.sourcefilesnames = QStringList{src(), src()};
        o.ext_log = true;
    }));
    job.requestStop();
    job.countSourceSizes();
    QCOMPARE(job.byteTotal(), qint64(0));
    QCOMPARE(job.pathSize(src()), qint64(0));
    // The count returns before it names the first source.
    QCOMPARE(job.logLines(), QStringList{QStringLiteral("Задание Тест попытка принудительного останова")});
}

// The command is the word passed to the probe, and output is the extra line its result starts
// with. The size row expects 3, the bytes of a.txt, because the 5 bytes in the locked folder
// cannot be seen.
void TestTreeCopy::unlistableFolder_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("output");

    QTest::newRow("tree copy") << QStringLiteral("tree") << QString();
    QTest::newRow("size count") << QStringLiteral("size") << QStringLiteral("size:3");
}

// Both the copy and the count must report a folder they cannot open, with path and reason, and
// carry on with the rest. The run goes through the probe as "nobody" because root is not held back
// by permission bits.
void TestTreeCopy::unlistableFolder()
{
    QFETCH(QString, command);
    QFETCH(QString, output);
    QVERIFY(build({QStringLiteral("f a.txt 3"), QStringLiteral("f locked/b.txt 5"), QStringLiteral("d locked/in")}));
    const QString locked = src() + QStringLiteral("/locked");
    QVERIFY(QDir().mkpath(dst()));
    // QTemporaryDir creates its folder for its owner alone, so the way down to the source has to
    // be opened or "nobody" would fail at the top instead of at the locked folder.
    openPathForOthers(src());
    QVERIFY(::chmod(QFile::encodeName(dst()).constData(), 0777) == 0);
    // Mode 0300 gives rights to the owner and none to others, so "nobody" can neither list nor
    // enter the folder, and the open fails with EACCES.
    QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0300) == 0);
    bool ran = false;
    QStringList args{command, src()};
    if (command == QLatin1String("tree"))
        args.append(dst());
    const QStringList lines = runProbeAsNobody(args, &ran);
    QVERIFY2(ran, "the probe could not be run as nobody through setpriv");
    QStringList expected{QStringLiteral("Задание Проба Ошибка открытия: ") + locked + QLatin1Char(' ')
                         + errorText(EACCES)};
    // "nobody" cannot give its copy of root's file root's owner, and says so once.
    if (command == QLatin1String("tree"))
        expected.prepend(ownerNotKept(dst() + QStringLiteral("/a.txt")));
    // The size line is printed ahead of the log lines, so it goes to the front of the list.
    if (!output.isEmpty())
        expected.prepend(output);
    QCOMPARE(lines, expected);
    if (command == QLatin1String("tree"))
        QCOMPARE(treeOf(dst()).keys(), QStringList{QStringLiteral("a.txt")});
}

// Compares the probe's whole output, order included, with an order worked out here by an
// independent walk. The total also has to be right: for i from 0 to 59 and f from 1 to 40, the sum
// of i + f is 40 * 1770 + 60 * 820 = 120000.
void TestTreeCopy::countReportsFoldersInWalkOrder()
{
    // A wide tree, so that the count reads folders on more than one thread, with a folder nobody may list in
    // every branch; the failures must still come in the order of a depth-first walk in listing order.
    QStringList layout;
    QSet<QString> locked;
    qint64 readable = 0;
    for (int i = 0; i < 60; ++i) {
        for (int f = 1; f <= 40; ++f) {
            layout << QStringLiteral("f w%1/big/f%2.txt %3").arg(i).arg(f).arg(i + f);
            readable += i + f;
        }
        const QString folder = QStringLiteral("w%1/deep/locked").arg(i);
        // The 1000 bytes lie in a folder the probe cannot open. They are left out of readable, so
        // even one of them being counted would change the total visibly.
        layout << QStringLiteral("f %1/hidden.txt 1000").arg(folder);
        locked.insert(folder);
    }
    QVERIFY(build(layout));
    openPathForOthers(src());
    for (const QString& folder : qAsConst(locked))
        QVERIFY(::chmod(QFile::encodeName(src() + QLatin1Char('/') + folder).constData(), 0300) == 0);

    // Listing order as the system gives it (QDirIterator does not sort).
    QStringList expected{QStringLiteral("size:%1").arg(readable)};
    // Visits a folder before its sub-folders and adds one line for each locked folder met. It is a
    // std::function because a lambda has no name by which to call itself, and it captures by
    // reference so that all levels append to the same list.
    std::function<void(const QString&)> visit = [&](const QString& rel) {
        const QString path = rel.isEmpty() ? src() : src() + QLatin1Char('/') + rel;
        // This process may be able to list the locked folders, so the walk has to stop at them by
        // name instead of waiting for a failure.
        if (locked.contains(rel)) {
            expected << QStringLiteral("Задание Проба Ошибка открытия: ") + path + QLatin1Char(' ') + errorText(EACCES);
            return;
        }
        QDirIterator it(path, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        while (it.hasNext()) {
            it.next();
            visit(rel.isEmpty() ? it.fileName() : rel + QLatin1Char('/') + it.fileName());
        }
    };
    visit(QString());
    // Guards the test itself: one size line and 60 locked folders make 61. If the walk here missed
    // a folder, the comparison below would be made against a wrong expectation.
    QCOMPARE(expected.size(), locked.size() + 1);

    bool ran = false;
    const QStringList lines = runProbeAsNobody({QStringLiteral("size"), src()}, &ran);
    QVERIFY2(ran, "the probe could not be run as nobody through setpriv");
    QCOMPARE(lines, expected);
}

// Checks large folders in two ways in one run: nothing may be lost when the status reads of one
// folder are divided, and 5000 failed reads in one folder must shrink to a single line.
void TestTreeCopy::countReadsLargeFoldersWhole()
{
    // Folders of more files than one thread reads the status of: the readable one counts every byte, and the one
    // nobody may search (listed, but no file's status can be read) counts nothing and is reported once.
    QStringList layout;
    qint64 readable = 0;
    for (int f = 0; f < 5000; ++f) {
        // Sizes repeat 0 to 12, so empty files are among them. 5000 files are 384 full rounds of
        // 78 bytes and 8 more files with 0 to 7, which gives 29952 + 28 = 29980.
        layout << QStringLiteral("f big/f%1.txt %2").arg(f).arg(f % 13);
        readable += f % 13;
        layout << QStringLiteral("f closed/g%1.txt 1").arg(f);
    }
    QVERIFY(build(layout));
    openPathForOthers(src());
    const QString closed = src() + QStringLiteral("/closed");
    // Mode 0744 leaves others the read bit without the search bit: the names can be listed, but
    // asking for the status of a file by its path fails with EACCES.
    QVERIFY(::chmod(QFile::encodeName(closed).constData(), 0744) == 0);
    bool ran = false;
    const QStringList lines = runProbeAsNobody({QStringLiteral("size"), src()}, &ran);
    QVERIFY2(ran, "the probe could not be run as nobody through setpriv");
    QCOMPARE(lines,
             (QStringList{QStringLiteral("size:%1").arg(readable),
                          QStringLiteral("Задание Проба Ошибка открытия: ") + closed + QLatin1Char(' ')
                              + errorText(EACCES)}));
}

// A folder without write permission poses an order problem for the copy: its bits can be set only
// after its files are in. The test runs the copy twice as "nobody", who owns the copied folder and
// is bound by its bits, unlike root.
void TestTreeCopy::readOnlySourceFolderKeepsItsFiles()
{
    QVERIFY(build({QStringLiteral("f ro/f.txt 4")}));
    const QString readOnly = src() + QStringLiteral("/ro");
    QVERIFY(QDir().mkpath(dst()));
    openPathForOthers(src());
    QVERIFY(::chmod(QFile::encodeName(dst()).constData(), 0777) == 0);
    QVERIFY(::chmod(QFile::encodeName(readOnly).constData(), 0555) == 0);
    bool ran = false;
    const QStringList lines = runProbeAsNobody({QStringLiteral("tree-empty"), src(), dst()}, &ran);
    QVERIFY2(ran, "the probe could not be run as nobody through setpriv");
    // The owner line is the only one expected, so the read-only folder itself must cause no
    // complaint.
    QCOMPARE(lines, QStringList{ownerNotKept(dst() + QStringLiteral("/ro/f.txt"))});
    QCOMPARE(readFile(dst() + QStringLiteral("/ro/f.txt")), QByteArray("xxxx"));
    // The copy of the folder is read-only like its source once its content is in, and a second run still writes
    // into it.
    struct stat st;
    QVERIFY(statOf(dst() + QStringLiteral("/ro"), &st));
    // The mask 07777 keeps the permission bits with setuid, setgid and sticky and drops the file
    // type, which st_mode also carries.
    QCOMPARE(st.st_mode & 07777, mode_t(0555));
    // The source folder is opened just long enough to add g.txt and is then closed again, so the
    // second run meets the same read-only source with one new file in it.
    QVERIFY(::chmod(QFile::encodeName(readOnly).constData(), 0755) == 0);
    QVERIFY(writeFile(readOnly + QStringLiteral("/g.txt"), "new"));
    QVERIFY(::chmod(QFile::encodeName(readOnly).constData(), 0555) == 0);
    // The example in the line is now g.txt. f.txt was copied in the first run and has not changed,
    // so it is not written again and gives no occasion for the message.
    QCOMPARE(runProbeAsNobody({QStringLiteral("tree-empty"), src(), dst()}, &ran),
             QStringList{ownerNotKept(dst() + QStringLiteral("/ro/g.txt"))});
    QCOMPARE(readFile(dst() + QStringLiteral("/ro/g.txt")), QByteArray("new"));
    QVERIFY(statOf(dst() + QStringLiteral("/ro"), &st));
    // The second run had to make the destination folder writable for g.txt, and must put the
    // read-only bits back afterwards.
    QCOMPARE(st.st_mode & 07777, mode_t(0555));
}

// Rows cover the paths on which names are handled: plain copying, masks, clearing and MD5
// comparison, two of them with a doubled separator in a path. <ROOT> stands for the temporary
// folder and is replaced in the test itself, not by expand().
void TestTreeCopy::namesThatAreNotUtf8_data()
{
    using ByteNames::cp1251;
    using ByteNames::koi8r;
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("dest");
    QTest::addColumn<CopyJobOptions>("opts");
    // Parts of the source's relative paths that the destination must not receive.
    QTest::addColumn<QByteArrayList>("leftOut");

    QTest::newRow("tree copy") << QStringLiteral("<ROOT>/данные") << QStringLiteral("<ROOT>/копия") << options()
                               << QByteArrayList();
    QTest::newRow("tree copy, source with a doubled separator")
        << QStringLiteral("<ROOT>//данные") << QStringLiteral("<ROOT>/копия") << options() << QByteArrayList();
    QTest::newRow("exclusion mask") << QStringLiteral("<ROOT>/данные") << QStringLiteral("<ROOT>/копия")
                                    << options([](CopyJobOptions& o) { o.ext.append(QStringLiteral("*.doc"), 1); })
                                    << QByteArrayList{koi8r(QStringLiteral("файл.doc"))};
    // With a copy-only mask, names that do not fit must stay away, and so must folders that would
    // be left without any file. That is why the two encoded folder names are listed beside the
    // extensions.
    QTest::newRow("copy-only mask") << QStringLiteral("<ROOT>/данные") << QStringLiteral("<ROOT>/копия")
                                    << options(
                                           [](CopyJobOptions& o) { o.ext.append(QStringLiteral("mixed-*.log"), 2); })
                                    << QByteArrayList{".txt", ".doc", cp1251(QStringLiteral("Папка")),
                                                      koi8r(QStringLiteral("Папка"))};
    QTest::newRow("clearing before the copy")
        << QStringLiteral("<ROOT>/данные") << QStringLiteral("<ROOT>/копия")
        << options([](CopyJobOptions& o) { o.docleardest = true; }) << QByteArrayList();
    QTest::newRow("clearing, destination with a doubled separator")
        << QStringLiteral("<ROOT>/данные") << QStringLiteral("<ROOT>//копия")
        << options([](CopyJobOptions& o) { o.docleardest = true; }) << QByteArrayList();
    QTest::newRow("MD5 comparison with an earlier copy")
        << QStringLiteral("<ROOT>/данные") << QStringLiteral("<ROOT>/копия")
        << options([](CopyJobOptions& o) { o.cmp_md5 = true; }) << QByteArrayList();
}

// Names in old 8-bit encodings reach the destination with the same bytes and content; clearing removes them.
void TestTreeCopy::namesThatAreNotUtf8()
{
    QFETCH(QString, source);
    QFETCH(QString, dest);
    QFETCH(CopyJobOptions, opts);
    QFETCH(QByteArrayList, leftOut);
    using ByteNames::cp1251;
    using ByteNames::koi8r;
    // From here on paths are built as bytes. A name in an 8-bit encoding has no faithful QString
    // form, so it can be created, listed and compared only this way.
    const QByteArray root = QFile::encodeName(m_dir->path());
    const QByteArray sourceBytes = root + ByteNames::utf8(QStringLiteral("/данные"));
    const QByteArray destBytes = root + ByteNames::utf8(QStringLiteral("/копия"));
    const QByteArrayList layout = ByteNames::sampleLayout();
    QVERIFY(::mkdir(sourceBytes.constData(), 0755) == 0 && ::mkdir(destBytes.constData(), 0755) == 0);
    QVERIFY(ByteNames::build(sourceBytes, layout));
    // An earlier backup left entries of its own, a read-only folder among them.
    const QByteArray oldFolder = cp1251(QStringLiteral("Старое")) + '/';
    // The last entry, layout.at(0), is one the source has as well, so the run also meets a name
    // that already exists in the destination.
    const QByteArrayList earlier{oldFolder, oldFolder + koi8r(QStringLiteral("мусор.bin")),
                                 koi8r(QStringLiteral("мусор.txt")), layout.at(0)};
    QVERIFY(ByteNames::build(destBytes, earlier));
    // The folder can be closed only after build() has put its file in. In the rows that clear the
    // destination, the clearing must then remove the contents of a folder without write
    // permission.
    QVERIFY(::chmod(QByteArray(destBytes + '/' + oldFolder).constData(), 0555) == 0);

    // A sample file is expected to hold as many bytes as its relative path has, so the total is
    // the sum of those lengths; folders, recognised by their trailing slash, add nothing. Masks do
    // not matter here, since files left out of the copy are counted too.
    qint64 sourceBytesTotal = 0;
    for (const QByteArray& rel : layout)
        sourceBytesTotal += rel.endsWith('/') ? 0 : rel.size();
    opts.sourcefilesnames = QStringList{source.replace(QStringLiteral("<ROOT>"), m_dir->path())};
    opts.destdir = dest.replace(QStringLiteral("<ROOT>"), m_dir->path());
    ThreadCopy job;
    job.setOptions(opts);
    const JobReport report = runJob(job);
    QVERIFY2(report.errorReports == 0, qPrintable(report.deliveredLog.join(QLatin1Char('\n'))));
    QCOMPARE(report.deliveredLog.size(), 3);
    QCOMPARE(job.byteTotal(), sourceBytesTotal);

    // The expected tree starts with the source entries that the row lets through. Without
    // clearing, the earlier entries are added, because the copy does not delete what the source
    // lacks; with clearing they must be gone.
    QMap<QByteArray, QByteArray> expected = ByteNames::expectedTree(ByteNames::without(layout, leftOut));
    if (!opts.docleardest) {
        const QMap<QByteArray, QByteArray> kept = ByteNames::expectedTree(earlier);
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            expected.insert(it.key(), it.value());
    }
    QCOMPARE(ByteNames::treeOf(destBytes), expected);
    // The source must come through every row unchanged, the clearing rows included.
    QCOMPARE(ByteNames::treeOf(sourceBytes), ByteNames::expectedTree(layout));
}

// The source holds two links to the same folder, behind which sits a web of 16 links. The copy
// must consist of exactly the two links, and the web must look the same afterwards.
void TestTreeCopy::linksToFoldersAreNeverFollowed()
{
    // Four folders outside the source, each with a file and links to all four: followed, every path of links would
    // be copied again (4^n files for n levels).
    const QString web = outside() + QStringLiteral("/web");
    for (int i = 0; i < 4; ++i) {
        const QString folder = web + QStringLiteral("/n%1").arg(i);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(folder + QStringLiteral("/f%1.txt").arg(i), "n"));
    }
    // A second loop is needed because each folder gets a link to all four, and those are laid only
    // once every target exists. Each folder also links to itself, when i equals j.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            QVERIFY(QFile::link(web + QStringLiteral("/n%1").arg(j), web + QStringLiteral("/n%1/l%2").arg(i).arg(j)));
    }
    QVERIFY(build({QStringLiteral("l one <OUT>/web/n0"), QStringLiteral("l two <OUT>/web/n0")}));
    const QMap<QString, QString> before = treeOf(outside());
    ThreadCopy job;
    job.setOptions(options());
    job.copyTree(src(), dst());
    QCOMPARE(job.logLines(), QStringList());
    // Both links are links in the copy, and nothing of what they lead to was read or copied.
    const QMap<QString, QString> copied = treeOf(dst());
    // Two keys and nothing below them: had a link been entered, paths such as "one/f0.txt" would
    // be in the list.
    QCOMPARE(copied.keys(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    QCOMPARE(copied.value(QStringLiteral("one")), QStringLiteral("l ") + web + QStringLiteral("/n0"));
    QCOMPARE(treeOf(outside()), before);
}

// Three ways in which a link in the source can point back at the destination: at the folder
// itself, at something inside it, or at its parent, from which it could be reached one level down.
void TestTreeCopy::destinationReachedThroughLink_data()
{
    QTest::addColumn<QString>("linkTarget");
    QTest::addColumn<QString>("reported");
    QTest::newRow("the destination") << QStringLiteral("<DST>") << QStringLiteral("<SRC>/back");
    QTest::newRow("a folder inside the destination") << QStringLiteral("<DST>/old") << QStringLiteral("<SRC>/back");
    QTest::newRow("the folder above the destination") << QStringLiteral("<DST>/..") << QStringLiteral("<SRC>/back/dst");
}

// The destination has content of its own before the run, so following the link would copy
// old/kept.txt a second time below back. The test expects that file once, at its old place, and
// the link with its target text unchanged.
void TestTreeCopy::destinationReachedThroughLink()
{
    QFETCH(QString, linkTarget);
    QFETCH(QString, reported);
    QVERIFY(QDir().mkpath(dst() + QStringLiteral("/old")));
    QVERIFY(writeFile(dst() + QStringLiteral("/old/kept.txt"), "old"));
    QVERIFY(build({QStringLiteral("f a.txt 3"), QStringLiteral("l back ") + linkTarget}));
    ThreadCopy job;
    job.setOptions(options());
    QSignalSpy status(&job, &ThreadCopy::setTaskStatus);
    job.copyTree(src(), dst());
    // A link is copied as a link and never followed, so it cannot lead the copy into its own destination.
    QCOMPARE(job.logLines(), QStringList());
    QCOMPARE(errorReports(status), 0);
    const QMap<QString, QString> copied = treeOf(dst());
    QCOMPARE(copied.keys(),
             (QStringList{QStringLiteral("a.txt"), QStringLiteral("back"), QStringLiteral("old"),
                          QStringLiteral("old/kept.txt")}));
    QCOMPARE(copied.value(QStringLiteral("back")), QStringLiteral("l ") + expand(linkTarget));
    QCOMPARE(readFile(dst() + QStringLiteral("/old/kept.txt")), QByteArray("old"));
    static_cast<void>(reported);
}

// The linked column names the place in the destination where the link is planted: either a whole
// sub-folder or a single file. The sub-folder case runs with copy_empty_dir off and on, since
// folders are made at different moments in the two.
void TestTreeCopy::linkInDestinationIsNotFollowed_data()
{
    QTest::addColumn<bool>("copyEmptyDir");
    QTest::addColumn<QString>("linked");
    QTest::newRow("sub-folder, created on demand") << false << QStringLiteral("sub");
    QTest::newRow("sub-folder, copy_empty_dir") << true << QStringLiteral("sub");
    QTest::newRow("file") << false << QStringLiteral("sub/f.txt");
}

// Writing through the planted link would change files outside the destination. The test therefore
// records outside() before the run and compares it afterwards, next to checking that real entries
// now stand where the link was.
void TestTreeCopy::linkInDestinationIsNotFollowed()
{
    QFETCH(bool, copyEmptyDir);
    QFETCH(QString, linked);
    // Whoever can write into the backup plants a link to a folder or a file elsewhere.
    QVERIFY(build({QStringLiteral("f top.txt 2"), QStringLiteral("f sub/f.txt 4"), QStringLiteral("f sub/g.txt 5")}));
    QVERIFY(QDir().mkpath(dst() + QStringLiteral("/sub")));
    const QString place = dst() + QLatin1Char('/') + linked;
    // For "sub" this removes the folder just made, so that the link can take its name. For
    // "sub/f.txt" there is nothing to remove yet, which also counts as success.
    QVERIFY(QDir(place).removeRecursively());
    // The link is given a target of the kind the source has at that place, a file for a file and a
    // folder for a folder, so it could actually be written through if it were followed.
    const QString aim = linked.endsWith(QLatin1String(".txt")) ? outside() + QStringLiteral("/g.txt") : outside();
    QVERIFY(QFile::link(aim, place));
    const QMap<QString, QString> before = treeOf(outside());
    ThreadCopy job;
    job.setOptions(options([=](CopyJobOptions& o) { o.copy_empty_dir = copyEmptyDir; }));
    QSignalSpy status(&job, &ThreadCopy::setTaskStatus);
    job.copyTree(src(), dst());
    // The link is replaced by what the source has there, removed as a link: what it leads to is left alone.
    QCOMPARE(job.logLines(),
             QStringList{QStringLiteral("Задание Тест. Тип элемента изменился, заменен в приемнике: ") + place});
    QCOMPARE(errorReports(status), 0);
    QCOMPARE(treeOf(outside()), before);
    QVERIFY(!QFileInfo(place).isSymLink());
    QCOMPARE(readFile(dst() + QStringLiteral("/top.txt")), QByteArray("xx"));
    QCOMPARE(readFile(dst() + QStringLiteral("/sub/f.txt")), QByteArray("xxxx"));
    QCOMPARE(readFile(dst() + QStringLiteral("/sub/g.txt")), QByteArray("xxxxx"));
}

// Separates three cases by where the link is: below the destination, where the copy is refused;
// inside the source, where it is copied as a link; and at the destination path itself, where it is
// accepted. Setting destdir tells the job which part of the path the user chose.
void TestTreeCopy::linkAtSourceSubFolderOfDestinationIsNotFollowed()
{
    // With do_add_dir the job copies a source into a sub-folder of the destination named after it; that
    // sub-folder lies in the backup, where anybody who writes there may have put a link.
    QVERIFY(build({QStringLiteral("f a.txt 3")}));
    QVERIFY(QDir().mkpath(dst()));
    const QString place = dst() + QStringLiteral("/src");
    QVERIFY(QFile::link(outside(), place));
    const QMap<QString, QString> before = treeOf(outside());
    ThreadCopy job;
    job.setOptions(options([this](CopyJobOptions& o) { o.destdir = dst(); }));
    QSignalSpy status(&job, &ThreadCopy::setTaskStatus);
    job.copyTree(src(), place);
    // A link as the top of the copy is refused, with an error report, and not replaced as links
    // deeper down are.
    QCOMPARE(job.logLines(), QStringList{QStringLiteral("Задание Тест. Ссылка в приемнике не используется: ") + place});
    QCOMPARE(errorReports(status), 1);
    QCOMPARE(treeOf(outside()), before);
    // A link in the source to the task's destination is a link in the copy, never a way into the destination.
    QVERIFY(QFile::link(dst(), src() + QStringLiteral("/task")));
    ThreadCopy nested;
    nested.setOptions(options([this](CopyJobOptions& o) { o.destdir = dst(); }));
    nested.copyTree(src(), dst() + QStringLiteral("/copy"));
    QCOMPARE(nested.logLines(), QStringList());
    QCOMPARE(QString::fromLocal8Bit(linkText(dst() + QStringLiteral("/copy/task"))), dst());
    // The link and the second copy are cleared away so that the last run starts from a source with
    // a.txt alone and an absent copy folder. The file read at the end can then only come from that
    // run.
    QVERIFY(QFile::remove(src() + QStringLiteral("/task")));
    QVERIFY(QDir(dst() + QStringLiteral("/copy")).removeRecursively());
    // The destination the user chose may itself be reached through a link.
    const QString chosen = m_dir->path() + QStringLiteral("/chosen");
    QVERIFY(QFile::link(dst(), chosen));
    ThreadCopy viaLink;
    viaLink.setOptions(options([&](CopyJobOptions& o) { o.destdir = chosen; }));
    viaLink.copyTree(src(), chosen + QStringLiteral("/copy"));
    QCOMPARE(viaLink.logLines(), QStringList());
    // Read through dst() and not through the link, which shows that the files arrived in the real
    // folder behind chosen.
    QCOMPARE(readFile(dst() + QStringLiteral("/copy/a.txt")), QByteArray("xxx"));
}

// Modes are octal and hold setgid as well: 02750 is a group folder that passes its group on to new
// entries. The 0500 row is the one where the order matters, since a folder with those bits takes
// no new files from its owner.
void TestTreeCopy::createdFoldersTakeSourceBits_data()
{
    QTest::addColumn<bool>("copyEmptyDir");
    QTest::addColumn<uint>("sourceBits");
    QTest::addColumn<uint>("expectedBits");
    QTest::newRow("private folder, created on demand") << false << 0700u << 0700u;
    QTest::newRow("private folder, copy_empty_dir") << true << 0700u << 0700u;
    QTest::newRow("group folder, created on demand") << false << 02750u << 02750u;
    QTest::newRow("read-only folder: read-only once its content is in") << false << 0500u << 0500u;
}

// Sets the same bits on three nested folders and checks them on the copies. The target has a
// missing parent, dst(), so the job also has to create the way to it.
void TestTreeCopy::createdFoldersTakeSourceBits()
{
    QFETCH(bool, copyEmptyDir);
    QFETCH(uint, sourceBits);
    QFETCH(uint, expectedBits);
    QVERIFY(build({QStringLiteral("f a/b/f.txt 3")}));
    // The bits are set after build() has written the file, outermost folder first. Each mode in
    // the table keeps the owner's search bit, so the inner folders can still be reached.
    for (const QString& folder : QStringList{src(), src() + QStringLiteral("/a"), src() + QStringLiteral("/a/b")})
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), sourceBits) == 0);
    // The destination does not exist yet: the copy creates it too, as the copy of the source folder.
    const QString target = dst() + QStringLiteral("/new");
    ThreadCopy job;
    job.setOptions(options([=](CopyJobOptions& o) { o.copy_empty_dir = copyEmptyDir; }));
    job.copyTree(src(), target);
    QCOMPARE(job.logLines(), QStringList());
    // The top, which the copy made as the destination it was given, keeps full access for the owner.
    struct stat top;
    QVERIFY(statOf(target, &top));
    // For the 0500 row the top becomes 0500 | 0700 = 0700, while the folders below it stay at
    // 0500. For 0700 and 02750 the addition changes nothing.
    QCOMPARE(uint(top.st_mode & 07777), sourceBits | 0700u);
    for (const QString& folder : QStringList{target + QStringLiteral("/a"), target + QStringLiteral("/a/b")}) {
        struct stat st;
        QVERIFY2(statOf(folder, &st), qPrintable(folder));
        QCOMPARE(uint(st.st_mode & 07777), expectedBits);
    }
    QCOMPARE(readFile(target + QStringLiteral("/a/b/f.txt")), QByteArray("xxx"));
}

// The files column is the number of files in the folder many; extra adds layout items. The changed
// column names files rewritten between the runs, and folderInDestination names files whose copies
// are swapped for folders. Folder sizes and counts are chosen so that both reading ahead in
// batches and listing sibling folders ahead take place.
void TestTreeCopy::rerunOverManyFiles_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QStringList>("folderInDestination");
    QTest::addColumn<QStringList>("expectedLines");

    // Enough files in one folder that their status is read in more than one batch ahead of the decisions.
    QTest::newRow("nothing changed, 300 files in one folder")
        << 300 << QStringList() << QStringList() << QStringList() << QStringList();
    QTest::newRow("three of 300 files changed")
        << 300 << QStringList()
        << QStringList{QStringLiteral("f005.txt"), QStringLiteral("f150.txt"), QStringLiteral("f299.txt")}
        << QStringList() << QStringList();
    // Sibling folders without sub-folders, each listed while the files of the one before it are decided.
    QStringList siblings;
    for (int d = 0; d < 10; ++d) {
        for (int f = 0; f < 12; ++f)
            siblings << QStringLiteral("f more%1/g%2.txt %3").arg(d).arg(f).arg(d + f + 1);
    }
    QTest::newRow("nothing changed, ten sibling folders")
        << 40 << siblings << QStringList() << QStringList() << QStringList();
    QTest::newRow("one file changed beside ten sibling folders")
        << 40 << siblings << QStringList{QStringLiteral("f020.txt")} << QStringList() << QStringList();
    QTest::newRow("links to files, a FIFO and our own temporary file among 40 files")
        << 40
        << QStringList{QStringLiteral("l many/link.txt <OUT>/g.txt"), QStringLiteral("l many/more.txt f002.txt"),
                       QStringLiteral("p many/pipe"), QStringLiteral("f many/.f001.txt.rendal~Ab12Cd 9")}
        << QStringList() << QStringList() << QStringList();
    QTest::newRow("a dangling link among 40 files, kept as a link")
        << 40 << QStringList{QStringLiteral("l many/gone.txt <SRC>/nothing")} << QStringList() << QStringList()
        << QStringList();
    QTest::newRow("a folder in the destination where the source has a file, among 40 files")
        << 40 << QStringList() << QStringList() << QStringList{QStringLiteral("f007.txt")}
        << QStringList{
               QStringLiteral("Задание Тест. Тип элемента изменился, заменен в приемнике: <DST>/many/f007.txt")};
}

// Copies once, alters a few entries, copies again and proves from inode and change time which
// files the second run wrote. Only the altered ones may differ. Content alone could not show this,
// because rewriting a file with the same bytes leaves its content equal.
void TestTreeCopy::rerunOverManyFiles()
{
    QFETCH(int, files);
    QFETCH(QStringList, extra);
    QFETCH(QStringList, changed);
    QFETCH(QStringList, folderInDestination);
    QFETCH(QStringList, expectedLines);
    QStringList layout{QStringLiteral("f top.txt 4")};
    // Names are padded to three digits, f000 to f299, to match the rows. Sizes run from 1 to 7
    // bytes: file 150 has 150 % 7 + 1 = 4.
    for (int i = 0; i < files; ++i)
        layout << QStringLiteral("f many/f%1.txt %2").arg(i, 3, 10, QLatin1Char('0')).arg(i % 7 + 1);
    QVERIFY(build(layout + extra));
    const QString many = QStringLiteral("/many/");
    const CopyJobOptions opts = options([this](CopyJobOptions& o) { o.sourcefilesnames = QStringList{src()}; });
    {
        ThreadCopy first;
        first.setOptions(opts);
        first.countSourceSizes();
        first.copyTree(src(), dst());
    }
    for (const QString& name : changed)
        QVERIFY(writeFile(src() + many + name, QByteArray(12, 'y')));
    for (const QString& name : folderInDestination) {
        QVERIFY(QFile::remove(dst() + many + name));
        QVERIFY(QDir().mkdir(dst() + many + name));
    }
    // Every file of the backup as it was before the run: a file left alone keeps its inode and change time.
    const auto identities = [this] {
        QMap<QString, QString> found;
        const QMap<QString, QString> tree = treeOf(dst());
        for (auto it = tree.begin(); it != tree.end(); ++it) {
            struct stat st;
            // Folders are left out on purpose: their change time moves when an entry in them is
            // replaced, which says nothing about the files.
            if (it.value() != QLatin1String("d") && statOf(dst() + QLatin1Char('/') + it.key(), &st))
                found.insert(it.key(),
                             QStringLiteral("%1 %2.%3").arg(st.st_ino).arg(st.st_ctim.tv_sec).arg(st.st_ctim.tv_nsec));
        }
        return found;
    };
    // Taken after the swaps, so a file that was replaced by a folder is missing from before; its
    // name is added to the expected keys further down.
    const QMap<QString, QString> before = identities();

    ThreadCopy again;
    again.setOptions(opts);
    // The spy is attached to the second job, so signals of the first run are not among those
    // counted.
    QSignalSpy percent(&again, &ThreadCopy::setPercent);
    again.countSourceSizes();
    again.adoptSizeCount(true);
    again.copyTree(src(), dst());
    QStringList expected;
    for (const QString& line : qAsConst(expectedLines))
        expected << expand(line);
    QCOMPARE(again.logLines(), expected);
    const QMap<QString, QString> after = identities();
    // A folder where the source has a file is replaced by the file.
    QStringList expectedKeys = before.keys();
    for (const QString& name : folderInDestination) {
        expectedKeys << QStringLiteral("many/") + name;
        QCOMPARE(readFile(dst() + many + name), readFile(src() + many + name));
    }
    expectedKeys.sort();
    QCOMPARE(after.keys(), expectedKeys);
    for (auto it = before.begin(); it != before.end(); ++it) {
        // Cuts off "many/", which has five characters. For an entry elsewhere, such as top.txt,
        // the rest is meaningless, which is why the next condition tests the prefix as well.
        const QString name = it.key().mid(5);
        if (it.key().startsWith(QStringLiteral("many/")) && changed.contains(name)) {
            QVERIFY2(after.value(it.key()) != it.value(), qPrintable(it.key()));
            QCOMPARE(readFile(dst() + QLatin1Char('/') + it.key()), QByteArray(12, 'y'));
        } else {
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key() + QStringLiteral(" was written")));
        }
    }
    // One percent signal per file, the last at the whole.
    QVERIFY(percent.count() >= files);
    // The second argument of the signal holds the percentage; the comparison allows for rounding
    // in the floating-point sum.
    QVERIFY(qAbs(percent.last().at(1).toDouble() - 100.0) < 1e-6);
}

// Arranges a folder in which one file is listed before a link to that file's own copy in the
// backup. The order is essential: the run must write the file first and reach the link afterwards.
void TestTreeCopy::statusIsReadAgainAfterAFileWasWritten()
{
    // A link in the source to a file of the backup: once the run has replaced that file, the link leads to the new
    // copy, and the link's own copy is decided on that, even where the status of every file of the folder was read
    // before the run wrote anything.
    const QString folder = src() + QStringLiteral("/many");
    QStringList layout;
    for (int i = 0; i < 20; ++i)
        layout << QStringLiteral("f many/f%1.txt %2").arg(i).arg(i + 1);
    QVERIFY(build(layout));
    // The link must come after some file in the listing; that file is the one the link leads to.
    QString link;
    QString target;
    // Listing order belongs to the file system, so it is probed: a dangling link with a new name
    // is placed, and if it is listed first the next name is tried, up to ten times. Once another
    // entry leads the listing, that entry becomes the target.
    for (int attempt = 0; target.isEmpty() && attempt < 10; ++attempt) {
        if (!link.isEmpty())
            QVERIFY(QFile::remove(folder + QLatin1Char('/') + link));
        link = QStringLiteral("link%1.txt").arg(attempt);
        QVERIFY(QFile::link(QStringLiteral("/nowhere"), folder + QLatin1Char('/') + link));
        const DirectoryListing listing = DirectoryListing::read(folder);
        const QVector<DirectoryListing::Entry>& entries = listing.entries();
        if (entries.size() > 1 && entries.first().name != link)
            target = entries.first().name;
    }
    QVERIFY(!target.isEmpty());
    // The trial link is replaced by one with the same name that leads to the backup's copy of
    // target. That file does not exist until the first run has made it.
    QVERIFY(QFile::remove(folder + QLatin1Char('/') + link));
    QVERIFY(QFile::link(dst() + QStringLiteral("/many/") + target, folder + QLatin1Char('/') + link));

    const CopyJobOptions opts = options([this](CopyJobOptions& o) { o.sourcefilesnames = QStringList{src()}; });
    {
        ThreadCopy first;
        first.setOptions(opts);
        first.countSourceSizes();
        first.copyTree(src(), dst());
        QCOMPARE(first.logLines(), QStringList());
    }
    // readFile() goes through the copied link, so this holds when the link in the backup leads to
    // the copy of target.
    QCOMPARE(readFile(dst() + QStringLiteral("/many/") + link), readFile(folder + QLatin1Char('/') + target));
    QVERIFY(writeFile(folder + QLatin1Char('/') + target, "changed content"));

    ThreadCopy again;
    again.setOptions(opts);
    again.countSourceSizes();
    again.copyTree(src(), dst());
    QCOMPARE(again.logLines(), QStringList());
    QCOMPARE(readFile(dst() + QStringLiteral("/many/") + target), QByteArray("changed content"));
    QCOMPARE(readFile(dst() + QStringLiteral("/many/") + link), QByteArray("changed content"));
}

// Makes the content of the second source folder grow while the job runs. A listing of it that was
// read ahead and kept would hold fewer than the 50 files, and the final count would show that.
void TestTreeCopy::listingIsReadAgainAfterAFileWasWritten()
{
    // The second of two source folders is the first folder's copy in the backup, mounted again: once the run has
    // copied the first folder's files, the second holds them too and passes them on, even where the second folder
    // was listed while the first one's files were still being copied.
    QVERIFY(QDir().mkpath(src() + QStringLiteral("/x")) && QDir().mkpath(src() + QStringLiteral("/y")));
    // Which of x and y the walk reaches first is decided by the file system, so the roles are
    // given after reading the order and not by name.
    const DirectoryListing top = DirectoryListing::read(src());
    QCOMPARE(top.entries().size(), 2);
    const QString first = top.entries().at(0).name;
    const QString second = top.entries().at(1).name;
    QStringList layout;
    for (int i = 0; i < 50; ++i)
        layout << QStringLiteral("f %1/f%2.txt %3").arg(first).arg(i).arg(i + 1);
    QVERIFY(build(layout));
    // A bind mount needs both ends to exist, so the first folder's copy is created empty before
    // the job runs. At that moment the second source folder is empty as well.
    QVERIFY(QDir().mkpath(dst() + QLatin1Char('/') + first));
    ScratchMount again = ScratchMount::bind(dst() + QLatin1Char('/') + first, src() + QLatin1Char('/') + second);
    // Mounting needs rights that the user running the tests may lack; the test is then skipped and
    // not failed.
    if (!again.isMounted())
        QSKIP(qPrintable(QStringLiteral("mounting is not possible here: ") + again.error()));

    ThreadCopy job;
    job.setOptions(options());
    job.copyTree(src(), dst());
    // Unmounted before the checks, since a failing QCOMPARE leaves the function at once. It also
    // keeps the removal of the temporary folder from running into the mount.
    again.unmount();
    QCOMPARE(job.logLines(), QStringList());
    QCOMPARE(entriesOf(dst() + QLatin1Char('/') + second).size(), 50);
    for (int i = 0; i < 50; ++i) {
        const QString name = QStringLiteral("/f%1.txt").arg(i);
        QCOMPARE(readFile(dst() + QLatin1Char('/') + second + name), readFile(src() + QLatin1Char('/') + first + name));
    }
}

// Guards the pairing of folders with listings read ahead: when the middle entry turns out to be a
// link, the listing prepared next must not be handed to the wrong folder. A mix-up would show the
// first folder's files under the third name.
void TestTreeCopy::folderAfterASkippedOneIsListedItself()
{
    // Three sibling folders in listing order, the middle one a link to the first, which the walk copies as a link and
    // does not enter: the third is walked with its own files, not with those of the folder listed ahead for it.
    const auto listed = [this] {
        QStringList names;
        const DirectoryListing listing = DirectoryListing::read(src());
        for (const DirectoryListing::Entry& entry : listing.entries())
            names << entry.name;
        return names;
    };
    QStringList order;
    // Three folders are made to learn an order, removed, and made again with a link in the middle
    // place. If the listing is then the same, the names are kept; if not, everything is removed
    // and new names are tried, up to 20 times.
    for (int attempt = 0; order.isEmpty() && attempt < 20; ++attempt) {
        for (int i = 0; i < 3; ++i)
            QVERIFY(QDir().mkpath(src() + QStringLiteral("/n%1-%2").arg(attempt).arg(i)));
        const QStringList three = listed();
        // rmdir() takes only empty folders, which these still are; the files are written after an
        // order has been found.
        for (const QString& name : three)
            QVERIFY(QDir(src()).rmdir(name));
        QVERIFY(QDir().mkpath(src() + QLatin1Char('/') + three.at(0)));
        QVERIFY(QFile::link(src() + QLatin1Char('/') + three.at(0), src() + QLatin1Char('/') + three.at(1)));
        QVERIFY(QDir().mkpath(src() + QLatin1Char('/') + three.at(2)));
        // The link may be listed elsewhere than the folder it took the name of; then the names are tried again.
        if (listed() == three) {
            order = three;
        } else {
            QVERIFY(QFile::remove(src() + QLatin1Char('/') + three.at(1)));
            QVERIFY(QDir(src()).rmdir(three.at(0)) && QDir(src()).rmdir(three.at(2)));
        }
    }
    if (order.isEmpty())
        QSKIP("this file system never lists the link where the folder of its name was");
    // Files enough in the first folder that the listing read ahead is complete before the walk comes to the third.
    QStringList expected{order.at(0), order.at(1), order.at(2), order.at(2) + QStringLiteral("/third.txt")};
    for (int i = 0; i < 200; ++i) {
        const QString name = order.at(0) + QStringLiteral("/first%1.txt").arg(i);
        QVERIFY(writeFile(src() + QLatin1Char('/') + name, "1"));
        expected << name;
    }
    QVERIFY(writeFile(src() + QLatin1Char('/') + order.at(2) + QStringLiteral("/third.txt"), "333"));
    expected.sort();
    // The second run has nothing to do, so that its listings are read ahead.
    for (int run = 0; run < 2; ++run) {
        ThreadCopy job;
        job.setOptions(options());
        job.copyTree(src(), dst());
        QCOMPARE(job.logLines(), QStringList());
        // The keys are joined into one text, so a missing, extra or misplaced path fails a single
        // comparison that shows both whole lists.
        QCOMPARE(treeOf(dst()).keys().join(QLatin1Char(' ')), expected.join(QLatin1Char(' ')));
    }
}

// Builds a chain of nested folders with 200-character names that goes past the system's limit. The
// copy has to go down as far as paths fit, report one failure with ENAMETOOLONG and then continue
// with the rest of the source.
void TestTreeCopy::pathLongerThanPathMax()
{
    // A folder whose path the system no longer takes is reported as one that cannot be opened, not as a missing
    // one, and everything whose path fits is copied, the folder after the chain too.
    QVERIFY(build({QStringLiteral("f zz_after/b.txt 1")}));
    const QByteArray name(200, 'n');
    // The helper returns the path of the first folder beyond the limit, which is the one the log
    // line must name; an empty result means that the chain could not be built.
    const QString firstTooLong = TestSupport::makeChainBeyondPathMax(src(), name, 3);
    QVERIFY(!firstTooLong.isEmpty());
    ThreadCopy job;
    job.setOptions(options());
    job.copyTree(src(), dst());
    const QStringList log = job.logLines();
    QVERIFY2(log.size() == 1
                 && log.at(0)
                     == QStringLiteral("Задание Тест Ошибка открытия: ") + firstTooLong + QLatin1Char(' ')
                         + errorText(ENAMETOOLONG),
             qPrintable(log.join(QLatin1Char('\n'))));
    QCOMPARE(readFile(dst() + QStringLiteral("/zz_after/b.txt")), QByteArray("x"));
    // Each level costs 201 bytes, the name and its separator, and one byte is kept for the
    // terminating null. With a PATH_MAX of 4096 and a source path of 30 bytes, (4095 - 30) / 201
    // gives 20 levels. The result holds for the destination too, because "/src" and "/dst" are
    // equally long.
    const int fitting = (PATH_MAX - 1 - QFile::encodeName(src()).size()) / (name.size() + 1);
    QCOMPARE(TestSupport::chainLevelsWithFile(dst(), name), fitting);
    // Paths longer than PATH_MAX are beyond a removal by path.
    QCOMPARE(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), src(), dst()}), 0);
}

// Supplies main() with a QCoreApplication, so the tests run without a display. The .moc include
// after it is needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestTreeCopy)
#include "TestTreeCopy.moc"
