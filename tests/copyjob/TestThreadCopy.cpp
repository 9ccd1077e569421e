/*
 * Qt Test suite that drives a ThreadCopy job, for the most part by calling copySingleFile()
 * directly on the test's own thread, and then checks the files on disk together with the job's log
 * lines, status reports and percentage. init() gives each test, and each data row, a fresh
 * temporary folder with src and dst inside. The _data functions fill tables whose paths are
 * placeholders, which expand() resolves once that folder exists. What a return value cannot show,
 * such as sync order or a kill in mid-copy, is observed by running a separate probe program under
 * strace, and coarse timestamps or a full disk by mounting small file systems.
 */
#include "CopyJobFixture.h"

#include "copyjob/ThreadCopy.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace CopyJobFixture;

// Lets a whole options object be a QTest column type, which the opts column of copyRules_data()
// needs for addColumn and QFETCH.
Q_DECLARE_METATYPE(CopyJobOptions)

namespace {

// What stands under the file's name in the destination before the copy starts. The table carries
// it as int, since only CopyJobOptions is registered as a metatype here, and copyRules() turns it
// into real files.
enum DestState
{
    DestNone,
    DestSameContentSameTime,
    // Same length, but filled with '#': for an 11-byte source the old copy is 11 '#' characters.
    // Time and size cannot tell the two apart, only reading the content can.
    DestOtherContentSameTimeSize,
    DestOtherSize,
    // The old copy is dated three days before the source, so the content matches and the time does
    // not.
    DestSameContentOtherTime,
    // A link planted in the destination, to a file outside it.
    DestLinkElsewhere
};

// Local noon of the day that many days back. A fixed hour in the middle of the day keeps file
// times clear of midnight, so the day-based filter rows give the same answer at whatever hour the
// tests run.
timespec noonOf(int daysAgo, long nanoseconds = 0)
{
    const QDateTime t(QDate::currentDate().addDays(-daysAgo), QTime(12, 0));
    return timespec{static_cast<time_t>(t.toSecsSinceEpoch()), nanoseconds};
}

// The same day count as noonOf(), written in the dd.MM.yyyy form that the date filter takes. A
// file dated noonOf(10) is therefore five days older than a filter date of day(5).
QString day(int daysAgo)
{
    return QDate::currentDate().addDays(-daysAgo).toString(QStringLiteral("dd.MM.yyyy"));
}

// Nanoseconds count too, so a copy that kept just the whole seconds of its source's time does not
// pass as having the same time.
bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

// QTest runs the private slots as test functions in the order they are declared. A slot named like
// a test with _data added is not a test itself but supplies that test's rows, and init() and
// cleanup() enclose each row. The class is defined in a .cpp file, which is why its moc output has
// to be included at the very end.
class TestThreadCopy : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void jobObjectDefaults();
    void setTaskParamsKeepsOwnCopies();
    void setTaskParamsGivesEveryOption_data();
    void setTaskParamsGivesEveryOption();
    void jobSignalsAreExact();
    void requestStopLogsAndSetsFlag();
    void finishedThreadReportsStopped();

    void copyRules_data();
    void copyRules();
    void invalidPaths_data();
    void invalidPaths();
    void trailingSeparatorGivesOneSeparator();
    void consoleAndDetailedLog();
    void missingFolderIsCreated();
    void folderCannotBeCreated();
    void sourceFolderIsRefused();
    void fifoSourceDoesNotHang();
    void timesAndPermissions_data();
    void timesAndPermissions();
    void readOnlyDestinationIsReplaced();
    void percentPerChunk();

    void md5_data();
    void md5();

    void stopDuringLargeCopy();
    void fullDisk();
    void writeErrorWithSpaceLeft();
    void unreadableSourceAsUnprivilegedUser();
    void md5ComparisonEndsOnStop_data();
    void md5ComparisonEndsOnStop();
    void replacementReachesDiskBeforeRename_data();
    void replacementReachesDiskBeforeRename();
    void leftoverTemporaryIsRemoved();
    void killedCopyIsNotTakenAsComplete_data();
    void killedCopyIsNotTakenAsComplete();
    void coarseDestinationTimes_data();
    void coarseDestinationTimes();

private:
    // Both paths read m_dir, so they may be used only between init() and cleanup(). In particular
    // the _data functions must not call them, because QTest runs those before init().
    QString src() const { return m_dir->path() + QStringLiteral("/src"); }
    QString dst() const { return m_dir->path() + QStringLiteral("/dst"); }
    // Replaces the placeholders <SRCDIR>, <SRC> and <DST> in a table text with this row's real
    // paths.
    QString expand(QString text, const QString& source) const;

    // Owns the temporary tree. Resetting the pointer destroys the QTemporaryDir, which deletes
    // everything below it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A failed check here makes QTest skip the test function for this row, so the tests can rely on
// both folders being there.
void TestThreadCopy::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(src()));
    QVERIFY(QDir().mkpath(dst()));
}

void TestThreadCopy::cleanup()
{
    // Deletes the tree with whatever the row left in it. Tests that mount something below it
    // unmount it through a local guard object, whose destructor has run by the time QTest gets
    // here.
    m_dir.reset();
}

QString TestThreadCopy::expand(QString text, const QString& source) const
{
    // The order of the replacements does not matter: "<SRC>" includes its closing bracket, so it
    // does not match inside "<SRCDIR>".
    text.replace(QStringLiteral("<SRCDIR>"), src());
    text.replace(QStringLiteral("<SRC>"), source);
    text.replace(QStringLiteral("<DST>"), dst());
    return text;
}

// A job that was given no parameters must have an empty, zeroed state, so that an unset field
// cannot be mistaken for a setting.
void TestThreadCopy::jobObjectDefaults()
{
    ThreadCopy job;
    QCOMPARE(job.taskId(), qint64(0));
    QVERIFY(job.logLines().isEmpty());
    QVERIFY(!job.isStopRequested());
    QCOMPARE(job.byteTotal(), qint64(0));
    QCOMPARE(job.percent(), 0.0);
    QVERIFY(job.taskname().isEmpty());
    QVERIFY(job.destdir().isEmpty());
    QVERIFY(job.filters().ext().isEmpty() && job.filters().files().isEmpty() && job.filters().dirs().isEmpty());
    QCOMPARE(job.parent(), nullptr);
}

// Changes the caller's models after setTaskParams() and expects the job to keep the earlier rows.
// The job must take its own copy of the filter rows during the call, because the models belong to
// the caller and may be edited or destroyed later.
void TestThreadCopy::setTaskParamsKeepsOwnCopies()
{
    // A filter row is a pair of cells: the text in column 0 and its mark in column 1. The mark is
    // a string here and comes out as an int.
    QStandardItemModel ext(0, 2);
    ext.appendRow({new QStandardItem(QStringLiteral("*.txt")), new QStandardItem(QStringLiteral("2"))});
    QStandardItemModel dirs(0, 2);
    dirs.appendRow({new QStandardItem(QStringLiteral("/data")), new QStandardItem(QStringLiteral("1"))});
    ThreadCopy job;
    // The id 9000000000 and the size 5000000000 do not fit in 32 bits, so a narrowing on the way
    // in would change them. The null pointer in place of the files model must give an empty list,
    // which the last check confirms.
    job.setTaskParams(QStringLiteral("Архив"), {QStringLiteral("/a"), QStringLiteral("/b")}, QStringLiteral("/dest"),
                      Q_INT64_C(9000000000), true, QStringLiteral("yyyy"), true, false, true, false,
                      QStringLiteral("01.01.2020"), 1, &ext, nullptr, &dirs, true, 2, Q_INT64_C(5000000000), 3, true,
                      QStringLiteral("/bin/true"), QStringLiteral("-x"), QStringLiteral("/tmp"), false, QString(),
                      QString(), QString(), true, true, true, false, true, false, true);
    // One model has a cell changed and the other loses its row, so both a kept pointer to the
    // model and a kept reference to its items would show up.
    ext.setData(ext.index(0, 0), QStringLiteral("changed"));
    dirs.removeRow(0);
    QCOMPARE(job.taskname(), QStringLiteral("Архив"));
    QCOMPARE(job.sourcefilesnames(), (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
    QCOMPARE(job.destdir(), QStringLiteral("/dest"));
    QCOMPARE(job.taskId(), Q_INT64_C(9000000000));
    QCOMPARE(job.filters().ext().rows().size(), 1);
    QCOMPARE(job.filters().ext().rows().at(0).text, QStringLiteral("*.txt"));
    QCOMPARE(job.filters().ext().rows().at(0).mark, 2);
    QCOMPARE(job.filters().dirs().rows().size(), 1);
    QCOMPARE(job.filters().dirs().rows().at(0).mark, 1);
    QVERIFY(job.filters().files().isEmpty());
}

void TestThreadCopy::setTaskParamsGivesEveryOption_data()
{
    QTest::addColumn<int>("bit");
    // Switch i is on when bit `bit` of i + 1 is set: over the five rows no two of the fifteen switches are equal
    // throughout, and each is on in one row and off in another, so a switch passed to the wrong field shows.
    for (int bit = 0; bit < 5; ++bit)
        QTest::addRow("switch pattern, bit %d", bit) << bit;
}

// setTaskParams() takes a long row of positional arguments, many of the same type, so two swapped
// ones would compile without complaint. The test gives each argument a value that its neighbours
// of the same type do not share and checks where it arrives.
void TestThreadCopy::setTaskParamsGivesEveryOption()
{
    QFETCH(int, bit);
    // Switches 0 to 14 use the numbers 1 to 15. With bit 0, switch 0 (number 1) is on and switch 1
    // (number 2) is off; with bit 3, switch 7 (number 8) is the first one on. Number 15 has its
    // low four bits all set, so the row for bit 4, where every switch is off, is what shows switch
    // 14 in its off state.
    const auto on = [bit](int i) { return (((i + 1) >> bit) & 1) != 0; };
    // The text carries the name of its field, so a mixed-up pair is readable in the failure
    // message, and the Cyrillic part shows damage to non-Latin characters.
    const auto text = [](const char* name) -> QString { return QStringLiteral("значение ") + QLatin1String(name); };
    QStandardItemModel ext(0, 2);
    ext.appendRow({new QStandardItem(QStringLiteral("*.txt")), new QStandardItem(QStringLiteral("2"))});
    // The three models have one, two and three rows, so that the row counts alone reveal a model
    // passed into the wrong list.
    QStandardItemModel files(0, 2);
    files.appendRow({new QStandardItem(QStringLiteral("/data/a.txt")), new QStandardItem(QStringLiteral("1"))});
    files.appendRow({new QStandardItem(QStringLiteral("/data/b.txt")), new QStandardItem(QStringLiteral("0"))});
    QStandardItemModel dirs(0, 2);
    dirs.appendRow({new QStandardItem(QStringLiteral("/data/tmp")), new QStandardItem(QStringLiteral("1"))});
    dirs.appendRow({new QStandardItem(QStringLiteral("/data/keep")), new QStandardItem(QStringLiteral("2"))});
    dirs.appendRow({new QStandardItem(QStringLiteral("/data/old")), new QStandardItem(QStringLiteral("0"))});

    ThreadCopy job;
    // The three small numbers are 3, 2 and 1 for condition, condition_2 and sizeCombo, and the two
    // 64-bit numbers differ as well. When a parameter is added or moved, this call and the checks
    // below must follow the same order.
    job.setTaskParams(text("taskname"), {text("source 1"), text("source 2")}, text("destdir"), Q_INT64_C(9000000001),
                      on(0), text("name_add_dir"), on(1), on(2), on(3), on(4), text("ex_Date_Copy"), 3, &ext, &files,
                      &dirs, on(5), 2, Q_INT64_C(5000000007), 1, on(6), text("execute_before"),
                      text("execute_before_cmd"), text("execute_before_dir"), on(7), text("execute_after"),
                      text("execute_after_cmd"), text("execute_after_dir"), on(8), on(9), on(10), on(11), on(12),
                      on(13), on(14));

    const CopyJobOptions& o = job.options();
    QCOMPARE(o.taskname, text("taskname"));
    QCOMPARE(o.sourcefilesnames, (QStringList{text("source 1"), text("source 2")}));
    QCOMPARE(o.destdir, text("destdir"));
    QCOMPARE(o.taskId, Q_INT64_C(9000000001));
    QCOMPARE(o.create_add_dir, on(0));
    QCOMPARE(o.name_add_dir, text("name_add_dir"));
    QCOMPARE(o.docleardest, on(1));
    QCOMPARE(o.notrewrite, on(2));
    QCOMPARE(o.reWrite, on(3));
    QCOMPARE(o.exDate, on(4));
    QCOMPARE(o.ex_Date_Copy, text("ex_Date_Copy"));
    QCOMPARE(o.condition, 3);
    QCOMPARE(o.ext.rows().size(), 1);
    QCOMPARE(o.files.rows().size(), 2);
    QCOMPARE(o.dirs.rows().size(), 3);
    QCOMPARE(o.files.rows().at(1).text, QStringLiteral("/data/b.txt"));
    QCOMPARE(o.dirs.rows().at(1).mark, 2);
    QCOMPARE(o.exSize, on(5));
    QCOMPARE(o.condition_2, 2);
    QCOMPARE(o.ex_Size_Copy, Q_INT64_C(5000000007));
    QCOMPARE(o.sizeCombo, 1);
    QCOMPARE(o.do_before, on(6));
    QCOMPARE(o.execute_before, text("execute_before"));
    QCOMPARE(o.execute_before_cmd, text("execute_before_cmd"));
    QCOMPARE(o.execute_before_dir, text("execute_before_dir"));
    QCOMPARE(o.do_after, on(7));
    QCOMPARE(o.execute_after, text("execute_after"));
    QCOMPARE(o.execute_after_cmd, text("execute_after_cmd"));
    QCOMPARE(o.execute_after_dir, text("execute_after_dir"));
    QCOMPARE(o.cmp_md5, on(8));
    QCOMPARE(o.ext_log, on(9));
    QCOMPARE(o.viewMessages, on(10));
    QCOMPARE(o.stream_waiting, on(11));
    QCOMPARE(o.copy_empty_dir, on(12));
    QCOMPARE(o.do_add_dir, on(13));
    QCOMPARE(o.noRecursive, on(14));

    // What the run works from: the job's own paths, ids and filter lists.
    QCOMPARE(job.taskId(), Q_INT64_C(9000000001));
    QCOMPARE(job.taskname(), text("taskname"));
    QCOMPARE(job.sourcefilesnames(), o.sourcefilesnames);
    QCOMPARE(job.destdir(), o.destdir);
    QCOMPARE(job.filters().files().rows().size(), 2);
    QCOMPARE(job.filters().dirs().rows().size(), 3);
    // In the marks, 1 excludes, 2 means copy only this, and 0 is ignored. /other/c.txt lies
    // outside the copy-only folder /data/keep but is still included, because it matches the
    // copy-only mask *.txt: a match in one copy-only list is enough.
    QVERIFY(job.filters().isExcluded(QStringLiteral("/data/a.txt")));
    QVERIFY(job.filters().isFolderExcluded(QStringLiteral("/data/tmp")));
    QVERIFY(job.filters().isIncluded(QStringLiteral("/other/c.txt")));
}

// Looks the signals up by their normalized text, as a string-based connect() does. Changing a
// parameter type, for instance qint64 to int, still compiles but breaks such a connection at run
// time, and this test then fails.
void TestThreadCopy::jobSignalsAreExact()
{
    const QMetaObject* mo = &ThreadCopy::staticMetaObject;
    const char* signatures[] = {"setTaskStatus(qint64,QString,bool)", "save_thread_log(qint64,QStringList)",
                                "setPercent(qint64,double)", "thread_stopped(qint64)", "WriteLnConsole(QString)"};
    // indexOfSignal() gives -1 for an unknown signature and otherwise the position in the
    // meta-object, which follows declaration order. Requiring each index to exceed the one before
    // checks both presence and order.
    int previous = -1;
    for (const char* s : signatures) {
        const int index = mo->indexOfSignal(s);
        QVERIFY2(index >= 0, s);
        QVERIFY2(index > previous, "job signals are declared in their fixed order");
        previous = index;
    }
    const int slot = mo->indexOfSlot("do_stopped_()");
    QVERIFY(slot >= 0);
    // The slot must stay private yet be known to the meta-object under exactly this name.
    QCOMPARE(mo->method(slot).access(), QMetaMethod::Private);
    const QMetaMethod log = mo->method(mo->indexOfSignal("save_thread_log(qint64,QStringList)"));
    // Parameter names are part of the meta-object too, so renaming one in the header is a visible
    // change here.
    QCOMPARE(log.parameterNames(), (QList<QByteArray>{"indextable", "text_log"}));
}

// requestStop() may be called on a job that is not running: it logs one line at once and leaves
// the flag set. The copy called after it must see the flag and return without creating the file or
// adding a line.
void TestThreadCopy::requestStopLogsAndSetsFlag()
{
    ThreadCopy job;
    job.setOptions(options([](CopyJobOptions& o) { o.taskname = QStringLiteral("Ночная копия"); }));
    job.requestStop();
    QVERIFY(job.isStopRequested());
    QCOMPARE(job.logLines(), QStringList{QStringLiteral("Задание Ночная копия попытка принудительного останова")});
    // A stopped job copies nothing.
    QVERIFY(writeFile(src() + QStringLiteral("/a.txt"), "abc"));
    job.copySingleFile(src() + QStringLiteral("/a.txt"), dst());
    QVERIFY(!QFile::exists(dst() + QStringLiteral("/a.txt")));
}

// Runs the real thread, but with the stop requested beforehand, so the run has nothing to copy. It
// must still end in the normal way and announce itself through thread_stopped.
void TestThreadCopy::finishedThreadReportsStopped()
{
    ThreadCopy job;
    job.setOptions(options());
    job.requestStop();
    QSignalSpy stopped(&job, &ThreadCopy::thread_stopped);
    job.start();
    // Polls for up to five seconds while processing events, so an emission that depends on this
    // thread's event loop also gets through.
    QTRY_COMPARE(stopped.count(), 1);
    // 42 is the task id that the fixture's options() puts into the job.
    QCOMPARE(stopped.at(0).at(0).toLongLong(), qint64(42));
    QVERIFY(job.isFinished());
    // A request made before the run is kept by it.
    QVERIFY(job.isStopRequested());
}

// Each row describes a source file, what the destination holds, the options, and the expected
// outcome: whether the file is copied, which lines are logged and whether its size counts towards
// the percentage. Texts may hold the placeholders that expand() knows.
void TestThreadCopy::copyRules_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<int>("ageDays");
    QTest::addColumn<int>("destState");
    QTest::addColumn<CopyJobOptions>("opts");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<bool>("counted");

    const QString a = QStringLiteral("a.txt");
    const QByteArray hello("hello world");
    const QStringList none;
    // Shorthand for the rows whose source exists. They all expect the size to be counted, also
    // when the file is skipped or filtered out: a file that is dealt with moves the percentage
    // whether or not it was copied.
    auto row = [&](const char* name, const QByteArray& content, int age, int state, const CopyJobOptions& o,
                   bool copied, const QStringList& log = {}) {
        QTest::newRow(name) << a << content << true << age << state << o << copied << log << true;
    };

    row("new file", hello, 1, DestNone, options(), true);
    row("empty file", QByteArray(), 1, DestNone, options(), true);
    // The old file differs in size and would be replaced by default, so the row shows that
    // notrewrite wins over the comparison.
    row("notrewrite keeps a different file", hello, 1, DestOtherSize,
        options([](CopyJobOptions& o) { o.notrewrite = true; }), false);
    // The content differs here, but without the md5 option equal time and size are taken as an
    // unchanged file, so the '#' characters stay.
    row("equal time and size is skipped", hello, 1, DestOtherContentSameTimeSize, options(), false);
    row("other size is copied", hello, 1, DestOtherSize, options(), true);
    row("other time is copied", hello, 1, DestSameContentOtherTime, options(), true);
    row("reWrite replaces equal time and size", hello, 1, DestOtherContentSameTimeSize,
        options([](CopyJobOptions& o) { o.reWrite = true; }), true);
    // With cmp_md5 the content decides in place of time and size. This row has equal content under
    // another time and is skipped; the next one has equal time and size with other content and is
    // copied.
    row("md5 equal content is skipped", hello, 1, DestSameContentOtherTime,
        options([](CopyJobOptions& o) { o.cmp_md5 = true; }), false);
    row("md5 different content is copied", hello, 1, DestOtherContentSameTimeSize,
        options([](CopyJobOptions& o) { o.cmp_md5 = true; }), true);
    // Content is equal, so a comparison would skip the file. That it is copied shows reWrite is
    // considered before cmp_md5.
    row("reWrite with md5 copies without comparing", hello, 1, DestSameContentOtherTime, options([](CopyJobOptions& o) {
            o.cmp_md5 = true;
            o.reWrite = true;
        }),
        true);
    // A link where the file's copy should be is replaced by the copy, never written through.
    row("a link in the destination is replaced, not written through", hello, 1, DestLinkElsewhere, options(), true,
        {QStringLiteral("Задание Тест. Тип элемента изменился, заменен в приемнике: <DST>/a.txt")});
    row("a link in the destination is replaced, not written through, reWrite", hello, 1, DestLinkElsewhere,
        options([](CopyJobOptions& o) { o.reWrite = true; }), true,
        {QStringLiteral("Задание Тест. Тип элемента изменился, заменен в приемнике: <DST>/a.txt")});
    // The content is empty on both sides while the times differ, so a skip can come only from
    // treating two empty files as equal.
    row("two empty files are equal under md5", QByteArray(), 1, DestSameContentOtherTime,
        options([](CopyJobOptions& o) { o.cmp_md5 = true; }), false);

    // Builds options with the date filter on. Condition 0 skips files older than the given date.
    auto date = [](int condition, const QString& value) {
        return options([=](CopyJobOptions& o) {
            o.exDate = true;
            o.condition = condition;
            o.ex_Date_Copy = value;
        });
    };
    // The file is ten days old and the limit is five days back, so it falls before the limit and
    // is left out.
    row("date < skips an older file", hello, 10, DestNone, date(0, day(5)), false);
    // The text has the right form but names no real day. The file is not copied, and one failure
    // is logged instead of the filter being silently dropped.
    row("31st of February", hello, 1, DestNone, date(0, QStringLiteral("31.02.2024")), false,
        {QStringLiteral("Задание Тест. Неверная дата в фильтре")});
    // An unknown condition number counts as no filter: the same file and date as in the row for
    // condition 0, yet the file is copied.
    row("unknown date condition skips nothing", hello, 10, DestNone, date(7, day(5)), true);

    // Builds options with the size filter on: condition 1 skips files larger than the limit, and
    // unit 1 reads the limit as KiB.
    auto size = [](int condition, qint64 limit, int unit) {
        return options([=](CopyJobOptions& o) {
            o.exSize = true;
            o.condition_2 = condition;
            o.ex_Size_Copy = limit;
            o.sizeCombo = unit;
        });
    };
    // The file has one byte. If its size were first rounded down to whole KiB it would be 0 and
    // not larger than 0, so the limit has to be converted to bytes and compared with the exact
    // size.
    row("size > 0 KiB skips a non-empty file", "x", 1, DestNone, size(1, 0, 1), false);

    // One row in one of the three filter lists.
    auto ext
        = [](const QString& text, int mark) { return options([=](CopyJobOptions& o) { o.ext.append(text, mark); }); };
    auto files
        = [](const QString& text, int mark) { return options([=](CopyJobOptions& o) { o.files.append(text, mark); }); };
    auto dirs
        = [](const QString& text, int mark) { return options([=](CopyJobOptions& o) { o.dirs.append(text, mark); }); };
    row("excluded mask", hello, 1, DestNone, ext(QStringLiteral("*.txt"), 1), false);
    // As soon as a copy-only row exists, a file that matches none of them is skipped.
    row("copy-only mask of another kind", hello, 1, DestNone, ext(QStringLiteral("*.doc"), 2), false);
    // The question mark stands for the single character "a" and the star for the rest, "xt".
    row("copy-only mask that matches", hello, 1, DestNone, ext(QStringLiteral("?.t*"), 2), true);
    row("masks are case-sensitive", hello, 1, DestNone, ext(QStringLiteral("*.TXT"), 2), false);
    // This mask would match the file, so the row shows that mark 0 neither excludes nor restricts
    // anything.
    row("rows without a mark are ignored", hello, 1, DestNone, ext(QStringLiteral("*.txt"), 0), true);
    row("single copy-only file", hello, 1, DestNone, files(QStringLiteral("<SRCDIR>/a.txt"), 2), true);
    row("another copy-only file", hello, 1, DestNone, files(QStringLiteral("<SRCDIR>/b.txt"), 2), false);
    row("excluded file path", hello, 1, DestNone, files(QStringLiteral("<SRCDIR>/a.txt"), 1), false);
    // The file matches a copy-only mask and also lies in an excluded folder. The exclusion
    // decides.
    row("exclusion wins over copy-only", hello, 1, DestNone, options([](CopyJobOptions& o) {
            o.ext.append(QStringLiteral("*.txt"), 2);
            o.dirs.append(QStringLiteral("<SRCDIR>"), 1);
        }),
        false);
    row("copy-only folder", hello, 1, DestNone, dirs(QStringLiteral("<SRCDIR>"), 2), true);

    // Without a source there is no size to count, so this row expects the percentage to stay at 0
    // along with the one logged failure.
    QTest::newRow("missing source") << a << hello << false << 1 << int(DestNone) << options() << false
                                    << QStringList{QStringLiteral("Задание Тест. Файл несуществует <SRC>")} << false;
}

// Builds the situation of one row on disk, makes one synchronous copySingleFile() call and
// compares log, signals, percentage and files with the row. Since the thread is not started, log
// and spies are complete when the call returns.
void TestThreadCopy::copyRules()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(bool, sourceExists);
    QFETCH(int, ageDays);
    QFETCH(int, destState);
    QFETCH(CopyJobOptions, opts);
    QFETCH(bool, copied);
    QFETCH(QStringList, log);
    QFETCH(bool, counted);

    const QString source = src() + QLatin1Char('/') + fileName;
    const QString dest = dst() + QLatin1Char('/') + fileName;
    // The odd nanosecond part makes the later time check cover the full precision and not just the
    // seconds.
    const timespec sourceTime = noonOf(ageDays, 123456789);
    if (sourceExists) {
        QVERIFY(writeFile(source, content));
        QVERIFY(setTimes(source, sourceTime, sourceTime));
    }
    QByteArray oldContent;
    timespec oldTime = sourceTime;
    switch (destState) {
    case DestSameContentSameTime:
        oldContent = content;
        break;
    case DestOtherContentSameTimeSize:
        oldContent = QByteArray(content.size(), '#');
        break;
    case DestOtherSize:
        // Four bytes longer than the source, under the same time, so the size is the only thing
        // that gives the difference away without reading.
        oldContent = content + "-old";
        break;
    case DestSameContentOtherTime:
        oldContent = content;
        // Three days further back than the source, with a nanosecond part of its own.
        oldTime = noonOf(ageDays + 3, 5);
        break;
    default:
        break;
    }
    if (destState == DestLinkElsewhere) {
        // Read back through the link below: what it leads to must stay as it was.
        const QString elsewhere = m_dir->path() + QStringLiteral("/elsewhere.txt");
        oldContent = "root-only content";
        QVERIFY(writeFile(elsewhere, oldContent));
        QVERIFY(setTimes(elsewhere, oldTime, oldTime));
        QVERIFY(QFile::link(elsewhere, dest));
    } else if (destState != DestNone) {
        QVERIFY(writeFile(dest, oldContent));
        QVERIFY(setTimes(dest, oldTime, oldTime));
    }
    // Filter rows hold placeholders as well. opts is this row's own copy, so it can be rewritten
    // in place.
    mapFilterTexts(opts, [&](const QString& text) { return expand(text, source); });

    ThreadCopy job;
    job.setOptions(opts);
    // A round total far above the file sizes: 11 bytes come to 11 * 100 / 100000 = 0.011 percent.
    const qint64 total = 100000;
    job.setByteTotal(total);
    QSignalSpy status(&job, &ThreadCopy::setTaskStatus);
    QSignalSpy percent(&job, &ThreadCopy::setPercent);
    job.copySingleFile(source, dst());

    QStringList expectedLog;
    for (const QString& line : log)
        expectedLog << expand(line, source);
    QCOMPARE(job.logLines(), expectedLog);
    // A change of kind is no failure; every other line is.
    int failures = 0;
    for (const QString& line : qAsConst(expectedLog))
        failures += line.contains(QStringLiteral("Тип элемента изменился")) ? 0 : 1;
    QCOMPARE(errorReports(status), failures);
    // Together with the check above, this says that each status signal was an error report, so
    // replacing an item of another kind may add a log line but must not emit a status.
    QCOMPARE(status.count(), failures);
    if (destState == DestLinkElsewhere)
        QCOMPARE(readFile(m_dir->path() + QStringLiteral("/elsewhere.txt")), QByteArray("root-only content"));

    // Skipped files are expected to give the same percentage as copied ones, as long as the row
    // counts them.
    const double expectedPercent = counted ? content.size() * 100.0 / total : 0.0;
    QVERIFY2(qAbs(job.percent() - expectedPercent) < 1e-9, qPrintable(QString::number(job.percent())));
    // Signals may be absent, for example when nothing was counted. If there were some, the last
    // one must carry the value that percent() now returns.
    if (!percent.isEmpty())
        QCOMPARE(percent.last().at(1).toDouble(), job.percent());

    struct stat st;
    if (copied) {
        QCOMPARE(readFile(dest), content);
        QVERIFY(statOf(dest, &st));
        QVERIFY(sameTime(st.st_mtim, sourceTime));
    } else if (destState == DestNone) {
        QVERIFY(!QFileInfo::exists(dest));
    } else {
        QCOMPARE(readFile(dest), oldContent);
        QVERIFY(statOf(destState == DestLinkElsewhere ? m_dir->path() + QStringLiteral("/elsewhere.txt") : dest, &st));
        QVERIFY(sameTime(st.st_mtim, oldTime));
    }
    // Nothing but the destination itself is ever left behind.
    const QStringList left = entriesOf(dst());
    // Temporary files begin with a dot, and entriesOf() lists those names too, so a forgotten one
    // fails here.
    QVERIFY2(left.isEmpty() || left == QStringList{fileName}, qPrintable(left.join(QLatin1Char(','))));
}

// Inputs that are refused before any file is touched. An empty source and an empty folder share
// one message, while a source equal to the destination folder has its own.
void TestThreadCopy::invalidPaths_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("line");
    QTest::newRow("empty source") << QString() << QStringLiteral("<DST>")
                                  << QStringLiteral("Задание Тест. Имена файлов для копирования не заданы");
    QTest::newRow("empty folder") << QStringLiteral("<SRCDIR>/a.txt") << QString()
                                  << QStringLiteral("Задание Тест. Имена файлов для копирования не заданы");
    QTest::newRow("source is the folder") << QStringLiteral("<SRCDIR>") << QStringLiteral("<SRCDIR>")
                                          << QStringLiteral("Задание Тест. Файл приемника = Файлу источника !!!");
}

void TestThreadCopy::invalidPaths()
{
    QFETCH(QString, source);
    QFETCH(QString, folder);
    QFETCH(QString, line);
    QVERIFY(writeFile(src() + QStringLiteral("/a.txt"), "abc"));
    ThreadCopy job;
    job.setOptions(options());
    job.setByteTotal(100);
    QSignalSpy status(&job, &ThreadCopy::setTaskStatus);
    // These rows do not use <SRC>, so an empty text is passed for it.
    job.copySingleFile(expand(source, QString()), expand(folder, QString()));
    QCOMPARE(job.logLines(), QStringList{line});
    QCOMPARE(errorReports(status), 1);
    // Refused paths count for nothing. The 3 bytes of a.txt against a total of 100 would otherwise
    // have given 3 percent.
    QCOMPARE(job.percent(), 0.0);
    QVERIFY(entriesOf(dst()).isEmpty());
}

// The destination folder is given with a slash at its end. A doubled separator would not stop the
// copy itself, so the test also provokes a log line that spells out the joined path.
void TestThreadCopy::trailingSeparatorGivesOneSeparator()
{
    QVERIFY(writeFile(src() + QStringLiteral("/a.txt"), "abc"));
    QVERIFY(writeFile(src() + QStringLiteral("/b.txt"), "bcd"));
    // A folder under the file's name forces the line about a changed kind of item, the one that
    // prints the path.
    QVERIFY(QDir().mkdir(dst() + QStringLiteral("/a.txt")));
    ThreadCopy job;
    job.setOptions(options());
    job.copySingleFile(src() + QStringLiteral("/b.txt"), dst() + QLatin1Char('/'));
    QCOMPARE(readFile(dst() + QStringLiteral("/b.txt")), QByteArray("bcd"));
    // A folder where the file's copy should be is replaced; the line names the path with one separator.
    job.copySingleFile(src() + QStringLiteral("/a.txt"), dst() + QLatin1Char('/'));
    QCOMPARE(job.logLines(),
             QStringList{QStringLiteral("Задание Тест. Тип элемента изменился, заменен в приемнике: ") + dst()
                         + QStringLiteral("/a.txt")});
    QCOMPARE(readFile(dst() + QStringLiteral("/a.txt")), QByteArray("abc"));
}

// The two options produce separate texts for the same copy. The console line begins with the task
// name and the log line does not, and both name the destination folder rather than the resulting
// file.
void TestThreadCopy::consoleAndDetailedLog()
{
    const QString source = src() + QStringLiteral("/a.txt");
    QVERIFY(writeFile(source, "abc"));
    ThreadCopy job;
    job.setOptions(options([](CopyJobOptions& o) {
        o.viewMessages = true;
        o.ext_log = true;
    }));
    QSignalSpy console(&job, &ThreadCopy::WriteLnConsole);
    job.copySingleFile(source, dst());
    QCOMPARE(console.count(), 1);
    QCOMPARE(console.at(0).at(0).toString(),
             QStringLiteral("Тест Копирование: ") + source + QStringLiteral(" в ") + dst());
    QCOMPARE(job.logLines(), QStringList{QStringLiteral("Копирование ") + source + QStringLiteral(" в ") + dst()});
}

void TestThreadCopy::missingFolderIsCreated()
{
    const QString source = src() + QStringLiteral("/a.txt");
    QVERIFY(writeFile(source, "abc"));
    ThreadCopy job;
    job.setOptions(options());
    // Three levels are missing at once, so creating just the last one would not be enough.
    const QString folder = dst() + QStringLiteral("/x/y/z");
    job.copySingleFile(source, folder);
    QVERIFY(job.logLines().isEmpty());
    QCOMPARE(readFile(folder + QStringLiteral("/a.txt")), QByteArray("abc"));
}

void TestThreadCopy::folderCannotBeCreated()
{
    const QString source = src() + QStringLiteral("/a.txt");
    QVERIFY(writeFile(source, "abcd"));
    // A plain file in the middle of the path makes creating the folder fail with ENOTDIR. This
    // works for root too, where a missing permission would not stop the job.
    QVERIFY(writeFile(dst() + QStringLiteral("/plain"), "x"));
    ThreadCopy job;
    job.setOptions(options());
    job.setByteTotal(400);
    QSignalSpy status(&job, &ThreadCopy::setTaskStatus);
    const QString folder = dst() + QStringLiteral("/plain/sub");
    job.copySingleFile(source, folder);
    QCOMPARE(job.logLines(),
             QStringList{QStringLiteral("Задание Тест. Невозможно создать ") + folder + QLatin1Char(' ')
                         + QString::fromLocal8Bit(strerror(ENOTDIR))});
    QCOMPARE(errorReports(status), 1);
    // The file is counted although it could not be copied: 4 of 400 bytes is 1 percent.
    QCOMPARE(job.percent(), 1.0);
}

// copySingleFile() is for files, so a folder as source must end in a logged EISDIR and leave
// nothing in the target.
void TestThreadCopy::sourceFolderIsRefused()
{
    const QString folderSource = src() + QStringLiteral("/inner");
    QVERIFY(QDir().mkdir(folderSource));
    // An unusual mode, so that finding it again on the target cannot be a coincidence of the
    // default permissions.
    QVERIFY(::chmod(QFile::encodeName(src()).constData(), 0751) == 0);
    const QString target = dst() + QStringLiteral("/t");
    QVERIFY(QDir().mkdir(target));
    ThreadCopy job;
    job.setOptions(options());
    QSignalSpy status(&job, &ThreadCopy::setTaskStatus);
    job.copySingleFile(folderSource, target);
    QCOMPARE(job.logLines(),
             QStringList{QStringLiteral("Задание Тест. Невозможно прочитать ") + folderSource + QLatin1Char(' ')
                         + QString::fromLocal8Bit(strerror(EISDIR))});
    QCOMPARE(errorReports(status), 1);
    struct stat st;
    QVERIFY(statOf(target, &st));
    // The target has taken the mode of src, the folder that holds the source. This happens even
    // though the source itself was then refused.
    QCOMPARE(st.st_mode & 07777, mode_t(0751));
    QVERIFY(entriesOf(target).isEmpty());
}

// Opening a FIFO for reading normally blocks until somebody opens it for writing, which here
// nobody does. The job has to recognise that the source is no regular file and report EINVAL;
// otherwise this test would never return.
void TestThreadCopy::fifoSourceDoesNotHang()
{
    const QString fifo = src() + QStringLiteral("/pipe");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0);
    ThreadCopy job;
    job.setOptions(options());
    job.copySingleFile(fifo, dst());
    QCOMPARE(job.logLines(),
             QStringList{QStringLiteral("Задание Тест. Невозможно прочитать ") + fifo + QLatin1Char(' ')
                         + QString::fromLocal8Bit(strerror(EINVAL))});
    QVERIFY(entriesOf(dst()).isEmpty());
}

void TestThreadCopy::timesAndPermissions_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<uint>("mode");
    QTest::newRow("empty, rw-r-----") << QByteArray() << 0640u;
    QTest::newRow("text, rwxr-xr-x") << QByteArray("#!/bin/sh\n") << 0755u;
    // The content is longer than one 65536-byte chunk and the final mode forbids writing, so the
    // copy has to be filled before its mode matters.
    QTest::newRow("read-only") << QByteArray(70000, 'r') << 0444u;
    // Linux can clear the setuid bit when a file is written to or changes owner, so the mode has
    // to be applied after those steps to survive.
    QTest::newRow("setuid bit") << QByteArray("s") << 04711u;
}

void TestThreadCopy::timesAndPermissions()
{
    QFETCH(QByteArray, content);
    QFETCH(uint, mode);
    const QString source = src() + QStringLiteral("/f.bin");
    QVERIFY(writeFile(source, content));
    // Access and modification time differ by years and both have nanoseconds, so swapping them or
    // dropping the fraction is noticed. Reading the source may move its access time, so the job
    // has to use the value from before the read.
    const timespec access{981201234, 987654321};
    const timespec modified{1012345678, 123456789};
    QVERIFY(setTimes(source, access, modified));
    QVERIFY(::chmod(QFile::encodeName(source).constData(), mode) == 0);
    ThreadCopy job;
    job.setOptions(options());
    job.copySingleFile(source, dst());
    QVERIFY(job.logLines().isEmpty());
    struct stat st;
    // The status is taken before the content is read back, because that read could itself change
    // the access time being checked.
    QVERIFY(statOf(dst() + QStringLiteral("/f.bin"), &st));
    QCOMPARE(readFile(dst() + QStringLiteral("/f.bin")), content);
    QCOMPARE(uint(st.st_mode & 07777), mode);
    QVERIFY(sameTime(st.st_mtim, modified));
    QVERIFY(sameTime(st.st_atim, access));
}

// A file with mode 0444 cannot be opened for writing by an ordinary owner. Replacing it by
// renaming a finished file over it needs write permission on the folder alone, and that is how an
// existing copy is replaced.
void TestThreadCopy::readOnlyDestinationIsReplaced()
{
    const QString source = src() + QStringLiteral("/f.txt");
    const QString dest = dst() + QStringLiteral("/f.txt");
    QVERIFY(writeFile(source, "new content"));
    QVERIFY(writeFile(dest, "old"));
    QVERIFY(::chmod(QFile::encodeName(dest).constData(), 0444) == 0);
    ThreadCopy job;
    job.setOptions(options());
    job.copySingleFile(source, dst());
    QVERIFY(job.logLines().isEmpty());
    QCOMPARE(readFile(dest), QByteArray("new content"));
    struct stat st;
    struct stat sourceStat;
    QVERIFY(statOf(source, &sourceStat));
    QVERIFY(statOf(dest, &st));
    // The mode comes from the source and not from the old copy, so the 0444 is gone.
    QCOMPARE(st.st_mode & 07777, sourceStat.st_mode & 07777);
}

void TestThreadCopy::percentPerChunk()
{
    const QString source = src() + QStringLiteral("/big.bin");
    // Three full chunks and a rest of 100 bytes, 196708 bytes in all, which should give four
    // percent signals.
    const qint64 size = 3 * ThreadCopy::chunkSize + 100;
    QVERIFY(writeFile(source, QByteArray(int(size), 'p')));
    ThreadCopy job;
    job.setOptions(options());
    // The total is twice the file, so the file ends at exactly 50 percent and its first chunk at
    // 65536 * 100 / 393416, about 16.66 percent.
    job.setByteTotal(size * 2);
    QSignalSpy percent(&job, &ThreadCopy::setPercent);
    job.copySingleFile(source, dst());
    QCOMPARE(percent.count(), 4);
    QVERIFY(qAbs(percent.at(0).at(1).toDouble() - 65536 * 100.0 / (size * 2)) < 1e-9);
    QVERIFY(qAbs(percent.last().at(1).toDouble() - 50.0) < 1e-9);
    // A file larger than the byte total moves nothing.
    ThreadCopy small;
    // reWrite is needed because the first job has just made a copy with equal time and size, which
    // would be skipped by default.
    small.setOptions(options([](CopyJobOptions& o) { o.reWrite = true; }));
    // One byte short of the file: counting it would lead past 100 percent. The percentage must
    // then stay silent, while the copy itself is still made in full.
    small.setByteTotal(size - 1);
    QSignalSpy none(&small, &ThreadCopy::setPercent);
    small.copySingleFile(source, dst());
    QCOMPARE(none.count(), 0);
    QCOMPARE(readFile(dst() + QStringLiteral("/big.bin")).size(), int(size));
}

void TestThreadCopy::md5_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("firstExists");
    QTest::addColumn<bool>("secondExists");
    QTest::addColumn<bool>("equal");
    QTest::addColumn<QStringList>("log");
    const QByteArray big(3 * 65536 + 7, 'm');
    QByteArray bigOther = big;
    // Offset 131073 lies in the third chunk, so a comparison that stopped after the first or
    // second one would call the files equal.
    bigOther[65536 * 2 + 1] = 'n';
    QTest::newRow("equal") << big << big << true << true << true << QStringList();
    QTest::newRow("one byte differs") << big << bigOther << true << true << false << QStringList();
    QTest::newRow("sizes differ") << QByteArray("abc") << QByteArray("abcd") << true << true << false << QStringList();
    // From 1 MiB on, the two files are read side by side; the verdicts are the same.
    QByteArray large(3 * 1024 * 1024 + 11, 'L');
    // Scatters changing values over the file so that its blocks are not all alike; otherwise
    // mixing up blocks within a file could go unnoticed.
    for (int i = 0; i < large.size(); i += 4093)
        large[i] = char(i % 251);
    QByteArray largeLast = large;
    largeLast[largeLast.size() - 1] = 'x';
    QByteArray largeFirst = large;
    largeFirst[0] = 'x';
    QTest::newRow("large, equal") << large << large << true << true << true << QStringList();
    QTest::newRow("large, the last byte differs") << large << largeLast << true << true << false << QStringList();
    QTest::newRow("large, the first byte differs") << largeFirst << large << true << true << false << QStringList();
    // The longer file begins with the whole content of the other one, so only reaching the end of
    // one before the other shows the difference.
    QTest::newRow("large, one byte longer") << large << large + 'L' << true << true << false << QStringList();
    QTest::newRow("large and small") << large << QByteArray("L") << true << true << false << QStringList();
    QTest::newRow("both empty") << QByteArray() << QByteArray() << true << true << true << QStringList();
    QTest::newRow("one empty") << QByteArray() << QByteArray("x") << true << true << false << QStringList();
    QTest::newRow("first missing") << QByteArray() << QByteArray("x") << false << true << false
                                   << QStringList{QStringLiteral("Задание Тест. Невозможно открыть <SRCDIR>/one")};
    QTest::newRow("second missing") << QByteArray("x") << QByteArray() << true << false << false
                                    << QStringList{QStringLiteral("Задание Тест. Невозможно открыть <SRCDIR>/two")};
    // Two files that cannot be opened must not count as equal, or a copy would be skipped on no
    // evidence. Only the first is named, since the comparison ends at the first failure.
    QTest::newRow("both missing are not equal")
        << QByteArray() << QByteArray() << false << false << false
        << QStringList{QStringLiteral("Задание Тест. Невозможно открыть <SRCDIR>/one")};
}

// Calls the comparison on its own, without a copy. A difference is an ordinary result and logs
// nothing, whereas each file that cannot be opened gives one line and one error report.
void TestThreadCopy::md5()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, firstExists);
    QFETCH(bool, secondExists);
    QFETCH(bool, equal);
    QFETCH(QStringList, log);
    const QString one = src() + QStringLiteral("/one");
    const QString two = src() + QStringLiteral("/two");
    if (firstExists)
        QVERIFY(writeFile(one, first));
    if (secondExists)
        QVERIFY(writeFile(two, second));
    ThreadCopy job;
    job.setOptions(options());
    QSignalSpy status(&job, &ThreadCopy::setTaskStatus);
    QCOMPARE(job.filesEqualByMd5(one, two), equal);
    QStringList expected;
    for (const QString& l : log)
        expected << expand(l, QString());
    QCOMPARE(job.logLines(), expected);
    QCOMPARE(errorReports(status), expected.size());
}

// Stops a copy from another thread at a known point and expects the old destination file to be
// untouched. Two semaphores fix the point, so the outcome does not depend on the speed of the
// machine.
void TestThreadCopy::stopDuringLargeCopy()
{
    const QString source = src() + QStringLiteral("/big.bin");
    const QString dest = dst() + QStringLiteral("/big.bin");
    // 64 MiB is 1024 chunks, so after the third one nearly the whole file is still to come.
    QByteArray content(64 * 1024 * 1024, 'n');
    QVERIFY(writeFile(source, content));
    content.clear();
    QVERIFY(writeFile(dest, "old copy"));
    ThreadCopy job;
    job.setOptions(options([](CopyJobOptions& o) { o.reWrite = true; }));
    job.setByteTotal(64 * 1024 * 1024);
    QSignalSpy status(&job, &ThreadCopy::setTaskStatus);
    // The worker pauses after its third chunk until the GUI side has asked it to stop.
    std::atomic_int chunks{0};
    QSemaphore reached;
    QSemaphore stopped;
    // The direct connection runs the lambda on the worker thread inside the emit, and so blocks
    // the copy itself. A queued one would be handled by this thread's event loop and hold nothing
    // back.
    connect(
        &job, &ThreadCopy::setPercent, &job,
        [&](qint64, double) {
            if (++chunks == 3) {
                reached.release();
                stopped.acquire();
            }
        },
        Qt::DirectConnection);
    // A plain thread that runs just this one call, in place of job.start(), which would run the
    // whole task.
    std::thread worker([&] { job.copySingleFile(source, dst()); });
    QVERIFY(reached.tryAcquire(1, 30000));
    // The flag must be set before the worker is let go; in the other order it could copy further
    // chunks first.
    job.requestStop();
    stopped.release();
    // Joining comes before the checks because the log, the spy and the counter are written by the
    // worker, and its lambdas refer to local variables of this function.
    worker.join();

    QCOMPARE(chunks.load(), 3);
    QCOMPARE(
        job.logLines(),
        (QStringList{QStringLiteral("Задание Тест попытка принудительного останова"),
                     QStringLiteral("Задание Тест. Задание остановлено во время записи файла. Сбойный файл удален: ")
                         + dest}));
    // The user's request to stop is not an error, but the interrupted file is, so two log lines go
    // with one report.
    QCOMPARE(errorReports(status), 1);
    QCOMPARE(readFile(dest), QByteArray("old copy"));
    QCOMPARE(entriesOf(dst()), QStringList{QStringLiteral("big.bin")});
}

// A 1 MiB memory file system really runs out of space under a 2 MiB file. Mounting needs
// privileges, so the test is skipped where it is refused.
void TestThreadCopy::fullDisk()
{
    const QString mountPoint = dst() + QStringLiteral("/small");
    QVERIFY(QDir().mkdir(mountPoint));
    if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP(qPrintable(QStringLiteral("a 1 MiB tmpfs cannot be mounted here: ")
                         + QString::fromLocal8Bit(strerror(errno))));
    // Unmounts in the destructor, because a failed QCOMPARE returns from the function at once.
    // MNT_DETACH detaches the mount even if something still uses it, so that cleanup() can delete
    // the tree.
    struct Unmount
    {
        QByteArray point;
        ~Unmount() { ::umount2(point.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(mountPoint)};

    const QString source = src() + QStringLiteral("/f.bin");
    const QString dest = mountPoint + QStringLiteral("/f.bin");
    QVERIFY(writeFile(source, QByteArray(2 * 1024 * 1024, 'f')));
    QVERIFY(writeFile(dest, QByteArray(1000, 'o')));
    ThreadCopy job;
    job.setOptions(options());
    // Of this total the whole file would be 50 percent. No more than 1 MiB fits on the disk, which
    // is why the last check puts the percentage below 25.
    job.setByteTotal(4 * 1024 * 1024);
    QSignalSpy status(&job, &ThreadCopy::setTaskStatus);
    job.copySingleFile(source, mountPoint);
    QCOMPARE(job.logLines(),
             QStringList{QStringLiteral("Задание Тест. Ошибка записи (нет свободного места на диске). Сбойный файл "
                                        "удален: ")
                         + dest + QLatin1Char(' ') + QString::fromLocal8Bit(strerror(ENOSPC))});
    QCOMPARE(errorReports(status), 1);
    // The old copy is still complete, so the new content was not being written over it.
    QCOMPARE(readFile(dest), QByteArray(1000, 'o'));
    QCOMPARE(entriesOf(mountPoint), QStringList{QStringLiteral("f.bin")});
    QVERIFY(job.percent() > 0.0 && job.percent() < 25.0);
}

// The counterpart of the full disk: a write fails for another reason, and the message must not
// blame missing space.
void TestThreadCopy::writeErrorWithSpaceLeft()
{
    const QString source = src() + QStringLiteral("/f.bin");
    const QString dest = dst() + QStringLiteral("/f.bin");
    QVERIFY(writeFile(source, QByteArray(1024 * 1024, 'f')));
    QVERIFY(writeFile(dest, "old"));
    ThreadCopy job;
    job.setOptions(options());
    // A file size limit of 256 KiB makes writes fail with EFBIG while the disk has room.
    struct rlimit old;
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
    // The kernel answers a write beyond the limit with SIGXFSZ, which ends the process by default.
    // With the signal ignored, the write returns EFBIG and the job can report it.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old;
    // Lowering the soft limit alone allows it to be raised again without privileges. It holds for
    // the whole process, test output files included, so it is restored right after the copy and
    // before any check that could return early.
    limit.rlim_cur = 256 * 1024;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
    job.copySingleFile(source, dst());
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    QCOMPARE(job.logLines(),
             QStringList{QStringLiteral("Задание Тест. Ошибка записи. Сбойный файл удален: ") + dest + QLatin1Char(' ')
                         + QString::fromLocal8Bit(strerror(EFBIG))});
    QCOMPARE(readFile(dest), QByteArray("old"));
    QCOMPARE(entriesOf(dst()), QStringList{QStringLiteral("f.bin")});
}

// Root may read a file whatever its mode, so the refusal has to be provoked in a separate process
// that runs as nobody.
void TestThreadCopy::unreadableSourceAsUnprivilegedUser()
{
    // QTemporaryDir creates its folder for the owner alone. The path has to be opened up and dst
    // made writable, so that the mode of the source file is the one remaining reason for the
    // failure.
    openPathForOthers(src());
    QVERIFY(::chmod(QFile::encodeName(dst()).constData(), 0777) == 0);
    const QString source = src() + QStringLiteral("/secret.txt");
    QVERIFY(writeFile(source, "secret"));
    QVERIFY(::chmod(QFile::encodeName(source).constData(), 0600) == 0);
    bool ran = false;
    const QStringList lines = runProbeAsNobody({QStringLiteral("copy"), source, dst()}, &ran);
    QVERIFY2(ran, "the probe could not be run as nobody through setpriv");
    // The probe uses its own task name, so the line begins differently from those of the other
    // tests.
    QCOMPARE(lines,
             QStringList{QStringLiteral("Задание Проба. Невозможно прочитать ") + source + QLatin1Char(' ')
                         + QString::fromLocal8Bit(strerror(EACCES))});
    QVERIFY(entriesOf(dst()).isEmpty());
}

void TestThreadCopy::md5ComparisonEndsOnStop_data()
{
    // 256 KiB and 4 MiB lie on either side of the 1 MiB from which the two files are read side by
    // side, so both ways of reading are covered.
    QTest::addColumn<int>("size");
    QTest::newRow("read one after the other") << 4 * 65536;
    QTest::newRow("read side by side") << 4 * 1024 * 1024;
}

void TestThreadCopy::md5ComparisonEndsOnStop()
{
    QFETCH(int, size);
    const QString one = src() + QStringLiteral("/one");
    const QString two = src() + QStringLiteral("/two");
    const QByteArray content(size, 'e');
    QVERIFY(writeFile(one, content));
    QVERIFY(writeFile(two, content));
    ThreadCopy job;
    job.setOptions(options());
    QSignalSpy status(&job, &ThreadCopy::setTaskStatus);
    job.requestStop();
    // Equal files, but the comparison gives up at its first chunk instead of reading both to the end.
    QVERIFY(!job.filesEqualByMd5(one, two));
    QCOMPARE(job.logLines(), QStringList{QStringLiteral("Задание Тест попытка принудительного останова")});
    QCOMPARE(errorReports(status), 0);
}

void TestThreadCopy::replacementReachesDiskBeforeRename_data()
{
    QTest::addColumn<bool>("replacement");
    QTest::addColumn<bool>("tree");
    QTest::newRow("replacement of an older copy") << true << false;
    // A new file is written in place: no rename, no sync, and its times come after the whole content.
    QTest::newRow("new file") << false << false;
    // In a tree the replacements of a folder are synced together, with one sync of the file system, then renamed.
    QTest::newRow("replacements in a tree") << true << true;
    QTest::newRow("new files in a tree") << false << true;
}

// Records the system calls of the probe with strace and checks their order. Content must be on
// disk before a rename puts it under the final name, or a power loss could leave the new name with
// missing content where a good old copy had been.
void TestThreadCopy::replacementReachesDiskBeforeRename()
{
    QFETCH(bool, replacement);
    QFETCH(bool, tree);
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("strace is not installed");
    const QString source = src() + QStringLiteral("/f.txt");
    QVERIFY(writeFile(source, "new content"));
    if (replacement)
        QVERIFY(writeFile(dst() + QStringLiteral("/f.txt"), "old"));
    // A second file of the folder, so that the one sync is seen to serve both.
    if (tree) {
        QVERIFY(writeFile(src() + QStringLiteral("/g.txt"), "more content"));
        if (replacement)
            QVERIFY(writeFile(dst() + QStringLiteral("/g.txt"), "old"));
    }
    // The trace lies beside src and dst, so it is neither copied in the tree case nor found in the
    // destination.
    const QString trace = m_dir->path() + QStringLiteral("/trace");
    QProcess probe;
    // The -f option follows threads and child processes, so that calls made by worker threads are
    // recorded too. The filter keeps just the calls whose order is examined below.
    probe.start(QStringLiteral("strace"),
                {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-e"),
                 QStringLiteral("trace=fdatasync,syncfs,rename,renameat,renameat2,copy_file_range,write,utimensat"),
                 QStringLiteral("-o"), trace, QStringLiteral(RENDAL_COPYJOB_PROBE),
                 tree ? QStringLiteral("tree") : QStringLiteral("copy"), tree ? src() : source, dst()});
    QVERIFY(probe.waitForFinished(60000));
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()), QString());
    QCOMPARE(readFile(dst() + QStringLiteral("/f.txt")), QByteArray("new content"));
    const QStringList calls = QString::fromUtf8(readFile(trace)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The indexes are line numbers in the trace, so comparing two of them compares the moments of
    // the calls. -1 means that the call was not seen.
    int sync = -1;
    int syncs = 0;
    int fileSystemSync = -1;
    int rename = -1;
    int firstRename = -1;
    int lastContent = -1;
    // Setting times through an open descriptor appears as utimensat with NULL for the path, which
    // is what the loop looks for.
    int times = -1;
    for (int i = 0; i < calls.size(); ++i) {
        if (calls.at(i).contains(QLatin1String("fdatasync("))) {
            sync = i;
            ++syncs;
        } else if (calls.at(i).contains(QLatin1String("syncfs("))) {
            fileSystemSync = i;
            ++syncs;
        } else if (calls.at(i).contains(QLatin1String("rename"))
                   && (calls.at(i).contains(QLatin1String("f.txt\")"))
                       || calls.at(i).contains(QLatin1String("g.txt\")")))) {
            // The quote and bracket after the name match a rename whose last argument is the final
            // name, that is, the step that publishes the copy. First and last are both kept, to
            // tell whether there were two.
            rename = i;
            firstRename = firstRename < 0 ? i : firstRename;
        } else if (calls.at(i).contains(QLatin1String("copy_file_range("))
                   || calls.at(i).startsWith(QLatin1String("write(")))
            lastContent = i;
        else if (calls.at(i).contains(QLatin1String("utimensat(")) && calls.at(i).contains(QLatin1String("NULL")))
            times = i;
    }
    const QString seen = calls.join(QLatin1Char('|'));
    if (replacement && tree) {
        // Two different positions mean that f.txt and g.txt were both renamed.
        QVERIFY2(rename >= 0 && firstRename != rename, qPrintable(seen));
        // One syncfs, and no fdatasync per file, has to come before the first of the renames in
        // order to cover both files.
        QVERIFY2(syncs == 1 && fileSystemSync >= 0 && fileSystemSync < firstRename, qPrintable(seen));
    } else if (replacement) {
        QVERIFY2(rename >= 0, qPrintable(seen));
        QVERIFY2(sync >= 0 && sync < rename, qPrintable(seen));
    } else {
        QVERIFY2(rename == -1, qPrintable(seen));
        QCOMPARE(syncs, 0);
        // In a file written in place, the time is the mark of completeness. Set before the last
        // content, it would let a half-written file pass as an unchanged one on the next run.
        QVERIFY2(lastContent >= 0 && times > lastContent, qPrintable(seen));
    }
}

// A copy also clears away temporary files that an interrupted run left in the destination folder.
// The four names show the limits: the exact pattern is needed, and no other process may be holding
// the file.
void TestThreadCopy::leftoverTemporaryIsRemoved()
{
    const QString source = src() + QStringLiteral("/a.txt");
    QVERIFY(writeFile(source, "content"));
    // What a killed run left, a name of the older pattern that could be anybody's, a user's file that merely looks
    // alike, and a temporary file another copy is writing right now (it holds its lock).
    const QString leftover = QStringLiteral(".a.txt.rendal~Xy12Ab");
    const QString unrelated = QStringLiteral(".a.txt.Xy12Ab");
    const QString lookalike = QStringLiteral(".notes.rendal~");
    const QString busy = QStringLiteral(".b.txt.rendal~Busy01");
    for (const QString& name : {leftover, unrelated, lookalike, busy})
        QVERIFY(writeFile(dst() + QLatin1Char('/') + name, "x"));
    // flock() belongs to the open file description and not to the process. The job opens the file
    // for itself and so meets this lock as a foreign one, although both are in the same process.
    const int held = ::open(QFile::encodeName(dst() + QLatin1Char('/') + busy).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QVERIFY(::flock(held, LOCK_EX | LOCK_NB) == 0);
    ThreadCopy job;
    job.setOptions(options());
    job.copySingleFile(source, dst());
    ::close(held);
    QCOMPARE(job.logLines(), QStringList());
    // Just the abandoned temporary file is gone. The list is sorted before the comparison, so the
    // order in which the names are written here does not matter.
    QStringList expected{QStringLiteral("a.txt"), unrelated, lookalike, busy};
    expected.sort();
    QCOMPARE(entriesOf(dst()), expected);
    QCOMPARE(readFile(dst() + QStringLiteral("/a.txt")), QByteArray("content"));
}

void TestThreadCopy::killedCopyIsNotTakenAsComplete_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("new file written in place") << QStringLiteral("copy") << true;
    QTest::newRow("never overwrite: a new file goes through a temporary file") << QStringLiteral("copy-keep") << false;
}

// Kills the probe while its copy is under way, looks at what is left, and runs the same command
// again. An incomplete file must be recognisable, so that the second run finishes it instead of
// skipping it.
void TestThreadCopy::killedCopyIsNotTakenAsComplete()
{
    QFETCH(QString, command);
    QFETCH(bool, inPlace);
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("strace is not installed");
    const QString source = src() + QStringLiteral("/big.bin");
    const QString dest = dst() + QStringLiteral("/big.bin");
    QByteArray content(4 * 1024 * 1024, 'k');
    for (int i = 0; i < content.size(); i += 1000)
        content[i] = char(i % 253);
    QVERIFY(writeFile(source, content));
    // The first entry is the access time and the second the modification time. Both lie years
    // back, so a file that still carries the moment of its writing cannot have the source's time
    // by chance.
    const timespec sourceTimes[2] = {{1300000000, 1}, {1400000000, 2}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), sourceTimes, 0) == 0);

    // Every chunk of the copy is held back by strace, so that the process is killed with the copy under way.
    QProcess traced;
    // The delay is in microseconds, 20 ms for each call that moves content. At 64 chunks of 64 KiB
    // that stretches the copy to more than a second, long enough for the loop below to catch it.
    traced.start(QStringLiteral("strace"),
                 {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                  QStringLiteral("-e"), QStringLiteral("inject=copy_file_range,write:delay_exit=20000"),
                  QStringLiteral(RENDAL_COPYJOB_PROBE), command, source, dst()});
    QVERIFY(traced.waitForStarted());
    // The probe is strace's child; its content is under way once the destination's entry holds some of it.
    const QString children = QStringLiteral("/proc/%1/task/%1/children").arg(traced.processId());
    bool underWay = false;
    for (int i = 0; i < 10000 && !underWay; ++i) {
        // Hidden names are included because the temporary file begins with a dot.
        for (const QString& name : QDir(dst()).entryList(QDir::Files | QDir::Hidden)) {
            // In place, the growing file is big.bin itself; otherwise it is a file under some
            // other name. Once it holds at least one chunk, the copy has started for certain.
            if ((name == QLatin1String("big.bin")) == inPlace
                && QFileInfo(dst() + QLatin1Char('/') + name).size() >= 65536)
                underWay = true;
        }
        if (!underWay)
            QThread::msleep(1);
    }
    QVERIFY(underWay);
    // The signal has to reach the probe and not strace, so its process id is read while it is
    // still running.
    const QList<QByteArray> pids = readFile(children).trimmed().split(' ');
    QCOMPARE(pids.size(), 1);
    QVERIFY(::kill(pids.first().toInt(), SIGKILL) == 0);
    QVERIFY(traced.waitForFinished(60000));

    struct stat st;
    if (inPlace) {
        // What the crash left under the file's name is incomplete and carries another time than its source's.
        QVERIFY(::stat(QFile::encodeName(dest).constData(), &st) == 0);
        // A complete file here would mean that the kill came too late and the case was not tested
        // at all.
        QVERIFY(st.st_size < off_t(content.size()));
        QVERIFY(!sameTime(st.st_mtim, sourceTimes[1]));
    } else {
        // When existing files are never overwritten, a half-written file under the final name
        // would block its own completion in every later run. That is why this mode fills a
        // temporary file first.
        QVERIFY(!QFile::exists(dest));
    }
    // The next run of the same task completes the copy and leaves nothing else behind.
    QProcess again;
    again.start(QStringLiteral(RENDAL_COPYJOB_PROBE), {command, source, dst()});
    QVERIFY(again.waitForFinished(60000));
    QCOMPARE(again.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(again.readAllStandardOutput()), QString());
    QCOMPARE(readFile(dest), content);
    QVERIFY(::stat(QFile::encodeName(dest).constData(), &st) == 0);
    QVERIFY(sameTime(st.st_mtim, sourceTimes[1]));
    // This also shows that the second run removed the temporary file of the killed one.
    QCOMPARE(entriesOf(dst()), QStringList{QStringLiteral("big.bin")});
}

// Three rows for each file system: an unchanged source, one changed later and one set back. A
// tolerance for rounded times must accept the first without swallowing the other two.
void TestThreadCopy::coarseDestinationTimes_data()
{
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<int>("laterSeconds");
    QTest::addColumn<bool>("copiedAgain");
    // FAT keeps modification times in steps of 2 s; ext4 with 128-byte inodes keeps whole seconds.
    for (const char* fs : {"vfat", "ext4"}) {
        const QString name = QString::fromLatin1(fs);
        QTest::newRow(qPrintable(name + QStringLiteral(": unchanged file is not copied again"))) << name << 0 << false;
        QTest::newRow(qPrintable(name + QStringLiteral(": a file changed 4 s later is copied"))) << name << 4 << true;
        // The shifted source lies less than 2 s before the time that FAT has stored, so a plain
        // tolerance of 2 s in both directions would miss this change.
        QTest::newRow(qPrintable(name + QStringLiteral(": a file set 3 s back is copied"))) << name << -3 << true;
    }
}

// Copies a file to a file system that cannot hold its full time and then runs a second job on it.
// The stored time differs from the source's even for an unchanged file, so an exact comparison
// would copy it again on each run.
void TestThreadCopy::coarseDestinationTimes()
{
    QFETCH(QString, fileSystem);
    QFETCH(int, laterSeconds);
    QFETCH(bool, copiedAgain);
    // A real small file system image, loop-mounted.
    const QString image = m_dir->path() + QStringLiteral("/fs.img");
    const QString mountPoint = dst() + QStringLiteral("/fs");
    QVERIFY(QDir().mkdir(mountPoint));
    {
        QFile file(image);
        // Resizing only sets the length, which gives mkfs an image of 16 MiB to fill.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(16 * 1024 * 1024));
    }
    // For ext4, the 128-byte inode is the point of the case: it has no room for the nanoseconds.
    const bool fat = fileSystem == QLatin1String("vfat");
    const int made = fat
        ? QProcess::execute(QStringLiteral("mkfs.vfat"), {QStringLiteral("-n"), QStringLiteral("PROBE"), image})
        : QProcess::execute(
            QStringLiteral("mkfs.ext4"),
            {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-I"), QStringLiteral("128"), image});
    if (made != 0)
        QSKIP(qPrintable(QStringLiteral("mkfs for ") + fileSystem + QStringLiteral(" is not available")));
    QProcess mount;
    mount.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mount.start(QStringLiteral("mount"),
                {QStringLiteral("-t"), fileSystem, QStringLiteral("-o"), QStringLiteral("loop"), image, mountPoint});
    if (!mount.waitForFinished(30000) || mount.exitCode() != 0)
        QSKIP(qPrintable(QStringLiteral("this kernel cannot loop-mount ") + fileSystem));
    // As in fullDisk(), the mount must be released on every way out of the function, before
    // cleanup() deletes the folder it sits on.
    struct Unmount
    {
        QByteArray point;
        ~Unmount() { ::umount2(point.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(mountPoint)};
    // mkfs.ext4 creates this folder, and it would appear in the list of entries compared at the
    // end.
    if (!fat)
        QVERIFY(::rmdir(QFile::encodeName(mountPoint + QStringLiteral("/lost+found")).constData()) == 0);

    const QString source = src() + QStringLiteral("/a.txt");
    const QString dest = mountPoint + QStringLiteral("/a.txt");
    QVERIFY(writeFile(source, "first"));
    // An odd second with nanoseconds: FAT stores the even second below it, ext4 the second itself.
    timespec sourceTime = noonOf(1, 123456789);
    sourceTime.tv_sec += 1;
    QVERIFY(setTimes(source, sourceTime, sourceTime));
    // FAT keeps no permission bits (the FUSE driver refuses chmod, the kernel's refuses most changes): that line
    // is the file system's answer, not the subject here.
    const auto otherLines = [](const QStringList& lines) {
        QStringList other;
        for (const QString& l : lines) {
            if (!l.contains(QStringLiteral(". Невозможно установить атрибуты ")))
                other << l;
        }
        return other;
    };
    {
        ThreadCopy first;
        first.setOptions(options());
        first.copySingleFile(source, mountPoint);
        QCOMPARE(otherLines(first.logLines()).join(QLatin1Char('|')), QString());
    }
    struct stat st;
    QVERIFY(statOf(dest, &st));
    // Checks the premise: were the time kept exactly, the rows below would pass without testing
    // any rounding. The next check makes sure that the difference really is rounding, at most 2 s.
    QVERIFY2(!sameTime(st.st_mtim, sourceTime), "FAT kept the full time: the case is not the one meant");
    QVERIFY2(qAbs(qint64(st.st_mtim.tv_sec) - qint64(sourceTime.tv_sec)) <= 2,
             qPrintable(QStringLiteral("%1 %2").arg(st.st_mtim.tv_sec).arg(sourceTime.tv_sec)));

    if (laterSeconds != 0) {
        // "other" has five bytes like "first", so the size stays equal and the time is the only
        // sign of the change.
        QVERIFY(writeFile(source, "other"));
        // From T + 1.123, four seconds later is T + 5.123, and three seconds back is T - 1.877.
        sourceTime.tv_sec += laterSeconds;
        QVERIFY(setTimes(source, sourceTime, sourceTime));
    }
    ThreadCopy again;
    // The detailed log gives one line for each file copied, which lets the test count the copies.
    again.setOptions(options([](CopyJobOptions& o) { o.ext_log = true; }));
    again.copySingleFile(source, mountPoint);
    const QStringList copies = again.logLines().filter(QStringLiteral("Копирование "));
    QCOMPARE(copies.size(), copiedAgain ? 1 : 0);
    QCOMPARE(otherLines(again.logLines()), copies);
    // The content confirms what the log says: the new text after a copy, the old one after a skip.
    QCOMPARE(readFile(dest), copiedAgain ? QByteArray("other") : QByteArray("first"));
    // No probe or temporary file is left on the destination.
    QCOMPARE(entriesOf(mountPoint), QStringList{QStringLiteral("a.txt")});
}

// Provides a main() with a QCoreApplication: an event loop for the signals and timed waits, but no
// need for a display.
QTEST_GUILESS_MAIN(TestThreadCopy)
#include "TestThreadCopy.moc"
