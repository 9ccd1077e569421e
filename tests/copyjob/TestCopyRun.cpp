/*
 * Runs real copy jobs over a small folder tree and compares their log, console lines, statuses and
 * the files left on disk with exact expectations. init() builds a fresh tree for each test row,
 * baseOptions() points a job at it, and run() or runJob() carries the job out. A fixed clock makes
 * dates and times in the log predictable, and bodyOf() strips the framing lines so that a test
 * states just what is special to it. Small shell scripts leave traces in a file named marks, which
 * shows whether a job started its programs and with which argument. A script that waits for a file
 * named release lets a test look at a job, or at a program the job left behind, while it still
 * runs.
 */
#include "CopyJobFixture.h"
#include "TestClock.h"

#include "copyjob/ThreadCopy.h"
#include "scheduler/JobList.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <functional>
#include <memory>

using namespace CopyJobFixture;

Q_DECLARE_METATYPE(CopyJobOptions)

namespace {

// Hour, minute and second are all below ten, so the expected log lines also check the leading
// zeros: 09:05:03. The texts in startLine and endLine and the dated folder names further down
// repeat this moment and have to change with it.
QDateTime fixedNow()
{
    return QDateTime(QDate(2026, 12, 20), QTime(9, 5, 3));
}

// Stands at fixedNow().
const TestClock fixedClock(fixedNow());

// Compared character by character. The start line has no full stop after the task name, while the
// end line has one.
const QString startLine = QStringLiteral("Задание Тест Начало работы: 20.12.2026 09:05:03");
const QString endLine = QStringLiteral("Задание Тест. Завершено: 20.12.2026 09:05:03");

// Checks just the shape of the summary line, because its numbers differ from test to test.
// runTimeLine() pins the exact numbers for one run.
bool isElapsedLine(const QString& line)
{
    // The size may carry a decimal comma and a unit prefix, and counts may hold blanks between
    // digits. "2 (3 Б)" matches with the prefix left out. The anchors at both ends reject a line
    // with anything added.
    static const QRegularExpression pattern(
        QStringLiteral("^Задание Тест\\. Скопировано за: \\d+ час\\., \\d+ мин\\., \\d+ сек\\. Скопировано файлов: "
                       "[\\d ]+ \\([\\d,]+ [КМГТ]?Б\\), заменено: [\\d ]+, пропущено: [\\d ]+, ошибок: [\\d ]+$"));
    return pattern.match(line).hasMatch();
}

// The log without its start line and its two closing lines, which are checked on the way.
QStringList bodyOf(const QStringList& log)
{
    // The size test has to come first, since at(size - 2) needs at least two entries. A bad log
    // comes back whole behind a marker, so a comparison with expected lines fails and prints what
    // the job really wrote.
    if (log.size() < 3 || log.first() != startLine || !isElapsedLine(log.at(log.size() - 2)) || log.last() != endLine)
        return QStringList{QStringLiteral("<malformed log>")} + log;
    // Three lines are framing: one at the front and two at the end. A log of five lines gives
    // mid(1, 2), its second and third line, and a log of three gives an empty list.
    return log.mid(1, log.size() - 3);
}

// The working folder of the process, put back when the test ends.
class CurrentFolder
{
public:
    // The old folder is remembered before the change. The working folder belongs to the whole
    // process, so the destructor must restore it even when a failed check returns early from a
    // test, and before cleanup() removes the folder the process stands in.
    explicit CurrentFolder(const QString& folder)
        : m_previous(QDir::currentPath())
    {
        QDir::setCurrent(folder);
    }
    ~CurrentFolder() { QDir::setCurrent(m_previous); }

private:
    QString m_previous;
};

} // namespace

// Qt Test calls init() before and cleanup() after each data row, so no row sees files of another.
// A slot ending in _data only fills the table for the slot of the same name.
class TestCopyRun : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nesting_data();
    void nesting();
    void datedSubFolder_data();
    void datedSubFolder();
    void relativeDestination();
    void emptyDestination_data();
    void emptyDestination();
    void clearingAndMissingSources_data();
    void clearingAndMissingSources();
    void clearingFollowsACleanCopy_data();
    void clearingFollowsACleanCopy();
    void subFolderPerSource();
    void addDirName_data();
    void addDirName();
    void stopDuringCount();
    void stopBeforeStart();
    void runTimeLine();
    void ageFilterCountsFromTheClock_data();
    void ageFilterCountsFromTheClock();
    void seenAsTaskJob();
    void completeTask();

private:
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    QString expand(QString text) const;
    CopyJobOptions baseOptions() const;
    JobReport run(const CopyJobOptions& options);

    // Null between rows: cleanup() resets it and init() makes a new one. path() and expand() may
    // therefore be called only while a row runs.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCopyRun::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(path(QStringLiteral("src/sub"))));
    // The two source files hold 1 and 2 bytes, which is where the "2 (3 Б)" in runTimeLine() comes
    // from.
    QVERIFY(writeFile(path(QStringLiteral("src/a.txt")), "a"));
    QVERIFY(writeFile(path(QStringLiteral("src/sub/b.txt")), "bb"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("dst"))));
    // The source has no such file, so whether it survives tells if the destination was cleared.
    QVERIFY(writeFile(path(QStringLiteral("dst/old.txt")), "old"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("bin"))));
    // Each start appends its first argument and a line break to marks. A start without arguments
    // therefore still leaves a trace, an empty line.
    QVERIFY(
        writeScript(path(QStringLiteral("bin/mark.sh")),
                    QStringLiteral("printf '%s\\n' \"$1\" >> '") + path(QStringLiteral("marks")) + QLatin1Char('\'')));
    // A program that cannot end before the test lets it, so that a job which waits for it is seen waiting.
    QVERIFY(writeScript(path(QStringLiteral("bin/held.sh")),
                        expand(QStringLiteral("i=0; while [ ! -e '<T>/release' ] && [ $i -lt 6000 ]; do sleep 0.05; "
                                              "i=$((i+1)); done\nprintf '%s\\n' \"$1\" >> '<T>/marks'"))));
}

void TestCopyRun::cleanup()
{
    // Held programs of a failed test end instead of outliving it.
    writeFile(path(QStringLiteral("release")), "");
    m_dir.reset();
}

// The _data slots run before init() has made the temporary folder, so their rows cannot name it.
// They write <T> instead, and the test replaces it here once the folder exists.
QString TestCopyRun::expand(QString text) const
{
    text.replace(QStringLiteral("<T>"), m_dir->path());
    return text;
}

CopyJobOptions TestCopyRun::baseOptions() const
{
    CopyJobOptions o = options();
    o.sourcefilesnames = QStringList{path(QStringLiteral("src"))};
    o.destdir = path(QStringLiteral("dst"));
    // Several tests read marks straight after the run, so they depend on the job having waited for
    // its programs to end.
    o.stream_waiting = true;
    return o;
}

// Every run made through here also checks how the log is delivered: exactly once, equal to the
// job's own lines, and with the stop reported.
JobReport TestCopyRun::run(const CopyJobOptions& options)
{
    ThreadCopy job;
    job.setOptions(options);
    job.setClock(&fixedClock);
    JobReport report = runJob(job);
    // A broken delivery replaces the log with a single line. bodyOf() needs at least three lines,
    // so it returns its marker and a caller's comparison with the expected body fails.
    if (report.logDeliveries != 1 || report.deliveredLog != job.logLines() || !report.stoppedReported)
        report.deliveredLog = QStringList{QStringLiteral("<log not delivered once before thread_stopped>")};
    return report;
}

// Each row pairs a source with a destination and says whether the job has to refuse the pair
// because one contains the other or both are the same folder. The rows differ in how the paths are
// spelled: letter case, extra separators, dots, links and relative names.
void TestCopyRun::nesting_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("dest");
    QTest::addColumn<bool>("nested");

    // nesting() creates both Data and data. The pair still has to be refused, so letter case must
    // not count in the comparison.
    QTest::newRow("same folder in another letter case")
        << QStringLiteral("<T>/Data") << QStringLiteral("<T>/data") << true;
    QTest::newRow("same folder with a trailing separator")
        << QStringLiteral("<T>/data") << QStringLiteral("<T>/data//") << true;
    QTest::newRow("destination inside the source")
        << QStringLiteral("<T>/data") << QStringLiteral("<T>/DATA/backup") << true;
    QTest::newRow("source inside the destination")
        << QStringLiteral("<T>/backup/data/") << QStringLiteral("<T>/backup") << true;
    // As plain text "<T>/backup2" begins with "<T>/backup", yet neither folder contains the other.
    // A comparison by text prefix without a separator would wrongly refuse this row and the next.
    QTest::newRow("backup and backup2") << QStringLiteral("<T>/backup2") << QStringLiteral("<T>/backup") << false;
    QTest::newRow("backup2 and backup") << QStringLiteral("<T>/backup") << QStringLiteral("<T>/backup2/") << false;
    QTest::newRow("source with a doubled separator")
        << QStringLiteral("<T>//data") << QStringLiteral("<T>/data/backup") << true;
    QTest::newRow("destination with a doubled separator")
        << QStringLiteral("<T>/data") << QStringLiteral("<T>/data//backup") << true;
    QTest::newRow("source out of a folder and back")
        << QStringLiteral("<T>/backup/../data") << QStringLiteral("<T>/data/backup") << true;
    // No folder x exists, so a lookup on disk alone cannot resolve this path. The step into x and
    // back has to be cancelled in the text to arrive at <T>/data.
    QTest::newRow("source out of a missing folder and back")
        << QStringLiteral("<T>/x/../data") << QStringLiteral("<T>/data") << true;
    // This path is the temporary folder itself, which contains the destination.
    QTest::newRow("source ending in a dot") << QStringLiteral("<T>/./") << QStringLiteral("<T>/data") << true;
    QTest::newRow("destination is a link to the source's parent")
        << QStringLiteral("<T>/backup/data") << QStringLiteral("<T>/backuplink") << true;
    QTest::newRow("source given through a link")
        << QStringLiteral("<T>/datalink") << QStringLiteral("<T>/data/backup") << true;
    // Neither new nor deeper exists, but datalink does and leads to data. The link must be
    // followed in the part of the path that exists, with the missing rest appended.
    QTest::newRow("destination not there yet, below the source through a link")
        << QStringLiteral("<T>/data") << QStringLiteral("<T>/datalink/new/deeper") << true;
    QTest::newRow("relative source above the destination")
        << QStringLiteral("data") << QStringLiteral("<T>/data/backup") << true;
    QTest::newRow("source out of a folder into a sibling")
        << QStringLiteral("<T>/data/../backup2") << QStringLiteral("<T>/backup") << false;
    // The link leads to backup, which is a sibling of backup2, so a link in the path alone is no
    // reason to refuse.
    QTest::newRow("destination is a link to a sibling")
        << QStringLiteral("<T>/backup2") << QStringLiteral("<T>/backuplink") << false;
}

void TestCopyRun::nesting()
{
    QFETCH(QString, source);
    QFETCH(QString, dest);
    QFETCH(bool, nested);
    for (const char* folder : {"Data", "data", "data/backup", "DATA/backup", "backup/data", "backup2", "backup"}) {
        const QString f = path(QString::fromLatin1(folder));
        QVERIFY(QDir().mkpath(f));
        // Each s.txt holds the name of its own folder, so its content later tells which folder a
        // copy came from.
        QVERIFY(writeFile(f + QStringLiteral("/s.txt"), folder));
    }
    QVERIFY(QFile::link(path(QStringLiteral("data")), path(QStringLiteral("datalink"))));
    QVERIFY(QFile::link(path(QStringLiteral("backup")), path(QStringLiteral("backuplink"))));
    // Relative sources are taken from the working folder.
    CurrentFolder current(m_dir->path());
    // Taken after the last step of the preparation, links included, so that any difference found
    // later is the work of the job.
    const QMap<QString, QString> before = treeOf(m_dir->path());
    CopyJobOptions o = baseOptions();
    // The harmless src comes first. If the job refused just the offending source, a.txt would
    // still arrive in the destination, and the nested branch checks that it does not.
    o.sourcefilesnames = QStringList{path(QStringLiteral("src")), expand(source)};
    o.destdir = expand(dest);
    // Clearing and both programs are switched on so that a refusal has something to hold back: in
    // a nested row neither may leave a trace.
    o.docleardest = true;
    o.viewMessages = true;
    o.do_before = o.do_after = true;
    o.execute_before = o.execute_after = path(QStringLiteral("bin/mark.sh"));
    const JobReport r = run(o);
    // The log shows paths as they were entered, only without trailing separators. "<T>/data//"
    // appears as "<T>/data" and "<T>/./" as "<T>/.", while the doubled separator inside
    // "<T>/data//backup" stays.
    QString shownSource = expand(source);
    QString shownDest = expand(dest);
    while (shownSource.endsWith(QLatin1Char('/')))
        shownSource.chop(1);
    while (shownDest.endsWith(QLatin1Char('/')))
        shownDest.chop(1);
    if (nested) {
        QCOMPARE(bodyOf(r.deliveredLog),
                 QStringList{QStringLiteral("Задание Тест. Адресатом каталогов источника или приемника задан его же "
                                            "подкаталог ")
                             + shownSource + QStringLiteral(" -> ") + shownDest});
        QCOMPARE(r.console, QStringList{startLine});
        // A refused run reports a second, empty status after the first. A run that does its work
        // reports just the first one.
        QCOMPARE(r.statuses, (QStringList{QStringLiteral("Работа"), QString()}));
        QCOMPARE(r.errorReports, 1);
        // In one row the destination does not exist before the run, so there is no s.txt to look
        // for.
        if (QFileInfo::exists(shownDest))
            QVERIFY(QFile::exists(shownDest + QStringLiteral("/s.txt")));
        QVERIFY(!QFile::exists(shownDest + QStringLiteral("/a.txt")));
        // Nothing anywhere was cleared or copied.
        QCOMPARE(treeOf(m_dir->path()), before);
        QVERIFY(!QFile::exists(path(QStringLiteral("marks"))));
    } else {
        QCOMPARE(bodyOf(r.deliveredLog), QStringList());
        QCOMPARE(r.statuses, QStringList{QStringLiteral("Работа")});
        // a.txt and sub come from src and s.txt from the source of the row, so both sources must
        // have arrived.
        for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("s.txt"), QStringLiteral("sub")})
            QVERIFY(entriesOf(shownDest).contains(name));
        QVERIFY(!entriesOf(shownDest).contains(QStringLiteral("old.txt")));
        // The destination had an s.txt of its own. For source backup2 the file must now read
        // "backup2", which proves that it was replaced.
        QCOMPARE(readFile(shownDest + QStringLiteral("/s.txt")), QFileInfo(shownSource).fileName().toLatin1());
        // One empty line for the program before the copy and one for the program after it, as both
        // were started without an argument.
        QCOMPARE(readFile(path(QStringLiteral("marks"))), QByteArray("\n\n"));
        QCOMPARE(r.console.first(), startLine);
        // The clearing follows the copy, and only then goes what the copy did not write.
        const int clearing = r.console.indexOf(QStringLiteral("Тест Очистка: ") + shownDest);
        // indexOf() gives -1 when the line is missing, and position 0 belongs to the start line,
        // so only a value above 0 is right.
        QVERIFY2(clearing > 0, qPrintable(r.console.join(QLatin1Char('\n'))));
        for (int i = clearing + 1; i < r.console.size(); ++i)
            QVERIFY2(!r.console.at(i).contains(QStringLiteral(" Копирование: ")), qPrintable(r.console.at(i)));
        QCOMPARE(r.console.last(), endLine);
    }
}

void TestCopyRun::datedSubFolder_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("folder");

    // With no format given the folder is named by day, month and year. The second row adds the
    // hour, so 09:05:03 ends the name with _09.
    QTest::newRow("default format") << QString() << QStringLiteral("20.12.2026");
    QTest::newRow("own format") << QStringLiteral("yyyy-MM-dd_hh") << QStringLiteral("2026-12-20_09");
}

void TestCopyRun::datedSubFolder()
{
    QFETCH(QString, format);
    QFETCH(QString, folder);
    CopyJobOptions o = baseOptions();
    // The trailing separator must not be doubled when the folder name is appended: the program has
    // to be given dst/20.12.2026 with a single one.
    o.destdir = path(QStringLiteral("dst/"));
    o.create_add_dir = true;
    o.name_add_dir = format;
    o.do_after = true;
    o.execute_after = path(QStringLiteral("bin/mark.sh"));
    o.execute_after_cmd = QStringLiteral("<-dir>");
    const JobReport r = run(o);
    QCOMPARE(bodyOf(r.deliveredLog), QStringList());
    QCOMPARE(entriesOf(path(QStringLiteral("dst"))), (QStringList{folder, QStringLiteral("old.txt")}));
    QCOMPARE(entriesOf(path(QStringLiteral("dst/")) + folder),
             (QStringList{QStringLiteral("a.txt"), QStringLiteral("sub")}));
    // The program after the copy sees the destination with its dated sub-folder.
    QCOMPARE(QString::fromUtf8(readFile(path(QStringLiteral("marks")))),
             path(QStringLiteral("dst/")) + folder + QLatin1Char('\n'));
}

// A relative destination is taken from the working folder and created with its missing parents.
// The program before the copy must already get it as an absolute path without the trailing
// separator.
void TestCopyRun::relativeDestination()
{
    QVERIFY(QDir().mkpath(path(QStringLiteral("cwd"))));
    CurrentFolder current(path(QStringLiteral("cwd")));
    CopyJobOptions o = baseOptions();
    o.destdir = QStringLiteral("rel/out/");
    o.do_before = true;
    o.execute_before = path(QStringLiteral("bin/mark.sh"));
    o.execute_before_cmd = QStringLiteral("<-dir>");
    const JobReport r = run(o);
    QCOMPARE(bodyOf(r.deliveredLog), QStringList());
    QCOMPARE(readFile(path(QStringLiteral("cwd/rel/out/sub/b.txt"))), QByteArray("bb"));
    // The working folder is asked for instead of using path(), because the system may report it in
    // another spelling, for example with links resolved.
    QCOMPARE(QString::fromUtf8(readFile(path(QStringLiteral("marks")))),
             QDir::currentPath() + QStringLiteral("/rel/out\n"));
}

// Blanks alone have to count as no destination, just like an empty text.
void TestCopyRun::emptyDestination_data()
{
    QTest::addColumn<QString>("dest");
    QTest::newRow("empty") << QString();
    QTest::newRow("blanks") << QStringLiteral("   ");
}

void TestCopyRun::emptyDestination()
{
    QFETCH(QString, dest);
    QVERIFY(QDir().mkpath(path(QStringLiteral("cwd"))));
    // An empty path could be taken for the working folder. With clearing switched on that would
    // delete keep.txt, so the folder must hold exactly this file after the run.
    QVERIFY(writeFile(path(QStringLiteral("cwd/keep.txt")), "keep"));
    CurrentFolder current(path(QStringLiteral("cwd")));
    CopyJobOptions o = baseOptions();
    o.destdir = dest;
    o.docleardest = true;
    o.do_before = o.do_after = true;
    o.execute_before = o.execute_after = path(QStringLiteral("bin/mark.sh"));
    const JobReport r = run(o);
    QCOMPARE(bodyOf(r.deliveredLog), QStringList{QStringLiteral("Задание Тест. Каталог приемника не задан")});
    QCOMPARE(r.errorReports, 1);
    QCOMPARE(entriesOf(path(QStringLiteral("cwd"))), QStringList{QStringLiteral("keep.txt")});
    QVERIFY(!QFile::exists(path(QStringLiteral("marks"))));
}

// Each row adds at most one doubtful source to the good one. Clearing may only happen when every
// source is there and has content, as otherwise the last good copy of a missing source would be
// lost.
void TestCopyRun::clearingAndMissingSources_data()
{
    QTest::addColumn<bool>("clear");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("oldKept");
    QTest::addColumn<QStringList>("lines");

    const QString missing = QStringLiteral("<T>/unmounted");
    const QString notFound = QStringLiteral(" No such file or directory");
    QTest::newRow("clearing, every source there") << true << QString() << false << QStringList();
    QTest::newRow("clearing, a source missing")
        << true << missing << true
        << QStringList{QStringLiteral("Задание Тест. Очистка каталога приемника отменена, источник не существует ")
                           + missing,
                       QStringLiteral("Задание Тест Ошибка открытия: ") + missing + notFound,
                       QStringLiteral("Задание Тест. Каталог или файл не существует ") + missing};
    // The link itself exists but its target does not. The last line therefore says that the source
    // cannot be read, where a missing path is reported as not existing.
    QTest::newRow("clearing, a source is a dangling link")
        << true << QStringLiteral("<T>/dangling") << true
        << QStringList{QStringLiteral("Задание Тест. Очистка каталога приемника отменена, источник не существует "
                                      "<T>/dangling"),
                       QStringLiteral("Задание Тест Ошибка открытия: <T>/dangling") + notFound,
                       QStringLiteral("Задание Тест. Невозможно прочитать <T>/dangling") + notFound};
    // An empty source is no error for the copy itself, so the cancelled clearing is the only line.
    QTest::newRow("clearing, a source folder is empty like an unmounted disk's mount point")
        << true << QStringLiteral("<T>/mnt") << true
        << QStringList{QStringLiteral("Задание Тест. Очистка каталога приемника отменена, источник пуст <T>/mnt")};
    QTest::newRow("no clearing, a missing source is reported twice")
        << false << missing << true
        << QStringList{QStringLiteral("Задание Тест Ошибка открытия: ") + missing + notFound,
                       QStringLiteral("Задание Тест. Каталог или файл не существует ") + missing};
}

void TestCopyRun::clearingAndMissingSources()
{
    QFETCH(bool, clear);
    QFETCH(QString, other);
    QFETCH(bool, oldKept);
    QFETCH(QStringList, lines);
    // No file named gone is ever created, which leaves the link dangling.
    QVERIFY(QFile::link(path(QStringLiteral("gone")), path(QStringLiteral("dangling"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("mnt"))));
    CopyJobOptions o = baseOptions();
    // The doubtful source goes in front of src, so the copied files checked at the end prove that
    // the job carries on with the next source.
    if (!other.isEmpty())
        o.sourcefilesnames.prepend(expand(other));
    o.docleardest = clear;
    o.viewMessages = true;
    const JobReport r = run(o);
    QStringList expected;
    for (const QString& l : lines)
        expected.append(expand(l));
    QCOMPARE(bodyOf(r.deliveredLog), expected);
    // Each expected line stands for one reported error, the cancelled clearing included.
    QCOMPARE(r.errorReports, lines.size());
    QCOMPARE(QFile::exists(path(QStringLiteral("dst/old.txt"))), oldKept);
    QCOMPARE(r.console.contains(QStringLiteral("Тест Очистка: ") + path(QStringLiteral("dst"))), clear && !oldKept);
    QCOMPARE(readFile(path(QStringLiteral("dst/sub/b.txt"))), QByteArray("bb"));
    QCOMPARE(readFile(path(QStringLiteral("dst/a.txt"))), QByteArray("a"));
}

// The first column is a small command that the test takes apart: "mask " and a file mask, "before
// " and a shell command, the word immutable, or nothing for an undisturbed run. In every disturbed
// row the old content of the destination has to stay.
void TestCopyRun::clearingFollowsACleanCopy_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("cleared");

    QTest::newRow("a clean run removes what it did not copy, keeps what is equal")
        << QString() << QStringList() << true;
    // No file is copied here, so clearing what the copy did not write would empty the whole
    // destination.
    QTest::newRow("a copy-only mask that matches no file removes nothing")
        << QStringLiteral("mask *.none")
        << QStringList{QStringLiteral(
               "Задание Тест. Очистка каталога приемника отменена: не скопировано ни одного файла")}
        << false;
    QTest::newRow("a mask that is no pattern is refused")
        << QStringLiteral("mask [")
        << QStringList{QStringLiteral("Задание Тест. Маска \"[\" не является шаблоном имени файла")} << false;
    // The source still has files when the job starts and loses them before the copy, so it has to
    // be examined again after that program has ended.
    QTest::newRow("a source emptied by the program before the copy")
        << QStringLiteral("before rm -rf <T>/src/a.txt <T>/src/sub")
        << QStringList{QStringLiteral("Задание Тест. Очистка каталога приемника отменена, источник пуст <T>/src")}
        << false;
    // An immutable copy cannot be replaced even by root: one file whose new content does not arrive.
    QTest::newRow("a copy that failed removes nothing") << QStringLiteral("immutable") << QStringList() << false;
}

void TestCopyRun::clearingFollowsACleanCopy()
{
    QFETCH(QString, change);
    QFETCH(QStringList, lines);
    QFETCH(bool, cleared);
    // An earlier copy of a.txt, equal by time and size, which a clean run keeps as it is.
    QVERIFY(QFile::copy(path(QStringLiteral("src/a.txt")), path(QStringLiteral("dst/a.txt"))));
    struct stat source;
    QVERIFY(statOf(path(QStringLiteral("src/a.txt")), &source));
    // QFile::copy() gives the new file a modification time of its own, so the times of the source
    // are set afterwards. Without this the two files would not count as equal.
    QVERIFY(setTimes(path(QStringLiteral("dst/a.txt")), source.st_atim, source.st_mtim));
    QVERIFY(QDir().mkpath(path(QStringLiteral("dst/stale/deeper"))));
    QVERIFY(writeFile(path(QStringLiteral("dst/stale/deeper/x")), "x"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("dst/sub"))));
    // Five bytes against two in the source, so the file differs by size whatever its time is, and
    // it has to be replaced.
    QVERIFY(writeFile(path(QStringLiteral("dst/sub/b.txt")), "old b"));
    struct stat kept;
    QVERIFY(statOf(path(QStringLiteral("dst/a.txt")), &kept));
    CopyJobOptions o = baseOptions();
    o.docleardest = true;
    o.viewMessages = true;
    // mid(5) drops the word and its blank: "mask *.none" leaves "*.none". In the same way mid(7)
    // below turns "before rm -rf ..." into the bare command.
    if (change.startsWith(QLatin1String("mask ")))
        o.ext.append(change.mid(5), 2);
    if (change.startsWith(QLatin1String("before "))) {
        QVERIFY(writeScript(path(QStringLiteral("bin/empty.sh")), expand(change.mid(7))));
        o.do_before = true;
        o.execute_before = path(QStringLiteral("bin/empty.sh"));
    }
    const QByteArray immutable = QFile::encodeName(path(QStringLiteral("dst/sub/b.txt")));
    // The left side keeps chattr from running in other rows. Any result but 0 skips the row, which
    // covers a missing program, missing rights and a file system without this flag.
    if (change == QLatin1String("immutable")
        && QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), QString::fromLocal8Bit(immutable)}) != 0)
        QSKIP("this file system keeps no immutable files");
    const JobReport r = run(o);
    if (change == QLatin1String("immutable")) {
        // Taken back right after the run and before any check. A failed check leaves the function
        // at once, and a file that is still immutable could not be deleted by cleanup().
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), QString::fromLocal8Bit(immutable)});
        const QStringList body = bodyOf(r.deliveredLog);
        // The first line only has to name the file, since the wording of the failure is not fixed
        // here. The second must give the reason why nothing was cleared.
        QVERIFY2(body.size() == 2 && body.at(0).contains(path(QStringLiteral("dst/sub/b.txt")))
                     && body.at(1)
                         == QStringLiteral("Задание Тест. Очистка каталога приемника отменена: задание завершилось "
                                           "с ошибками"),
                 qPrintable(body.join(QLatin1Char('\n'))));
        QVERIFY(r.errorReports >= 1);
    } else {
        QStringList expected;
        for (const QString& line : lines)
            expected << expand(line);
        QCOMPARE(bodyOf(r.deliveredLog), expected);
        QCOMPARE(r.errorReports, lines.size());
    }
    QCOMPARE(QFile::exists(path(QStringLiteral("dst/old.txt"))), !cleared);
    QCOMPARE(QFile::exists(path(QStringLiteral("dst/stale/deeper/x"))), !cleared);
    QCOMPARE(r.console.contains(QStringLiteral("Тест Очистка: ") + path(QStringLiteral("dst"))), cleared);
    if (cleared) {
        QCOMPARE(entriesOf(path(QStringLiteral("dst"))), (QStringList{QStringLiteral("a.txt"), QStringLiteral("sub")}));
        QCOMPARE(readFile(path(QStringLiteral("dst/sub/b.txt"))), QByteArray("bb"));
        struct stat after;
        QVERIFY(statOf(path(QStringLiteral("dst/a.txt")), &after));
        // The same inode as before the run means that the equal file was left in place and not
        // replaced by a new one.
        QCOMPARE(after.st_ino, kept.st_ino);
    }
}

// Each source gets a folder of its own in the destination. For a folder it carries the folder's
// name, even with a trailing separator, and for a single file the name of the folder the file lies
// in.
void TestCopyRun::subFolderPerSource()
{
    QVERIFY(QDir().mkpath(path(QStringLiteral("single"))));
    QVERIFY(writeFile(path(QStringLiteral("single/f.txt")), "f"));
    CopyJobOptions o = baseOptions();
    o.sourcefilesnames = QStringList{path(QStringLiteral("src/")), path(QStringLiteral("single/f.txt"))};
    o.do_add_dir = true;
    const JobReport r = run(o);
    QCOMPARE(bodyOf(r.deliveredLog), QStringList());
    QCOMPARE(treeOf(path(QStringLiteral("dst"))).keys(),
             (QStringList{QStringLiteral("old.txt"), QStringLiteral("single"), QStringLiteral("single/f.txt"),
                          QStringLiteral("src"), QStringLiteral("src/a.txt"), QStringLiteral("src/sub"),
                          QStringLiteral("src/sub/b.txt")}));
}

void TestCopyRun::addDirName_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");

    // The root has no last name to take, so it gets a fixed one. The empty text in the next row is
    // what remains of "/" without its separator.
    QTest::newRow("the root") << QStringLiteral("/") << QStringLiteral("rootfs");
    QTest::newRow("the root without its separator") << QString() << QStringLiteral("rootfs");
    QTest::newRow("a folder") << QStringLiteral("/srv/data") << QStringLiteral("data");
    QTest::newRow("a relative folder") << QStringLiteral("work") << QStringLiteral("work");
}

void TestCopyRun::addDirName()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QCOMPARE(ThreadCopy::addDirName(folder), name);
}

// The stop is requested from inside the job's own message about counting sizes, so it always
// arrives at the same step, before anything is copied.
void TestCopyRun::stopDuringCount()
{
    CopyJobOptions o = baseOptions();
    o.viewMessages = true;
    o.do_after = true;
    o.execute_after = path(QStringLiteral("bin/held.sh"));
    o.execute_after_cmd = QStringLiteral("after");
    ThreadCopy job;
    job.setOptions(o);
    job.setClock(&fixedClock);
    // A direct connection runs the lambda inside the emit, so the request is in place before the
    // job goes on. A queued one would arrive at some later, unpredictable moment.
    connect(
        &job, &ThreadCopy::WriteLnConsole, &job,
        [&job](const QString& line) {
            if (line.contains(QStringLiteral(" Подсчет размера: ")))
                job.requestStop();
        },
        Qt::DirectConnection);
    const JobReport r = runJob(job);
    // The command after the copy still starts, but the stopped job does not wait for its end.
    QCOMPARE(bodyOf(r.deliveredLog),
             (QStringList{QStringLiteral("Задание Тест попытка принудительного останова"),
                          QStringLiteral("Задание Тест. Ожидание завершения прервано остановом, задача продолжает "
                                         "работу ")
                              + o.execute_after}));
    QCOMPARE(entriesOf(path(QStringLiteral("dst"))), QStringList{QStringLiteral("old.txt")});
    // The program still waits for release, so a marks file at this point would mean that it had
    // ended early.
    QVERIFY(!QFile::exists(path(QStringLiteral("marks"))));
    QCOMPARE(r.statuses, QStringList{QStringLiteral("Работа")});
    // The exact count fails if the job announces further steps after the stop.
    QCOMPARE(r.console.size(), 4);
    QCOMPARE(r.console.last(), endLine);
    QVERIFY(writeFile(path(QStringLiteral("release")), ""));
    // The program outlives the run. Its line in marks proves that it was really started, with its
    // argument, and waiting for the line lets it end before the folder is removed.
    QTRY_COMPARE_WITH_TIMEOUT(readFile(path(QStringLiteral("marks"))), QByteArray("after\n"), 30000);
}

void TestCopyRun::stopBeforeStart()
{
    CopyJobOptions o = baseOptions();
    o.docleardest = true;
    o.viewMessages = true;
    o.do_before = o.do_after = true;
    o.execute_before = o.execute_after = path(QStringLiteral("bin/held.sh"));
    o.execute_before_cmd = QStringLiteral("before");
    o.execute_after_cmd = QStringLiteral("after");
    ThreadCopy job;
    job.setOptions(o);
    job.setClock(&fixedClock);
    // Must come before the run: a request made earlier has to be kept and not forgotten when the
    // job starts.
    job.requestStop();
    const JobReport r = runJob(job);
    // The request counts as one made at the run's first step: nothing is cleared or copied, the commands start
    // as after any stop, and the job waits for neither of them.
    const QString stopLine = QStringLiteral("Задание Тест попытка принудительного останова");
    const QString notWaited
        = QStringLiteral("Задание Тест. Ожидание завершения прервано остановом, задача продолжает работу ")
        + o.execute_before;
    QVERIFY(!r.deliveredLog.isEmpty());
    QCOMPARE(r.deliveredLog.first(), stopLine);
    // The stop line precedes the start line here, so it is taken off before bodyOf() checks the
    // rest. Both programs are the same script, which is why one and the same text is expected
    // before and after the cancelled clearing.
    QCOMPARE(bodyOf(r.deliveredLog.mid(1)),
             (QStringList{notWaited,
                          QStringLiteral("Задание Тест. Очистка каталога приемника отменена: задание остановлено"),
                          notWaited}));
    QCOMPARE(entriesOf(path(QStringLiteral("dst"))), QStringList{QStringLiteral("old.txt")});
    QCOMPARE(r.statuses, QStringList{QStringLiteral("Работа")});
    QVERIFY(!QFile::exists(path(QStringLiteral("marks"))));
    QVERIFY(writeFile(path(QStringLiteral("release")), ""));
    // "after" and "before" with their line breaks make 6 + 7 = 13 bytes, so both programs have
    // written when this size is reached.
    QTRY_COMPARE_WITH_TIMEOUT(readFile(path(QStringLiteral("marks"))).size(), 13, 30000);
    QStringList marks
        = QString::fromUtf8(readFile(path(QStringLiteral("marks")))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Both programs wait for the same file and may write in either order.
    marks.sort();
    QCOMPARE(marks, (QStringList{QStringLiteral("after"), QStringLiteral("before")}));
}

void TestCopyRun::runTimeLine()
{
    // 61000 milliseconds are 61 seconds, shown as 0 hours, 1 minute and 1 second, so a mistake in
    // carrying seconds over to minutes would be seen.
    const qint64 milliseconds = 61000;
    ThreadCopy job;
    job.setOptions(baseOptions());
    // The run time is read when the run starts and when it ends, so this step is how long the run lasts.
    const TestClock clock(fixedNow(), milliseconds);
    job.setClock(&clock);
    const JobReport r = runJob(job);
    // Three lines are the framing alone, so the run has nothing else to report.
    QCOMPARE(r.deliveredLog.size(), 3);
    QCOMPARE(r.deliveredLog.first(), startLine);
    QCOMPARE(r.deliveredLog.at(1),
             QStringLiteral("Задание Тест. Скопировано за: 0 час., 1 мин., 1 сек. "
                            "Скопировано файлов: 2 (3 Б), заменено: 0, пропущено: 0, ошибок: 0"));
    QCOMPARE(r.deliveredLog.last(), endLine);
}

void TestCopyRun::ageFilterCountsFromTheClock_data()
{
    QTest::addColumn<int>("daysAhead");
    QTest::addColumn<bool>("copied");

    QTest::newRow("clock at today") << 0 << true;
    QTest::newRow("clock ten days ahead") << 10 << false;
}

// The system's time is used here instead of fixedNow(), because the files get their times from the
// system. Against a fixed date their age would depend on the day the test runs.
void TestCopyRun::ageFilterCountsFromTheClock()
{
    QFETCH(int, daysAhead);
    QFETCH(bool, copied);
    CopyJobOptions o = baseOptions();
    o.exDate = true;
    o.condition = 3;
    // The limit of 5 lies between the two distances in the table: at 0 days the files are copied,
    // at 10 days they are left out.
    o.ex_Date_Copy = QStringLiteral("5");
    ThreadCopy job;
    job.setOptions(o);
    // The source files were written just now, so their age is the clock's distance from today.
    const TestClock clock(QDateTime::currentDateTime().addDays(daysAhead));
    job.setClock(&clock);
    runJob(job);
    QCOMPARE(QFile::exists(path(QStringLiteral("dst/a.txt"))), copied);
    QCOMPARE(QFile::exists(path(QStringLiteral("dst/sub/b.txt"))), copied);
}

// Looks at the job through its base class, as the list of jobs does, before, during and after its
// run. It calls start() itself because the checks have to happen while the job is busy.
void TestCopyRun::seenAsTaskJob()
{
    CopyJobOptions o = baseOptions();
    o.do_before = true;
    o.execute_before = path(QStringLiteral("bin/held.sh"));
    o.execute_before_cmd = QStringLiteral("before");
    ThreadCopy job;
    job.setOptions(o);
    job.setClock(&fixedClock);
    const QList<TaskJob*> jobs{&job};
    QVERIFY(!JobList::runningJob(jobs, o.taskId));
    job.start();
    // The job waits for the program before the copy, which runs until the test releases it.
    QTRY_COMPARE_WITH_TIMEOUT(jobs.first()->logLines(), QStringList{startLine}, 30000);
    QCOMPARE(JobList::runningJob(jobs, o.taskId), static_cast<TaskJob*>(&job));
    QVERIFY(!JobList::runningJob(jobs, o.taskId + 1));
    // Has to come before the wait, as the job cannot go on until its program ends.
    QVERIFY(writeFile(path(QStringLiteral("release")), ""));
    QVERIFY(job.wait(60000));
    QVERIFY(!JobList::anyRunning(jobs));
    QCOMPARE(jobs.first()->logLines().last(), endLine);
}

// Runs a whole task three times into the same dated folder, with both programs, sub-folders per
// source and the detailed log. The names cover Cyrillic letters, blanks, hidden entries, an empty
// folder and an empty file.
void TestCopyRun::completeTask()
{
    const QString data = path(QStringLiteral("Данные"));
    const QStringList folders{QStringLiteral("docs/отчёты"), QStringLiteral(".hidden"), QStringLiteral("empty"),
                              QStringLiteral("a/b/c/d")};
    for (const QString& f : folders)
        QVERIFY(QDir().mkpath(data + QLatin1Char('/') + f));
    QByteArray big(200000, '\0');
    // The pattern repeats every 251 bytes, so blocks of common sizes differ from each other, and a
    // swapped or lost block would change the content.
    for (int i = 0; i < big.size(); ++i)
        big[i] = char((i * 131) % 251);
    const QVector<QPair<QString, QByteArray>> files{{QStringLiteral("readme.txt"), "hello"},
                                                    {QStringLiteral("empty.bin"), ""},
                                                    {QStringLiteral("big.bin"), big},
                                                    {QStringLiteral("docs/отчёты/итог.txt"), "итог"},
                                                    {QStringLiteral(".hidden/.secret"), "s"},
                                                    {QStringLiteral("a/b/c/d/deep.txt"), "deep"},
                                                    {QStringLiteral("with blank name.txt"), "blank"}};
    int n = 0;
    for (const auto& f : files) {
        const QString p = data + QLatin1Char('/') + f.first;
        QVERIFY(writeFile(p, f.second));
        // Set after writing, which would change the times again. Each file gets its own second,
        // and the modification time has a fraction, so the values are not all alike.
        QVERIFY(setTimes(p, timespec{1600000000 + n, 0}, timespec{1500000000 + n, 123456789}));
        ++n;
    }
    QVERIFY(::chmod(QFile::encodeName(data + QStringLiteral("/readme.txt")).constData(), 0640) == 0);
    QVERIFY(::chmod(QFile::encodeName(data + QStringLiteral("/a/b/c/d/deep.txt")).constData(), 0755) == 0);
    QVERIFY(writeFile(path(QStringLiteral("note.txt")), "note"));
    // The program before the copy writes a dump into the source, the program after the copy lists the result.
    QVERIFY(writeScript(path(QStringLiteral("bin/dump.sh")),
                        QStringLiteral("[ -e dump.sql ] || printf 'dump %s' \"$1\" > dump.sql")));
    // The listing goes outside the listed folder, so it does not appear in itself.
    QVERIFY(writeScript(path(QStringLiteral("bin/list.sh")),
                        QStringLiteral("cd \"$1\" && find . | sort > '") + path(QStringLiteral("listing"))
                            + QLatin1Char('\'')));

    CopyJobOptions o = baseOptions();
    o.sourcefilesnames = QStringList{data, path(QStringLiteral("note.txt"))};
    o.destdir = path(QStringLiteral("backup"));
    o.create_add_dir = true;
    o.do_add_dir = true;
    o.copy_empty_dir = true;
    o.docleardest = true;
    o.do_before = true;
    o.execute_before = path(QStringLiteral("bin/dump.sh"));
    o.execute_before_cmd = QStringLiteral("<-date>");
    // The script names dump.sql without a folder, so it must run inside the source for the dump to
    // be copied along.
    o.execute_before_dir = data;
    o.do_after = true;
    o.execute_after = path(QStringLiteral("bin/list.sh"));
    o.execute_after_cmd = QStringLiteral("<-dir>");
    o.ext_log = true;
    const QString result = path(QStringLiteral("backup/20.12.2026"));

    // A first run, a run that clears what the copy did not write, and a run that finds nothing changed.
    for (int round = 0; round < 3; ++round) {
        o.docleardest = round == 1;
        struct stat before;
        // Taken before the run, to compare the inode afterwards. In the first round there is no
        // such file yet and hadBig is false.
        const bool hadBig = statOf(result + QStringLiteral("/Данные/big.bin"), &before);
        // What the clearing must remove: entries the source does not have, a folder of them too.
        if (round == 1) {
            QVERIFY(writeFile(result + QStringLiteral("/Данные/stale.txt"), "old"));
            QVERIFY(QDir().mkpath(result + QStringLiteral("/stale-folder/deeper")));
            QVERIFY(writeFile(result + QStringLiteral("/stale-folder/deeper/x"), "old"));
        }
        const JobReport r = run(o);
        const QStringList body = bodyOf(r.deliveredLog);
        // The job's own notices, such as errors or a cancelled clearing, begin with this word.
        // bodyOf() has already removed the three expected ones, so none may be left.
        for (const QString& line : body)
            QVERIFY2(!line.startsWith(QStringLiteral("Задание")), qPrintable(line));
        QCOMPARE(body.contains(QStringLiteral("Очистка каталога ") + result), round == 1);
        QCOMPARE(r.statuses, QStringList{QStringLiteral("Работа")});
        QVERIFY2(qAbs(r.lastPercent - 100.0) < 1e-6, qPrintable(QString::number(r.lastPercent)));

        QCOMPARE(readFile(data + QStringLiteral("/dump.sql")), QByteArray("dump 20.12.2026"));
        const QMap<QString, QString> source = treeOf(data);
        // Seven files, the dump and eight folders make 16: docs with its sub-folder, .hidden,
        // empty, and the four levels from a to d.
        QCOMPARE(source.size(), files.size() + 1 + 8);
        // Equal trees also prove that stale.txt is gone after the second round, since the source
        // has no such file.
        QCOMPARE(treeOf(result + QStringLiteral("/Данные")), source);
        // note.txt lies directly in the temporary folder, so its folder in the destination is
        // named after that one. The name changes with every run, which is why the expected list is
        // sorted.
        const QString noteFolder = m_dir->path().section(QLatin1Char('/'), -1);
        QStringList topLevel{QStringLiteral("Данные"), noteFolder};
        topLevel.sort();
        // Keys without a separator are the entries at the top level. An entry that the clearing
        // missed would show up here.
        QCOMPARE(treeOf(result).keys().filter(QRegularExpression(QStringLiteral("^[^/]*$"))), topLevel);
        QCOMPARE(treeOf(result + QLatin1Char('/') + noteFolder),
                 (QMap<QString, QString>{
                     {QStringLiteral("note.txt"), treeOf(m_dir->path()).value(QStringLiteral("note.txt"))}}));
        const QStringList listing
            = QString::fromUtf8(readFile(path(QStringLiteral("listing")))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // find also prints the starting folder itself as ".", hence one line more than there are
        // entries.
        QCOMPARE(listing.size(), treeOf(result).size() + 1);

        const int copies = body.filter(QRegularExpression(QStringLiteral("^Копирование "))).size();
        // The clearing comes after the copy, which keeps what is equal: only the first run copies.
        QCOMPARE(copies, round == 0 ? files.size() + 2 : 0);
        QVERIFY(!QFileInfo::exists(result + QStringLiteral("/stale-folder")));
        if (round > 0) {
            struct stat after;
            QVERIFY(hadBig && statOf(result + QStringLiteral("/Данные/big.bin"), &after));
            // An unchanged inode shows that neither the clearing nor the repeated copy replaced
            // the big file.
            QCOMPARE(after.st_ino, before.st_ino);
        }
    }
}

// The tests need an event loop but no windows, so they also run without a display. The moc include
// below is required because the class with Q_OBJECT is declared in a source file.
QTEST_GUILESS_MAIN(TestCopyRun)
#include "TestCopyRun.moc"
