/*
 * Runs a copy job at chosen moments on a small source tree in a temporary folder and checks the
 * dated version folders it leaves: which files are hard links to an earlier version, which are
 * files of their own, and which versions are gone afterwards. A test takes its settings from
 * linkedOptions(), calls runAt() for one run per moment, then compares trees, inode numbers, link
 * counts and log lines. The folder is rebuilt by init() before each data row, so runs within one
 * test build on each other but rows do not. Sources are changed between runs, and sourceTree() is
 * read after the change it has to reflect.
 */
#include "CopyJobFixture.h"
#include "ScratchMount.h"
#include "TestClock.h"

#include "copyjob/ThreadCopy.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <memory>

using namespace CopyJobFixture;

// QTest data columns travel as QVariant, so pruning_data() can hand a whole VersionPolicy to
// pruning() only once the type is known to the meta-type system.
Q_DECLARE_METATYPE(VersionPolicy)

namespace {

// Only the fixed start of the line: noHardLinks() filters the log with it and expects the path of
// the new version to follow directly.
const QString fullCopiesLine
    = QStringLiteral("Задание Тест. Приемник не сохраняет жесткие ссылки, версии записываются полными копиями: ");

// The year is fixed, so expected names can be written out as text. The hour matters only when two
// runs share a day, as with dayAt(12, 2, 8) and dayAt(12, 2, 20), or when the folder format
// includes the time.
QDateTime dayAt(int month, int day, int hour = 10)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, 0));
}

// A version's folder name in the default format.
QString dayName(int month, int day)
{
    // dayName(12, 1) gives "01.12.2026". Because the day comes first, sorting these names as text
    // does not sort them by date across months; linkSource() relies on that difference.
    return dayAt(month, day).toString(QStringLiteral("dd.MM.yyyy"));
}

// What one run of the job left.
struct Run
{
    // Taken from runJob(): the tests read its error count, its statuses and the log it delivered.
    JobReport report;
    // The log without its start line and its two closing lines.
    QStringList body;
    // The bare folder name of the version, not a path; version() turns it into one. It is empty
    // when the run made no dated folder, see versionMade_data().
    QString made;
};

// The log lines of a run other than its start and closing lines.
QStringList bodyOf(const QStringList& log)
{
    // Lines are dropped by their prefix, so whatever follows the colon does not matter. What
    // remains can be compared whole: an empty list means that the run had nothing special to say.
    QStringList body;
    for (const QString& line : log) {
        if (!line.startsWith(QStringLiteral("Задание Тест Начало работы: "))
            && !line.startsWith(QStringLiteral("Задание Тест. Скопировано за: "))
            && !line.startsWith(QStringLiteral("Задание Тест. Завершено: ")))
            body << line;
    }
    return body;
}

// Gives 0 when the file cannot be examined. Two missing files would therefore compare as equal, so
// a test has to establish that the files exist, by comparing trees or by checking for a value
// other than 0. Inode numbers are only comparable within one file system.
quint64 inodeOf(const QString& path)
{
    struct stat st;
    return statOf(path, &st) ? quint64(st.st_ino) : 0;
}

// The number of names the file has: 1 for a file of its own, 2 when two versions share it, 0 when
// it cannot be examined.
int linksOf(const QString& path)
{
    struct stat st;
    return statOf(path, &st) ? int(st.st_nlink) : 0;
}

// Flags of 0 create the attribute or replace an existing one, and a symbolic link is not followed.
// A false result is how the tests find out that the temporary folder takes no user attributes, and
// they then skip the row.
bool setAttribute(const QString& path, const char* name, const QByteArray& value)
{
    return ::lsetxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

// A loop-mounted file system image, unmounted when the object goes.
class LoopMount
{
public:
    // Blocks until the mount command has ended, for 30 seconds at most. A command that cannot
    // start, runs too long, crashes or returns a non-zero code leaves the object unmounted; its
    // own messages go to the test's error output. The caller must ask isMounted() before using the
    // folder.
    LoopMount(const QString& type, const QString& image, const QString& at)
        : m_at(QFile::encodeName(at))
    {
        QProcess mount;
        mount.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), type, QStringLiteral("-o"), QStringLiteral("loop"), image, at});
        m_mounted = mount.waitForFinished(30000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
    }
    // Nothing is unmounted unless this object mounted it, so a failed mount cannot take away
    // something else at the same path. The lazy unmount detaches the folder even if a file below
    // it is still open, which lets the temporary folder be removed afterwards.
    ~LoopMount()
    {
        if (m_mounted)
            ::umount2(m_at.constData(), MNT_DETACH);
    }
    // A copy would unmount the same path a second time.
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;
    bool isMounted() const { return m_mounted; }

private:
    // Kept in the file system's encoding, ready for the system call in the destructor.
    QByteArray m_at;
    bool m_mounted = false;
};

} // namespace

// Dated versions of a copy task: unchanged files linked to the newest earlier version, never written through, and
// the versions the rules no longer keep removed after a clean run.
class TestVersions : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls these two around each test function and, where there is a data table, around
    // each of its rows.
    void init();
    void cleanup();

    void linkedVersion_data();
    void linkedVersion();
    void linkSource_data();
    void linkSource();
    void sameDayRunNeverWritesThroughLinks_data();
    void sameDayRunNeverWritesThroughLinks();
    void foreignFoldersLeftAlone();
    void noHardLinks_data();
    void noHardLinks();
    void versionMade_data();
    void versionMade();
    void pruning_data();
    void pruning();
    void pruningSkipped_data();
    void pruningSkipped();
    void failedRemovalIsLogged();
    void versionsTheRecordsDoNotKnowStay();

private:
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    QString src() const { return path(QStringLiteral("src")); }
    QString dst() const { return path(QStringLiteral("dst")); }
    // The path a version of this name has, whether or not it exists; also used for folders that
    // are no versions at all.
    QString version(const QString& name) const { return dst() + QLatin1Char('/') + name; }
    CopyJobOptions linkedOptions() const;
    // A run of the job at `when`; `prepare` may connect to the job before it starts.
    Run runAt(const QDateTime& when, const CopyJobOptions& options,
              const std::function<void(ThreadCopy&)>& prepare = {});
    // The expected content of a version: the source tree and the file named alone.
    QMap<QString, QString> sourceTree() const;
    // Hand-made versions: a folder with a file and a sub-folder with a file for each name.
    void makeVersions(const QStringList& names);

    // Owns the folder holding the source, the destination and any disk image. It is empty while
    // the _data functions run, since they are called before init(); that is why their rows carry
    // names and not paths.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestVersions::init()
{
    // A fresh folder replaces the last one, so no version of an earlier row can become a link
    // source or be pruned here.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(src() + QStringLiteral("/sub/deeper")));
    QVERIFY(QDir().mkpath(dst()));
    QVERIFY(writeFile(src() + QStringLiteral("/a.txt"), "alpha"));
    QVERIFY(writeFile(src() + QStringLiteral("/sub/keep.txt"), "kept as it is"));
    QVERIFY(writeFile(src() + QStringLiteral("/sub/f.txt"), "the file that changes"));
    QVERIFY(writeFile(src() + QStringLiteral("/sub/deeper/d.txt"), "deep"));
    QVERIFY(writeFile(path(QStringLiteral("note.txt")), "named alone"));
    // Times with nanoseconds well in the past, so that no run can take a file for one still being written.
    int n = 0;
    // The files get distinct times 1000 seconds apart in the order listed: src/a.txt is first with
    // 1700001000, src/sub/f.txt third with 1700003000, note.txt last with 1700005000. linkSource()
    // writes the value for f.txt out again, so changing this order or the step breaks it.
    for (const QString& file :
         {QStringLiteral("src/a.txt"), QStringLiteral("src/sub/keep.txt"), QStringLiteral("src/sub/f.txt"),
          QStringLiteral("src/sub/deeper/d.txt"), QStringLiteral("note.txt")}) {
        const timespec t{1700000000 + 1000 * ++n, 123456789};
        QVERIFY(setTimes(path(file), t, t));
        // Sets a known mode whatever the umask is, so that the later change to 0600 is a real one.
        // Changing the mode leaves the modification time just set as it is.
        QVERIFY(::chmod(QFile::encodeName(path(file)).constData(), 0644) == 0);
    }
}

void TestVersions::cleanup()
{
    // Destroying the object deletes the folder with everything in it. Mounts held by a test's
    // local variables have been released by then, because they go when the test function returns.
    m_dir.reset();
}

CopyJobOptions TestVersions::linkedOptions() const
{
    // One source is a folder and the other a single file. The content of src lands directly in the
    // version beside note.txt, with no "src" level between, which is the layout sourceTree()
    // describes. Tests adjust the returned copy for their own case.
    CopyJobOptions o = options();
    o.sourcefilesnames = QStringList{src(), path(QStringLiteral("note.txt"))};
    o.destdir = dst();
    o.create_add_dir = true;
    o.versions.link_versions = true;
    return o;
}

Run TestVersions::runAt(const QDateTime& when, const CopyJobOptions& options,
                        const std::function<void(ThreadCopy&)>& prepare)
{
    // The job gets only the address of the clock, so the clock is declared first and outlives it.
    // The job then takes its date, and with it the folder name, from `when`.
    const TestClock clock(when);
    ThreadCopy job;
    job.setOptions(options);
    job.setClock(&clock);
    // Called after the options and the clock are set and before the run, so a connection made here
    // sees the job's signals from the start.
    if (prepare)
        prepare(job);
    Run run;
    // The run has to be over before the next two lines: the log is complete and the name of the
    // version final only then.
    run.report = runJob(job);
    run.body = bodyOf(run.report.deliveredLog);
    run.made = job.versionMade();
    return run;
}

QMap<QString, QString> TestVersions::sourceTree() const
{
    // Read afresh from the disk at each call, so it shows the source as it is now, not as a run
    // found it. The entry for note.txt is picked out of a tree of the whole temporary folder,
    // which puts it in the same form as the others.
    QMap<QString, QString> tree = treeOf(src());
    tree.insert(QStringLiteral("note.txt"), treeOf(m_dir->path()).value(QStringLiteral("note.txt")));
    return tree;
}

void TestVersions::makeVersions(const QStringList& names)
{
    // Each file holds the name of its version, so the trees of two versions differ and a mix-up
    // would show. None of the file names occurs in the source, so these folders offer nothing to
    // link to.
    for (const QString& name : names) {
        QVERIFY(QDir().mkpath(version(name) + QStringLiteral("/inner")));
        QVERIFY(writeFile(version(name) + QStringLiteral("/old.txt"), name.toUtf8()));
        QVERIFY(writeFile(version(name) + QStringLiteral("/inner/deep.txt"), name.toUtf8()));
    }
}

void TestVersions::linkedVersion_data()
{
    // Names the one change made to src/sub/f.txt between two runs; linkedVersion() turns the word
    // into an action.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("md5");
    // "linked" (the earlier version's file itself), "copied" (a file of its own) or "absent".
    QTest::addColumn<QString>("expected");

    QTest::newRow("unchanged") << "none" << false << "linked";
    QTest::newRow("unchanged, MD5 rule") << "none" << true << "linked";
    QTest::newRow("content changed") << "content" << false << "copied";
    // The rule of time and size takes the two for equal: the version links what it takes for the same file.
    QTest::newRow("other bytes, same size and time") << "bytes" << false << "linked";
    // The hash is the only thing that can tell these two files apart, so the same change as in the
    // row above now leads to a copy.
    QTest::newRow("other bytes, same size and time, MD5 rule") << "bytes" << true << "copied";
    QTest::newRow("new file") << "new" << false << "copied";
    QTest::newRow("removed file") << "removed" << false << "absent";
    // Hard links share one inode and so one mode, owner, time and set of attributes. If any of
    // these differs, a link would show the old value in the new version or force it on the earlier
    // one. The file is therefore copied even when its bytes are the same, under the MD5 rule too.
    QTest::newRow("mode changed") << "mode" << false << "copied";
    QTest::newRow("mode changed, MD5 rule") << "mode" << true << "copied";
    QTest::newRow("time changed") << "time" << false << "copied";
    QTest::newRow("time changed, MD5 rule") << "time" << true << "copied";
    QTest::newRow("attribute added") << "attribute" << false << "copied";
    QTest::newRow("owner changed") << "owner" << false << "copied";
}

void TestVersions::linkedVersion()
{
    QFETCH(QString, change);
    QFETCH(bool, md5);
    QFETCH(QString, expected);
    const QString file = src() + QStringLiteral("/sub/f.txt");
    // The attribute is tried out on the source file before any run and taken off again below, so
    // the first version is made without it. In the other rows there is nothing to take off, which
    // is why that result is not checked.
    if (change == QLatin1String("attribute") && !setAttribute(file, "user.probe", "x"))
        QSKIP("the temporary folder keeps no user attributes");
    ::removexattr(QFile::encodeName(file).constData(), "user.probe");
    if (change == QLatin1String("owner") && ::geteuid() != 0)
        QSKIP("only root gives files away");
    // The first version must lack the file, so that the second run meets it for the first time.
    if (change == QLatin1String("new"))
        QVERIFY(QFile::remove(file));

    CopyJobOptions o = linkedOptions();
    o.cmp_md5 = md5;
    const Run first = runAt(dayAt(12, 1), o);
    QCOMPARE(first.body, QStringList());
    QCOMPARE(first.made, dayName(12, 1));
    const QString one = version(dayName(12, 1));
    const QMap<QString, QString> firstTree = treeOf(one);
    QCOMPARE(firstTree, sourceTree());

    // Zeroed because the "new" row has no file to examine here; the times below are then zero too,
    // and that row does not use them.
    struct stat before = {};
    const bool hadFile = statOf(file, &before);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    if (change == QLatin1String("content")) {
        QVERIFY(writeFile(file, "the file that changed, longer"));
    } else if (change == QLatin1String("bytes")) {
        // Both texts are 21 bytes long. With the old times put back, size and time match exactly
        // and only the content differs.
        QVERIFY(writeFile(file, "THE FILE THAT CHANGES"));
        QVERIFY(setTimes(file, times[0], times[1]));
    } else if (change == QLatin1String("new")) {
        QVERIFY(writeFile(file, "new"));
    } else if (change == QLatin1String("removed")) {
        QVERIFY(QFile::remove(file));
    } else if (change == QLatin1String("mode")) {
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0600) == 0);
    } else if (change == QLatin1String("time")) {
        // Only the time moves, from 1700003000 to 1700003060 seconds; the bytes stay the same.
        const timespec later{times[1].tv_sec + 60, times[1].tv_nsec};
        QVERIFY(setTimes(file, later, later));
    } else if (change == QLatin1String("attribute")) {
        QVERIFY(setAttribute(file, "user.probe", "x"));
    } else if (change == QLatin1String("owner")) {
        QVERIFY(::lchown(QFile::encodeName(file).constData(), 65534, 65534) == 0);
    }
    // Guards the setup: the file was there before the second run in each row but "new".
    QCOMPARE(hadFile, change != QLatin1String("new"));

    const Run second = runAt(dayAt(12, 2), o);
    QCOMPARE(second.body, QStringList());
    QCOMPARE(second.report.errorReports, 0);
    QCOMPARE(second.made, dayName(12, 2));
    const QString two = version(dayName(12, 2));
    // Two folders and nothing else: the run leaves no temporary entry beside the versions.
    QCOMPARE(entriesOf(dst()), (QStringList{dayName(12, 1), dayName(12, 2)}));

    // The new version is complete as a copy would be; a file linked by the rule of time and size keeps what the
    // earlier version holds.
    QMap<QString, QString> wanted = sourceTree();
    // Matters for the row with other bytes under the rule of time and size: the source now holds
    // capitals, but the linked file still has the lower-case text of the first version. In the
    // unchanged rows both values are the same.
    if (expected == QLatin1String("linked"))
        wanted.insert(QStringLiteral("sub/f.txt"), firstTree.value(QStringLiteral("sub/f.txt")));
    QCOMPARE(treeOf(two), wanted);
    // The earlier version is as its run left it.
    QCOMPARE(treeOf(one), firstTree);

    // Every other file is the earlier version's file under a second name.
    for (const QString& other : {QStringLiteral("a.txt"), QStringLiteral("sub/keep.txt"),
                                 QStringLiteral("sub/deeper/d.txt"), QStringLiteral("note.txt")}) {
        // The trees compared above show that these files exist, so equal numbers mean one shared
        // file. A count of exactly 2 means one name in each version.
        QCOMPARE(inodeOf(two + QLatin1Char('/') + other), inodeOf(one + QLatin1Char('/') + other));
        QCOMPARE(linksOf(two + QLatin1Char('/') + other), 2);
    }
    const QString oldCopy = one + QStringLiteral("/sub/f.txt");
    const QString newCopy = two + QStringLiteral("/sub/f.txt");
    if (expected == QLatin1String("linked")) {
        QCOMPARE(inodeOf(newCopy), inodeOf(oldCopy));
        QCOMPARE(linksOf(newCopy), 2);
    } else if (expected == QLatin1String("copied")) {
        // Excludes a missing file, whose 0 would differ from the old number and pass the next
        // check.
        QVERIFY(inodeOf(newCopy) != 0);
        QVERIFY(inodeOf(newCopy) != inodeOf(oldCopy));
        QCOMPARE(linksOf(newCopy), 1);
        // In the "new" row the earlier version has no such file, so there is no link count to
        // compare.
        if (change != QLatin1String("new"))
            QCOMPARE(linksOf(oldCopy), 1);
    } else {
        QVERIFY(!QFile::exists(newCopy));
        QCOMPARE(linksOf(oldCopy), 1);
    }
    if (change == QLatin1String("attribute")) {
        // The call returns the length of the value, 1 for "x". On the earlier version it must
        // fail: an attribute set through a shared inode would show up there as well.
        char value[8];
        QCOMPARE(::lgetxattr(QFile::encodeName(newCopy).constData(), "user.probe", value, sizeof value), ssize_t(1));
        QVERIFY(::lgetxattr(QFile::encodeName(oldCopy).constData(), "user.probe", value, sizeof value) < 0);
    }
    if (change == QLatin1String("owner")) {
        struct stat st;
        QVERIFY(statOf(newCopy, &st) && st.st_uid == 65534);
        QVERIFY(statOf(oldCopy, &st) && st.st_uid == before.st_uid);
    }
}

void TestVersions::linkSource_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("the newest by its date, not by its name") << "newest";
    QTest::newRow("the newest removed by hand: the next older one") << "removed";
    QTest::newRow("every version removed by hand: a full copy") << "none";
}

void TestVersions::linkSource()
{
    QFETCH(QString, situation);
    const CopyJobOptions o = linkedOptions();
    // Three versions are involved: November, December and the one under test. Changing f.txt
    // between the first two makes it the file that tells which of them was linked to; a.txt is one
    // inode in both and could not show it.
    const QString file = src() + QStringLiteral("/sub/f.txt");
    // "03.11.2026" sorts after "01.12.2026" as a name but was made a month earlier.
    QVERIFY(runAt(dayAt(11, 3), o).made == dayName(11, 3));
    QVERIFY(writeFile(file, "changed in between"));
    QCOMPARE(runAt(dayAt(12, 1), o).made, dayName(12, 1));
    const QString november = version(dayName(11, 3));
    const QString december = version(dayName(12, 1));
    QVERIFY(inodeOf(november + QStringLiteral("/sub/f.txt")) != inodeOf(december + QStringLiteral("/sub/f.txt")));
    QCOMPARE(inodeOf(november + QStringLiteral("/a.txt")), inodeOf(december + QStringLiteral("/a.txt")));

    // Stays empty when no version is left, which the loop below reads as "expect full copies".
    QString source;
    if (situation == QLatin1String("newest")) {
        source = december;
    } else if (situation == QLatin1String("removed")) {
        QVERIFY(QDir(december).removeRecursively());
        source = november;
        // Puts f.txt back to the text and time that init() gave it as third file, 1700000000 + 3 *
        // 1000. It matches the November copy again, so a link to that version can be expected.
        QVERIFY(writeFile(file, "the file that changes"));
        const timespec t{1700003000, 123456789};
        QVERIFY(setTimes(file, t, t));
    } else {
        QVERIFY(QDir(december).removeRecursively());
        QVERIFY(QDir(november).removeRecursively());
    }
    const Run run = runAt(dayAt(12, 2), o);
    QCOMPARE(run.body, QStringList());
    const QString made = version(dayName(12, 2));
    QCOMPARE(treeOf(made), sourceTree());
    for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("sub/f.txt"), QStringLiteral("note.txt")}) {
        const QString copy = made + QLatin1Char('/') + name;
        // With no earlier version left, each file has just its one name.
        if (source.isEmpty()) {
            QCOMPARE(linksOf(copy), 1);
        } else {
            QCOMPARE(inodeOf(copy), inodeOf(source + QLatin1Char('/') + name));
            // The count depends on the file. With both older versions present a.txt has three
            // names, while f.txt has two, in December and in the new version; after December is
            // removed by hand both have two.
            QVERIFY(linksOf(copy) >= 2);
        }
    }
}

void TestVersions::sameDayRunNeverWritesThroughLinks_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("nothing changed") << "none";
    QTest::newRow("content replaced") << "content";
    QTest::newRow("same size, other bytes, MD5 rule") << "bytes";
    QTest::newRow("mode changed") << "mode";
    QTest::newRow("attribute added") << "attribute";
}

void TestVersions::sameDayRunNeverWritesThroughLinks()
{
    QFETCH(QString, change);
    const QString file = src() + QStringLiteral("/sub/f.txt");
    if (change == QLatin1String("attribute")) {
        if (!setAttribute(file, "user.probe", "x"))
            QSKIP("the temporary folder keeps no user attributes");
        QVERIFY(::removexattr(QFile::encodeName(file).constData(), "user.probe") == 0);
    }
    CopyJobOptions o = linkedOptions();
    // The "bytes" row keeps size and time, so without the hash the run would see nothing to
    // update.
    o.cmp_md5 = change == QLatin1String("bytes");
    QCOMPARE(runAt(dayAt(12, 1), o).body, QStringList());
    // At 8 o'clock the folder for the day is made with links to the first version; the run at 20
    // o'clock below meets the same folder name.
    QCOMPARE(runAt(dayAt(12, 2, 8), o).body, QStringList());
    const QString one = version(dayName(12, 1));
    const QString two = version(dayName(12, 2));
    const QMap<QString, QString> firstTree = treeOf(one);
    // Checks the starting point: the file must be shared between the two versions, or the update
    // that follows could not harm the earlier one and the test would show nothing.
    const quint64 shared = inodeOf(one + QStringLiteral("/sub/f.txt"));
    QCOMPARE(inodeOf(two + QStringLiteral("/sub/f.txt")), shared);

    struct stat before;
    QVERIFY(statOf(file, &before));
    if (change == QLatin1String("content")) {
        QVERIFY(writeFile(file, "replaced later that day"));
    } else if (change == QLatin1String("bytes")) {
        QVERIFY(writeFile(file, "THE FILE THAT CHANGES"));
        QVERIFY(setTimes(file, before.st_atim, before.st_mtim));
    } else if (change == QLatin1String("mode")) {
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0600) == 0);
    } else if (change == QLatin1String("attribute")) {
        QVERIFY(setAttribute(file, "user.probe", "x"));
    }
    // The second run of the day finds its folder and updates it in place.
    const Run again = runAt(dayAt(12, 2, 20), o);
    QCOMPARE(again.body, QStringList());
    QCOMPARE(again.made, dayName(12, 2));
    QCOMPARE(treeOf(two), sourceTree());
    QCOMPARE(treeOf(one), firstTree);
    const QString updated = two + QStringLiteral("/sub/f.txt");
    // An update that finds nothing to do must keep the link and not swap it for a copy.
    if (change == QLatin1String("none")) {
        QCOMPARE(inodeOf(updated), shared);
        QCOMPARE(linksOf(updated), 2);
    } else {
        // The changed file must be a new inode put in place of the link. Writing into the shared
        // one would change the first version as well. Once replaced, each version holds the only
        // name of its own file, so both counts are 1.
        QVERIFY(inodeOf(updated) != shared);
        QCOMPARE(linksOf(updated), 1);
        QCOMPARE(linksOf(one + QStringLiteral("/sub/f.txt")), 1);
    }
    // Checked in each row, not just for the added attribute: the first version must never have
    // gained one.
    char value[8];
    QVERIFY(::lgetxattr(QFile::encodeName(one + QStringLiteral("/sub/f.txt")).constData(), "user.probe", value,
                        sizeof value)
            < 0);
    // The other files stay the earlier version's.
    QCOMPARE(inodeOf(two + QStringLiteral("/a.txt")), inodeOf(one + QStringLiteral("/a.txt")));
}

void TestVersions::foreignFoldersLeftAlone()
{
    CopyJobOptions o = linkedOptions();
    QCOMPARE(runAt(dayAt(12, 1), o).body, QStringList());
    const QString one = version(dayName(12, 1));
    // Newer folders with the very files of the source, none of them the task's: a name the format does not spell
    // that way, a name of the user's, and a link with a version's name.
    const QStringList foreign{QStringLiteral("3.12.2026"), QStringLiteral("старое"), QStringLiteral("elsewhere")};
    // The copies keep times and modes, so their files would qualify as link sources if the run
    // took these folders for versions. The order counts: the first command creates the folder from
    // src, the second then puts note.txt into it.
    for (const QString& name : foreign) {
        QVERIFY(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), src(), version(name)}) == 0);
        QVERIFY(QProcess::execute(QStringLiteral("cp"),
                                  {QStringLiteral("-a"), path(QStringLiteral("note.txt")), version(name)})
                == 0);
    }
    // Its name fits the format and its date is newer than the real version's, so only its being a
    // symbolic link rules it out.
    QVERIFY(QFile::link(version(QStringLiteral("elsewhere")), version(dayName(12, 4))));
    QMap<QString, QMap<QString, QString>> trees;
    for (const QString& name : foreign)
        trees.insert(name, treeOf(version(name)));
    const QStringList files{QStringLiteral("a.txt"), QStringLiteral("sub/f.txt"), QStringLiteral("note.txt")};
    // Noted before the run, because the rule removes that version and its files cannot be examined
    // afterwards.
    QMap<QString, quint64> firstInodes;
    for (const QString& name : files)
        firstInodes.insert(name, inodeOf(one + QLatin1Char('/') + name));

    // The version made on the 5th fills the single slot, which leaves the one of the 1st to be
    // removed.
    o.versions.keep_last = 1;
    // The records know the first run as clean, so that the rule may remove it.
    o.cleanVersions = QStringList{dayName(12, 1)};
    const Run run = runAt(dayAt(12, 5), o);
    QCOMPARE(run.report.errorReports, 0);
    const QString made = version(dayName(12, 5));
    QCOMPARE(treeOf(made), sourceTree());
    // Linked to the task's own version only, which the rule then removes: the new version holds its files alone.
    for (const QString& name : files) {
        QCOMPARE(inodeOf(made + QLatin1Char('/') + name), firstInodes.value(name));
        // The inode is the first version's, but its other name went with that version. Removing a
        // version takes away names; the data stays for the versions still linked to it.
        QCOMPARE(linksOf(made + QLatin1Char('/') + name), 1);
    }
    QCOMPARE(run.body, QStringList{QStringLiteral("Задание Тест. Удалена старая версия ") + one});
    QStringList left = foreign;
    left << dayName(12, 4) << dayName(12, 5);
    left.sort();
    QCOMPARE(entriesOf(dst()), left);
    // The link is still there and still points to the same folder: it was neither followed nor
    // removed as an old version.
    QCOMPARE(QFileInfo(version(dayName(12, 4))).symLinkTarget(), version(QStringLiteral("elsewhere")));
    for (const QString& name : foreign) {
        QCOMPARE(treeOf(version(name)), trees.value(name));
        // A count above 1 would mean that the new version had linked to a file of the user's.
        QCOMPARE(linksOf(version(name) + QStringLiteral("/sub/f.txt")), 1);
    }
}

void TestVersions::noHardLinks_data()
{
    QTest::addColumn<QString>("fileSystem");
    QTest::newRow("a FAT destination") << "vfat";
    QTest::newRow("the earlier version on another file system") << "tmpfs";
}

void TestVersions::noHardLinks()
{
    QFETCH(QString, fileSystem);
    const CopyJobOptions o = linkedOptions();
    // Declared outside the branches so that the mount lasts for the whole test; it is released on
    // return, before cleanup() deletes the folder under it.
    std::unique_ptr<LoopMount> fat;
    std::unique_ptr<ScratchMount> other;
    QString root = dst();
    if (fileSystem == QLatin1String("vfat")) {
        const QString image = path(QStringLiteral("fat.img"));
        {
            // The inner block closes the image before mkfs.vfat opens it. Resizing gives the file
            // its 16 MiB without writing them.
            QFile file(image);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(16 * 1024 * 1024));
        }
        if (QProcess::execute(QStringLiteral("mkfs.vfat"), {QStringLiteral("-n"), QStringLiteral("VERS"), image}) != 0)
            QSKIP("mkfs.vfat is not available");
        // Mounted over the destination itself, so all versions of this row lie on FAT, which has
        // no hard links.
        fat = std::make_unique<LoopMount>(fileSystem, image, dst());
        if (!fat->isMounted())
            QSKIP("this kernel cannot loop-mount vfat");
    } else {
        // The first version is a mount of its own inside the destination: links out of it cross file systems.
        QVERIFY(QDir().mkpath(version(dayName(12, 1))));
        other = std::make_unique<ScratchMount>(ScratchMount::tmpfs(version(dayName(12, 1))));
        if (!other->isMounted())
            QSKIP(qPrintable(QStringLiteral("tmpfs cannot be mounted here: ") + other->error()));
    }
    // The outcome of this run is left open; the line below only makes sure that a first version
    // with content is there.
    runAt(dayAt(12, 1), o);
    const QString one = version(dayName(12, 1));
    QCOMPARE(readFile(one + QStringLiteral("/sub/f.txt")), QByteArray("the file that changes"));

    for (int day = 2; day <= 3; ++day) {
        const Run run = runAt(dayAt(12, day), o);
        const QString made = version(dayName(12, day));
        QCOMPARE(run.made, dayName(12, day));
        // Said once in each run that meets the file system.
        const QStringList said = run.body.filter(fullCopiesLine);
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().startsWith(fullCopiesLine + made), qPrintable(said.first()));
        for (const QString& name :
             {QStringLiteral("a.txt"), QStringLiteral("sub/f.txt"), QStringLiteral("sub/deeper/d.txt")}) {
            QCOMPARE(readFile(made + QLatin1Char('/') + name), readFile(src() + QLatin1Char('/') + name));
            QCOMPARE(linksOf(made + QLatin1Char('/') + name), 1);
            QVERIFY(inodeOf(made + QLatin1Char('/') + name) != inodeOf(one + QLatin1Char('/') + name));
        }
        // FAT does not store Unix owners and modes, so the full comparison of log, errors and tree
        // is made for tmpfs only. For FAT the contents and link counts checked above have to do.
        if (fileSystem == QLatin1String("tmpfs")) {
            QCOMPARE(run.body, said);
            QCOMPARE(run.report.errorReports, 0);
            QCOMPARE(treeOf(made), sourceTree());
        }
        // The probe leaves nothing behind.
        QCOMPARE(entriesOf(made),
                 (QStringList{QStringLiteral("a.txt"), QStringLiteral("note.txt"), QStringLiteral("sub")}));
        // On the third day the second version, on the same file system as the third, is the one to link to.
        if (fileSystem == QLatin1String("tmpfs"))
            break;
    }
}

void TestVersions::versionMade_data()
{
    QTest::addColumn<bool>("dated");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("made");
    QTest::newRow("a dated sub-folder") << true << "dst"
                                        << "20.12.2026";
    QTest::newRow("no dated sub-folder") << false << "dst"
                                         << "";
    QTest::newRow("the run ends before the copy") << true << ""
                                                  << "";
}

void TestVersions::versionMade()
{
    QFETCH(bool, dated);
    QFETCH(QString, destination);
    QFETCH(QString, made);
    CopyJobOptions o = linkedOptions();
    o.create_add_dir = dated;
    // An empty destination stays empty instead of becoming the temporary folder's own path, which
    // path() would give for it.
    o.destdir = destination.isEmpty() ? QString() : path(destination);
    QCOMPARE(runAt(dayAt(12, 20), o).made, made);
}

void TestVersions::pruning_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QDateTime>("when");
    // The versions there before the run, and those the records know as clean.
    QTest::addColumn<QStringList>("versions");
    QTest::addColumn<QStringList>("clean");
    QTest::addColumn<VersionPolicy>("policy");
    QTest::addColumn<QStringList>("removed");

    const QString day = QStringLiteral("dd.MM.yyyy");
    // Shortens the table: days({1, 2}) gives "01.12.2026" and "02.12.2026".
    const auto days = [](std::initializer_list<int> list) {
        QStringList names;
        for (int d : list)
            names << dayName(12, d);
        return names;
    };
    VersionPolicy none;
    VersionPolicy last2;
    last2.keep_last = 2;
    VersionPolicy last1;
    last1.keep_last = 1;
    VersionPolicy daily3;
    daily3.keep_daily = 3;
    VersionPolicy lastAndDaily;
    lastAndDaily.keep_last = 1;
    lastAndDaily.keep_daily = 2;

    QTest::newRow("no rules: every version stays")
        << day << dayAt(12, 6) << days({1, 2, 3, 4, 5}) << days({1, 2, 3, 4, 5}) << none << QStringList();
    // The version just made takes the first slot and the 5th the second, so the 1st to the 4th go.
    QTest::newRow("keep the last 2") << day << dayAt(12, 6) << days({1, 2, 3, 4, 5}) << days({1, 2, 3, 4, 5}) << last2
                                     << days({1, 2, 3, 4});
    // The 5th ended with errors and is passed over: the slots go to the new 6th and the clean 4th.
    // The failed version is removed although it is newer than one that stays.
    QTest::newRow("keep the last 2: a failed version fills no slot")
        << day << dayAt(12, 6) << days({1, 2, 3, 4, 5}) << days({1, 2, 3, 4}) << last2 << days({1, 2, 3, 5});
    QTest::newRow("only failed versions before: the one just made stays")
        << day << dayAt(12, 4) << days({1, 2, 3}) << QStringList() << last2 << days({1, 2, 3});
    // The single slot goes to the 5th, the newest by date. The version of the 3rd has no slot but
    // stays because this run made it, so only the 1st and 2nd are removed.
    QTest::newRow("a newer clean version than the run's stays")
        << day << dayAt(12, 3) << days({1, 2, 5}) << days({1, 2, 5}) << last1 << days({1, 2});
    const QString hourly = QStringLiteral("yyyy-MM-dd_HH-mm");
    // The new version is 2026-12-04_10-00. The three newest days with versions are the 4th, 3rd
    // and 2nd, and the newest of each day stays; on the 2nd that is 20-00, so 08-00 goes along
    // with both versions of the 1st.
    QTest::newRow("one a day for 3 days, two versions a day")
        << hourly << dayAt(12, 4)
        << QStringList{QStringLiteral("2026-12-01_08-00"), QStringLiteral("2026-12-01_20-00"),
                       QStringLiteral("2026-12-02_08-00"), QStringLiteral("2026-12-02_20-00"),
                       QStringLiteral("2026-12-03_08-00")}
        << QStringList{QStringLiteral("2026-12-01_08-00"), QStringLiteral("2026-12-01_20-00"),
                       QStringLiteral("2026-12-02_08-00"), QStringLiteral("2026-12-02_20-00"),
                       QStringLiteral("2026-12-03_08-00")}
        << daily3
        << QStringList{QStringLiteral("2026-12-01_08-00"), QStringLiteral("2026-12-01_20-00"),
                       QStringLiteral("2026-12-02_08-00")};
    // The run at 9 o'clock is both the last version and the one for the 3rd, so the two rules
    // share it. The second daily slot goes to 20-00 on the 2nd. The version of 08-00 on the 3rd is
    // not among the clean ones and goes.
    QTest::newRow("the last one and one a day for 2 days")
        << hourly << dayAt(12, 3, 9)
        << QStringList{QStringLiteral("2026-12-01_08-00"), QStringLiteral("2026-12-02_08-00"),
                       QStringLiteral("2026-12-02_20-00"), QStringLiteral("2026-12-03_08-00")}
        << QStringList{QStringLiteral("2026-12-01_08-00"), QStringLiteral("2026-12-02_08-00"),
                       QStringLiteral("2026-12-02_20-00")}
        << lastAndDaily
        << QStringList{QStringLiteral("2026-12-01_08-00"), QStringLiteral("2026-12-02_08-00"),
                       QStringLiteral("2026-12-03_08-00")};
}

void TestVersions::pruning()
{
    QFETCH(QString, format);
    QFETCH(QDateTime, when);
    QFETCH(QStringList, versions);
    QFETCH(QStringList, clean);
    QFETCH(VersionPolicy, policy);
    QFETCH(QStringList, removed);
    makeVersions(versions);
    // A folder of the user's beside the versions.
    QVERIFY(QDir().mkpath(version(QStringLiteral("мое"))));
    CopyJobOptions o = linkedOptions();
    o.name_add_dir = format;
    // Replaces the whole policy, including the link_versions that linkedOptions() switched on.
    o.versions = policy;
    o.cleanVersions = clean;
    // The records know every version: those not clean ended with errors.
    for (const QString& name : versions)
        if (!clean.contains(name))
            o.failedVersions << name;
    const Run run = runAt(when, o);
    const QString made = when.toString(format);
    QCOMPARE(run.made, made);
    QCOMPARE(run.report.errorReports, 0);
    QCOMPARE(run.report.statuses, QStringList{QStringLiteral("Работа")});
    QStringList lines;
    QStringList left{made, QStringLiteral("мое")};
    QStringList oldestFirst = versions;
    // Sorted by the parsed date, as names in another format need not sort by time. The log is
    // expected to report removals from the oldest version to the newest.
    std::sort(oldestFirst.begin(), oldestFirst.end(), [&format](const QString& a, const QString& b) {
        return QDateTime::fromString(a, format) < QDateTime::fromString(b, format);
    });
    for (const QString& name : oldestFirst) {
        if (removed.contains(name))
            lines << QStringLiteral("Задание Тест. Удалена старая версия ") + version(name);
        else
            left << name;
    }
    // The whole log is compared, so a removal too many, one missing or one out of order fails the
    // row.
    QCOMPARE(run.body, lines);
    left.sort();
    QCOMPARE(entriesOf(dst()), left);
    QCOMPARE(treeOf(version(made)), sourceTree());
}

void TestVersions::pruningSkipped_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("line");
    const QString failed
        = QStringLiteral("Задание Тест. Удаление старых версий отменено: задание завершилось с ошибками");
    // The copy itself succeeds here; an error after it is enough to call off the removal.
    QTest::newRow("the program after the copy cannot start") << "failed" << failed;
    QTest::newRow("a source is missing") << "missing" << failed;
    QTest::newRow("a source is missing, the clearing refused") << "refused" << failed;
    QTest::newRow("stopped during the copy")
        << "stopped" << QStringLiteral("Задание Тест. Удаление старых версий отменено: задание остановлено");
}

void TestVersions::pruningSkipped()
{
    QFETCH(QString, outcome);
    QFETCH(QString, line);
    const QStringList versions{dayName(12, 1), dayName(12, 2), dayName(12, 3)};
    makeVersions(versions);
    QMap<QString, QMap<QString, QString>> before;
    for (const QString& name : versions)
        before.insert(name, treeOf(version(name)));
    CopyJobOptions o = linkedOptions();
    o.versions.keep_last = 1;
    // All three are clean and there is one slot, so the rule would have versions to remove if it
    // were applied. Their survival is therefore due to the way the run ended.
    o.cleanVersions = versions;
    std::function<void(ThreadCopy&)> prepare;
    if (outcome == QLatin1String("failed")) {
        o.do_after = true;
        o.execute_after = path(QStringLiteral("no-such-program"));
    } else if (outcome == QLatin1String("missing") || outcome == QLatin1String("refused")) {
        o.sourcefilesnames << path(QStringLiteral("unmounted"));
        o.docleardest = outcome == QLatin1String("refused");
    } else {
        // The stop is triggered by a console line about a file being copied, which places it
        // inside the copy.
        o.viewMessages = true;
        prepare = [](ThreadCopy& job) {
            // The direct connection runs the handler within the signal itself, so the request is
            // in place before the job goes on. A queued one would wait for an event loop and could
            // come too late. The check keeps later lines from asking again.
            QObject::connect(
                &job, &ThreadCopy::WriteLnConsole, &job,
                [&job](const QString& text) {
                    if (text.contains(QStringLiteral(" Копирование: ")) && !job.isStopRequested())
                        job.requestStop();
                },
                Qt::DirectConnection);
        };
    }
    const Run run = runAt(dayAt(12, 4), o, prepare);
    // The run got as far as its version, which the records will know as failed.
    QVERIFY(QFileInfo(version(dayName(12, 4))).isDir());
    QCOMPARE(run.made, dayName(12, 4));
    // A stopped run need not count as one with errors, so the count is not asked for there.
    QVERIFY(run.report.errorReports > 0 || outcome == QLatin1String("stopped"));
    // The word stem matches both the line that calls the removal off and the line for a removed
    // version. One match thus shows that the reason was logged and that no version was removed.
    QCOMPARE(run.body.filter(QStringLiteral("Удален")), QStringList{line});
    QCOMPARE(entriesOf(dst()), (QStringList{dayName(12, 1), dayName(12, 2), dayName(12, 3), dayName(12, 4)}));
    for (const QString& name : versions)
        QCOMPARE(treeOf(version(name)), before.value(name));
}

void TestVersions::versionsTheRecordsDoNotKnowStay()
{
    // Versions made before the records kept them: the rules never remove them, though they would fill no slot.
    const QStringList versions{dayName(12, 1), dayName(12, 2), dayName(12, 3)};
    makeVersions(versions);
    CopyJobOptions o = linkedOptions();
    o.versions.keep_last = 1;
    // Only the 2nd is on record, as failed. The 1st and 3rd are in neither list, so they stay
    // although the new version fills the only slot.
    o.failedVersions = QStringList{dayName(12, 2)};
    const Run run = runAt(dayAt(12, 4), o);
    QCOMPARE(run.report.errorReports, 0);
    QCOMPARE(run.body.filter(QStringLiteral("Удален")),
             QStringList{QStringLiteral("Задание Тест. Удалена старая версия ") + version(dayName(12, 2))});
    QCOMPARE(entriesOf(dst()), (QStringList{dayName(12, 1), dayName(12, 3), dayName(12, 4)}));
}

void TestVersions::failedRemovalIsLogged()
{
    const QStringList versions{dayName(12, 1), dayName(12, 2), dayName(12, 3)};
    makeVersions(versions);
    // A disk mounted inside an old version is no part of it: its removal stops there, the disk untouched.
    const QString disk = version(dayName(12, 2)) + QStringLiteral("/inner/disk");
    QVERIFY(QDir().mkpath(disk));
    // A real mount inside the version of the 2nd, the middle one of three, so the test also shows
    // that the run goes on to the 3rd after the failure.
    ScratchMount mount = ScratchMount::tmpfs(disk);
    if (!mount.isMounted())
        QSKIP(qPrintable(QStringLiteral("tmpfs cannot be mounted here: ") + mount.error()));
    QVERIFY(writeFile(disk + QStringLiteral("/on-the-disk.txt"), "stays"));
    CopyJobOptions o = linkedOptions();
    o.versions.keep_last = 1;
    o.cleanVersions = versions;
    const Run run = runAt(dayAt(12, 4), o);
    // The run itself ended without an error, and its version is whole.
    QCOMPARE(run.report.errorReports, 0);
    QCOMPARE(treeOf(version(dayName(12, 4))), sourceTree());
    QCOMPARE(run.body.size(), 3);
    QCOMPARE(run.body.at(0), QStringLiteral("Задание Тест. Удалена старая версия ") + version(dayName(12, 1)));
    // The line names the version first and then the entry that stopped the removal. The reason
    // after the space is left unchecked.
    QVERIFY2(run.body.at(1).startsWith(QStringLiteral("Задание Тест. Невозможно удалить старую версию ")
                                       + version(dayName(12, 2)) + QStringLiteral(": ") + disk + QLatin1Char(' ')),
             qPrintable(run.body.at(1)));
    QCOMPARE(run.body.at(2), QStringLiteral("Задание Тест. Удалена старая версия ") + version(dayName(12, 3)));
    QCOMPARE(readFile(disk + QStringLiteral("/on-the-disk.txt")), QByteArray("stays"));
    // The 2nd is still there because its folder contains the mount point; the 1st and 3rd are
    // gone.
    QCOMPARE(entriesOf(dst()), (QStringList{dayName(12, 2), dayName(12, 4)}));
}

// Starts the tests with a QCoreApplication, so no display is needed. The include below is required
// because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestVersions)
#include "TestVersions.moc"
