/*
 * Exercises the clearing of a destination folder on real files and checks what is removed, what
 * stays and what is reported. Before each test row init makes an empty "dest" folder and a
 * DestinationClearing whose callbacks write into m_lines and m_errors, with m_stop as the shared
 * stop flag; a test then calls the clearing and compares these with the files left. Tests about
 * access rights start the probe program as "nobody" instead, because root passes permission bits,
 * and read the lines it prints. They need root to change users, and open the path down to the
 * temporary folder first.
 */
#include "CopyJobFixture.h"
#include "ScratchMount.h"

#include "copyjob/DestinationClearing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace CopyJobFixture;

namespace {

// The mode is set after writing, so that a file of 0444 or 0000 can still get its content, and so
// that the umask has no say.
bool makeFile(const QString& path, mode_t mode)
{
    return writeFile(path, "content") && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Only the last folder gets the mode; folders made on the way to it keep the default one. An
// existing folder is accepted and just changes its mode.
bool makeFolder(const QString& path, mode_t mode)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool makeLink(const QString& target, const QString& link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// The report for a refused folder is the same whichever text was refused, even an empty one, and
// ends in a space that the comparison includes.
const QString guardLine = QStringLiteral("Задание Тест. Выбрана очистка системного диска C:! Задание остановлена! ");

} // namespace

// Qt Test runs the private slots in the order they are declared here, with init and cleanup around
// every data row, and calls a _data function before the init of its rows. Rows therefore cannot
// know the temporary path and use a placeholder such as <T> or <F>, which the test replaces.
class TestClearing : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void systemDiskGuard_data();
    void systemDiskGuard();
    void guardRefusesAndStops_data();
    void guardRefusesAndStops();
    void guardOnASubFolder();

    void clearsHiddenReadOnlyTree();
    void keepsWhatLinksPointTo();
    void missingFolderIsReportedTwice();
    void stoppedClearingRemovesNothing();
    void readOnlyTreeAsUnprivilegedUser();
    void worksByDescriptorBelowTheTop();
    void skipsMountedFileSystems();
    void unreadableSourceKeepsTheDestination_data();
    void unreadableSourceKeepsTheDestination();
    void unreadableFileKeepsItsOldCopy();

    void unlockingRemove_data();
    void unlockingRemove();
    void unlockingRemoveAsUnprivilegedUser_data();
    void unlockingRemoveAsUnprivilegedUser();
    void listingOfAnUnreadableFolder();

private:
    // Link targets, traces and sources lie beside this folder in m_dir, so that clearing it cannot
    // take them along.
    QString root() const { return m_dir->path() + QStringLiteral("/dest"); }
    std::unique_ptr<QTemporaryDir> m_dir;
    // What the clearing reported, as the copy job would log it for its task "Тест".
    QStringList m_lines;
    // Counts calls of failure and failureAfterLine only; a notice sent through log or taskLine
    // adds a line but no error.
    int m_errors = 0;
    // The clearing is given the address of this flag, so it is declared before m_clearing and
    // destroyed after it.
    std::atomic_bool m_stop{false};
    std::unique_ptr<DestinationClearing> m_clearing;
};

void TestClearing::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(root()));
    m_lines.clear();
    m_errors = 0;
    // The guard tests leave the flag set, and a clearing that starts with it set removes nothing.
    m_stop.store(false);
    const auto taskLine = [](const QString& suffix) -> QString { return QStringLiteral("Задание Тест") + suffix; };
    JobReporting reporting;
    reporting.log = [this](const QString& line) { m_lines.append(line); };
    reporting.taskLine = [this, taskLine](const QString& suffix) { m_lines.append(taskLine(suffix)); };
    reporting.failure = [this, taskLine](const QString& suffix) {
        ++m_errors;
        m_lines.append(taskLine(suffix));
    };
    reporting.failureAfterLine = [this, taskLine](const QString& suffix) {
        m_lines.append(taskLine(suffix));
        ++m_errors;
    };
    m_clearing = std::make_unique<DestinationClearing>(&m_stop, reporting);
}

void TestClearing::cleanup()
{
    m_clearing.reset();
    // Read-only folders left by a failed test must not stop the temporary folder from going.
    if (m_dir)
        QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+rwx"), m_dir->path()});
    m_dir.reset();
}

// Each text is judged only, never cleared, so "/" and real folders may appear here. Refused are a
// bare drive c:, a text ending in c$ in either case, and what resolves to the root, be it by dots
// or by a link. A longer text such as "c:x" or "C:\Windows" passes, as does another drive.
void TestClearing::systemDiskGuard_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("refused");
    QTest::newRow("c:") << QStringLiteral("c:") << true;
    QTest::newRow("C:") << QStringLiteral("C:") << true;
    QTest::newRow("share c$") << QStringLiteral("\\\\server\\c$") << true;
    QTest::newRow("share C$") << QStringLiteral("\\\\server\\C$") << true;
    QTest::newRow("folder ending in c$") << QStringLiteral("/backup/abc$") << true;
    QTest::newRow("root") << QStringLiteral("/") << true;
    QTest::newRow("root after its separator was removed") << QString() << true;
    QTest::newRow("double slash") << QStringLiteral("//") << true;
    QTest::newRow("root spelled with ..") << QStringLiteral("/tmp/..") << true;
    QTest::newRow("root spelled with .") << QStringLiteral("/./.") << true;
    QTest::newRow("d:") << QStringLiteral("d:") << false;
    QTest::newRow("folder on drive c") << QStringLiteral("C:\\Windows") << false;
    QTest::newRow("c: with more text") << QStringLiteral("c:x") << false;
    QTest::newRow("share d$") << QStringLiteral("\\\\server\\d$") << false;
    QTest::newRow("tmp") << QStringLiteral("/tmp") << false;
    QTest::newRow("home folder") << QStringLiteral("/home/user") << false;
    QTest::newRow("relative folder") << QStringLiteral("backup") << false;
    // Where a link leads decides: rootlink is refused, destlink in the last row is allowed.
    QTest::newRow("a link to the root") << QStringLiteral("<T>/rootlink") << true;
    QTest::newRow("a link to the root with a separator") << QStringLiteral("<T>/rootlink/") << true;
    QTest::newRow("/proc/self/root") << QStringLiteral("/proc/self/root") << true;
    QTest::newRow("a link to a folder") << QStringLiteral("<T>/destlink") << false;
}

void TestClearing::systemDiskGuard()
{
    QFETCH(QString, folder);
    QFETCH(bool, refused);
    QVERIFY(makeLink(QStringLiteral("/"), m_dir->path() + QStringLiteral("/rootlink")));
    QVERIFY(makeLink(root(), m_dir->path() + QStringLiteral("/destlink")));
    QCOMPARE(DestinationClearing::isSystemDiskFolder(folder.replace(QStringLiteral("<T>"), m_dir->path())), refused);
}

void TestClearing::guardRefusesAndStops_data()
{
    QTest::addColumn<QString>("folder");
    // Only spellings that can never reach a real folder of this machine are cleared here: the decision for
    // "/" itself is tested above, never run.
    QTest::newRow("empty text") << QString();
    QTest::newRow("c:") << QStringLiteral("c:");
    QTest::newRow("C:") << QStringLiteral("C:");
}

void TestClearing::guardRefusesAndStops()
{
    QFETCH(QString, folder);
    // A relative "c:" would name a folder of the working folder, so the work happens in a sandbox whose
    // content must survive.
    const QString sandbox = m_dir->path() + QStringLiteral("/sandbox");
    // Here "c:" is a real folder relative to the sandbox, so a guard that let it through would
    // delete its keep file.
    QVERIFY(QDir().mkpath(sandbox + QStringLiteral("/c:")));
    QVERIFY(writeFile(sandbox + QStringLiteral("/c:/keep"), "x"));
    QVERIFY(writeFile(sandbox + QStringLiteral("/keep"), "x"));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(sandbox));
    m_clearing->clearTree(folder);
    // The working folder belongs to the whole process. It is put back before the first comparison,
    // since a failing one returns at once and cleanup would then remove the folder the process
    // stands in.
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(m_lines, QStringList{guardLine});
    QCOMPARE(m_errors, 1);
    QVERIFY(m_stop.load());
    QVERIFY(QFile::exists(sandbox + QStringLiteral("/keep")));
    QVERIFY(QFile::exists(sandbox + QStringLiteral("/c:/keep")));
}

// The guard also looks at folders below the top: the name ends in c$, so its content is refused
// and the stop flag set. The folder is then still full, its own removal fails with ENOTEMPTY, and
// that makes the second line and the second error.
void TestClearing::guardOnASubFolder()
{
    QVERIFY(makeFolder(root() + QStringLiteral("/share$c$"), 0755));
    QVERIFY(writeFile(root() + QStringLiteral("/share$c$/inside"), "x"));
    m_clearing->clearTree(root());
    QVERIFY(m_stop.load());
    QCOMPARE(m_lines,
             (QStringList{guardLine,
                          QStringLiteral("Задание Тест. Невозможно удалить ") + root() + QStringLiteral("/share$c$ ")
                              + QString::fromLocal8Bit(strerror(ENOTEMPTY))}));
    QCOMPARE(m_errors, 2);
    QVERIFY(QFile::exists(root() + QStringLiteral("/share$c$/inside")));
}

void TestClearing::clearsHiddenReadOnlyTree()
{
    QVERIFY(makeFile(root() + QStringLiteral("/plain.txt"), 0644));
    QVERIFY(makeFile(root() + QStringLiteral("/.hidden"), 0444));
    QVERIFY(makeFolder(root() + QStringLiteral("/.hidden-dir/.deeper/inner"), 0755));
    QVERIFY(makeFile(root() + QStringLiteral("/.hidden-dir/.h1"), 0400));
    QVERIFY(makeFile(root() + QStringLiteral("/.hidden-dir/.deeper/inner/f"), 0000));
    // Opening a pipe that has no writer waits for one, so a clearing that read its entries would
    // hang here.
    QVERIFY(::mkfifo(QFile::encodeName(root() + QStringLiteral("/.hidden-dir/pipe")).constData(), 0600) == 0);
    // The folders are closed only after they are filled, as an ordinary user could not add entries
    // to one of 0500.
    QVERIFY(::chmod(QFile::encodeName(root() + QStringLiteral("/.hidden-dir/.deeper/inner")).constData(), 0500) == 0);
    QVERIFY(::chmod(QFile::encodeName(root() + QStringLiteral("/.hidden-dir/.deeper")).constData(), 0555) == 0);
    QVERIFY(::chmod(QFile::encodeName(root() + QStringLiteral("/.hidden-dir")).constData(), 0500) == 0);
    QVERIFY(makeFolder(root() + QStringLiteral("/empty"), 0000));
    m_clearing->clearTree(root());
    QCOMPARE(m_lines, QStringList());
    QCOMPARE(m_errors, 0);
    // entriesOf answers an empty list for a missing folder too, so this line is what shows that
    // the top folder itself is kept.
    QVERIFY(QFileInfo(root()).isDir());
    QCOMPARE(entriesOf(root()), QStringList());
}

void TestClearing::keepsWhatLinksPointTo()
{
    const QString outside = m_dir->path() + QStringLiteral("/outside");
    QVERIFY(makeFolder(outside, 0755));
    QVERIFY(makeFile(outside + QStringLiteral("/precious"), 0444));
    QVERIFY(makeLink(outside, root() + QStringLiteral("/folder-link")));
    QVERIFY(makeLink(outside + QStringLiteral("/precious"), root() + QStringLiteral("/file-link")));
    QVERIFY(makeLink(m_dir->path() + QStringLiteral("/nowhere"), root() + QStringLiteral("/dangling")));
    m_clearing->clearTree(root());
    QCOMPARE(m_lines, QStringList());
    QCOMPARE(entriesOf(root()), QStringList());
    QCOMPARE(readFile(outside + QStringLiteral("/precious")), QByteArray("content"));
    struct stat st;
    QVERIFY(statOf(outside + QStringLiteral("/precious"), &st));
    // chmod follows links: freeing a link for removal by its path would have changed this
    // read-only file, so its mode is checked besides its content.
    QCOMPARE(st.st_mode & 07777, mode_t(0444));
}

// The opening failure is reported two times with the same text and counts as two errors. Unlike
// the guard it leaves the stop flag clear.
void TestClearing::missingFolderIsReportedTwice()
{
    const QString missing = root() + QStringLiteral("/missing");
    m_clearing->clearTree(missing);
    const QString line = QStringLiteral("Задание Тест Ошибка открытия: ") + missing + QLatin1Char(' ')
        + QString::fromLocal8Bit(strerror(ENOENT));
    QCOMPARE(m_lines, (QStringList{line, line}));
    QCOMPARE(m_errors, 2);
    QVERIFY(!m_stop.load());
}

void TestClearing::stoppedClearingRemovesNothing()
{
    QVERIFY(makeFile(root() + QStringLiteral("/a"), 0644));
    QVERIFY(makeFolder(root() + QStringLiteral("/sub"), 0755));
    QVERIFY(makeFile(root() + QStringLiteral("/sub/b"), 0644));
    // Set before the call, as by a job stopped earlier: the clearing then leaves both entries and
    // logs nothing, since a stop is no error.
    m_stop.store(true);
    m_clearing->clearTree(root());
    QCOMPARE(entriesOf(root()), (QStringList{QStringLiteral("a"), QStringLiteral("sub")}));
    QVERIFY(m_lines.isEmpty());
}

void TestClearing::readOnlyTreeAsUnprivilegedUser()
{
    // Root ignores permission bits; as an ordinary user a read-only folder really has to be opened first.
    openPathForOthers(m_dir->path());
    QVERIFY(makeFolder(root() + QStringLiteral("/.ro/inner"), 0755));
    QVERIFY(makeFile(root() + QStringLiteral("/.ro/inner/.f"), 0444));
    QVERIFY(makeFile(root() + QStringLiteral("/top"), 0400));
    // The user nobody has to own the folders: removing an entry takes write permission on its
    // folder, and only the owner or root may add that to a folder of 0500.
    QCOMPARE(
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("nobody:nogroup"), root()}),
        0);
    QVERIFY(::chmod(QFile::encodeName(root() + QStringLiteral("/.ro/inner")).constData(), 0555) == 0);
    QVERIFY(::chmod(QFile::encodeName(root() + QStringLiteral("/.ro")).constData(), 0500) == 0);
    bool ran = false;
    const QStringList lines = runProbeAsNobody({QStringLiteral("clear"), root()}, &ran);
    QVERIFY2(ran, "the probe could not be run as nobody through setpriv");
    QCOMPARE(lines, QStringList());
    QCOMPARE(entriesOf(root()), QStringList());
}

void TestClearing::worksByDescriptorBelowTheTop()
{
    // A call that names a path below the folder given would follow whatever another user put in its place since
    // it was listed: the listing, the opening up of a folder and every removal go through what was opened.
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("strace is not installed");
    QVERIFY(makeFolder(root() + QStringLiteral("/a/b/c"), 0755));
    QVERIFY(makeFile(root() + QStringLiteral("/a/b/c/f"), 0644));
    QVERIFY(makeFile(root() + QStringLiteral("/a/g"), 0444));
    QVERIFY(makeFolder(root() + QStringLiteral("/closed"), 0755));
    QVERIFY(makeFile(root() + QStringLiteral("/closed/h"), 0644));
    // These modes give the clearing a reason to open the folders up, a step that must not name
    // their paths either.
    QVERIFY(::chmod(QFile::encodeName(root() + QStringLiteral("/closed")).constData(), 0000) == 0);
    QVERIFY(::chmod(QFile::encodeName(root() + QStringLiteral("/a/b")).constData(), 0500) == 0);
    const QString trace = m_dir->path() + QStringLiteral("/trace");
    QProcess probe;
    // strace follows threads and children (-f) and keeps the calls that take a file name (%file).
    // It writes to its own file beside the folder, so that the probe's standard output stays apart
    // and can be checked to be empty.
    probe.start(QStringLiteral("strace"),
                {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-e"), QStringLiteral("trace=%file"),
                 QStringLiteral("-o"), trace, QStringLiteral(RENDAL_COPYJOB_PROBE), QStringLiteral("clear"), root()});
    QVERIFY(probe.waitForFinished(60000));
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()), QString());
    QCOMPARE(entriesOf(root()), QStringList());
    const QStringList calls = QString::fromUtf8(readFile(trace)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The opening quote and the closing slash matter: a call with "<root>" itself is allowed and
    // does not match, "<root>/a" does, and a bare "a" relative to an open descriptor does not.
    const QString below = QLatin1Char('"') + root() + QLatin1Char('/');
    QStringList byPath;
    for (const QString& call : calls) {
        if (call.contains(below))
            byPath << call;
    }
    QVERIFY2(byPath.isEmpty(), qPrintable(byPath.join(QLatin1Char('|'))));
}

void TestClearing::skipsMountedFileSystems()
{
    const QString outside = m_dir->path() + QStringLiteral("/outside");
    QVERIFY(makeFolder(outside + QStringLiteral("/deep"), 0755));
    QVERIFY(makeFile(outside + QStringLiteral("/deep/precious"), 0644));
    for (const char* folder : {"usb", "sub/bound", "plain"})
        QVERIFY(makeFolder(root() + QLatin1Char('/') + QLatin1String(folder), 0755));
    QVERIFY(makeFile(root() + QStringLiteral("/plain/f"), 0644));
    QVERIFY(makeFile(root() + QStringLiteral("/top"), 0644));
    ScratchMount usb = ScratchMount::tmpfs(root() + QStringLiteral("/usb"));
    // The bound folder lies on the same file system as dest, so its device number is the same as
    // that of its surroundings and cannot give the mount away; the tmpfs has a number of its own.
    ScratchMount bound = ScratchMount::bind(outside, root() + QStringLiteral("/sub/bound"));
    if (!usb.isMounted() || !bound.isMounted())
        QSKIP(qPrintable(QStringLiteral("mounting is not possible here: ") + usb.error() + bound.error()));
    // Made after mounting: files created earlier would be hidden under the tmpfs and not tested.
    QVERIFY(makeFolder(root() + QStringLiteral("/usb/d"), 0755));
    QVERIFY(makeFile(root() + QStringLiteral("/usb/d/keep"), 0644));
    m_clearing->clearTree(root());
    QStringList lines = m_lines;
    // The order in which entries are met is not fixed, so both sides are compared sorted.
    lines.sort();
    const QString skip = QStringLiteral("Задание Тест. Очистка пропускает точку монтирования другой файловой системы ");
    // The folder above the bound one keeps it on purpose, which is no failure.
    QCOMPARE(lines,
             (QStringList{skip + root() + QStringLiteral("/sub/bound"), skip + root() + QStringLiteral("/usb")}));
    QCOMPARE(m_errors, 0);
    // plain and top are gone, so the skipped mounts did not end the clearing; sub stays because it
    // holds a mount.
    QCOMPARE(entriesOf(root()), (QStringList{QStringLiteral("sub"), QStringLiteral("usb")}));
    QCOMPARE(readFile(root() + QStringLiteral("/usb/d/keep")), QByteArray("content"));
    QCOMPARE(readFile(outside + QStringLiteral("/deep/precious")), QByteArray("content"));
}

void TestClearing::unreadableSourceKeepsTheDestination_data()
{
    // The probe's user is neither owner nor group here, so the last digit counts: 0 gives nothing,
    // 4 lets names be read, 5 also lets entries be reached.
    QTest::addColumn<uint>("mode");
    // The part below the source that the refusal must name, empty for the source itself. In the
    // last row it is also the sub-folder set to 0744.
    QTest::addColumn<QString>("failed");
    QTest::newRow("a folder that cannot be listed") << 0700u << QString();
    // Its names can be read, but not the status of any entry: none of them could be copied.
    QTest::newRow("a folder that can be listed but not searched") << 0744u << QString();
    QTest::newRow("a sub-folder that can be listed but not searched") << 0755u << QStringLiteral("/inner");
}

void TestClearing::unreadableSourceKeepsTheDestination()
{
    QFETCH(uint, mode);
    QFETCH(QString, failed);
    // Root reads every folder; the job runs as "nobody", who may clear the destination but not read the source.
    openPathForOthers(m_dir->path());
    const QString closed = m_dir->path() + QStringLiteral("/closed");
    QVERIFY(makeFolder(closed + QStringLiteral("/inner"), 0755));
    QVERIFY(makeFile(closed + QStringLiteral("/data"), 0644));
    QVERIFY(makeFile(closed + QStringLiteral("/inner/more"), 0644));
    if (!failed.isEmpty())
        QVERIFY(::chmod(QFile::encodeName(closed + failed).constData(), 0744) == 0);
    QVERIFY(::chmod(QFile::encodeName(closed).constData(), mode) == 0);
    QVERIFY(makeFile(root() + QStringLiteral("/old.txt"), 0644));
    // The destination belongs to nobody, so old.txt can only survive because the clearing was
    // called off, not for want of rights.
    QCOMPARE(
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("nobody:nogroup"), root()}),
        0);
    bool ran = false;
    const QStringList lines = runProbeAsNobody({QStringLiteral("run-clear"), closed, root()}, &ran);
    QVERIFY2(ran, "the probe could not be run as nobody through setpriv");
    // For the last row the line ends in the path of closed/inner and the EACCES text: one
    // unreadable sub-folder is enough to call the clearing off.
    QVERIFY2(lines.contains(QStringLiteral("Задание Проба. Очистка каталога приемника отменена, источник недоступен ")
                            + closed + failed + QLatin1Char(' ') + QString::fromLocal8Bit(strerror(EACCES))),
             qPrintable(lines.join(QLatin1Char('\n'))));
    // The old copy stays beside whatever could be copied.
    QVERIFY(entriesOf(root()).contains(QStringLiteral("old.txt")));
}

void TestClearing::unreadableFileKeepsItsOldCopy()
{
    // A source file that became unreadable is not copied; the clearing after the copy must then leave its old copy,
    // and everything else it would remove, since the run failed.
    openPathForOthers(m_dir->path());
    const QString source = m_dir->path() + QStringLiteral("/source");
    QVERIFY(makeFolder(source, 0755));
    QVERIFY(makeFile(source + QStringLiteral("/open"), 0644));
    // Owned by root with mode 0000, so the probe can see the file but not read it.
    QVERIFY(makeFile(source + QStringLiteral("/secret"), 0000));
    // Its text differs from the source's, so an overwritten or emptied copy would be noticed.
    QVERIFY(writeFile(root() + QStringLiteral("/secret"), "the only copy"));
    QVERIFY(makeFile(root() + QStringLiteral("/old.txt"), 0644));
    QCOMPARE(
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("nobody:nogroup"), root()}),
        0);
    bool ran = false;
    const QStringList lines = runProbeAsNobody({QStringLiteral("run-clear"), source, root()}, &ran);
    QVERIFY2(ran, "the probe could not be run as nobody through setpriv");
    const QString all = lines.join(QLatin1Char('\n'));
    QVERIFY2(lines.contains(QStringLiteral("Задание Проба. Невозможно прочитать ") + source + QStringLiteral("/secret ")
                            + QString::fromLocal8Bit(strerror(EACCES))),
             qPrintable(all));
    QVERIFY2(lines.contains(
                 QStringLiteral("Задание Проба. Очистка каталога приемника отменена: задание завершилось с ошибками")),
             qPrintable(all));
    QCOMPARE(readFile(root() + QStringLiteral("/secret")), QByteArray("the only copy"));
    // open was still copied: one unreadable file neither ends the copying nor lets the clearing
    // run.
    QCOMPARE(entriesOf(root()),
             (QStringList{QStringLiteral("old.txt"), QStringLiteral("open"), QStringLiteral("secret")}));
}

void TestClearing::unlockingRemove_data()
{
    // Names what the test sets up: "file" with an octal mode, or one of the special cases;
    // "missing" makes nothing.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<bool>("gone");
    QTest::newRow("writable file") << QStringLiteral("file644") << QStringList() << true;
    QTest::newRow("read-only file") << QStringLiteral("file444") << QStringList() << true;
    QTest::newRow("file without any access") << QStringLiteral("file000") << QStringList() << true;
    QTest::newRow("file in a read-only folder") << QStringLiteral("inReadOnlyFolder") << QStringList() << true;
    QTest::newRow("link to a read-only file") << QStringLiteral("link") << QStringList() << true;
    // gone is true because there was nothing before either; the failed removal is still reported.
    QTest::newRow("missing file") << QStringLiteral("missing")
                                  << QStringList{QStringLiteral("Задание Тест. Невозможно удалить <F> ")
                                                 + QString::fromLocal8Bit(strerror(ENOENT))}
                                  << true;
    QTest::newRow("a folder is not a file") << QStringLiteral("folder")
                                            << QStringList{QStringLiteral("Задание Тест. Невозможно удалить <F> ")
                                                           + QString::fromLocal8Bit(strerror(EISDIR))}
                                            << false;
}

void TestClearing::unlockingRemove()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, log);
    QFETCH(bool, gone);
    QString file = root() + QStringLiteral("/f");
    const QString target = m_dir->path() + QStringLiteral("/target");
    // The digits after "file" are octal: "file444" gives 0444, which is 292.
    if (kind.startsWith(QLatin1String("file")))
        QVERIFY(makeFile(file, kind.mid(4).toUInt(nullptr, 8)));
    if (kind == QLatin1String("inReadOnlyFolder")) {
        QVERIFY(makeFolder(root() + QStringLiteral("/ro"), 0755));
        file = root() + QStringLiteral("/ro/f");
        QVERIFY(makeFile(file, 0444));
        QVERIFY(::chmod(QFile::encodeName(root() + QStringLiteral("/ro")).constData(), 0555) == 0);
    }
    if (kind == QLatin1String("link")) {
        QVERIFY(makeFile(target, 0444));
        QVERIFY(makeLink(target, file));
    }
    if (kind == QLatin1String("folder"))
        QVERIFY(makeFolder(file, 0755));
    m_clearing->unlockingRemove(file);
    QStringList expected;
    for (QString l : log)
        expected << l.replace(QStringLiteral("<F>"), file);
    QCOMPARE(m_lines, expected);
    QCOMPARE(m_errors, expected.size());
    struct stat st;
    // statOf does not follow links, so for "link" this asks about the link and not its target.
    QCOMPARE(!statOf(file, &st), gone);
    if (kind == QLatin1String("link")) {
        QVERIFY(statOf(target, &st));
        QCOMPARE(st.st_mode & 07777, mode_t(0444));
    }
}

void TestClearing::unlockingRemoveAsUnprivilegedUser_data()
{
    QTest::addColumn<bool>("folderOfTheUser");
    QTest::addColumn<uint>("folderMode");
    QTest::addColumn<bool>("fileOfTheUser");
    QTest::addColumn<uint>("fileMode");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<bool>("gone");
    // Only the folder's rights decide an unlink: a read-only file of another owner goes as with rm, unreported.
    QTest::newRow("read-only file of another owner") << true << 0755u << false << 0444u << QStringList() << true;
    // The owner may add the missing write permission for the removal; the mode is put back
    // afterwards, which the test checks.
    QTest::newRow("file in the user's read-only folder") << true << 0555u << true << 0644u << QStringList() << true;
    // 0755 gives a stranger no write permission, and only the owner could add it, so unlink fails
    // with EACCES.
    QTest::newRow("file in a folder of another owner")
        << false << 0755u << false << 0644u
        << QStringList{QStringLiteral("Задание Проба. Невозможно удалить <F> ")
                       + QString::fromLocal8Bit(strerror(EACCES))}
        << false;
}

void TestClearing::unlockingRemoveAsUnprivilegedUser()
{
    QFETCH(bool, folderOfTheUser);
    QFETCH(uint, folderMode);
    QFETCH(bool, fileOfTheUser);
    QFETCH(uint, fileMode);
    QFETCH(QStringList, log);
    QFETCH(bool, gone);
    openPathForOthers(m_dir->path());
    const QString folder = root() + QStringLiteral("/folder");
    const QString file = folder + QStringLiteral("/f");
    QVERIFY(makeFolder(folder, 0755));
    QVERIFY(makeFile(file, fileMode));
    const QString nobody = QStringLiteral("nobody:nogroup");
    if (folderOfTheUser)
        QCOMPARE(QProcess::execute(QStringLiteral("chown"), {nobody, folder}), 0);
    if (fileOfTheUser)
        QCOMPARE(QProcess::execute(QStringLiteral("chown"), {nobody, file}), 0);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), folderMode) == 0);
    bool ran = false;
    const QStringList lines = runProbeAsNobody({QStringLiteral("remove"), file}, &ran);
    QVERIFY2(ran, "the probe could not be run as nobody through setpriv");
    QStringList expected;
    for (QString l : log)
        expected << l.replace(QStringLiteral("<F>"), file);
    QCOMPARE(lines, expected);
    struct stat st;
    QCOMPARE(!statOf(file, &st), gone);
    // A folder opened for the removal gets its own bits back.
    QVERIFY(statOf(folder, &st));
    QCOMPARE(uint(st.st_mode & 07777), folderMode);
}

void TestClearing::listingOfAnUnreadableFolder()
{
    openPathForOthers(m_dir->path());
    const QString closed = root() + QStringLiteral("/closed");
    // With 0700 and root as its owner, the probe can neither list nor enter it.
    QVERIFY(makeFolder(closed, 0700));
    QVERIFY(makeFile(closed + QStringLiteral("/x"), 0644));
    bool ran = false;
    const QStringList lines = runProbeAsNobody({QStringLiteral("list"), closed}, &ran);
    QVERIFY2(ran, "the probe could not be run as nobody through setpriv");
    // The probe prints found names as "name:x" before its log lines. Getting the error line alone
    // shows that the listing answered no names and reported the failure once.
    QCOMPARE(lines,
             QStringList{QStringLiteral("Задание Проба Ошибка открытия: ") + closed + QLatin1Char(' ')
                         + QString::fromLocal8Bit(strerror(EACCES))});
}

QTEST_GUILESS_MAIN(TestClearing)
#include "TestClearing.moc"
