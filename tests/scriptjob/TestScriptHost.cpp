/*
 * Drives the script host from the outside and checks what it leaves on disk and what it answers.
 * Most tests build a small tree in a fresh temporary folder, run a one-line script through
 * consoleOf and compare the console text, the remaining tree and the permission bits. Tests that
 * need to stop a call midway, set the clock or open a folder by descriptor use ScriptWrapper,
 * ScriptRunner or OpenedFolder directly. Tests that need another user or a system call trace start
 * the probe program as a separate process. An empty answer stands for success throughout, and the
 * answers are compared word for word.
 */
#include "ByteNames.h"
#include "ScratchMount.h"
#include "ScriptRunner.h"
#include "TestClock.h"
#include "TreeMirror.h"

#include "app/AppPaths.h"
#include "platform/OpenedFolder.h"
#include "scriptjob/ScriptWrapper.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QThread>
#include <QUrl>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <thread>

using ScriptFixture::consoleOf;
using ScriptFixture::js;
using ScriptFixture::makeOlder;
using ScriptFixture::readFile;
using ScriptFixture::treeOf;
using ScriptFixture::writeFile;

namespace {

const QString probe = QStringLiteral(RENDAL_SCRIPT_PROBE);

// Uses lstat, so for a link the bits are those of the link and not of its target. The mask 07777
// keeps the setuid, setgid and sticky bits beside the nine access bits. A missing path answers 0,
// the same as an entry without any access, so a test that expects 0 must establish by other means
// that the entry exists.
uint permissionsOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Reads the stored text of a link without resolving it, so dangling and looping links can be
// compared as well. readlink writes no terminating zero, hence the cut to the `n` bytes it
// reports. Anything that is not a link, or does not exist, gives the marker text instead of an
// empty string, so that a missing copy shows up in a failed comparison.
QString linkTextOf(const QString& path)
{
    QByteArray target(4096, '\0');
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
    return n < 0 ? QStringLiteral("<no link>") : QFile::decodeName(target.left(int(n)));
}

// Whole seconds of the modification time, of the link itself when `path` is one; the fraction is
// dropped. A failed lstat gives -1. Tests that care about nanoseconds read st_mtim themselves.
qint64 mtimeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_mtim.tv_sec) : -1;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot `x_data` to
// fill the rows of `x`. openDocument stands among the public slots because of that: as a handler
// it must be a slot, yet it is no test. Each row starts with a new temporary folder, while
// m_dataHome and m_opened live for the whole run, so the order of tests that look at m_opened
// matters.
class TestScriptHost : public QObject
{
    Q_OBJECT

public slots:
    // The desktop's open action as QDesktopServices hands it over; called on the job thread.
    void openDocument(const QUrl& url);

private slots:
    // initTestCase and cleanupTestCase run once around the whole run, init and cleanup around each
    // row. The `_data` slots run after initTestCase but outside init and cleanup, so they may use
    // m_dataHome but must not touch m_dir; this is why their paths carry the placeholder %S.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void copyFileAnswers_data();
    void copyFileAnswers();
    void copyFileReplacesReadOnlyDestination();
    void copyFileStoppedKeepsOldFile();
    void copyDirMasks_data();
    void copyDirMasks();
    void copyDirAnswers_data();
    void copyDirAnswers();
    void copyDirFolderLinkLoop();
    void copyDirUnreadableFile();
    void copyFileFolderSourceLeavesTargetBits();
    void copyDirLinksAndBits_data();
    void copyDirLinksAndBits();
    void copyDirKeepsWhatARestoreNeeds_data();
    void copyDirKeepsWhatARestoreNeeds();
    void copyDirMasksApplyToLinks_data();
    void copyDirMasksApplyToLinks();
    void copyDirAsOrdinaryUser();
    void copyDirPathLongerThanPathMax();
    void copyDirAgainKeepsWhatHoldsTheSameBytes_data();
    void copyDirAgainKeepsWhatHoldsTheSameBytes();
    void clearDir_data();
    void clearDir();
    void clearDirLeavesLinkedFolder();
    void clearDirAgeCountsFromTheClock();
    void namesThatAreNotUtf8_data();
    void namesThatAreNotUtf8();
    void clearDirRefusesTheRoot_data();
    void clearDirRefusesTheRoot();
    void clearDirSkipsMounts();
    void clearDirReportsUnreadableFolder();
    void clearDirWorksByDescriptorBelowTheTop_data();
    void clearDirWorksByDescriptorBelowTheTop();
    void clearDirEntersOnlyTheListedFolder_data();
    void clearDirEntersOnlyTheListedFolder();
    void hostCallsAfterStopRequest_data();
    void hostCallsAfterStopRequest();
    void stopDuringCopyKeepsTheSource();
    void deleteFile_data();
    void deleteFile();
    void writeToFile_data();
    void writeToFile();
    void getFileDateTime();
    void getLocation_data();
    void getLocation();
    void getDirSize_data();
    void getDirSize();
    void getDiskFreeSpace();
    void executeFile_data();
    void executeFile();
    void executeFileWithoutWait();
    void programArguments_data();
    void programArguments();
    void programNamesWithShellCharacters_data();
    void programNamesWithShellCharacters();
    void runFile_data();
    void runFile();
    void runFileWithoutWaitStartsProgram();
    // Has to stay behind runFile and runFileWithoutWaitStartsProgram. Those two require m_opened
    // to be empty, this one adds two entries to it, and nothing clears the list between tests.
    void runFileWithoutWaitOpensDocument();
    void startedProgramsInheritOnlyStandardChannels_data();
    void startedProgramsInheritOnlyStandardChannels();

private:
    // Joins without any cleaning. An empty name gives the folder with a trailing "/", and "root//"
    // keeps both separators, which the rows about trailing separators rely on.
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    // Replaces each %S, so a text may name the folder more than once, as the nesting answer
    // "%S/src/inner -> %S/dst" does. The parameter is a copy because QString::replace changes the
    // string it is called on.
    QString expand(QString text) const { return text.replace(QStringLiteral("%S"), m_dir->path()); }
    // Runs `script` and answers its console lines.
    void makeClearTree(const QString& root);
    // Runs a script file through the probe as "nobody", who owns the temporary folder; answers its output lines.
    QStringList runAsNobody(const QString& script);
    // Runs a script file through the probe, as "nobody" when `asNobody`, and under strace when `trace` names a file,
    // which then receives every call of the probe that names a file; answers the probe's output lines.
    QStringList runProbe(const QString& script, bool asNobody, const QString& trace);

    // Held by pointer so that init can make a new folder for each row and cleanup can remove it at
    // a chosen moment, after the permissions were opened up.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The per-user data location of the whole test, so that "Data" is known apart from the code that finds it.
    QTemporaryDir m_dataHome;
    // A null value means that the variable was not set at all, which differs from being set to an
    // empty text; cleanupTestCase tells the two apart by it.
    QByteArray m_previousDataHome;
    // Guards m_opened, which the job thread fills through openDocument and the test thread reads.
    QMutex m_openedLock;
    // Collects over the whole run, in the order of the calls. A test that requires it to be empty
    // thereby also requires that no earlier test opened anything.
    QList<QUrl> m_opened;
};

// QDesktopServices finds this slot by its name, given as text in initTestCase, so renaming it
// compiles but breaks the delivery. It notes the URL without opening anything and takes the lock
// because the caller is not the thread that checks the list.
void TestScriptHost::openDocument(const QUrl& url)
{
    QMutexLocker lock(&m_openedLock);
    m_opened.append(url);
}

// The plugin path has to be known before the first script starts. The handler for "file" catches
// documents that runFile would otherwise hand to the real desktop.
void TestScriptHost::initTestCase()
{
    QCoreApplication::addLibraryPath(QStringLiteral(RENDAL_BUILD_DIR "/app_data/plugins"));
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openDocument");
    QVERIFY(m_dataHome.isValid());
    // The old value must be read before the next line overwrites it. Setting the variable here,
    // ahead of any `_data` slot, means that the QStandardPaths answers put into the rows of
    // getLocation and those computed later by the script host come from the same environment.
    m_previousDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
}

// Puts the environment back as it was: an unset variable is removed again and not left as an empty
// one, while one that was set to an empty text becomes empty again.
void TestScriptHost::cleanupTestCase()
{
    if (m_previousDataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", m_previousDataHome);
}

// Gives each row an empty folder of its own with one file in it, a.txt. Many tests use that file
// without making it: as a source to copy, as the target of a link and as a document that is no
// program. Its text is Cyrillic in UTF-8, so comparing the content also covers bytes beyond ASCII.
void TestScriptHost::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(writeFile(path(QStringLiteral("a.txt")), "содержимое a"));
}

// Removes in stages, from the special to the ordinary. Opening up the permissions comes first,
// since nothing can be deleted from a folder its owner cannot write to. `chmod -R` does not follow
// links it meets on its way, which matters because some tests plant links to "/" in this folder.
void TestScriptHost::cleanup()
{
    // Read-only folders left by a test must not keep the temporary folder from going.
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+rwx"), m_dir->path()});
    // Works on raw bytes because names in old 8-bit encodings do not survive the way through
    // QString and could not be addressed by QTemporaryDir's own removal.
    ByteNames::removeContents(QFile::encodeName(m_dir->path()));
    // Paths longer than PATH_MAX are beyond a removal by path; rm works by descriptor.
    if (!QDir(m_dir->path()).isEmpty())
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), m_dir->path()});
    // Destroying the object removes the folder itself, which by now should hold nothing that an
    // ordinary removal cannot handle.
    m_dir.reset();
}

// `copy` names the file expected after a success and is empty where none is expected. The target
// is taken as a folder and the file keeps its own name in it: a.txt copied to "%S/x/y/z" must
// appear as "%S/x/y/z/a.txt". The answers beginning with "Источник" are the ones about the
// arguments, and the test uses that first word to decide what it expects of the target folder.
void TestScriptHost::copyFileAnswers_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("copy");

    QTest::newRow("empty source") << QString() << QStringLiteral("%S/out")
                                  << QStringLiteral("Источник или приемник неуказаны !") << QString();
    QTest::newRow("empty target") << QStringLiteral("%S/a.txt") << QString()
                                  << QStringLiteral("Источник или приемник неуказаны !") << QString();
    QTest::newRow("source equals target") << QStringLiteral("%S/a.txt") << QStringLiteral("%S/a.txt")
                                          << QStringLiteral("Источник = приемнику !") << QString();
    QTest::newRow("missing source") << QStringLiteral("%S/нет.txt") << QStringLiteral("%S/out")
                                    << QStringLiteral("Источник не найден ! %S/нет.txt") << QString();
    // None of the three levels exists beforehand, so the copy has to make the whole chain and not
    // just its last folder.
    QTest::newRow("missing nested target")
        << QStringLiteral("%S/a.txt") << QStringLiteral("%S/x/y/z") << QString() << QStringLiteral("%S/x/y/z/a.txt");
    QTest::newRow("target with trailing separator")
        << QStringLiteral("%S/a.txt") << QStringLiteral("%S/out/") << QString() << QStringLiteral("%S/out/a.txt");
    // Resolved against the current folder of the process, which the test moves into the temporary
    // folder for the time of the script.
    QTest::newRow("relative target") << QStringLiteral("%S/a.txt") << QStringLiteral("rel/sub") << QString()
                                     << QStringLiteral("%S/rel/sub/a.txt");
    // The end of the answer is the system's own text for EISDIR, in English, so the row presumes
    // that system messages are not translated.
    QTest::newRow("folder as source") << QStringLiteral("%S/folder") << QStringLiteral("%S/out")
                                      << QStringLiteral("Невозможно прочитать %S/folder Is a directory") << QString();
    // The copy would land on "linked/a.txt", which is a link to elsewhere.txt. Following it would
    // overwrite a file outside the target folder, so the call has to refuse.
    QTest::newRow("link in the destination's place")
        << QStringLiteral("%S/a.txt") << QStringLiteral("%S/linked")
        << QStringLiteral("Ссылка в приемнике не используется: %S/linked/a.txt") << QString();
    // A folder named a.txt already occupies the place of the copy. It must be reported and not
    // removed to make room for a file.
    QTest::newRow("folder in the destination's place")
        << QStringLiteral("%S/a.txt") << QStringLiteral("%S/blocked")
        << QStringLiteral("Невозможно удалить %S/blocked/a.txt") << QString();
}

// Every row gets the same surroundings, including the planted link and the blocking folder, so
// that the rows about arguments also prove that nothing nearby was touched.
void TestScriptHost::copyFileAnswers()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, answer);
    QFETCH(QString, copy);
    QVERIFY(QDir().mkpath(path(QStringLiteral("folder"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("blocked/a.txt"))));
    // A link planted in a target folder, to a file that a copy must never overwrite.
    QVERIFY(QDir().mkpath(path(QStringLiteral("linked"))));
    QVERIFY(writeFile(path(QStringLiteral("elsewhere.txt")), "elsewhere"));
    QVERIFY(QFile::link(path(QStringLiteral("elsewhere.txt")), path(QStringLiteral("linked/a.txt"))));
    // The current folder belongs to the whole process, the job thread included, so it must be set
    // before the script starts and given back afterwards.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    const QStringList lines = consoleOf(
        QStringLiteral("engine.writeLn(engine.copyFile(%1, %2));").arg(js(expand(source)), js(expand(target))));
    // Comes before the first comparison on purpose. A failed QCOMPARE returns from the function at
    // once, and the process would stay in a folder that cleanup is about to delete.
    QDir::setCurrent(before);
    // A successful copy still makes one console line, an empty one, so the expected list has one
    // entry in either case.
    QCOMPARE(lines, QStringList{expand(answer)});
    QCOMPARE(readFile(path(QStringLiteral("elsewhere.txt"))), QByteArray("elsewhere"));
    // The content check above would also pass if the link had been replaced by a regular file;
    // this one makes sure that the link is still there and still points to the same file.
    QCOMPARE(QFileInfo(path(QStringLiteral("linked/a.txt"))).symLinkTarget(), path(QStringLiteral("elsewhere.txt")));
    if (!copy.isEmpty())
        QCOMPARE(readFile(expand(copy)), QStringLiteral("содержимое a").toUtf8());
    // Answers about the arguments come before the target folder is made; a failed copy leaves no file in it.
    if (answer.startsWith(QStringLiteral("Источник")))
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("out"))));
    else if (copy.isEmpty())
        QCOMPARE(treeOf(path(QStringLiteral("out"))), QStringList());
}

// The old copy is read-only, yet on POSIX systems replacing a file needs write access to its
// folder and not to the file. The new copy must bring the bits and the time of the source with it:
// owner read and write plus group read are 0400 + 0200 + 0040 = 0640, against 0400 on the old
// copy. The listing at the end shows that no temporary file stayed behind.
void TestScriptHost::copyFileReplacesReadOnlyDestination()
{
    const QString source = path(QStringLiteral("a.txt"));
    QVERIFY(QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // Ten days of difference make a copied time distinguishable from the time at which the copy
    // was made.
    QVERIFY(makeOlder(source, 10));
    const QString dest = path(QStringLiteral("out/a.txt"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("out"))));
    QVERIFY(writeFile(dest, "старое"));
    QVERIFY(QFile::setPermissions(dest, QFile::ReadOwner));
    QCOMPARE(consoleOf(QStringLiteral("engine.writeLn(engine.copyFile(%1, %2));")
                           .arg(js(source), js(path(QStringLiteral("out"))))),
             QStringList{QString()});
    QCOMPARE(readFile(dest), QStringLiteral("содержимое a").toUtf8());
    QCOMPARE(permissionsOf(dest), 0640u);
    QCOMPARE(mtimeOf(dest), mtimeOf(source));
    QCOMPARE(treeOf(path(QStringLiteral("out"))), QStringList{QStringLiteral("a.txt")});
}

// Calls the host from a plain thread instead of a script, because a stopped script could no longer
// pass on the answer. The data first goes to a file named ".big.bin." plus a suffix beside the
// destination, and this is what the old copy owes its survival to: until the end the destination
// itself is not written.
void TestScriptHost::copyFileStoppedKeepsOldFile()
{
    const QString source = path(QStringLiteral("big.bin"));
    // Reserved, not written: a file with holes is copied as its few data stretches and ends before any stop.
    if (!ScriptFixture::makeAllocatedFile(source, qint64(4) << 30))
        QSKIP("this file system cannot reserve space for a large file");
    const QString target = path(QStringLiteral("dst"));
    QVERIFY(QDir().mkpath(target));
    const QString dest = target + QStringLiteral("/big.bin");
    // Short and different from the source, so a destination that was truncated, half written or
    // replaced would fail the comparison below.
    QVERIFY(writeFile(dest, "старая копия"));

    ScriptWrapper host;
    QString answer;
    // `answer` belongs to the copying thread until join() returns, and it is not read before.
    // `host` is declared ahead of the thread and joined with it in this scope, so the captured
    // references stay valid.
    std::thread copier([&] { answer = host.copyFile(source, target); });
    bool copying = false;
    // Waits until the temporary file holds data, so that the stop falls into the writing and not
    // before it. 200000 rounds with 200 microseconds of sleep make at least 40 seconds before the
    // test gives up.
    for (int i = 0; i < 200000 && !copying; ++i) {
        for (const QString& n : QDir(target).entryList(QDir::Files | QDir::Hidden)) {
            if (n.startsWith(QStringLiteral(".big.bin.")) && QFileInfo(target + QLatin1Char('/') + n).size() > 0)
                copying = true;
        }
        if (!copying)
            QThread::usleep(200);
    }
    // The stop is requested and the thread joined even when no temporary file was seen. A check
    // that failed before join() would leave the function with a running std::thread, whose
    // destructor terminates the process.
    host.requestStop();
    copier.join();
    QVERIFY(copying);
    // The answer names the intended destination, although the file that was removed is the
    // temporary one next to it.
    QCOMPARE(answer, QStringLiteral("Задание остановлено во время записи файла. Сбойный файл удален: ") + dest);
    QCOMPARE(readFile(dest), QStringLiteral("старая копия").toUtf8());
    QCOMPARE(treeOf(target), QStringList{QStringLiteral("big.bin")});
}

// The rows settle how masks work: ";" separates them, letter case counts, "?" stands for one
// character and brackets for one of a set. They are matched against names at every depth, so
// "*.TXT" finds both b.TXT and sub/g.TXT but neither f.txt nor sub/e.txt.
void TestScriptHost::copyDirMasks_data()
{
    QTest::addColumn<QString>("filters");
    QTest::addColumn<QStringList>("copied");

    QTest::newRow("two masks") << QStringLiteral("*.txt;*.log")
                               << QStringList{QStringLiteral("c.log"), QStringLiteral("f.txt"), QStringLiteral("sub/"),
                                              QStringLiteral("sub/e.txt")};
    QTest::newRow("upper-case mask") << QStringLiteral(
        "*.TXT") << QStringList{QStringLiteral("b.TXT"), QStringLiteral("sub/"), QStringLiteral("sub/g.TXT")};
    QTest::newRow("question mark") << QStringLiteral("?.dat") << QStringList{QStringLiteral("d.dat")};
    QTest::newRow("brackets") << QStringLiteral("[bc].*")
                              << QStringList{QStringLiteral("b.TXT"), QStringLiteral("c.log")};
    // Even with everything selected, the folder "empty" is missing from the result: a folder
    // appears in the target once something in it is copied. For the same reason "nomatch/" shows
    // up here and in none of the rows above.
    QTest::newRow("empty means all") << QString()
                                     << QStringList{QStringLiteral("b.TXT"),    QStringLiteral("c.log"),
                                                    QStringLiteral("d.dat"),    QStringLiteral("f.txt"),
                                                    QStringLiteral("nomatch/"), QStringLiteral("nomatch/h.bin"),
                                                    QStringLiteral("sub/"),     QStringLiteral("sub/e.txt"),
                                                    QStringLiteral("sub/g.TXT")};
}

// Each file holds its own relative name as content, so a file copied to the wrong place would be
// noticed by its text. The target is given with a trailing separator to cover that spelling too.
void TestScriptHost::copyDirMasks()
{
    QFETCH(QString, filters);
    QFETCH(QStringList, copied);
    const QString src = path(QStringLiteral("src"));
    QVERIFY(QDir().mkpath(src + QStringLiteral("/sub")));
    QVERIFY(QDir().mkpath(src + QStringLiteral("/empty")));
    QVERIFY(QDir().mkpath(src + QStringLiteral("/nomatch")));
    for (const char* name : {"b.TXT", "c.log", "d.dat", "f.txt", "sub/e.txt", "sub/g.TXT", "nomatch/h.bin"})
        QVERIFY(writeFile(src + QLatin1Char('/') + QLatin1String(name), QByteArray(name)));
    QCOMPARE(consoleOf(QStringLiteral("engine.writeLn(engine.copyDir(%1, %2, %3));")
                           .arg(js(src), js(path(QStringLiteral("dst/"))), js(filters))),
             QStringList{QString()});
    QCOMPARE(treeOf(path(QStringLiteral("dst"))), copied);
    // readFile answers "<unreadable>" for a file that is not there, so one comparison serves both
    // cases: under "*.txt;*.log" the copy holds "sub/e.txt", under "?.dat" there is no copy and
    // the marker is expected.
    QCOMPARE(readFile(path(QStringLiteral("dst/sub/e.txt"))),
             copied.contains(QStringLiteral("sub/e.txt")) ? QByteArray("sub/e.txt") : QByteArray("<unreadable>"));
}

// The rows share one outcome: nothing is copied. `quitFirst` puts engine.quit() ahead of the call.
void TestScriptHost::copyDirAnswers_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("quitFirst");
    QTest::addColumn<QString>("answer");

    QTest::newRow("missing source") << QStringLiteral("%S/нет") << QStringLiteral("%S/dst") << false
                                    << QStringLiteral("Каталог источника не существует %S/нет");
    // The two texts differ, "src//" against "src", and name the same folder once the trailing
    // separators are dropped.
    QTest::newRow("equal after trailing separators")
        << QStringLiteral("%S/src//") << QStringLiteral("%S/src") << false << QStringLiteral("Источник = приемнику !");
    QTest::newRow("after quit") << QStringLiteral("%S/src") << QStringLiteral("%S/dst") << true
                                << QStringLiteral("Скрипт прерван");
}

// engine.quit() does not end the script on the spot: the next statement still runs and its line
// reaches the console. The call after it is what has to refuse, with its own answer.
void TestScriptHost::copyDirAnswers()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(bool, quitFirst);
    QFETCH(QString, answer);
    QVERIFY(QDir().mkpath(path(QStringLiteral("src"))));
    QVERIFY(writeFile(path(QStringLiteral("src/x.txt")), "x"));
    QCOMPARE(consoleOf(QStringLiteral("%1engine.writeLn(engine.copyDir(%2, %3, '*'));")
                           .arg(quitFirst ? QStringLiteral("engine.quit();\n") : QString(), js(expand(source)),
                                js(expand(target)))),
             QStringList{expand(answer)});
    // The target folder must not even have been created, in the row where the source equals the
    // target as well, since "dst" is not named there.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("dst"))));
}

// The link sub/loop leads back to the top of the source. Following it would give sub/loop/sub/loop
// and so on without an end. Its name does not match "*.txt" either, so the link itself is not
// expected in the copy.
void TestScriptHost::copyDirFolderLinkLoop()
{
    const QString src = path(QStringLiteral("src"));
    QVERIFY(QDir().mkpath(src + QStringLiteral("/sub")));
    QVERIFY(writeFile(src + QStringLiteral("/top.txt"), "top"));
    QVERIFY(writeFile(src + QStringLiteral("/sub/low.txt"), "low"));
    QVERIFY(QFile::link(src, src + QStringLiteral("/sub/loop")));
    QCOMPARE(consoleOf(QStringLiteral("engine.writeLn(engine.copyDir(%1, %2, '*.txt'));")
                           .arg(js(src), js(path(QStringLiteral("dst"))))),
             QStringList{QString()});
    QCOMPARE(treeOf(path(QStringLiteral("dst"))),
             (QStringList{QStringLiteral("sub/"), QStringLiteral("sub/low.txt"), QStringLiteral("top.txt")}));
}

// The source's parent has the bits 01777 and the target 0750, chosen to differ so that bits
// carried over from the source's side would show. The call fails because the source is a folder,
// and a failed call must leave the target's bits and content as they were.
void TestScriptHost::copyFileFolderSourceLeavesTargetBits()
{
    // A shared parent, sticky and writable by everyone, as /tmp is.
    const QString shared = path(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(shared + QStringLiteral("/folder")));
    // The system call is used because QFile::setPermissions has no flag for the sticky bit.
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
    const QString target = path(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(target));
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0750) == 0);
    QCOMPARE(consoleOf(QStringLiteral("engine.writeLn(engine.copyFile(%1, %2));")
                           .arg(js(shared + QStringLiteral("/folder")), js(target))),
             QStringList{QStringLiteral("Невозможно прочитать ") + shared + QStringLiteral("/folder ")
                         + QString::fromLocal8Bit(strerror(EISDIR))});
    QCOMPARE(permissionsOf(target), 0750u);
    QCOMPARE(treeOf(target), QStringList());
}

void TestScriptHost::copyDirLinksAndBits_data()
{
    // Layout below %S: "f <path>" a file, "d <path>" a folder, "l <path> <target>" a link, "m <path> <octal bits>".
    QTest::addColumn<QStringList>("layout");
    // `answer` is empty when the copy went through. `copied` is the whole target afterwards,
    // including what it held before the call. `bits` has entries of the form "<path below dst>
    // <octal bits>", where "." is the target folder itself.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("copied");
    QTest::addColumn<QStringList>("bits");

    QTest::newRow("links between sibling folders: copied as links, never followed")
        << QStringList{QStringLiteral("f src/x/f.txt"), QStringLiteral("l src/x/toY %S/src/y"),
                       QStringLiteral("f src/y/g.txt"), QStringLiteral("l src/y/toX %S/src/x")}
        << QString() << QStringList{QStringLiteral("x/"), QStringLiteral("x/f.txt"), QStringLiteral("x/toY"),
                                    QStringLiteral("y/"), QStringLiteral("y/g.txt"), QStringLiteral("y/toX")}
        << QStringList();
    // Creating the link also creates its parent folder, so the later "d src" finds src in place
    // and changes nothing. Inside the linked folder lies another link back to it; neither that nor
    // f.txt may appear in the copy.
    QTest::newRow("a link to a folder elsewhere: the link is copied, nothing of the folder")
        << QStringList{QStringLiteral("f other/n/f.txt"), QStringLiteral("l other/n/again %S/other/n"),
                       QStringLiteral("l src/one %S/other/n"), QStringLiteral("d src")}
        << QString() << QStringList{QStringLiteral("one")} << QStringList();
    // old.txt stays in the expected list: copyDir adds and replaces, and does not delete what the
    // target holds beyond the source.
    QTest::newRow("a link to the target: copied as the link")
        << QStringList{QStringLiteral("f src/a.txt"), QStringLiteral("f dst/old.txt"),
                       QStringLiteral("l src/back %S/dst")}
        << QString() << QStringList{QStringLiteral("a.txt"), QStringLiteral("back"), QStringLiteral("old.txt")}
        << QStringList();
    // dst is a link to src/inner, so the target lies inside the source and copying "inner" would
    // copy the folder into itself. That folder is reported and left out while the rest goes on:
    // a.txt arrives, and b.txt is in the list because it was in src/inner from the start.
    QTest::newRow("a target that lies in the source is nesting")
        << QStringList{QStringLiteral("f src/a.txt"), QStringLiteral("f src/inner/b.txt"),
                       QStringLiteral("l dst %S/src/inner")}
        << QStringLiteral(
               "Адресатом каталогов источника или приемника задан его же подкаталог %S/src/inner -> %S/dst\n")
        << QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")} << QStringList();
    // The source has a real folder "sub" where the target has a link to "other". Writing through
    // the link would put a.txt into "other", which the test checks to be unchanged.
    QTest::newRow("a link in the target where a folder belongs gives way to the folder, never followed")
        << QStringList{QStringLiteral("f src/sub/a.txt"), QStringLiteral("d other"), QStringLiteral("d dst"),
                       QStringLiteral("l dst/sub %S/other")}
        << QString() << QStringList{QStringLiteral("sub/"), QStringLiteral("sub/a.txt")} << QStringList();
    // The innermost folder is 0550, without write access, and still has to receive a.txt. Bits can
    // therefore be given to a folder only after its content is complete.
    QTest::newRow("copied folders end with their source folder's bits")
        << QStringList{QStringLiteral("f src/p/q/a.txt"), QStringLiteral("m src 0710"), QStringLiteral("m src/p 0700"),
                       QStringLiteral("m src/p/q 0550")}
        << QString() << QStringList{QStringLiteral("p/"), QStringLiteral("p/q/"), QStringLiteral("p/q/a.txt")}
        << QStringList{QStringLiteral(". 0710"), QStringLiteral("p 0700"), QStringLiteral("p/q 0550")};
}

// Builds the layout in two passes, files, folders and links first and permission bits second, then
// runs one copyDir over it. The fields of a step are split at blanks, so paths in these layouts
// cannot contain any.
void TestScriptHost::copyDirLinksAndBits()
{
    QFETCH(QStringList, layout);
    QFETCH(QString, answer);
    QFETCH(QStringList, copied);
    QFETCH(QStringList, bits);
    QStringList modes;
    for (const QString& item : qAsConst(layout)) {
        const QStringList p = item.split(QLatin1Char(' '));
        const QString at = path(p.at(1));
        // A folder step makes the folder itself, any other step the folder above its entry. Steps
        // can therefore name deep paths without listing the folders on the way.
        QVERIFY(QDir().mkpath(p.at(0) == QLatin1String("d") ? at : QFileInfo(at).path()));
        if (p.at(0) == QLatin1String("f"))
            QVERIFY(writeFile(at, p.at(1).toUtf8()));
        else if (p.at(0) == QLatin1String("l"))
            QVERIFY(QFile::link(expand(p.at(2)), at));
        else if (p.at(0) == QLatin1String("m"))
            modes << item;
    }
    // Bits last, so that a read-only folder does not refuse what is built inside it.
    for (const QString& item : qAsConst(modes)) {
        const QStringList p = item.split(QLatin1Char(' '));
        // The text is read in base 8, so "0710" becomes the number that chmod expects; in base 10
        // it would be a different set of bits.
        QVERIFY(::chmod(QFile::encodeName(path(p.at(1))).constData(), p.at(2).toUInt(nullptr, 8)) == 0);
    }
    // Just some rows have this folder. Where it is missing, both the snapshot and the later
    // comparison are left out of the matter.
    const QString other = path(QStringLiteral("other"));
    const QStringList otherBefore = QFileInfo::exists(other) ? treeOf(other) : QStringList();
    QCOMPARE(consoleOf(QStringLiteral("engine.writeLn(engine.copyDir(%1, %2, '*'));")
                           .arg(js(path(QStringLiteral("src"))), js(path(QStringLiteral("dst"))))),
             QStringList{expand(answer)});
    QCOMPARE(treeOf(path(QStringLiteral("dst"))), copied);
    if (QFileInfo::exists(other))
        QCOMPARE(treeOf(other), otherBefore);
    for (const QString& item : qAsConst(bits)) {
        const QStringList p = item.split(QLatin1Char(' '));
        const QString folder
            = p.at(0) == QLatin1String(".") ? path(QStringLiteral("dst")) : path(QStringLiteral("dst/") + p.at(0));
        QCOMPARE(permissionsOf(folder), p.at(1).toUInt(nullptr, 8));
    }
}

void TestScriptHost::copyDirKeepsWhatARestoreNeeds_data()
{
    // Steps of TreeMirror::apply below %S: the tree of the first copyDir, then what changes before the second.
    QTest::addColumn<QStringList>("layout");
    // Applied to the source between the two copies. The second copyDir therefore meets a target
    // that is filled but out of date, which is a different task from filling a new one.
    QTest::addColumn<QStringList>("changes");
    // The answers of the first and the second copyDir.
    QTest::addColumn<QStringList>("answers");
    // Marks the rows whose layout an ordinary user cannot build; these are skipped without root
    // and do not fail.
    QTest::addColumn<bool>("needsRoot");

    // Each of these links would punish being followed: some lead out of the source, one points
    // nowhere, "self" and the pair loopA and loopB never resolve, and "z:" leads to the root of
    // the file system. Comparing the stored text is the only way to treat them alike. The changes
    // also swap the targets of two links, so an existing link in the target has to be renewed.
    QTest::newRow("links of every kind keep their target text")
        << QStringList{QStringLiteral("f src/file.txt"),
                       QStringLiteral("f src/inner/deep/x.txt"),
                       QStringLiteral("f outside/secret.txt"),
                       QStringLiteral("f outside/more/y.txt"),
                       QStringLiteral("l src/relative file.txt"),
                       QStringLiteral("l src/absolute %S/src/file.txt"),
                       QStringLiteral("l src/toInner inner/deep"),
                       QStringLiteral("l src/inner/up .."),
                       QStringLiteral("l src/toOutside %S/outside"),
                       QStringLiteral("l src/inner/toOutsideFile ../../outside/secret.txt"),
                       QStringLiteral("l src/dangling nowhere/at/all"),
                       QStringLiteral("l src/self self"),
                       QStringLiteral("l src/loopA loopB"),
                       QStringLiteral("l src/loopB loopA"),
                       QStringLiteral("l src/z: /")}
        << QStringList{QStringLiteral("r src/relative"), QStringLiteral("l src/relative inner/deep/x.txt"),
                       QStringLiteral("r src/toOutside"), QStringLiteral("l src/toOutside ../outside/more"),
                       QStringLiteral("l src/inner/deep/root /")}
        << QStringList{QString(), QString()} << false;
    // The second copy finds something of another kind under each of these names. The hard cases
    // are the folders that still hold files, such as folderToFile/sub/a.txt: the whole folder has
    // to go before a file or a link can take its name. fileToLink and folderToLink then lead
    // outside, so the order of removing and writing matters.
    QTest::newRow("a change of kind replaces the old entry")
        << QStringList{QStringLiteral("f src/fileToFolder"),       QStringLiteral("f src/folderToFile/sub/a.txt"),
                       QStringLiteral("f src/fileToLink"),         QStringLiteral("l src/linkToFolder fileToLink"),
                       QStringLiteral("f src/folderToLink/b.txt"), QStringLiteral("f src/fileToPipe"),
                       QStringLiteral("p src/pipeToFile"),         QStringLiteral("l src/linkToFile nowhere")}
        << QStringList{QStringLiteral("r src/fileToFolder"), QStringLiteral("f src/fileToFolder/x/c.txt"),
                       QStringLiteral("r src/folderToFile"), QStringLiteral("f src/folderToFile now a file"),
                       QStringLiteral("r src/fileToLink"),   QStringLiteral("l src/fileToLink %S/outside"),
                       QStringLiteral("r src/linkToFolder"), QStringLiteral("f src/linkToFolder/d.txt"),
                       QStringLiteral("r src/folderToLink"), QStringLiteral("l src/folderToLink /"),
                       QStringLiteral("r src/fileToPipe"),   QStringLiteral("p src/fileToPipe"),
                       QStringLiteral("r src/pipeToFile"),   QStringLiteral("f src/pipeToFile"),
                       QStringLiteral("r src/linkToFile"),   QStringLiteral("f src/linkToFile")}
        << QStringList{QString(), QString()} << false;
    // The socket is reported by both runs, since it is skipped anew each time; it is no reason to
    // give up the folder, and a.txt beside it is still copied.
    QTest::newRow("pipes are made anew, sockets are skipped with a line")
        << QStringList{QStringLiteral("p src/pipe"), QStringLiteral("s src/sub/sock"),
                       QStringLiteral("f src/sub/a.txt")}
        << QStringList{QStringLiteral("p src/sub/pipe")}
        << QStringList{QStringLiteral("Сокет пропущен: %S/src/sub/sock\n"),
                       QStringLiteral("Сокет пропущен: %S/src/sub/sock\n")}
        << false;
    QTest::newRow("device nodes are made anew")
        << QStringList{QStringLiteral("n src/null"), QStringLiteral("n src/sub/zero")}
        << QStringList{QStringLiteral("r src/null"), QStringLiteral("f src/null")} << QStringList{QString(), QString()}
        << true;
    // At first a.txt, b.txt and sub/c.txt are one file. The changes split off b.txt with its own
    // content and add sub/d.txt to the group. In the target, b.txt is then still the same file as
    // a.txt, so writing the new content into it in place would change a.txt and c.txt too.
    QTest::newRow("hard links stay one file with several names")
        << QStringList{QStringLiteral("f src/a.txt"),   QStringLiteral("h src/b.txt src/a.txt"),
                       QStringLiteral("d src/sub"),     QStringLiteral("h src/sub/c.txt src/a.txt"),
                       QStringLiteral("f src/sub/x"),   QStringLiteral("h src/y src/sub/x"),
                       QStringLiteral("f src/lone.txt")}
        << QStringList{QStringLiteral("h src/sub/d.txt src/a.txt"), QStringLiteral("r src/b.txt"),
                       QStringLiteral("f src/b.txt a file of its own now")}
        << QStringList{QString(), QString()} << false;
    QTest::newRow("holes stay holes") << QStringList{QStringLiteral("z src/disk.img"),
                                                     QStringLiteral("z src/sub/other.img")}
                                      << QStringList{QStringLiteral("r src/disk.img"), QStringLiteral("z src/disk.img")}
                                      << QStringList{QString(), QString()} << false;
    // The steps depend on their order: sub/inherits is made after "sub" was given a default access
    // list, so it starts out with inherited entries, while sub/plain was made before that and has
    // none. The changes both add and take away, because a copy that only adds would keep an
    // attribute or access list that the source no longer has.
    QTest::newRow("mode, attributes and access lists are kept, and their changes reach the copy")
        << QStringList{QStringLiteral("f src/private"),           QStringLiteral("m src/private 0600"),
                       QStringLiteral("f src/sub/plain"),         QStringLiteral("f src/public"),
                       QStringLiteral("m src/public 0644"),       QStringLiteral("f src/script"),
                       QStringLiteral("m src/script 0755"),       QStringLiteral("x src/private user.x один"),
                       QStringLiteral("a src/public u:nobody:r"), QStringLiteral("d src/sub"),
                       QStringLiteral("x src/sub user.folder v"), QStringLiteral("a src/sub d:u:nobody:rx"),
                       QStringLiteral("f src/sub/inherits")}
        << QStringList{QStringLiteral("m src/private 0644"),
                       QStringLiteral("m src/public 0600"),
                       QStringLiteral("x src/private user.x другое"),
                       QStringLiteral("X src/sub user.folder"),
                       QStringLiteral("A src/public"),
                       QStringLiteral("a src/private u:nobody:rw"),
                       QStringLiteral("m src/sub 0711")}
        << QStringList{QString(), QString()} << false;
    // The link has an owner of its own, separate from that of the file it points to, so it must be
    // handled without following it.
    QTest::newRow("owner and group are kept, and their changes reach the copy")
        << QStringList{QStringLiteral("f src/owned"),      QStringLiteral("o src/owned"),
                       QStringLiteral("f src/sub/mine"),   QStringLiteral("o src/sub"),
                       QStringLiteral("p src/sub/pipe"),   QStringLiteral("o src/sub/pipe"),
                       QStringLiteral("l src/link owned"), QStringLiteral("o src/link")}
        << QStringList{QStringLiteral("o src/sub/mine"), QStringLiteral("f src/owned new content")}
        << QStringList{QString(), QString()} << true;
    QTest::newRow("file capabilities are kept")
        << QStringList{QStringLiteral("f src/tool"), QStringLiteral("m src/tool 0755"), QStringLiteral("c src/tool")}
        << QStringList{QStringLiteral("f src/second"), QStringLiteral("c src/second")}
        << QStringList{QString(), QString()} << true;
    // Times and bits of a folder have the same problem: each entry added to a folder renews its
    // modification time, and "a/b" with 0500 accepts no entries at all. Both have to be set once
    // the content is in place. The changes add files inside folders that exist in the target
    // already, so this must hold for the second copy as well.
    QTest::newRow("folders end with their source folder's bits and times")
        << QStringList{QStringLiteral("f src/a/b/c/x.txt"), QStringLiteral("d src/a/empty"),
                       QStringLiteral("f src/a/y.txt"),     QStringLiteral("m src 0750"),
                       QStringLiteral("m src/a 0755"),      QStringLiteral("m src/a/b 0500"),
                       QStringLiteral("m src/a/b/c 0711")}
        << QStringList{QStringLiteral("m src/a/b 0550"), QStringLiteral("f src/a/new.txt"),
                       QStringLiteral("m src/a 0700"), QStringLiteral("f src/a/empty/now.txt")}
        << QStringList{QString(), QString()} << false;
}

// Copies, compares, changes the source, then copies and compares again. The comparison covers the
// properties of the entries, which plain tree listings would not show.
void TestScriptHost::copyDirKeepsWhatARestoreNeeds()
{
    QFETCH(QStringList, layout);
    QFETCH(QStringList, changes);
    QFETCH(QStringList, answers);
    QFETCH(bool, needsRoot);
    if (needsRoot && ::geteuid() != 0)
        QSKIP("only root can make device nodes, give files away and set file capabilities");
    const QString src = path(QStringLiteral("src"));
    const QString dst = path(QStringLiteral("dst"));
    const QString outside = path(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(src));
    // Made for each row, also for those that do not use it, so that the listing before and after
    // has something to look at.
    QVERIFY(QDir().mkpath(outside));
    QString error;
    // The steps are written with %S in the rows, since the temporary folder does not exist yet
    // when those are filled.
    const auto expandAll = [this](const QStringList& items) {
        QStringList expanded;
        for (const QString& item : items)
            expanded << expand(item);
        return expanded;
    };
    QVERIFY2(TreeMirror::apply(m_dir->path(), expandAll(layout), &error), qPrintable(error));
    QVERIFY(TreeMirror::stampTimes(src));
    // Taken after the layout, which may put files there, and before the first copy. A copy that
    // wrote or deleted through one of the links into this folder would change the listing.
    const QStringList outsideBefore = treeOf(outside);
    const QString script = QStringLiteral("engine.writeLn(engine.copyDir(%1, %2, '*'));").arg(js(src), js(dst));

    QCOMPARE(consoleOf(script), QStringList{expand(answers.at(0))});
    // The folder copyDir made is the source folder's copy down to its own bits and times.
    QStringList differences = TreeMirror::differences(src, dst, true);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1Char('\n'))));

    QVERIFY2(TreeMirror::apply(m_dir->path(), expandAll(changes), &error), qPrintable(error));
    // The same script text runs again on purpose: the second answer has to be as quiet as the
    // first, apart from what is skipped each time.
    QCOMPARE(consoleOf(script), QStringList{expand(answers.at(1))});
    // The target now exists: it is the script's folder, whose own properties the copy leaves alone.
    differences = TreeMirror::differences(src, dst, false);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1Char('\n'))));
    QCOMPARE(treeOf(outside), outsideBefore);
}

// Links are selected by their own names, whatever they point to. "dir.txt" is a link to a folder
// and is matched by "*.txt" like a file, and sub/up.txt points to the folder above.
void TestScriptHost::copyDirMasksApplyToLinks_data()
{
    QTest::addColumn<QString>("filters");
    QTest::addColumn<QStringList>("copied");

    QTest::newRow("*.txt") << QStringLiteral(
        "*.txt") << QStringList{QStringLiteral("a.txt"), QStringLiteral("dir.txt"),   QStringLiteral("file.txt"),
                                QStringLiteral("sub/"),  QStringLiteral("sub/b.txt"), QStringLiteral("sub/up.txt")};
    // Here just two links match, and the real folder "sub" does not appear in the copy, since
    // nothing inside it was selected.
    QTest::newRow("link names only") << QStringLiteral("dir.*;other")
                                     << QStringList{QStringLiteral("dir.txt"), QStringLiteral("other")};
    // Masks select files and links, and a folder is not copied for its name. "sub" matches the
    // folder and none of the names inside, so the result is empty.
    QTest::newRow("a mask that matches a folder's name, not its content") << QStringLiteral("sub") << QStringList();
}

// None of the links may turn into a copy of its target, so besides the tree the link texts are
// compared.
void TestScriptHost::copyDirMasksApplyToLinks()
{
    QFETCH(QString, filters);
    QFETCH(QStringList, copied);
    const QString src = path(QStringLiteral("src"));
    QString error;
    QVERIFY2(TreeMirror::apply(m_dir->path(),
                               {QStringLiteral("f src/a.txt"), QStringLiteral("l src/file.txt a.txt"),
                                QStringLiteral("l src/dir.txt sub"), QStringLiteral("l src/other a.txt"),
                                QStringLiteral("f src/sub/b.txt"), QStringLiteral("l src/sub/up.txt ..")},
                               &error),
             qPrintable(error));
    QCOMPARE(consoleOf(QStringLiteral("engine.writeLn(engine.copyDir(%1, %2, %3));")
                           .arg(js(src), js(path(QStringLiteral("dst"))), js(filters))),
             QStringList{QString()});
    QCOMPARE(treeOf(path(QStringLiteral("dst"))), copied);
    for (const QString& name : copied) {
        // The check for a link is made on the source side, so linkTextOf yields a real text there.
        // Were the copy a regular file, its side would give the "<no link>" marker and the
        // comparison would fail.
        if (QFileInfo(src + QLatin1Char('/') + name).isSymLink())
            QCOMPARE(linkTextOf(path(QStringLiteral("dst/") + name)), linkTextOf(src + QLatin1Char('/') + name));
    }
}

// Gives "nobody" a tree in which single operations fail for different reasons, and checks that
// each failure is reported while the rest is copied. Root is needed to build it, and the copy
// itself runs in the probe under the other user.
void TestScriptHost::copyDirAsOrdinaryUser()
{
    if (::geteuid() != 0)
        QSKIP("entries of another owner need root to be made");
    const QString src = path(QStringLiteral("src"));
    const QString dst = path(QStringLiteral("dst"));
    QString error;
    QVERIFY2(TreeMirror::apply(m_dir->path(),
                               {QStringLiteral("f src/mine.txt"), QStringLiteral("f src/rootfile"),
                                QStringLiteral("n src/null"), QStringLiteral("f src/closed/inner.txt"),
                                QStringLiteral("f src/open/a.txt"), QStringLiteral("f src/locked/sub/y.txt"),
                                QStringLiteral("f src/open/after/b.txt"), QStringLiteral("d dst/locked")},
                               &error),
             qPrintable(error));
    // Hands over both trees first; the three exceptions go back to root afterwards. In the other
    // order the recursive call would take them away again.
    QCOMPARE(
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("nobody:nogroup"), src, dst}),
        0);
    // Left to root: a file whose owner "nobody" cannot give its copy, a folder it cannot read and a folder of the
    // target it cannot write into; the device node cannot be made by it at all.
    QCOMPARE(QProcess::execute(QStringLiteral("chown"),
                               {QStringLiteral("root:root"), src + QStringLiteral("/rootfile"),
                                src + QStringLiteral("/closed"), dst + QStringLiteral("/locked")}),
             0);
    // Mode 0700 for root shuts "nobody" out of "closed" entirely. Mode 0755 on "locked" lets it
    // look inside the target folder but not create "sub" there.
    QVERIFY(::chmod(QFile::encodeName(src + QStringLiteral("/closed")).constData(), 0700) == 0);
    QVERIFY(::chmod(QFile::encodeName(dst + QStringLiteral("/locked")).constData(), 0755) == 0);
    const QStringList out
        = runAsNobody(QStringLiteral("engine.writeLn(engine.copyDir(%1, %2, '*'));").arg(js(src), js(dst)));
    // Checked before the lines are taken apart, so that a probe that did not run shows its whole
    // output instead of a confusing difference.
    QVERIFY2(out.size() > 1 && out.first().startsWith(QStringLiteral("console:")),
             qPrintable(out.join(QLatin1Char('|'))));
    // The answer's lines, up to the empty one its last line break leaves before the log.
    QStringList answer;
    // The probe puts "console:" in front of the whole answer and not in front of each line. With
    // five lines, the first loses those 8 characters and the other four are taken as they are.
    for (const QString& line : out.mid(0, out.indexOf(QString())))
        answer << (answer.isEmpty() ? line.mid(int(std::strlen("console:"))) : line);
    // The first two lines are failures of single entries. The other three name a property that the
    // target does not keep, with one example path each. "locked" appears in both groups: "sub"
    // cannot be made in it, and being root's folder it does not take the source's time either.
    QStringList expected{
        QStringLiteral("Невозможно прочитать ") + src + QStringLiteral("/closed Permission denied"),
        QStringLiteral("Невозможно создать ") + dst + QStringLiteral("/locked/sub Permission denied"),
        QStringLiteral("Приемник не сохраняет владельца и группу, например: ") + dst + QStringLiteral("/rootfile"),
        QStringLiteral("Приемник не сохраняет время изменения, например: ") + dst + QStringLiteral("/locked"),
        QStringLiteral("Приемник не сохраняет файлы устройств, например: ") + dst + QStringLiteral("/null")};
    // Folders are met in the order of their listing, which the file system chooses.
    answer.sort();
    expected.sort();
    QVERIFY2(answer == expected, qPrintable(answer.join(QLatin1Char('\n'))));
    // Everything else is copied: the siblings of what failed, and what lies after it.
    QCOMPARE(treeOf(dst),
             (QStringList{QStringLiteral("locked/"), QStringLiteral("mine.txt"), QStringLiteral("open/"),
                          QStringLiteral("open/a.txt"), QStringLiteral("open/after/"),
                          QStringLiteral("open/after/b.txt"), QStringLiteral("rootfile")}));
    // The file of root is readable for "nobody", so its content arrives; what the copy lacks is
    // the owner, which is reported above.
    QCOMPARE(readFile(dst + QStringLiteral("/rootfile")), QByteArray("src/rootfile"));
}

// Paths handed to a system call are limited to PATH_MAX, but a tree can be deeper than that when
// it is made step by step from open folders. The copy must go as far as the path can still be
// written, report the first folder beyond it, and continue with the rest.
void TestScriptHost::copyDirPathLongerThanPathMax()
{
    // A chain of folders made by descriptor, each name 200 characters long, with a file in each, until the path
    // of a folder no longer fits in PATH_MAX; a file below that and a sibling after the chain.
    const QString src = path(QStringLiteral("src"));
    const QString dst = path(QStringLiteral("dst"));
    QVERIFY(QDir().mkpath(src + QStringLiteral("/zz_after")));
    QVERIFY(writeFile(src + QStringLiteral("/zz_after/b.txt"), "b"));
    const QByteArray name(200, 'n');
    const QString firstTooLong = TestSupport::makeChainBeyondPathMax(src, name, 5);
    QVERIFY(!firstTooLong.isEmpty());
    // One line for the first folder that is too long, although more levels lie below it: with that
    // folder not entered, there is nothing further to report.
    QCOMPARE(consoleOf(QStringLiteral("engine.writeLn(engine.copyDir(%1, %2, '*'));").arg(js(src), js(dst))),
             QStringList{QStringLiteral("Невозможно прочитать ") + firstTooLong + QLatin1Char(' ')
                         + QString::fromLocal8Bit(strerror(ENAMETOOLONG)) + QLatin1Char('\n')});
    QCOMPARE(readFile(dst + QStringLiteral("/zz_after/b.txt")), QByteArray("b"));
    // Every folder whose path fits is copied with its file, reached by descriptor as it was made.
    const int fitting = (PATH_MAX - 1 - QFile::encodeName(src).size()) / (name.size() + 1);
    QCOMPARE(TestSupport::chainLevelsWithFile(dst, name), fitting);
}

void TestScriptHost::copyDirAgainKeepsWhatHoldsTheSameBytes_data()
{
    // `change` names what happens to the source between the two copies. `sameFile` says whether
    // the copy is expected to be the same file afterwards, judged by its inode number.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("sameFile");
    QTest::newRow("nothing changed") << QString() << true;
    // The same size and time, other bytes: only the content tells, and the copy is replaced.
    QTest::newRow("other bytes of the same size and time") << QStringLiteral("bytes") << false;
    QTest::newRow("another mode") << QStringLiteral("mode") << true;
    QTest::newRow("another modification time") << QStringLiteral("time") << true;
    QTest::newRow("an attribute added") << QStringLiteral("attribute") << true;
}

void TestScriptHost::copyDirAgainKeepsWhatHoldsTheSameBytes()
{
    // copyDir copies every file again; a copy that holds the source's bytes already is that copy, so it stays the
    // same file and only gets the source's properties, while one with other bytes is replaced.
    QFETCH(QString, change);
    QFETCH(bool, sameFile);
    const QString src = path(QStringLiteral("src"));
    const QString dst = path(QStringLiteral("dst"));
    const QString file = src + QStringLiteral("/f.txt");
    QVERIFY(QDir().mkpath(src));
    QVERIFY(writeFile(file, "first content"));
    const QString script = QStringLiteral("engine.writeLn(engine.copyDir(%1, %2, '*'));").arg(js(src), js(dst));
    QCOMPARE(consoleOf(script), QStringList{QString()});
    // Remembers the identity of the first copy. The path alone would not tell a file that was kept
    // from one that was written anew under the same name.
    struct stat before;
    QVERIFY(::stat(QFile::encodeName(dst + QStringLiteral("/f.txt")).constData(), &before) == 0);
    struct stat source;
    QVERIFY(::stat(QFile::encodeName(file).constData(), &source) == 0);
    // Both texts are 13 bytes long, and the times are set back to those read before the change.
    // Size and time then match the copy exactly, so a comparison by these two alone would wrongly
    // keep the old content.
    if (change == QLatin1String("bytes")) {
        QVERIFY(writeFile(file, "other content"));
        const timespec times[2] = {source.st_atim, source.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0) == 0);
    } else if (change == QLatin1String("mode")) {
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0600) == 0);
    } else if (change == QLatin1String("time")) {
        // The fraction of 123456789 nanoseconds is there to catch a copy that carries over whole
        // seconds only.
        const timespec times[2] = {{1500000000, 0}, {1500000000, 123456789}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0) == 0);
    } else if (change == QLatin1String("attribute")) {
        // A changed attribute leaves the modification time and the content as they were, so the
        // copy cannot tell from those that something is to be carried over.
        QVERIFY(::setxattr(QFile::encodeName(file).constData(), "user.tag", "v", 1, 0) == 0);
    }
    QCOMPARE(consoleOf(script), QStringList{QString()});
    struct stat after;
    QVERIFY(::stat(QFile::encodeName(dst + QStringLiteral("/f.txt")).constData(), &after) == 0);
    // The inode number is the identity of a file within its file system: it stays when properties
    // are changed in place and differs when another file takes the name.
    QCOMPARE(after.st_ino == before.st_ino, sameFile);
    QCOMPARE(readFile(dst + QStringLiteral("/f.txt")), readFile(file));
    // Read again because the change may have altered the mode or the time since the first reading.
    QVERIFY(::stat(QFile::encodeName(file).constData(), &source) == 0);
    QCOMPARE(after.st_mode, source.st_mode);
    QCOMPARE(after.st_mtim.tv_sec, source.st_mtim.tv_sec);
    QCOMPARE(after.st_mtim.tv_nsec, source.st_mtim.tv_nsec);
    char value[8] = {};
    // getxattr answers the length of the value, so 1 stands for the single byte "v" and -1 for an
    // attribute that is not there. The second case makes sure that the copy does not gain a tag in
    // the other rows.
    QCOMPARE(::getxattr(QFile::encodeName(dst + QStringLiteral("/f.txt")).constData(), "user.tag", value, sizeof value),
             change == QLatin1String("attribute") ? ssize_t(1) : ssize_t(-1));
    // Hidden and system entries are included, so a temporary file left beside the copy would be
    // seen.
    QCOMPARE(QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("f.txt")});
}

// A file that cannot be read must cost just that file: the answer names it, and both readable
// files arrive. How the file is made unreadable depends on who runs the test, since permission
// bits do not hold root back.
void TestScriptHost::copyDirUnreadableFile()
{
    const QString src = path(QStringLiteral("src"));
    QVERIFY(QDir().mkpath(src + QStringLiteral("/sub")));
    QVERIFY(writeFile(src + QStringLiteral("/one.txt"), "1"));
    QVERIFY(writeFile(src + QStringLiteral("/sub/secret.txt"), "тайна"));
    QVERIFY(writeFile(src + QStringLiteral("/sub/two.txt"), "2"));
    const QString scriptFile = path(QStringLiteral("script.js"));
    QVERIFY(writeFile(scriptFile,
                      QStringLiteral("engine.writeLn(engine.copyDir(%1, %2, '*.txt'));")
                          .arg(js(src), js(path(QStringLiteral("dst"))))
                          .toUtf8()));
    QProcess process;
    if (::geteuid() == 0) {
        // Root reads every file: the copy runs as "nobody", who owns everything but the secret file.
        QCOMPARE(QProcess::execute(QStringLiteral("chown"),
                                   {QStringLiteral("-R"), QStringLiteral("nobody:nogroup"), m_dir->path()}),
                 0);
        // Must follow the recursive chown, which has just given this file away with all the
        // others.
        QCOMPARE(QProcess::execute(QStringLiteral("chown"),
                                   {QStringLiteral("root:root"), src + QStringLiteral("/sub/secret.txt")}),
                 0);
        QVERIFY(QFile::setPermissions(src + QStringLiteral("/sub/secret.txt"), QFile::ReadOwner | QFile::WriteOwner));
        QString p = QFileInfo(m_dir->path()).absolutePath();
        // The temporary folder lies below folders that "nobody" may not be allowed to enter. Read
        // and search permission for others, 0005, is added to each parent up to but not including
        // "/". Adding it to the bits already there keeps the rest, such as the sticky bit of /tmp.
        while (p != QLatin1String("/")) {
            ::chmod(QFile::encodeName(p).constData(), permissionsOf(p) | 0005);
            p = QFileInfo(p).absolutePath();
        }
        process.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                       QStringLiteral("--clear-groups"), probe, QStringLiteral("run"), scriptFile});
    } else {
        // No permission flags at all, so the file is closed even to its owner, who runs both the
        // test and the probe here.
        QVERIFY(QFile::setPermissions(src + QStringLiteral("/sub/secret.txt"), QFileDevice::Permissions()));
        process.start(probe, {QStringLiteral("run"), scriptFile});
    }
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitCode(), 0);
    // The answer ends with a line break. Split at line breaks, the output is therefore the answer,
    // an empty text and then the first log line, which is what the next three checks look at.
    const QStringList out = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    QCOMPARE(out.first(),
             QStringLiteral("console:Невозможно прочитать ") + src
                 + QStringLiteral("/sub/secret.txt Permission denied"));
    QCOMPARE(out.at(1), QString());
    QVERIFY2(out.at(2).startsWith(QStringLiteral("log:Начало работы скрипта")), qPrintable(out.join(QLatin1Char('|'))));
    QCOMPARE(treeOf(path(QStringLiteral("dst"))),
             (QStringList{QStringLiteral("one.txt"), QStringLiteral("sub/"), QStringLiteral("sub/two.txt")}));
}

// Builds the tree that the rows of clearDir describe. A failed check in here leaves this helper
// and not the test that called it; Qt Test still records the failure.
void TestScriptHost::makeClearTree(const QString& root)
{
    for (const char* folder : {"sub", "sub2/deep", "empty", "rosub"})
        QVERIFY(QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder)));
    // `days` is the age each file is given, and 0 leaves it as just written. Ages 8 and 7 lie on
    // both sides of the limit that the rows set with "7": a file has to be older than 7 days to
    // go, so edge.bak is removed and week.bak stays.
    const struct
    {
        const char* name;
        int days;
    } files[] = {{"old.bak", 10},           {"edge.bak", 8},       {"week.bak", 7},     {"new.bak", 0},
                 {"old.txt", 10},           {"ro.bak", 10},        {"sub/old.bak", 10}, {"sub2/keep.txt", 10},
                 {"sub2/deep/old.bak", 10}, {"rosub/inner.txt", 0}};
    for (const auto& f : files) {
        const QString file = root + QLatin1Char('/') + QLatin1String(f.name);
        QVERIFY(writeFile(file, QByteArray(f.name)));
        if (f.days > 0)
            QVERIFY(makeOlder(file, f.days));
    }
    QVERIFY(QFile::setPermissions(root + QStringLiteral("/ro.bak"), QFile::ReadOwner));
    // Comes last because the folder is 0500 from here on, and inner.txt could not be created in it
    // any more by an ordinary user.
    QVERIFY(QFile::setPermissions(root + QStringLiteral("/rosub"), QFile::ReadOwner | QFile::ExeOwner));
}

// `folderKept` says whether the cleared folder itself is still there, and `remaining` is compared
// just in that case. The folder goes when nothing is selected by mask or age and everything in it
// could be removed.
void TestScriptHost::clearDir_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("filters");
    QTest::addColumn<QString>("age");
    QTest::addColumn<bool>("quitFirst");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("folderKept");
    QTest::addColumn<QStringList>("remaining");

    const QStringList all{QStringLiteral("edge.bak"),
                          QStringLiteral("empty/"),
                          QStringLiteral("new.bak"),
                          QStringLiteral("old.bak"),
                          QStringLiteral("old.txt"),
                          QStringLiteral("ro.bak"),
                          QStringLiteral("rosub/"),
                          QStringLiteral("rosub/inner.txt"),
                          QStringLiteral("sub/"),
                          QStringLiteral("sub/old.bak"),
                          QStringLiteral("sub2/"),
                          QStringLiteral("sub2/deep/"),
                          QStringLiteral("sub2/deep/old.bak"),
                          QStringLiteral("sub2/keep.txt"),
                          QStringLiteral("week.bak")};
    // A mask that matches no file still lets folders go that are empty, so the row with "*.BAK"
    // loses "empty/" and nothing else. That also shows that letter case counts.
    QStringList withoutEmpty = all;
    withoutEmpty.removeAll(QStringLiteral("empty/"));

    QTest::newRow("empty masks and age") << QStringLiteral("root") << QString() << QString() << false << QString()
                                         << false << QStringList();
    QTest::newRow("trailing separators") << QStringLiteral("root//") << QString() << QString() << false << QString()
                                         << false << QStringList();
    // Traced through the tree: old.bak, edge.bak, ro.bak, sub/old.bak and sub2/deep/old.bak match
    // the mask and are old enough. "sub" and "sub2/deep" are empty after that and go as well,
    // while sub2 stays for keep.txt, rosub for inner.txt and week.bak for its age of exactly 7.
    QTest::newRow("mask and age 7") << QStringLiteral("root") << QStringLiteral("*.bak") << QStringLiteral("7") << false
                                    << QString() << true
                                    << QStringList{QStringLiteral("new.bak"), QStringLiteral("old.txt"),
                                                   QStringLiteral("rosub/"),  QStringLiteral("rosub/inner.txt"),
                                                   QStringLiteral("sub2/"),   QStringLiteral("sub2/keep.txt"),
                                                   QStringLiteral("week.bak")};
    // A wrong age is refused before anything is deleted. Taking it as "no limit" would clear files
    // that the script meant to keep, so the whole tree is expected back.
    QTest::newRow("age that is no number")
        << QStringLiteral("root") << QStringLiteral("*.bak") << QStringLiteral("неделя") << false
        << QStringLiteral("Неверно задан возраст файлов неделя") << true << all;
    // The text begins with a number, and the row demands that it is not used. The same goes for
    // "7.0" and "7д" below: just a plain whole number counts.
    QTest::newRow("all masks, age no number")
        << QStringLiteral("root") << QString() << QStringLiteral("7 дней") << false
        << QStringLiteral("Неверно задан возраст файлов 7 дней") << true << all;
    QTest::newRow("age with a fraction") << QStringLiteral("root") << QString() << QStringLiteral("7.0") << false
                                         << QStringLiteral("Неверно задан возраст файлов 7.0") << true << all;
    QTest::newRow("age with a letter") << QStringLiteral("root") << QStringLiteral("*.bak") << QStringLiteral("7д")
                                       << false << QStringLiteral("Неверно задан возраст файлов 7д") << true << all;
    // "All" is a word that the age accepts besides numbers; it clears regardless of age, as an
    // empty text does.
    QTest::newRow("age All") << QStringLiteral("root") << QStringLiteral("*") << QStringLiteral("All") << false
                             << QString() << false << QStringList();
    // Without a mask the age alone decides, so old.txt and sub2/keep.txt go too. The folder itself
    // stays since files are left in it, and no complaint is expected about that.
    QTest::newRow("all masks, age 7") << QStringLiteral("root") << QStringLiteral("*") << QStringLiteral("7") << false
                                      << QString() << true
                                      << QStringList{QStringLiteral("new.bak"), QStringLiteral("rosub/"),
                                                     QStringLiteral("rosub/inner.txt"), QStringLiteral("week.bak")};
    QTest::newRow("upper-case mask") << QStringLiteral("root") << QStringLiteral("*.BAK") << QString() << false
                                     << QString() << true << withoutEmpty;
    // After quit() no entry is removed, and the answer reports that the folder itself could not be
    // deleted.
    QTest::newRow("stopped before") << QStringLiteral("root") << QString() << QString() << true
                                    << QStringLiteral("Невозможно удалить %S/root\n") << true << all;
    // A folder whose name ends in "$" is emptied but kept, under the same arguments that make
    // "root" disappear.
    QTest::newRow("folder ending in $") << QStringLiteral("share$") << QString() << QString() << false << QString()
                                        << true << QStringList();
    // Two lines here, as with empty masks the folder itself is to be removed and that fails as
    // well. With the single mask of the next row its removal is not attempted, so one line is
    // left.
    QTest::newRow("missing folder") << QStringLiteral("нет") << QString() << QString() << false
                                    << QStringLiteral("Невозможно прочитать %S/нет No such file or directory\n"
                                                      "Невозможно удалить %S/нет\n")
                                    << false << QStringList();
    QTest::newRow("missing folder, one mask")
        << QStringLiteral("нет") << QStringLiteral("*.bak") << QString() << false
        << QStringLiteral("Невозможно прочитать %S/нет No such file or directory\n") << false << QStringList();
}

// Builds the tree, clears it through a script and compares the answer, the existence of the folder
// and what is left in it.
void TestScriptHost::clearDir()
{
    QFETCH(QString, folder);
    QFETCH(QString, filters);
    QFETCH(QString, age);
    QFETCH(bool, quitFirst);
    QFETCH(QString, answer);
    QFETCH(bool, folderKept);
    QFETCH(QStringList, remaining);
    const QString root = path(QStringLiteral("root"));
    makeClearTree(root);
    // makeClearTree is given "root" in each case, and the finished tree is renamed for the one row
    // that needs another name. The row about a missing folder leaves "root" alone and clears a
    // name that does not exist.
    if (folder == QLatin1String("share$"))
        QVERIFY(QDir().rename(root, path(folder)));
    const QString target = path(folder);
    QCOMPARE(consoleOf(QStringLiteral("%1engine.writeLn(engine.clearDir(%2, %3, %4));")
                           .arg(quitFirst ? QStringLiteral("engine.quit();\n") : QString(), js(target), js(filters),
                                js(age))),
             QStringList{expand(answer)});
    // Takes off the trailing separators of "root//" for the checks, after the script has received
    // the text with them.
    const QString cleared = QDir::cleanPath(target);
    QCOMPARE(QFileInfo(cleared).isDir(), folderKept);
    if (folderKept)
        QCOMPARE(treeOf(cleared), remaining);
    // A read-only folder that was opened up to be cleared and stays gets its own bits back.
    if (remaining.contains(QStringLiteral("rosub/")))
        QCOMPARE(permissionsOf(cleared + QStringLiteral("/rosub")), 0500u);
}

// The age of a file is the distance between its time and the time of the clock given to the host,
// so moving the clock has the same effect as waiting.
void TestScriptHost::clearDirAgeCountsFromTheClock()
{
    const QString root = path(QStringLiteral("root"));
    QVERIFY(QDir().mkpath(root));
    QVERIFY(writeFile(root + QStringLiteral("/new.txt"), "new"));
    QVERIFY(writeFile(root + QStringLiteral("/old.txt"), "old"));
    QVERIFY(makeOlder(root + QStringLiteral("/old.txt"), 10));
    // Fifteen days ahead the new file is 15 days old and the old one 25: only the old one is over 20 days.
    const TestClock clock(QDateTime::currentDateTime().addDays(15));
    ScriptWrapper host;
    host.setClock(&clock);
    QCOMPARE(host.clearDir(root, QStringLiteral("*"), QStringLiteral("20")), QString());
    QCOMPARE(treeOf(root), QStringList{QStringLiteral("new.txt")});
    // By today's date neither is.
    QVERIFY(writeFile(root + QStringLiteral("/old.txt"), "old"));
    QVERIFY(makeOlder(root + QStringLiteral("/old.txt"), 10));
    // A null clock puts the host back on the current time, by which 10 days are less than 20.
    host.setClock(nullptr);
    QCOMPARE(host.clearDir(root, QStringLiteral("*"), QStringLiteral("20")), QString());
    QCOMPARE(treeOf(root), (QStringList{QStringLiteral("new.txt"), QStringLiteral("old.txt")}));
}

// The link lies one level down and leads to a folder outside. Clearing has to remove it as an
// entry, or "sub" and "root" could not go, without deleting anything through it.
void TestScriptHost::clearDirLeavesLinkedFolder()
{
    const QString outside = path(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(writeFile(outside + QStringLiteral("/keep.txt"), "keep"));
    const QString root = path(QStringLiteral("root"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/sub")));
    QVERIFY(writeFile(root + QStringLiteral("/sub/x.txt"), "x"));
    QVERIFY(QFile::link(outside, root + QStringLiteral("/sub/link")));
    QCOMPARE(consoleOf(QStringLiteral("engine.writeLn(engine.clearDir(%1, '', ''));").arg(js(root))),
             QStringList{QString()});
    QVERIFY(!QFileInfo::exists(root));
    QCOMPARE(treeOf(outside), QStringList{QStringLiteral("keep.txt")});
}

void TestScriptHost::namesThatAreNotUtf8_data()
{
    using ByteNames::cp1251;
    using ByteNames::koi8r;
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("answers");
    // Parts of the relative paths that the source loses, and that the target does not receive; a null list means
    // the folder itself is gone.
    QTest::addColumn<QByteArrayList>("sourceLoses");
    QTest::addColumn<QByteArrayList>("targetLacks");

    // A part that occurs in none of the names, so a list holding just this one takes nothing away
    // from the expected tree. An empty list could not be used for that, since it already says that
    // the folder is gone.
    const QByteArrayList nothing{QByteArray("<nothing>")};
    const QByteArrayList gone;
    // The size that GetDirSize must report. A file counts with the length of its relative name in
    // bytes, since that is the size the row expects of it: "sub/a.txt" would count 9 and a folder
    // "sub/" 0.
    qint64 total = 0;
    for (const QByteArray& rel : ByteNames::sampleLayout())
        total += rel.endsWith('/') ? 0 : rel.size();

    QTest::newRow("copyDir, all masks") << QStringLiteral("engine.writeLn(engine.copyDir(%SRC, %DST, '*'));")
                                        << QStringList{QString()} << nothing << nothing;
    // The files with the other two endings are missing from the copy, and the source stays
    // complete.
    QTest::newRow("copyDir, one mask") << QStringLiteral("engine.writeLn(engine.copyDir(%SRC, %DST, '*.txt'));")
                                       << QStringList{QString()} << nothing << QByteArrayList{".doc", ".log"};
    QTest::newRow("copyDir, source with a doubled separator")
        << QStringLiteral("engine.writeLn(engine.copyDir(%SRC2, %DST, ''));") << QStringList{QString()} << nothing
        << nothing;
    // Copies first and then clears the copy, so the clearing works on names that copyDir itself
    // has written.
    QTest::newRow("clearDir of a copy") << QStringLiteral("engine.writeLn(engine.copyDir(%SRC, %DST, '*'));\n"
                                                          "engine.writeLn(engine.clearDir(%DST, '', ''));")
                                        << QStringList{QString(), QString()} << nothing << gone;
    QTest::newRow("clearDir, everything")
        << QStringLiteral("engine.writeLn(engine.clearDir(%SRC, '', ''));") << QStringList{QString()} << gone << gone;
    QTest::newRow("clearDir, one mask") << QStringLiteral("engine.writeLn(engine.clearDir(%SRC, '*.txt', ''));")
                                        << QStringList{QString()}
                                        << QByteArrayList{".txt", koi8r(QStringLiteral("Папка"))} << gone;
    // "?" stands for one character of a UTF-8 name and for one byte of a name that is not UTF-8.
    QTest::newRow("clearDir, a question mark per byte")
        << QStringLiteral("engine.writeLn(engine.clearDir(%SRC2, '??????.txt', '7'));") << QStringList{QString()}
        << QByteArrayList{cp1251(QStringLiteral("старый.txt")), koi8r(QStringLiteral("Папка"))} << gone;
    QTest::newRow("GetDirSize") << QStringLiteral("engine.writeLn('' + engine.GetDirSize(%SRC));")
                                << QStringList{QString::number(total)} << nothing << gone;
}

// Names in old 8-bit encodings are copied with the same bytes and content, matched by masks and cleared.
void TestScriptHost::namesThatAreNotUtf8()
{
    QFETCH(QString, script);
    QFETCH(QStringList, answers);
    QFETCH(QByteArrayList, sourceLoses);
    QFETCH(QByteArrayList, targetLacks);
    // The two top folders have proper Unicode names, so a script can spell them. The names in the
    // old encodings lie below and are reached just by listing, as no script text could hold their
    // bytes.
    const QString source = path(QStringLiteral("исходник"));
    const QString target = path(QStringLiteral("копия"));
    const QByteArray sourceBytes = QFile::encodeName(source);
    const QByteArray targetBytes = QFile::encodeName(target);
    const QByteArrayList layout = ByteNames::sampleLayout();
    QVERIFY(::mkdir(sourceBytes.constData(), 0755) == 0);
    QVERIFY(ByteNames::build(sourceBytes, layout));
    // Old enough for the age of the row that clears by age.
    for (const QByteArray& rel : layout) {
        const QByteArray p = sourceBytes + '/' + rel;
        // The flag sets the time of a link itself if the layout has one, and leaves its target
        // alone.
        const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        QVERIFY(::utimensat(AT_FDCWD, p.constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
    }
    // Has to come before the replacement of %SRC. That text is the beginning of %SRC2, so in the
    // other order the quoted path would be put in with a stray "2" behind it.
    script.replace(QStringLiteral("%SRC2"), js(m_dir->path() + QStringLiteral("//исходник")));
    script.replace(QStringLiteral("%SRC"), js(source));
    script.replace(QStringLiteral("%DST"), js(target));
    QCOMPARE(consoleOf(script), answers);
    if (sourceLoses.isEmpty())
        QVERIFY(!ByteNames::exists(sourceBytes));
    else
        QCOMPARE(ByteNames::treeOf(sourceBytes), ByteNames::expectedTree(ByteNames::without(layout, sourceLoses)));
    if (targetLacks.isEmpty())
        QVERIFY(!ByteNames::exists(targetBytes));
    else
        QCOMPARE(ByteNames::treeOf(targetBytes), ByteNames::expectedTree(ByteNames::without(layout, targetLacks)));
}

// Different ways to name the root folder. Comparing the text with "/" would catch just the first:
// the others need separators dropped, ".." resolved or a link followed, and /proc/self/root is a
// link that the kernel provides to the root of the process.
void TestScriptHost::clearDirRefusesTheRoot_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("/") << QStringLiteral("/");
    QTest::newRow("//") << QStringLiteral("//");
    QTest::newRow("/tmp/..") << QStringLiteral("/tmp/..");
    QTest::newRow("/proc/self/root") << QStringLiteral("/proc/self/root");
    QTest::newRow("/proc/self/root/") << QStringLiteral("/proc/self/root/");
    QTest::newRow("a link to the root") << QStringLiteral("%S/rootlink");
}

// The refusal comes although the script was quit before, so the check for the root precedes the
// check for the stop. The answer repeats the folder as the script gave it and not the resolved
// "/".
void TestScriptHost::clearDirRefusesTheRoot()
{
    QFETCH(QString, folder);
    QVERIFY(QFile::link(QStringLiteral("/"), path(QStringLiteral("rootlink"))));
    // quit() first and a mask that matches nothing: should the guard ever fail, the clearing still removes nothing.
    QCOMPARE(consoleOf(QStringLiteral("engine.quit();\nengine.writeLn(engine.clearDir(%1, 'rendal-no-such-mask', ''));")
                           .arg(js(expand(folder)))),
             QStringList{QStringLiteral("Очистка корневого каталога запрещена ") + expand(folder)});
    // The refused call must not have removed the link that it was given as a folder either.
    QVERIFY(QFileInfo(path(QStringLiteral("rootlink"))).isSymLink());
}

// A mounted folder must be left alone together with its content, be it a file system of its own or
// a bind mount. The second kind is the harder one: it shows a folder of the same file system, so
// its device number does not differ from that of its surroundings.
void TestScriptHost::clearDirSkipsMounts()
{
    const QString root = path(QStringLiteral("root"));
    const QString outside = path(QStringLiteral("outside"));
    const QStringList folders{root + QStringLiteral("/usb"), root + QStringLiteral("/sub/bound"),
                              root + QStringLiteral("/plain"), outside};
    for (const QString& folder : folders)
        QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(outside + QStringLiteral("/precious.txt"), "precious"));
    QVERIFY(writeFile(root + QStringLiteral("/plain/x.txt"), "x"));
    // Both objects stay in scope to the end of the test, past the last look at the mounted files.
    ScratchMount usb = ScratchMount::tmpfs(root + QStringLiteral("/usb"));
    ScratchMount bound = ScratchMount::bind(outside, root + QStringLiteral("/sub/bound"));
    if (!usb.isMounted() || !bound.isMounted())
        QSKIP(qPrintable(QStringLiteral("mounting is not possible here: ") + usb.error() + bound.error()));
    // Written after mounting, so the file lies in the mounted file system and not in the folder
    // hidden beneath it.
    QVERIFY(writeFile(root + QStringLiteral("/usb/keep.txt"), "keep"));
    const QStringList lines = consoleOf(QStringLiteral("engine.writeLn(engine.clearDir(%1, '', ''));").arg(js(root)));
    QCOMPARE(lines.size(), 1);
    // The whole answer is one console line with line breaks inside. Its last break leaves an empty
    // text at the end, which is taken off first, then the line about the folder itself, and the
    // two mounts remain.
    QStringList answer = lines.first().split(QLatin1Char('\n'));
    // The folder itself keeps the mounts and stays; it is named last.
    QCOMPARE(answer.takeLast(), QString());
    QCOMPARE(answer.takeLast(), QStringLiteral("Невозможно удалить ") + root);
    // The order in which the two mounts are met depends on the listing, so it is not part of the
    // expectation.
    answer.sort();
    QCOMPARE(answer,
             (QStringList{QStringLiteral("Пропущена точка монтирования ") + root + QStringLiteral("/sub/bound"),
                          QStringLiteral("Пропущена точка монтирования ") + root + QStringLiteral("/usb")}));
    QCOMPARE(readFile(root + QStringLiteral("/usb/keep.txt")), QByteArray("keep"));
    QCOMPARE(readFile(outside + QStringLiteral("/precious.txt")), QByteArray("precious"));
    // Meeting mounts must not end the clearing: the ordinary folder beside them is gone.
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/plain")));
}

QStringList TestScriptHost::runAsNobody(const QString& script)
{
    return runProbe(script, true, QString());
}

// Gives a list with one marker text when something goes wrong, so the caller's comparison fails
// and shows what happened. The command is built from the inside out, with the probe first, then
// the change of user in front of it and strace in front of both.
QStringList TestScriptHost::runProbe(const QString& script, bool asNobody, const QString& trace)
{
    const QString scriptFile = path(QStringLiteral("script.js"));
    if (!writeFile(scriptFile, script.toUtf8()))
        return {QStringLiteral("<script not written>")};
    QStringList command{probe, QStringLiteral("run"), scriptFile};
    if (asNobody) {
        // Not recursive: it hands over the temporary folder and the script, and leaves the owners
        // that a test has given to its tree. The folder itself then needs no wider bits, since
        // "nobody" enters it as the owner.
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("nobody:nogroup"), m_dir->path(), scriptFile});
        QString p = QFileInfo(m_dir->path()).absolutePath();
        while (p != QLatin1String("/")) {
            ::chmod(QFile::encodeName(p).constData(), permissionsOf(p) | 0005);
            p = QFileInfo(p).absolutePath();
        }
        // setpriv replaces itself with the probe after giving up root. Clearing the groups matters
        // because the supplementary groups of root would otherwise stay and could still open
        // doors.
        command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                              QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups")}
            + command;
    }
    // Placed outermost, so strace keeps the rights of the test and can write its file, while the
    // traced program runs with those of the other user. `-f` follows child processes and `%file`
    // limits the trace to calls that take a file name.
    if (!trace.isEmpty())
        command = QStringList{QStringLiteral("strace"),
                              QStringLiteral("-f"),
                              QStringLiteral("-qq"),
                              QStringLiteral("-e"),
                              QStringLiteral("trace=%file"),
                              QStringLiteral("-o"),
                              trace}
            + command;
    QProcess process;
    // takeFirst() removes the program from the list, and the second argument is a reference to
    // that same list. By the time start() reads it, just the arguments are left.
    process.start(command.takeFirst(), command);
    // Two minutes at most. A probe that could not be started ends here too, because waiting for it
    // fails at once.
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return {QStringLiteral("<probe failed>")};
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
}

// "closed" stays with root and is 0700, while its parent and old.bak belong to "nobody". The
// clearing can therefore remove the file beside it but cannot look into the folder, and has to say
// so instead of passing over it.
void TestScriptHost::clearDirReportsUnreadableFolder()
{
    if (::geteuid() != 0)
        QSKIP("the folder of another owner needs root to be made");
    const QString root = path(QStringLiteral("root"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/closed")));
    QVERIFY(writeFile(root + QStringLiteral("/old.bak"), "old"));
    QVERIFY(writeFile(root + QStringLiteral("/closed/inner.bak"), "inner"));
    QCOMPARE(QProcess::execute(QStringLiteral("chown"),
                               {QStringLiteral("nobody:nogroup"), root, root + QStringLiteral("/old.bak")}),
             0);
    QVERIFY(QFile::setPermissions(root + QStringLiteral("/closed"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QStringList out
        = runAsNobody(QStringLiteral("engine.writeLn(engine.clearDir(%1, '*.bak', ''));").arg(js(root)));
    // No second line about the folder itself is expected, as a mask was given and the removal of
    // "root" is not part of the task.
    QCOMPARE(out.first(),
             QStringLiteral("console:Невозможно прочитать ") + root + QStringLiteral("/closed Permission denied"));
    QCOMPARE(out.at(1), QString());
    QCOMPARE(treeOf(root), (QStringList{QStringLiteral("closed/"), QStringLiteral("closed/inner.bak")}));
}

void TestScriptHost::clearDirWorksByDescriptorBelowTheTop_data()
{
    QTest::addColumn<QString>("filters");
    QTest::addColumn<QString>("age");
    QTest::addColumn<bool>("asNobody");
    // A null list: the folder itself is gone.
    QTest::addColumn<QStringList>("remaining");
    // What a clearing of "*.bak" over 7 days leaves. Each old.bak is 10 days old and goes,
    // link.bak goes by the age of its target, and "empty" goes as an empty folder. new.bak is too
    // young, and dirlink does not match the mask.
    const QStringList kept{QStringLiteral("a/"),          QStringLiteral("a/b/"),         QStringLiteral("a/b/c/"),
                           QStringLiteral("a/b/c/f.txt"), QStringLiteral("a/g.txt"),      QStringLiteral("a/new.bak"),
                           QStringLiteral("closed/"),     QStringLiteral("closed/h.txt"), QStringLiteral("dirlink")};
    // Both users are needed: root passes over permission bits, so just the run as "nobody" depends
    // on folders being opened up, while the run as root shows that the same way is taken without
    // that need.
    for (const bool asNobody : {false, true}) {
        const char* user = asNobody ? ", as nobody" : ", as root";
        QTest::addRow("everything%s", user) << QString() << QString() << asNobody << QStringList();
        QTest::addRow("a mask and an age%s", user)
            << QStringLiteral("*.bak") << QStringLiteral("7") << asNobody << kept;
    }
}

// Judges the way the clearing works and not just its result. strace records each call with a file
// name, and afterwards none of them may hold a full path below the cleared folder.
void TestScriptHost::clearDirWorksByDescriptorBelowTheTop()
{
    QFETCH(QString, filters);
    QFETCH(QString, age);
    QFETCH(bool, asNobody);
    QFETCH(QStringList, remaining);
    // A call that names a path below the folder given would follow whatever another user put in its place since it
    // was listed: the listing, the opening up of a folder and every removal go through what was opened.
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("strace is not installed");
    if (asNobody && ::geteuid() != 0)
        QSKIP("running the probe as nobody needs root");
    const QString root = path(QStringLiteral("root"));
    const QString outside = path(QStringLiteral("outside"));
    QString error;
    QVERIFY2(TreeMirror::apply(m_dir->path(),
                               {QStringLiteral("f root/old.bak"), QStringLiteral("f root/a/old.bak"),
                                QStringLiteral("f root/a/new.bak"), QStringLiteral("f root/a/g.txt"),
                                QStringLiteral("f root/a/b/old.bak"), QStringLiteral("f root/a/b/c/f.txt"),
                                QStringLiteral("f root/closed/h.txt"), QStringLiteral("f root/closed/old.bak"),
                                QStringLiteral("d root/empty"), QStringLiteral("f outside/old.txt")},
                               &error),
             qPrintable(error));
    // The files not listed here stay as young as they were made, among them new.bak, which the age
    // has to spare.
    for (const char* name : {"old.bak", "a/old.bak", "a/b/old.bak", "closed/old.bak"})
        QVERIFY(makeOlder(root + QLatin1Char('/') + QLatin1String(name), 10));
    QVERIFY(makeOlder(outside + QStringLiteral("/old.txt"), 10));
    // A link is removed as a link, its age read through it; a link to a folder is never entered.
    QVERIFY(QFile::link(QStringLiteral("../outside/old.txt"), root + QStringLiteral("/link.bak")));
    QVERIFY(QFile::link(QStringLiteral("../outside"), root + QStringLiteral("/dirlink")));
    // Changes the owner of "root" alone. The folder "outside" stays as it is, so it is out of
    // reach for "nobody" as far as writing goes.
    if (asNobody)
        QCOMPARE(
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("nobody:nogroup"), root}),
            0);
    // Folders that must be opened up for their owner: one without write access, one without any.
    QVERIFY(::chmod(QFile::encodeName(root + QStringLiteral("/a/b")).constData(), 0500) == 0);
    QVERIFY(::chmod(QFile::encodeName(root + QStringLiteral("/a/g.txt")).constData(), 0444) == 0);
    QVERIFY(::chmod(QFile::encodeName(root + QStringLiteral("/closed")).constData(), 0000) == 0);
    const QString trace = path(QStringLiteral("trace"));
    const QStringList out
        = runProbe(QStringLiteral("engine.writeLn(engine.clearDir(%1, %2, %3));").arg(js(root), js(filters), js(age)),
                   asNobody, trace);
    // value() gives an empty text for a missing entry where at() would abort. The bare prefix
    // means that the answer was empty.
    QCOMPARE(out.value(0), QStringLiteral("console:"));
    if (remaining.isEmpty()) {
        QVERIFY(!QFileInfo::exists(root));
    } else {
        // Also establishes that "closed" exists, which the comparison with 0000 further down could
        // not tell, because permissionsOf answers 0 for a missing path too.
        QCOMPARE(treeOf(root), remaining);
        // The folders that were opened up and stay get their own bits back.
        QCOMPARE(permissionsOf(root + QStringLiteral("/a/b")), 0500u);
        QCOMPARE(permissionsOf(root + QStringLiteral("/closed")), 0000u);
    }
    QCOMPARE(treeOf(outside), QStringList{QStringLiteral("old.txt")});
    const QStringList calls = QString::fromUtf8(readFile(trace)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!calls.isEmpty());
    // strace prints names in quotes. Text that opens with a quote, the folder and a slash is a
    // path below the folder, like "…/root/a/old.bak". The folder itself, "…/root", does not match
    // and may be named, and neither does a bare "old.bak" given relative to an open folder.
    const QString below = QLatin1Char('"') + root + QLatin1Char('/');
    QStringList byPath;
    for (const QString& call : calls) {
        if (call.contains(below))
            byPath << call;
    }
    // On failure the offending calls are printed, one to a line, which shows at once which
    // operation went by path.
    QVERIFY2(byPath.isEmpty(), qPrintable(byPath.join(QLatin1Char('\n'))));
}

// `swap` is what happens to "sub" after the listing, `error` the errno expected from the descent,
// with 0 for success. A link is no folder, hence ENOTDIR; another real folder can be told just by
// its identity and is reported as ESTALE. `mode` is given to both folders beforehand.
void TestScriptHost::clearDirEntersOnlyTheListedFolder_data()
{
    QTest::addColumn<QString>("swap");
    QTest::addColumn<int>("error");
    QTest::addColumn<uint>("mode");
    QTest::newRow("unchanged") << QString() << 0 << 0500u;
    QTest::newRow("unchanged, no access") << QString() << 0 << 0000u;
    QTest::newRow("a link to a folder outside") << QStringLiteral("link") << ENOTDIR << 0500u;
    QTest::newRow("another folder renamed in") << QStringLiteral("rename") << ESTALE << 0500u;
    QTest::newRow("another folder exchanged in") << QStringLiteral("exchange") << ESTALE << 0500u;
    QTest::newRow("another folder without access exchanged in") << QStringLiteral("exchange") << ESTALE << 0000u;
}

// The folders of a clearing are descended into through the entry the listing gave: what another user puts in its
// place between the listing and the descent is neither entered nor given other bits.
void TestScriptHost::clearDirEntersOnlyTheListedFolder()
{
    QFETCH(QString, swap);
    QFETCH(int, error);
    QFETCH(uint, mode);
    const QString root = path(QStringLiteral("root"));
    const QString outside = path(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/sub")));
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(writeFile(outside + QStringLiteral("/precious.txt"), "precious"));
    QVERIFY(::chmod(QFile::encodeName(root + QStringLiteral("/sub")).constData(), mode) == 0);
    QVERIFY(::chmod(QFile::encodeName(outside).constData(), mode) == 0);
    // From here on the order is the point of the test: open the top, list it, swap the entry, and
    // then descend with the entry of the old listing.
    OpenedFolder top = OpenedFolder::openTop(QFile::encodeName(root));
    QVERIFY(top.isOpen());
    QVector<OpenedFolder::Entry> entries;
    QVERIFY(top.list(&entries));
    QCOMPARE(entries.size(), 1);
    QVERIFY(entries.first().isFolder());
    // The paths are prepared as bytes for the system calls below. "away" lies beside "root", so
    // moving the original there takes it out of the listed folder.
    const QByteArray sub = QFile::encodeName(root + QStringLiteral("/sub"));
    const QByteArray away = QFile::encodeName(path(QStringLiteral("away")));
    const QByteArray other = QFile::encodeName(outside);
    if (swap == QLatin1String("link")) {
        QVERIFY(::rename(sub.constData(), away.constData()) == 0);
        QVERIFY(::symlink(other.constData(), sub.constData()) == 0);
    } else if (swap == QLatin1String("rename")) {
        // Two steps: the listed folder moves away, then the other one takes its name. Renaming
        // onto it directly would replace it, and the original would be gone.
        QVERIFY(::rename(sub.constData(), away.constData()) == 0);
        QVERIFY(::rename(other.constData(), sub.constData()) == 0);
    } else if (swap == QLatin1String("exchange")) {
        // Swaps both names in one step, so the name "sub" is at no moment without a folder. The
        // original then lies where "outside" was.
        QVERIFY(::renameat2(AT_FDCWD, sub.constData(), AT_FDCWD, other.constData(), RENAME_EXCHANGE) == 0);
    }
    OpenedFolder opened = top.openSubFolder(entries.first());
    // Read at once, because any later library call may overwrite errno. It has a meaning only if
    // the folder did not open.
    const int code = errno;
    QCOMPARE(opened.isOpen(), error == 0);
    if (error != 0) {
        QCOMPARE(code, error);
        // The folder put in the place keeps its bits and its content.
        const QString inPlace = swap == QLatin1String("link") ? outside : root + QStringLiteral("/sub");
        QCOMPARE(permissionsOf(inPlace), mode);
        // Comes after the bits were checked, since it changes them. Without it an ordinary user
        // could not read the file inside a folder of mode 0000.
        QVERIFY(::chmod(QFile::encodeName(inPlace).constData(), 0700) == 0);
        QCOMPARE(readFile(inPlace + QStringLiteral("/precious.txt")), QByteArray("precious"));
        return;
    }
    // Opening up, working and restoring belong together in this order. The folder goes from 0500
    // or 0000 to 0700, an entry is removed by its bare name through the open folder, and then the
    // remembered bits return.
    QVERIFY(opened.openUpForOwner());
    QCOMPARE(permissionsOf(root + QStringLiteral("/sub")), 0700u);
    QVERIFY(writeFile(root + QStringLiteral("/sub/x.txt"), "x"));
    QVERIFY(opened.removeEntry("x.txt"));
    opened.restorePermissions();
    QCOMPARE(permissionsOf(root + QStringLiteral("/sub")), mode);
}

// One row for each call that changes files or starts a program. The text is split into a function
// and, for runFile, the wish to wait.
void TestScriptHost::hostCallsAfterStopRequest_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("deleteFile") << QStringLiteral("deleteFile");
    QTest::newRow("clearDir") << QStringLiteral("clearDir");
    QTest::newRow("copyFile") << QStringLiteral("copyFile");
    QTest::newRow("copyDir") << QStringLiteral("copyDir");
    QTest::newRow("executeFile") << QStringLiteral("executeFile");
    QTest::newRow("runFile, wait") << QStringLiteral("runFile wait");
    QTest::newRow("runFile, no wait") << QStringLiteral("runFile");
    QTest::newRow("writeToFile") << QStringLiteral("writeToFile");
}

// Requests the stop before anything runs, so each call has to refuse at its entry. The answer must
// be the same everywhere, and the tree must not have changed by a single name.
void TestScriptHost::hostCallsAfterStopRequest()
{
    QFETCH(QString, call);
    QVERIFY(QDir().mkpath(path(QStringLiteral("tree/sub"))));
    QVERIFY(writeFile(path(QStringLiteral("tree/sub/x.txt")), "x"));
    const QStringList before = treeOf(m_dir->path());
    // Were the program started in spite of the stop, it would leave started.txt behind, and the
    // listing at the end would differ.
    const QString marker = QStringLiteral("write-after 0 ") + path(QStringLiteral("started.txt"));
    ScriptWrapper host;
    host.requestStop();
    // Stands for a row whose name fits none of the branches before a call is made; it cannot be
    // mistaken for one of the host's answers.
    QString answer = QStringLiteral("<no call>");
    if (call == QLatin1String("deleteFile"))
        answer = host.deleteFile(path(QStringLiteral("a.txt")));
    else if (call == QLatin1String("clearDir"))
        answer = host.clearDir(path(QStringLiteral("tree")), QString(), QString());
    else if (call == QLatin1String("copyFile"))
        answer = host.copyFile(path(QStringLiteral("a.txt")), path(QStringLiteral("out")));
    else if (call == QLatin1String("copyDir"))
        answer = host.copyDir(path(QStringLiteral("tree")), path(QStringLiteral("out")), QString());
    else if (call == QLatin1String("executeFile"))
        answer = host.executeFile(probe, marker, QString(), true);
    else if (call == QLatin1String("writeToFile"))
        answer = host.writeToFile(path(QStringLiteral("note.txt")), QStringLiteral("x"))
            ? QStringLiteral("<written>")
            : QStringLiteral("Скрипт прерван");
    else
        answer = host.runFile(probe, marker, QString(), call.endsWith(QLatin1String("wait")));
    QCOMPARE(answer, QStringLiteral("Скрипт прерван"));
    QCOMPARE(treeOf(m_dir->path()), before);
}

// The danger lies in the second statement: after an interrupted copy there is no new file, so a
// deletion that still ran would destroy the last one. Runs as a real script, since it is the step
// from one statement to the next that is tested.
void TestScriptHost::stopDuringCopyKeepsTheSource()
{
    // A script that moves a file by a copy and a delete must not lose it when it is stopped during the copy.
    const QString source = path(QStringLiteral("big.bin"));
    // Reserved, not written: a file with holes is copied as its few data stretches and ends before any stop.
    if (!ScriptFixture::makeAllocatedFile(source, qint64(4) << 30))
        QSKIP("this file system cannot reserve space for a large file");
    const QString target = path(QStringLiteral("dst"));
    QVERIFY(QDir().mkpath(target));
    ScriptRunner runner;
    // Both calls take the source from the same placeholder, so the file deleted is surely the one
    // copied.
    runner.start(QStringLiteral("var r = engine.copyFile(%1, %2);\nengine.deleteFile(%1);\nengine.writeLn('after');")
                     .arg(js(source), js(target)));
    bool copying = false;
    for (int i = 0; i < 200000 && !copying; ++i) {
        for (const QString& n : QDir(target).entryList(QDir::Files | QDir::Hidden)) {
            if (n.startsWith(QStringLiteral(".big.bin.")) && QFileInfo(target + QLatin1Char('/') + n).size() > 0)
                copying = true;
        }
        if (!copying)
            QThread::usleep(200);
    }
    // A stop requested before the copy began would pass this test without testing anything, so the
    // temporary file must have been seen.
    QVERIFY(copying);
    runner.job().requestStop();
    // The files may be looked at after the end has arrived, when the job no longer works on them.
    QVERIFY(runner.waitForEnd());
    QVERIFY(runner.log.contains(QStringLiteral("Скрипт принудительно остановлен")));
    QCOMPARE(QFileInfo(source).size(), qint64(4) << 30);
    // Neither the temporary file nor a partial destination may be left.
    QCOMPARE(treeOf(target), QStringList());
}

// Only the entry named is deleted: a link goes without its target, and a folder is refused even if
// it is empty. Read-only files are no obstacle.
void TestScriptHost::deleteFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("answer");
    QTest::newRow("read-only file") << QStringLiteral("ro.txt") << QString();
    QTest::newRow("link to a file") << QStringLiteral("link") << QString();
    QTest::newRow("missing file") << QStringLiteral("нет.txt") << QStringLiteral("Невозможно удалить %S/нет.txt");
    QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("Невозможно удалить %S/folder");
    QTest::newRow("empty name") << QString() << QStringLiteral("Невозможно удалить %S/");
}

void TestScriptHost::deleteFile()
{
    QFETCH(QString, name);
    QFETCH(QString, answer);
    QVERIFY(writeFile(path(QStringLiteral("ro.txt")), "ro"));
    QVERIFY(QFile::setPermissions(path(QStringLiteral("ro.txt")), QFile::ReadOwner));
    QVERIFY(QFile::link(path(QStringLiteral("a.txt")), path(QStringLiteral("link"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("folder"))));
    // An empty name is passed to the script as an empty text. path() would turn it into the
    // temporary folder, and the call would be about something else; the expected answer
    // accordingly ends without a path.
    const QString target = name.isEmpty() ? QString() : path(name);
    QStringList expected{expand(answer)};
    if (name.isEmpty())
        expected = QStringList{QStringLiteral("Невозможно удалить ")};
    QCOMPARE(consoleOf(QStringLiteral("engine.writeLn(engine.deleteFile(%1));").arg(js(target))), expected);
    // exists() looks through a link, so it alone would also be satisfied by a link whose target is
    // gone. The second condition asks for the link itself.
    if (answer.isEmpty())
        QVERIFY(!QFileInfo(target).exists() && !QFileInfo(target).isSymLink());
    // After the row that deletes the link, this shows that the file behind it survived.
    QCOMPARE(readFile(path(QStringLiteral("a.txt"))), QStringLiteral("содержимое a").toUtf8());
}

// The text goes to the end of the file as Windows-1251, with a line break after each call. An
// existing file is not converted: a.txt then holds its UTF-8 text followed directly by the new
// lines in the other encoding.
void TestScriptHost::writeToFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("new file")
        << QStringLiteral("new.log") << QStringLiteral("true")
        << QTextCodec::codecForName("Windows-1251")->fromUnicode(QStringLiteral("строка 1\nстрока 2\n"));
    QTest::newRow("existing file") << QStringLiteral("a.txt") << QStringLiteral("true")
                                   << QStringLiteral("содержимое a").toUtf8()
            + QTextCodec::codecForName("Windows-1251")->fromUnicode(QStringLiteral("строка 1\nстрока 2\n"));
    QTest::newRow("missing folder") << QStringLiteral("нет/new.log") << QStringLiteral("false")
                                    << QByteArray("<unreadable>");
    QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("false") << QByteArray("<unreadable>");
}

// Two calls in a row show that the second one adds to the first instead of replacing it.
void TestScriptHost::writeToFile()
{
    QFETCH(QString, name);
    QFETCH(QString, answer);
    QFETCH(QByteArray, content);
    QVERIFY(QDir().mkpath(path(QStringLiteral("folder"))));
    QCOMPARE(consoleOf(QStringLiteral("engine.writeLn('' + engine.writeToFile(%1, 'строка 1'));\n"
                                      "engine.writeLn('' + engine.writeToFile(%1, 'строка 2'));")
                           .arg(js(path(name)))),
             (QStringList{answer, answer}));
    // The row about the folder is judged by its two answers alone.
    if (name != QLatin1String("folder"))
        QCOMPARE(readFile(path(name)), content);
    // A missing folder is not created for the file. For the other rows this holds trivially.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("нет"))));
}

// JavaScript counts time in milliseconds, hence the division by 1000 before comparing with the
// seconds of the file. A missing file gives a date that is not valid, whose getTime() is NaN;
// executeFile uses the same expression to ask from a script whether a file exists.
void TestScriptHost::getFileDateTime()
{
    QVERIFY(makeOlder(path(QStringLiteral("a.txt")), 3));
    const qint64 expected = mtimeOf(path(QStringLiteral("a.txt")));
    QCOMPARE(consoleOf(QStringLiteral("engine.writeLn('' + engine.getFileDateTime(%1).getTime() / 1000);\n"
                                      "engine.writeLn('' + isNaN(engine.getFileDateTime(%2).getTime()));")
                           .arg(js(path(QStringLiteral("a.txt"))), js(path(QStringLiteral("нет.txt"))))),
             (QStringList{QString::number(expected), QStringLiteral("true")}));
}

// The names are matched exactly: "home", "TEMP" and an unknown word answer an empty text. Most
// expected paths come from QStandardPaths in the same environment, while "Data" is compared with
// the folder that initTestCase chose.
void TestScriptHost::getLocation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("location");
    QTest::newRow("Home") << QStringLiteral("Home") << QDir::homePath();
    QTest::newRow("Temp") << QStringLiteral("Temp") << QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    QTest::newRow("Desktop") << QStringLiteral("Desktop")
                             << QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QTest::newRow("Documents") << QStringLiteral("Documents")
                               << QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QTest::newRow("Fonts") << QStringLiteral("Fonts")
                           << QStandardPaths::writableLocation(QStandardPaths::FontsLocation);
    QTest::newRow("Applications") << QStringLiteral("Applications")
                                  << QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    QTest::newRow("Music") << QStringLiteral("Music")
                           << QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    QTest::newRow("Movies") << QStringLiteral("Movies")
                            << QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    QTest::newRow("Pictures") << QStringLiteral("Pictures")
                              << QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QTest::newRow("Data: where the program's data folder is made") << QStringLiteral("Data") << m_dataHome.path();
    QTest::newRow("Cache") << QStringLiteral("Cache")
                           << QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QTest::newRow("home in small letters") << QStringLiteral("home") << QString();
    QTest::newRow("TEMP in capitals") << QStringLiteral("TEMP") << QString();
    QTest::newRow("unknown name") << QStringLiteral("Рабочий стол") << QString();
    QTest::newRow("empty name") << QString() << QString();
}

void TestScriptHost::getLocation()
{
    QFETCH(QString, name);
    QFETCH(QString, location);
    // Keeps the first row from passing with two empty texts. For other names an empty location is
    // allowed, as a system may have none.
    QVERIFY(!location.isEmpty() || name != QLatin1String("Home"));
    QCOMPARE(consoleOf(QStringLiteral("engine.writeLn(engine.getLocation(%1));").arg(js(name))), QStringList{location});
    // Ties the script's answer to the program's own idea of its data folder: the one must be the
    // parent of the other.
    if (name == QLatin1String("Data"))
        QCOMPARE(location + QStringLiteral("/Rendal"), AppPaths::computeProgramDataFolder());
}

// 10 + 20 + 30 = 60 bytes is the sum of the regular files, the hidden one included. The file
// behind the links has 100000 bytes, so counting through either of them would be unmistakable.
void TestScriptHost::getDirSize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::newRow("folder without the linked folder") << QStringLiteral("tree") << qint64(10 + 20 + 30);
    QTest::newRow("folder with trailing separator") << QStringLiteral("tree/") << qint64(10 + 20 + 30);
    QTest::newRow("file") << QStringLiteral("tree/sub/c.bin") << qint64(30);
    // Given directly, the same folder is counted in full; just the way to it through a link inside
    // another folder is left out.
    QTest::newRow("linked folder itself") << QStringLiteral("big") << qint64(100000);
    QTest::newRow("missing folder") << QStringLiteral("нет") << qint64(0);
}

// Two links lead to the large file, one to its folder and one to the file itself, because a walk
// may treat the two kinds differently.
void TestScriptHost::getDirSize()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    const QString tree = path(QStringLiteral("tree"));
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/sub/empty")));
    QVERIFY(QDir().mkpath(path(QStringLiteral("big"))));
    QVERIFY(writeFile(tree + QStringLiteral("/a.bin"), QByteArray(10, 'a')));
    QVERIFY(writeFile(tree + QStringLiteral("/.hidden"), QByteArray(20, 'h')));
    QVERIFY(writeFile(tree + QStringLiteral("/sub/c.bin"), QByteArray(30, 'c')));
    QVERIFY(writeFile(path(QStringLiteral("big/large.bin")), QByteArray(100000, 'b')));
    QVERIFY(QFile::link(path(QStringLiteral("big")), tree + QStringLiteral("/sub/linked")));
    QVERIFY(QFile::link(path(QStringLiteral("big/large.bin")), tree + QStringLiteral("/filelink")));
    QCOMPARE(consoleOf(QStringLiteral("engine.writeLn('' + engine.GetDirSize(%1));").arg(js(path(name)))),
             QStringList{QString::number(size)});
}

// Other programs write to the same disk, so an exact number cannot be expected. The free space is
// read before and after the script, and the answer has to lie between the two readings with 64 MiB
// to spare on each side.
void TestScriptHost::getDiskFreeSpace()
{
    struct statvfs before;
    QCOMPARE(::statvfs(QFile::encodeName(m_dir->path()).constData(), &before), 0);
    const QStringList lines = consoleOf(QStringLiteral("engine.writeLn('' + engine.GetDiskFreeSp(%1));\n"
                                                       "engine.writeLn('' + engine.GetDiskFreeSp(%2));")
                                            .arg(js(path(QStringLiteral("a.txt"))), js(path(QStringLiteral("нет/x")))));
    struct statvfs after;
    QCOMPARE(::statvfs(QFile::encodeName(m_dir->path()).constData(), &after), 0);
    QCOMPARE(lines.size(), 2);
    const qint64 mib = lines.at(0).toLongLong();
    // The product is in bytes, and the shift by 20 turns it into MiB. With 2621440 free blocks of
    // 4096 bytes in both readings this gives 10240, so the answer may lie between 10176 and 10304.
    const qint64 low = (qint64(std::min(before.f_bavail, after.f_bavail)) * qint64(before.f_frsize) >> 20) - 64;
    const qint64 high = (qint64(std::max(before.f_bavail, after.f_bavail)) * qint64(before.f_frsize) >> 20) + 64;
    QVERIFY2(mib >= low && mib <= high, qPrintable(lines.at(0)));
    // The second path has no existing folder above the file, and the answer is -1 instead of 0,
    // which would mean a full disk.
    QCOMPARE(lines.at(1), QStringLiteral("-1"));
}

// An answer is given when the program could not be started. How it ended is not reported: "false"
// exits with an error and still gives an empty text. `written` marks the row whose program leaves
// a file.
void TestScriptHost::executeFile_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("written");

    QTest::newRow("empty name") << QString() << QString() << QString() << QStringLiteral("Имя файла не задано")
                                << false;
    QTest::newRow("missing program") << QStringLiteral("%S/нет/prog") << QString() << QString()
                                     << QStringLiteral("Невозможно выполнить %S/нет/prog") << false;
    QTest::newRow("missing working folder")
        << probe << QString() << QStringLiteral("%S/нет") << QStringLiteral("Невозможно выполнить ") + probe << false;
    QTest::newRow("program that ends at once")
        << QStringLiteral("true") << QString() << QStringLiteral("%S") << QString() << false;
    QTest::newRow("program that ends with an error")
        << QStringLiteral("false") << QStringLiteral("x y") << QStringLiteral("%S") << QString() << false;
    // The program writes its file after a delay, so the file can be there right after the call
    // only if the call waited.
    QTest::newRow("waits for the program's end")
        << probe << QStringLiteral("write-after 300 %S/done.txt") << QString() << QString() << true;
}

// The second script line looks for the file directly after executeFile returns. Asking from the
// test after the script's end would leave time for a program that nobody waited for.
void TestScriptHost::executeFile()
{
    QFETCH(QString, program);
    QFETCH(QString, arguments);
    QFETCH(QString, folder);
    QFETCH(QString, answer);
    QFETCH(bool, written);
    const QString done = path(QStringLiteral("done.txt"));
    // The printed value answers "is the date invalid", so "false" means that the file exists.
    QCOMPARE(consoleOf(QStringLiteral("engine.writeLn(engine.executeFile(%1, %2, %3, true));\n"
                                      "engine.writeLn('' + isNaN(engine.getFileDateTime(%4).getTime()));")
                           .arg(js(expand(program)), js(expand(arguments)), js(expand(folder)), js(done))),
             (QStringList{expand(answer), written ? QStringLiteral("false") : QStringLiteral("true")}));
}

// Without waiting, the script may end before the program has done anything, so the result is
// polled for. The file can appear before its content does, hence a second wait for the text.
void TestScriptHost::executeFileWithoutWait()
{
    const QString done = path(QStringLiteral("работа/done.txt"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("работа"))));
    QCOMPARE(consoleOf(QStringLiteral("engine.writeLn(engine.executeFile(%1, %2, '', false));")
                           .arg(js(probe), js(QStringLiteral("write-after 0 ") + done))),
             QStringList{QString()});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(done), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(readFile(done), QByteArray("done"), 30000);
}

// With waiting, both functions cut the text at each single blank and nowhere else. "one  two" has
// two blanks and gives three arguments, the middle one empty; a lone blank gives two empty ones,
// and an empty text gives none.
void TestScriptHost::programArguments_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QStringList>("received");

    const QStringList calls{QStringLiteral("executeFile(%1, %2, '', true)"),
                            QStringLiteral("runFile(%1, %2, '', true)")};
    for (const QString& call : calls) {
        // The part before the bracket serves as a prefix, so the rows of the two functions have
        // different names in the report.
        const QByteArray name = call.left(call.indexOf(QLatin1Char('('))).toUtf8();
        QTest::newRow(QByteArray(name + ": empty text, no argument").constData()) << call << QString() << QStringList();
        QTest::newRow(QByteArray(name + ": two words").constData())
            << call << QStringLiteral("a б") << QStringList{QStringLiteral("[a]"), QStringLiteral("[б]")};
        QTest::newRow(QByteArray(name + ": two blanks, an empty argument between").constData())
            << call << QStringLiteral("one  two")
            << QStringList{QStringLiteral("[one]"), QStringLiteral("[]"), QStringLiteral("[two]")};
        QTest::newRow(QByteArray(name + ": a single blank, two empty arguments").constData())
            << call << QStringLiteral(" ") << QStringList{QStringLiteral("[]"), QStringLiteral("[]")};
        QTest::newRow(QByteArray(name + ": quotes mean nothing").constData())
            << call << QStringLiteral("\"a b\"") << QStringList{QStringLiteral("[\"a]"), QStringLiteral("[b\"]")};
        // What a shell would act on passes as the literal text it is.
        QTest::newRow(QByteArray(name + ": shell characters are literal").constData())
            << call << QStringLiteral("$(touch${IFS}pwned) `id`;x 'q'\"d\"|>y&")
            << QStringList{QStringLiteral("[$(touch${IFS}pwned)]"), QStringLiteral("[`id`;x]"),
                           QStringLiteral("['q'\"d\"|>y&]")};
    }
}

// The started script writes down the number of its arguments and then each one in brackets. The
// brackets make empty arguments visible, and the number guards against lines lost in splitting.
void TestScriptHost::programArguments()
{
    QFETCH(QString, call);
    QFETCH(QString, arguments);
    QFETCH(QStringList, received);
    const QString script = path(QStringLiteral("args.sh"));
    const QString out = path(QStringLiteral("args.out"));
    // arg() fills both places of %1 and leaves the %s of printf alone, as its placeholders are
    // numbers. The first redirection starts the file anew, and the loop adds to it. For "one  two"
    // the file holds 3, [one], [] and [two].
    const QString body = QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" > '%1'; for a in \"$@\"; do printf '[%s]\\n' "
                                        "\"$a\"; done >> '%1'\n")
                             .arg(out);
    QVERIFY(writeFile(script, body.toUtf8()));
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(consoleOf(QStringLiteral("engine.writeLn(engine.") + call.arg(js(script), js(arguments))
                       + QStringLiteral(");")),
             QStringList{QString()});
    QCOMPARE(QString::fromUtf8(readFile(out)).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             QStringList{QString::number(received.size())} + received);
}

// Here the special characters are in the program's own name. Each name is a valid file name, and
// each would make a shell start or create something called "pwned", or at least stumble over the
// quotes and blanks.
void TestScriptHost::programNamesWithShellCharacters_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("name");
    for (const QString& call :
         {QStringLiteral("executeFile(%1, 'x', '', true)"), QStringLiteral("runFile(%1, 'x', '', true)")}) {
        const QByteArray function = call.left(call.indexOf(QLatin1Char('('))).toUtf8();
        for (const QString& name : {QStringLiteral("prog 'q' \"d\""), QStringLiteral("prog;touch pwned"),
                                    QStringLiteral("prog$(touch pwned)"), QStringLiteral("prog`touch pwned`"),
                                    QStringLiteral("prog | tee pwned &")})
            QTest::newRow(QByteArray(function + ": " + name.toUtf8()).constData()) << call << name;
    }
}

// The program lies alone in "bin", and its output goes to the folder above, so that the listing at
// the end should show nothing but the program.
void TestScriptHost::programNamesWithShellCharacters()
{
    QFETCH(QString, call);
    QFETCH(QString, name);
    QVERIFY(QDir().mkpath(path(QStringLiteral("bin"))));
    const QString program = path(QStringLiteral("bin/") + name);
    const QString out = path(QStringLiteral("args.out"));
    QVERIFY(writeFile(program, QStringLiteral("#!/bin/sh\nprintf '[%s]' \"$@\" > '%1'\n").arg(out).toUtf8()));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(consoleOf(QStringLiteral("engine.writeLn(engine.") + call.arg(js(program)) + QStringLiteral(");")),
             QStringList{QString()});
    // The argument arrives just once and unchanged. A name cut at a blank would have started
    // another program or none.
    QCOMPARE(readFile(out), QByteArray("[x]"));
    // The program's folder is its working folder: a shell that ran part of the name would have left a file there.
    QCOMPARE(QDir(path(QStringLiteral("bin"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{name});
}

// With waiting, a program that ends with an error code is no failure, while one that crashes is.
// Without waiting, a file that does not exist must be reported and not handed to the desktop.
void TestScriptHost::runFile_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<bool>("wait");
    QTest::addColumn<QString>("answer");

    QTest::newRow("empty name, wait") << QString() << QString() << true << QStringLiteral("Имя файла не задано");
    QTest::newRow("empty name, no wait") << QString() << QString() << false << QStringLiteral("Имя файла не задано");
    QTest::newRow("exit code 0") << QStringLiteral("true") << QString() << true << QString();
    QTest::newRow("non-zero exit code") << QStringLiteral("false") << QString() << true << QString();
    QTest::newRow("crashing program") << probe << QStringLiteral("crash") << true
                                      << QStringLiteral("Ошибка запуска процесса ") + probe;
    QTest::newRow("missing program, wait")
        << QStringLiteral("%S/нет/prog") << QString() << true << QStringLiteral("Ошибка запуска процесса %S/нет/prog");
    QTest::newRow("missing program, no wait")
        << QStringLiteral("%S/нет/prog") << QString() << false << QStringLiteral("Ошибка запуска процесса %S/нет/prog");
    QTest::newRow("unknown program name, no wait") << QStringLiteral("rendal-no-such-program") << QString() << false
                                                   << QStringLiteral("Ошибка запуска процесса rendal-no-such-program");
    // The same file that is opened as a document without waiting is an error with it, since there
    // is no program to wait for.
    QTest::newRow("document, wait") << QStringLiteral("%S/a.txt") << QString() << true
                                    << QStringLiteral("Ошибка запуска процесса %S/a.txt");
}

// The desktop must not have been asked in any of the rows, those that fail to start included. The
// list covers the whole run so far, so this also holds for the tests before.
void TestScriptHost::runFile()
{
    QFETCH(QString, program);
    QFETCH(QString, arguments);
    QFETCH(bool, wait);
    QFETCH(QString, answer);
    QCOMPARE(consoleOf(
                 QStringLiteral("engine.writeLn(engine.runFile(%1, %2, '', %3));")
                     .arg(js(expand(program)), js(arguments), wait ? QStringLiteral("true") : QStringLiteral("false"))),
             QStringList{expand(answer)});
    QMutexLocker lock(&m_openedLock);
    QVERIFY(m_opened.isEmpty());
}

// Both functions with and without waiting, as starting a program and going on may take a different
// way than starting it and waiting.
void TestScriptHost::startedProgramsInheritOnlyStandardChannels_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("executeFile, wait") << QStringLiteral("executeFile(%1, '', '', true)");
    QTest::newRow("executeFile, no wait") << QStringLiteral("executeFile(%1, '', '', false)");
    QTest::newRow("runFile, wait") << QStringLiteral("runFile(%1, '', '', true)");
    QTest::newRow("runFile, no wait") << QStringLiteral("runFile(%1, '', '', false)");
}

// The started program lists its own open descriptors, and the one that this process holds open
// must not be among them. A program that runs on would otherwise keep the file open after this
// process has closed it.
void TestScriptHost::startedProgramsInheritOnlyStandardChannels()
{
    QFETCH(QString, call);
    // A file of ours opened without close-on-exec, as the database engine opens its files.
    const int ours = ::open(QFile::encodeName(path(QStringLiteral("a.txt"))).constData(), O_RDONLY);
    // The numbers 0 to 2 are the standard channels, which a program is supposed to inherit; the
    // test would prove nothing if the file had one of them.
    QVERIFY(ours > 2);
    const QString script = path(QStringLiteral("fds.sh"));
    const QString out = path(QStringLiteral("fds.out"));
    // $$ is the number of the shell, so the list is that of the started program and not of ls.
    // Writing to another name and renaming makes the result appear complete, which matters for the
    // calls that do not wait.
    const QString body = QStringLiteral("#!/bin/sh\nls /proc/$$/fd > '%1.tmp'; mv '%1.tmp' '%1'\n").arg(out);
    QVERIFY(writeFile(script, body.toUtf8()));
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(consoleOf(QStringLiteral("engine.writeLn(engine.") + call.arg(js(script)) + QStringLiteral(");")),
             QStringList{QString()});
    // The descriptor has to stay open up to this point, for until then the program may not have
    // been started.
    QTRY_VERIFY(QFile::exists(out));
    ::close(ours);
    const QStringList fds = QString::fromUtf8(readFile(out)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(!fds.contains(QString::number(ours)), qPrintable(fds.join(QLatin1Char(' '))));
    // Confirms that the list is a real one: an empty or failed listing would also lack our
    // descriptor.
    QVERIFY(fds.contains(QStringLiteral("1")));
}

// Without waiting, quotes do count, unlike in the calls with waiting that programArguments covers.
// The path contains a blank, so a plain cut at blanks would give the program half a path and
// done.txt would not appear.
void TestScriptHost::runFileWithoutWaitStartsProgram()
{
    const QString done = path(QStringLiteral("с пробелом/done.txt"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("с пробелом"))));
    // The parameter text is split as a command line: the quoted path with a blank stays one argument.
    QCOMPARE(consoleOf(QStringLiteral("engine.writeLn(engine.runFile(%1, %2, '', false));")
                           .arg(js(probe), js(QStringLiteral("write-after 0 \"") + done + QLatin1Char('"')))),
             QStringList{QString()});
    QTRY_COMPARE_WITH_TIMEOUT(readFile(done), QByteArray("done"), 30000);
    // An executable file is started and not opened as a document, so the desktop has nothing to
    // report.
    QMutexLocker lock(&m_openedLock);
    QVERIFY(m_opened.isEmpty());
}

// A file that is not executable goes to the desktop's open action, and so does a folder. Both
// calls answer an empty text, so the list of URLs is the only evidence that something happened.
void TestScriptHost::runFileWithoutWaitOpensDocument()
{
    const QString document = path(QStringLiteral("отчёт.txt"));
    QVERIFY(writeFile(document, "отчёт"));
    QCOMPARE(consoleOf(QStringLiteral("engine.writeLn(engine.runFile(%1, '', '', false));\n"
                                      "engine.writeLn(engine.runFile(%2, '', '', false));")
                           .arg(js(document), js(m_dir->path()))),
             (QStringList{QString(), QString()}));
    QMutexLocker lock(&m_openedLock);
    // Compared as a whole and in order, which presumes that no earlier test has opened a document.
    // consoleOf returns after the script's end, so both calls have been delivered by now.
    QCOMPARE(m_opened, (QList<QUrl>{QUrl::fromLocalFile(document), QUrl::fromLocalFile(m_dir->path())}));
}

// Supplies main() with an application object, which the desktop services and the signals of the
// job need. The class has Q_OBJECT and is declared in a source file and not a header, so its
// generated code is included below.
QTEST_MAIN(TestScriptHost)
#include "TestScriptHost.moc"
