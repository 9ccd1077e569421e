/*
 * Runs ThreadCopy on small real folder trees for the purposes Preview, Verify and Restore, and
 * compares the decisions it reports with what is then on disk. A test builds its trees under a
 * fresh temporary folder, makes options with the fixture's options() and usually hands them to
 * runDecided, which collects the decisions, the totals and the job report. Preview and Verify must
 * leave the trees as they were, so they are checked against snapshots from treeOf; Restore is
 * checked by reading the files back. In the restore tests the roles turn round: the backup folder
 * is the source of the job. The last test stops a job from inside its own decision signal.
 */
#include "CopyJobFixture.h"

#include "copyjob/CopyDecision.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace CopyJobFixture;
using Kind = CopyDecision::Kind;

namespace {

// The two times lie 100000000 seconds apart and have no fraction, so a file system that stores
// times coarsely cannot blur which one is later.
const timespec older{1500000000, 0};
const timespec newer{1600000000, 0};

// The steps stop at the first failure, and their order counts: the folder must exist before the
// write, and the times come last because writing would set the modification time to now.
bool fileWithTime(const QString& path, const QByteArray& content, const timespec& time)
{
    return QDir().mkpath(QFileInfo(path).absolutePath()) && writeFile(path, content) && setTimes(path, time, time);
}

// A job run that also keeps every decision, in the order the job sent them.
struct DecidedRun
{
    JobReport report;
    QVector<CopyDecision> decisions;
    // Counted by the job itself and not from the list above, so a test can hold one against the
    // other.
    CopyDecisionTotals totals;

    // The kind decided for each destination path (Removed and Extra name only one).
    QMap<QString, Kind> kindByDestination() const
    {
        // A later decision for the same destination replaces an earlier one. Where a test needs
        // one particular kind, or the number of decisions, it goes to the list or the totals
        // instead.
        QMap<QString, Kind> kinds;
        for (const CopyDecision& d : decisions)
            kinds.insert(d.destination, d.kind);
        return kinds;
    }
};

// Runs one job to its end and returns what it said. onBatch, when given, is called after each
// delivered batch has been added, while the job is still at work, so it can act on the job in
// mid-run. It may be called more than once.
DecidedRun runDecided(const CopyJobOptions& options, const std::function<void(ThreadCopy&)>& onBatch = {})
{
    DecidedRun run;
    ThreadCopy job;
    job.setOptions(options);
    // Connected before the run starts, so that the first batch is not lost. The direct connection
    // runs the lambda in the thread that sends the signal, and the job cannot go on until it
    // returns; a queued one would let the walk continue and make a stop from onBatch arrive late.
    // The lambda holds references to locals, which is fine as the job is a local too, declared
    // after run and so destroyed before it.
    QObject::connect(
        &job, &ThreadCopy::decisions, &job,
        [&run, &job, &onBatch](const QVector<CopyDecision>& batch) {
            run.decisions += batch;
            if (onBatch)
                onBatch(job);
        },
        Qt::DirectConnection);
    run.report = runJob(job);
    // Read after runJob, when the totals cover the whole run.
    run.totals = job.decisionTotals();
    return run;
}

} // namespace

// Qt Test calls init() before and cleanup() after each test, and for a test with data once per
// row, so no row sees files left by another. A slot ending in _data supplies the rows for the test
// of the same name; the two names must change together. makeMixedTrees is kept out of the slots so
// that it is not run as a test.
class TestCopyPurposes : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void previewDecidesEachKind_data();
    void previewDecidesEachKind();
    void previewWritesNothing();
    void previewEqualsWhatTheRunDoes_data();
    void previewEqualsWhatTheRunDoes();
    void copyRunSendsNoDecisions();

    void verifyFindsChangedMissingAndExtra();
    void verifyEqualBackupHasNoDifferences();
    void verifyChosenVersion();

    void restoreKeepsDifferingFileAside_data();
    void restoreKeepsDifferingFileAside();
    void restoreKeepsPropertiesAndLinks();
    void restoreIntoSeveralTargets();
    void restoreKeepsFileWhereFolderGoes();

    void stopInTheMiddle_data();
    void stopInTheMiddle();

private:
    // A source and a backup that differ in every way a preview tells apart.
    void makeMixedTrees();

    // Owns the folder on disk: destroying the object deletes the tree below it. Held by pointer so
    // that init() can make a new one each time.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_source;
    QString m_dest;
};

void TestCopyPurposes::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The name of this folder matters: with do_add_dir the job puts the copy under the source's
    // own name, so tests expect paths such as dest/source/new.txt.
    m_source = m_dir->filePath(QStringLiteral("source"));
    m_dest = m_dir->filePath(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(m_source));
    QVERIFY(QDir().mkpath(m_dest));
}

void TestCopyPurposes::cleanup()
{
    m_dir.reset();
}

// The contents and times are chosen so that one property at a time differs. touched.txt has the
// same four bytes on both sides and a newer time in the source; grown.txt has equal times but 6
// bytes against 5. stale.txt and gone/old.txt exist in the backup alone, for the clearing, and
// skip.tmp in the source alone, for the filter. Tests count these files and their bytes, so adding
// one here changes the numbers they expect.
void TestCopyPurposes::makeMixedTrees()
{
    QVERIFY(fileWithTime(m_source + QStringLiteral("/new.txt"), "new", older));
    QVERIFY(fileWithTime(m_source + QStringLiteral("/same.txt"), "same", older));
    QVERIFY(fileWithTime(m_dest + QStringLiteral("/same.txt"), "same", older));
    QVERIFY(fileWithTime(m_source + QStringLiteral("/touched.txt"), "abcd", newer));
    QVERIFY(fileWithTime(m_dest + QStringLiteral("/touched.txt"), "abcd", older));
    QVERIFY(fileWithTime(m_source + QStringLiteral("/grown.txt"), "longer", older));
    QVERIFY(fileWithTime(m_dest + QStringLiteral("/grown.txt"), "short", older));
    // Same size and time, other content: only MD5 tells.
    QVERIFY(fileWithTime(m_source + QStringLiteral("/sub/secret.txt"), "AAAA", older));
    QVERIFY(fileWithTime(m_dest + QStringLiteral("/sub/secret.txt"), "BBBB", older));
    QVERIFY(fileWithTime(m_source + QStringLiteral("/skip.tmp"), "tmp", older));
    QVERIFY(fileWithTime(m_dest + QStringLiteral("/sub/stale.txt"), "stale", older));
    QVERIFY(QDir().mkpath(m_dest + QStringLiteral("/gone")));
    QVERIFY(fileWithTime(m_dest + QStringLiteral("/gone/old.txt"), "old", older));
}

void TestCopyPurposes::previewDecidesEachKind_data()
{
    QTest::addColumn<bool>("md5");
    QTest::addColumn<bool>("clearing");
    QTest::addColumn<bool>("notOverwrite");
    QTest::newRow("times") << false << false << false;
    QTest::newRow("md5") << true << false << false;
    QTest::newRow("clearing") << false << true << false;
    QTest::newRow("never overwrite") << false << false << true;
}

// Each row switches on one option at most, so a changed decision can be put down to that option.
// The same trees serve all four rows.
void TestCopyPurposes::previewDecidesEachKind()
{
    QFETCH(bool, md5);
    QFETCH(bool, clearing);
    QFETCH(bool, notOverwrite);
    makeMixedTrees();
    const CopyJobOptions o = options([&](CopyJobOptions& o) {
        o.purpose = CopyPurpose::Preview;
        o.sourcefilesnames = QStringList{m_source};
        o.destdir = m_dest;
        o.cmp_md5 = md5;
        o.docleardest = clearing;
        o.notrewrite = notOverwrite;
        o.ext.append(QStringLiteral("*.tmp"), FilterTable::Exclude);
    });
    const DecidedRun run = runDecided(o);
    QCOMPARE(run.report.errorReports, 0);
    const QMap<QString, Kind> kinds = run.kindByDestination();
    // A path without a decision comes back as KeptAside, a kind that none of the checks below
    // expects. Without that default a missing entry would read as the enumerator with value 0 and
    // could pass for a real decision.
    const auto kindOf = [&](const QString& relative) { return kinds.value(m_dest + relative, Kind::KeptAside); };
    QCOMPARE(kindOf(QStringLiteral("/new.txt")), Kind::New);
    QCOMPARE(kindOf(QStringLiteral("/skip.tmp")), Kind::Excluded);
    // Under notrewrite the three files have one answer although one is equal, one newer and one
    // larger: that the destination exists is enough, and the comparison does not show in the
    // result.
    if (notOverwrite) {
        QCOMPARE(kindOf(QStringLiteral("/same.txt")), Kind::NotOverwritten);
        QCOMPARE(kindOf(QStringLiteral("/touched.txt")), Kind::NotOverwritten);
        QCOMPARE(kindOf(QStringLiteral("/grown.txt")), Kind::NotOverwritten);
    } else {
        QCOMPARE(kindOf(QStringLiteral("/same.txt")), Kind::Unchanged);
        // The times differ but the bytes do not, so comparing by MD5 turns a file that would be
        // copied into one that is left alone.
        QCOMPARE(kindOf(QStringLiteral("/touched.txt")), md5 ? Kind::Unchanged : Kind::Newer);
        // 6 bytes against 5 gives the same answer with and without MD5.
        QCOMPARE(kindOf(QStringLiteral("/grown.txt")), Kind::SizeDiffers);
        QCOMPARE(kindOf(QStringLiteral("/sub/secret.txt")), md5 ? Kind::Md5Differs : Kind::Unchanged);
    }
    if (clearing) {
        QCOMPARE(kindOf(QStringLiteral("/sub/stale.txt")), Kind::Removed);
        QCOMPARE(kindOf(QStringLiteral("/gone/old.txt")), Kind::Removed);
        QCOMPARE(kindOf(QStringLiteral("/gone")), Kind::Removed);
        // Three removals are two files and the folder gone, which has a decision of its own. The
        // size is 5 + 3 = 8 bytes, so the folder adds nothing to it.
        QCOMPARE(run.totals.count(Kind::Removed), qint64(3));
        QCOMPARE(run.totals.size(Kind::Removed), qint64(QByteArray("stale").size() + QByteArray("old").size()));
    } else {
        QCOMPARE(run.totals.count(Kind::Removed), qint64(0));
    }
    // new.txt is the one file counted here, with its 3 bytes. skip.tmp is absent from the backup
    // as well, but the filter decides first and it is counted as Excluded.
    QCOMPARE(run.totals.count(Kind::New), qint64(1));
    QCOMPARE(run.totals.size(Kind::New), qint64(3));
    qint64 all = 0;
    for (qint64 count : run.totals.counts)
        all += count;
    // The counts over all kinds must add up to the number of decisions sent, so a batch that was
    // counted but not delivered, or the reverse, shows here.
    QCOMPARE(all, qint64(run.decisions.size()));
    for (const CopyDecision& d : run.decisions)
        QVERIFY2(!d.reasonText().isEmpty(), qPrintable(d.destination));
    const auto excluded = std::find_if(run.decisions.begin(), run.decisions.end(),
                                       [](const CopyDecision& d) { return d.kind == Kind::Excluded; });
    // Has to come before the two checks below, which read through the iterator.
    QVERIFY(excluded != run.decisions.end());
    QCOMPARE(excluded->cause, CopyDecision::Cause::Filter);
    QCOMPARE(excluded->reasonText(), QStringLiteral("исключен фильтром"));
}

// Switches on the options that would make a run change the disk: clearing, empty folders, the
// extra sub-folder and the programs before and after. The preview must report what they would lead
// to and still leave both trees, the time of the backup folder and the marker file alone.
void TestCopyPurposes::previewWritesNothing()
{
    makeMixedTrees();
    QVERIFY(::symlink("new.txt", QFile::encodeName(m_source + QStringLiteral("/link")).constData()) == 0);
    QVERIFY(QDir().mkpath(m_source + QStringLiteral("/empty")));
    // A read-only folder of the backup, which a run opens up for its owner while it writes.
    QVERIFY(::chmod(QFile::encodeName(m_dest + QStringLiteral("/sub")).constData(), 0555) == 0);
    const QString marker = m_dir->filePath(QStringLiteral("program-ran"));
    QVERIFY(writeScript(m_dir->filePath(QStringLiteral("before.sh")), QStringLiteral("touch '%1'").arg(marker)));
    // The snapshots come after the link, the empty folder and the chmod, so that they describe the
    // state the job finds.
    const QMap<QString, QString> sourceBefore = treeOf(m_source);
    const QMap<QString, QString> destBefore = treeOf(m_dest);
    // Comparing trees would miss an entry that was made in the backup folder and deleted again.
    // Either step changes the folder's modification time, so that is compared as well, down to the
    // nanosecond.
    struct stat destFolder;
    QVERIFY(statOf(m_dest, &destFolder));

    const CopyJobOptions o = options([&](CopyJobOptions& o) {
        o.purpose = CopyPurpose::Preview;
        o.sourcefilesnames = QStringList{m_source};
        o.destdir = m_dest;
        o.docleardest = true;
        o.copy_empty_dir = true;
        o.do_add_dir = true;
        o.do_before = true;
        // The same script serves as the program before and the program after, so a single missing
        // marker shows that neither was started.
        o.execute_before = m_dir->filePath(QStringLiteral("before.sh"));
        o.do_after = true;
        o.execute_after = m_dir->filePath(QStringLiteral("before.sh"));
        o.create_add_dir = false;
    });
    const DecidedRun run = runDecided(o);
    QVERIFY(!run.decisions.isEmpty());
    QCOMPARE(treeOf(m_source), sourceBefore);
    QCOMPARE(treeOf(m_dest), destBefore);
    struct stat after;
    QVERIFY(statOf(m_dest, &after));
    QCOMPARE(after.st_mtim.tv_sec, destFolder.st_mtim.tv_sec);
    QCOMPARE(after.st_mtim.tv_nsec, destFolder.st_mtim.tv_nsec);
    QVERIFY(!QFileInfo::exists(marker));
    // The add-dir sub-folder would be made, so everything under it is new and the old top entries go.
    const QMap<QString, Kind> kinds = run.kindByDestination();
    QCOMPARE(kinds.value(m_dest + QStringLiteral("/source/new.txt")), Kind::New);
    QCOMPARE(kinds.value(m_dest + QStringLiteral("/source/link")), Kind::New);
    QCOMPARE(kinds.value(m_dest + QStringLiteral("/source/empty")), Kind::New);
    // same.txt is equal in both trees, yet it goes: the copy would land in dest/source/same.txt,
    // and the one at the top of the backup belongs to nothing the job would write.
    QCOMPARE(kinds.value(m_dest + QStringLiteral("/same.txt"), Kind::KeptAside), Kind::Removed);
    // Without write permission on the folder its files could not be deleted when cleanup() removes
    // the temporary tree.
    QVERIFY(::chmod(QFile::encodeName(m_dest + QStringLiteral("/sub")).constData(), 0755) == 0);
}

void TestCopyPurposes::previewEqualsWhatTheRunDoes_data()
{
    QTest::addColumn<bool>("clearing");
    QTest::addColumn<bool>("md5");
    QTest::newRow("plain") << false << false;
    QTest::newRow("clearing") << true << false;
    QTest::newRow("clearing, md5") << true << true;
}

// Previews a job, then really runs it on the same trees and checks the forecast in three ways: the
// files written against the run's log, the entries removed against the tree, and each file's state
// before and after. The preview has to go first, since after the copy there would be little left
// to decide.
void TestCopyPurposes::previewEqualsWhatTheRunDoes()
{
    QFETCH(bool, clearing);
    QFETCH(bool, md5);
    makeMixedTrees();
    // Both jobs come from this one function and differ in the purpose alone, so a mismatch cannot
    // come from their options.
    const auto make = [&](CopyPurpose purpose) {
        return options([&](CopyJobOptions& o) {
            o.purpose = purpose;
            o.sourcefilesnames = QStringList{m_source};
            o.destdir = m_dest;
            o.docleardest = clearing;
            o.cmp_md5 = md5;
            o.ext_log = true;
            o.ext.append(QStringLiteral("*.tmp"), FilterTable::Exclude);
        });
    };
    const DecidedRun preview = runDecided(make(CopyPurpose::Preview));
    // Taken between the two runs, so the comparison with the later snapshot shows the work of the
    // copy run.
    const QMap<QString, QString> before = treeOf(m_dest);
    ThreadCopy copy;
    copy.setOptions(make(CopyPurpose::Copy));
    const JobReport ran = runJob(copy);
    QCOMPARE(ran.errorReports, 0);
    const QMap<QString, QString> after = treeOf(m_dest);

    // Each file the preview said would be written is in the run's log, and only those.
    QStringList previewCopies;
    QStringList previewRemoved;
    for (const CopyDecision& d : preview.decisions) {
        // Rebuilds the log line a copy run writes for this file: the full source path, then the
        // folder it goes to, without the file name. A change to the wording of that log line has
        // to be made here and in the prefix test below too.
        if (CopyDecision::isWrite(d.kind))
            previewCopies << QStringLiteral("Копирование ") + d.source + QStringLiteral(" в ")
                    + QFileInfo(d.destination).absolutePath();
        if (d.kind == Kind::Removed)
            previewRemoved << QDir(m_dest).relativeFilePath(d.destination);
        // The snapshots are keyed by the path relative to the folder they were taken of, hence the
        // conversion.
        const QString relative = QDir(m_dest).relativeFilePath(d.destination);
        if (d.kind == Kind::Unchanged)
            QCOMPARE(after.value(relative), before.value(relative));
        // A written file must look different afterwards. For touched.txt the bytes are the same
        // before and after, so this relies on the snapshot reflecting more than the content.
        if (CopyDecision::isWrite(d.kind))
            QVERIFY2(after.value(relative) != before.value(relative), qPrintable(relative));
    }
    QStringList runCopies;
    for (const QString& line : ran.deliveredLog) {
        if (line.startsWith(QStringLiteral("Копирование ")))
            runCopies << line;
    }
    // Sorted because the check is about which files are written, not about the order in which the
    // two runs meet them. Duplicates stay in the lists, so a file copied twice would show.
    previewCopies.sort();
    runCopies.sort();
    QCOMPARE(previewCopies, runCopies);
    // Two empty lists would be equal as well; this makes sure that something was copied.
    QVERIFY(!runCopies.isEmpty());
    // What the preview said the clearing removes is exactly what went.
    QStringList gone;
    // An entry of the old tree that has no key in the new one was removed. With clearing these are
    // gone, gone/old.txt and sub/stale.txt.
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        if (!after.contains(it.key()))
            gone << it.key();
    }
    previewRemoved.sort();
    gone.sort();
    QCOMPARE(previewRemoved, gone);
    // Ties the result to the option: without clearing nothing may vanish, with it something must.
    QCOMPARE(gone.isEmpty(), !clearing);
}

// No purpose is set here, so the job runs with the one options() supplies. The file check matters
// as much as the empty list: it shows that the run did copy and was not merely silent because it
// did nothing.
void TestCopyPurposes::copyRunSendsNoDecisions()
{
    makeMixedTrees();
    const DecidedRun run = runDecided(options([&](CopyJobOptions& o) {
        o.sourcefilesnames = QStringList{m_source};
        o.destdir = m_dest;
    }));
    QVERIFY(run.decisions.isEmpty());
    QVERIFY(QFileInfo::exists(m_dest + QStringLiteral("/new.txt")));
}

// Sets up one case of each result. changed.txt has four bytes and the same time on both sides, so
// the content has to be read to tell them apart. The two links have the same name but other
// targets.
void TestCopyPurposes::verifyFindsChangedMissingAndExtra()
{
    QVERIFY(fileWithTime(m_source + QStringLiteral("/same.txt"), "same", older));
    QVERIFY(fileWithTime(m_dest + QStringLiteral("/same.txt"), "same", older));
    // Same size and time: a copy run would keep it, the check reads it.
    QVERIFY(fileWithTime(m_source + QStringLiteral("/a/changed.txt"), "1111", older));
    QVERIFY(fileWithTime(m_dest + QStringLiteral("/a/changed.txt"), "2222", older));
    QVERIFY(fileWithTime(m_source + QStringLiteral("/a/missing.txt"), "m", older));
    QVERIFY(fileWithTime(m_dest + QStringLiteral("/a/extra.txt"), "extra", older));
    QVERIFY(::symlink("same.txt", QFile::encodeName(m_source + QStringLiteral("/link")).constData()) == 0);
    QVERIFY(::symlink("other.txt", QFile::encodeName(m_dest + QStringLiteral("/link")).constData()) == 0);
    const QMap<QString, QString> destBefore = treeOf(m_dest);
    const DecidedRun run = runDecided(options([&](CopyJobOptions& o) {
        o.purpose = CopyPurpose::Verify;
        o.sourcefilesnames = QStringList{m_source};
        o.destdir = m_dest;
    }));
    QCOMPARE(run.report.errorReports, 0);
    const QMap<QString, Kind> kinds = run.kindByDestination();
    QCOMPARE(kinds.value(m_dest + QStringLiteral("/same.txt")), Kind::Unchanged);
    QCOMPARE(kinds.value(m_dest + QStringLiteral("/a/changed.txt")), Kind::Differs);
    QCOMPARE(kinds.value(m_dest + QStringLiteral("/a/missing.txt")), Kind::Missing);
    QCOMPARE(kinds.value(m_dest + QStringLiteral("/a/extra.txt")), Kind::Extra);
    QCOMPARE(kinds.value(m_dest + QStringLiteral("/link")), Kind::Differs);
    // The four are changed.txt, missing.txt, extra.txt and the link. With same.txt that makes five
    // decisions, so the folder a gets none of its own.
    QCOMPARE(run.totals.differences(), qint64(4));
    QCOMPARE(run.decisions.size(), 5);
    QCOMPARE(treeOf(m_dest), destBefore);
}

// Lets a real copy run make the backup and then checks it. Both jobs need the same do_add_dir: the
// copy goes to dest/source, and a check without the option would look for the files one level
// higher.
void TestCopyPurposes::verifyEqualBackupHasNoDifferences()
{
    QVERIFY(fileWithTime(m_source + QStringLiteral("/x/one.txt"), "one", older));
    QVERIFY(fileWithTime(m_source + QStringLiteral("/two.txt"), "two", newer));
    ThreadCopy copy;
    copy.setOptions(options([&](CopyJobOptions& o) {
        o.sourcefilesnames = QStringList{m_source};
        o.destdir = m_dest;
        o.do_add_dir = true;
    }));
    QCOMPARE(runJob(copy).errorReports, 0);
    const DecidedRun run = runDecided(options([&](CopyJobOptions& o) {
        o.purpose = CopyPurpose::Verify;
        o.sourcefilesnames = QStringList{m_source};
        o.destdir = m_dest;
        o.do_add_dir = true;
    }));
    QCOMPARE(run.totals.differences(), qint64(0));
    // The two files; the folder x is not counted. This also rules out a check that found no
    // differences because it looked at nothing.
    QCOMPARE(run.totals.count(Kind::Unchanged), qint64(2));
}

// Two version folders hold the same file name with contents of equal length and equal time, now
// and was, and the source holds now. Which version was read therefore shows in the result as well
// as in the destination path.
void TestCopyPurposes::verifyChosenVersion()
{
    QVERIFY(fileWithTime(m_source + QStringLiteral("/file.txt"), "now", older));
    QVERIFY(fileWithTime(m_dest + QStringLiteral("/01.01.2020/file.txt"), "now", older));
    QVERIFY(fileWithTime(m_dest + QStringLiteral("/02.01.2020/file.txt"), "was", older));
    const auto verify = [&](const QString& version) {
        return runDecided(options([&](CopyJobOptions& o) {
            o.purpose = CopyPurpose::Verify;
            o.sourcefilesnames = QStringList{m_source};
            o.destdir = m_dest;
            o.create_add_dir = true;
            o.verifyVersion = version;
        }));
    };
    const DecidedRun chosen = verify(QStringLiteral("01.01.2020"));
    // The other version folder must not be reported as extra, or this would not be 0.
    QCOMPARE(chosen.totals.differences(), qint64(0));
    QCOMPARE(chosen.decisions.value(0).destination, m_dest + QStringLiteral("/01.01.2020/file.txt"));
    // Without a choice the newest version is checked.
    const DecidedRun newest = verify(QString());
    QCOMPARE(newest.totals.count(Kind::Differs), qint64(1));
    QCOMPARE(newest.decisions.value(0).destination, m_dest + QStringLiteral("/02.01.2020/file.txt"));
    // A version that does not exist is an error: one report, no decisions. Nothing falls back to
    // another version, and the check does not create the folder it was asked for.
    const DecidedRun unknown = verify(QStringLiteral("03.01.2020"));
    QVERIFY(unknown.decisions.isEmpty());
    QCOMPARE(unknown.report.errorReports, 1);
    QVERIFY(!QFileInfo::exists(m_dest + QStringLiteral("/03.01.2020")));
}

void TestCopyPurposes::restoreKeepsDifferingFileAside_data()
{
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("nameTaken");
    QTest::newRow("kept aside") << false << false;
    QTest::newRow("kept aside, name taken") << false << true;
    QTest::newRow("overwrite") << true << false;
}

// The backup copy of doc.txt is older than the one at the place, and a restore must bring it back
// all the same. Depending on the row the newer file is first renamed with the suffix or simply
// replaced. equal.txt and live.txt stand for what a restore must leave alone: a file that already
// matches and one the backup does not know.
void TestCopyPurposes::restoreKeepsDifferingFileAside()
{
    QFETCH(bool, overwrite);
    QFETCH(bool, nameTaken);
    const QString backup = m_dest;
    const QString place = m_source;
    QVERIFY(fileWithTime(backup + QStringLiteral("/doc.txt"), "backed up", older));
    QVERIFY(fileWithTime(backup + QStringLiteral("/equal.txt"), "equal", older));
    QVERIFY(fileWithTime(backup + QStringLiteral("/d/only.txt"), "only", older));
    QVERIFY(fileWithTime(place + QStringLiteral("/doc.txt"), "edited since", newer));
    QVERIFY(fileWithTime(place + QStringLiteral("/equal.txt"), "equal", older));
    QVERIFY(fileWithTime(place + QStringLiteral("/live.txt"), "not in the backup", newer));
    const QString suffix = QStringLiteral(".до-восстановления");
    if (nameTaken)
        QVERIFY(fileWithTime(place + QStringLiteral("/doc.txt") + suffix, "earlier", older));
    const DecidedRun run = runDecided(options([&](CopyJobOptions& o) {
        o.purpose = CopyPurpose::Restore;
        o.sourcefilesnames = QStringList{backup};
        o.destdir = place;
        o.restoreSuffix = suffix;
        o.restoreOverwrite = overwrite;
        // A restore takes no clearing and no filter of the task.
        o.docleardest = true;
        o.ext.append(QStringLiteral("*.txt"), FilterTable::Exclude);
    }));
    QCOMPARE(run.report.errorReports, 0);
    QCOMPARE(readFile(place + QStringLiteral("/doc.txt")), QByteArray("backed up"));
    QCOMPARE(readFile(place + QStringLiteral("/d/only.txt")), QByteArray("only"));
    QCOMPARE(readFile(place + QStringLiteral("/live.txt")), QByteArray("not in the backup"));
    QCOMPARE(readFile(place + QStringLiteral("/equal.txt")), QByteArray("equal"));
    // With the name taken the result is doc.txt.до-восстановления (2): the number is added after
    // the suffix, and the file saved earlier keeps its name and content.
    const QString asideName
        = place + QStringLiteral("/doc.txt") + suffix + (nameTaken ? QStringLiteral(" (2)") : QString());
    if (overwrite) {
        // Listing the whole folder shows that no file with the suffix was left behind.
        QCOMPARE(entriesOf(place),
                 (QStringList{QStringLiteral("d"), QStringLiteral("doc.txt"), QStringLiteral("equal.txt"),
                              QStringLiteral("live.txt")}));
        QCOMPARE(run.totals.count(Kind::KeptAside), qint64(0));
    } else {
        QCOMPARE(readFile(asideName), QByteArray("edited since"));
        QCOMPARE(run.totals.count(Kind::KeptAside), qint64(1));
        const auto aside = std::find_if(run.decisions.begin(), run.decisions.end(),
                                        [](const CopyDecision& d) { return d.kind == Kind::KeptAside; });
        QCOMPARE(aside->keptAs, asideName);
        // The new name must also be in the log the user gets, since it tells where the edited file
        // went.
        QVERIFY(run.report.deliveredLog.join(QLatin1Char('\n')).contains(asideName));
        if (nameTaken)
            QCOMPARE(readFile(place + QStringLiteral("/doc.txt") + suffix), QByteArray("earlier"));
    }
    // Nothing equal was touched, nothing at the place went.
    QCOMPARE(run.kindByDestination().value(place + QStringLiteral("/equal.txt")), Kind::Unchanged);
    QCOMPARE(run.totals.count(Kind::Removed), qint64(0));
}

// Restores one version folder to a place that does not exist yet, two levels deep, so the job has
// to make the folders. The content of the version lands directly in the target, without a
// sub-folder named after the version.
void TestCopyPurposes::restoreKeepsPropertiesAndLinks()
{
    const QString version = m_dest + QStringLiteral("/01.01.2020");
    QVERIFY(fileWithTime(version + QStringLiteral("/bin/tool"), "#!/bin/sh\n", older));
    QVERIFY(::chmod(QFile::encodeName(version + QStringLiteral("/bin/tool")).constData(), 0750) == 0);
    QVERIFY(::symlink("bin/tool", QFile::encodeName(version + QStringLiteral("/tool-link")).constData()) == 0);
    // Two names of one file in the backup stay two names of one file.
    QVERIFY(::link(QFile::encodeName(version + QStringLiteral("/bin/tool")).constData(),
                   QFile::encodeName(version + QStringLiteral("/tool-second")).constData())
            == 0);
    const QString target = m_dir->filePath(QStringLiteral("restored/here"));
    const DecidedRun run = runDecided(options([&](CopyJobOptions& o) {
        o.purpose = CopyPurpose::Restore;
        o.sourcefilesnames = QStringList{version};
        o.destdir = target;
    }));
    QCOMPARE(run.report.errorReports, 0);
    struct stat tool;
    QVERIFY(statOf(target + QStringLiteral("/bin/tool"), &tool));
    // The mask drops the file type bits of st_mode and leaves the permissions to compare.
    QCOMPARE(tool.st_mode & 07777, mode_t(0750));
    QCOMPARE(tool.st_mtim.tv_sec, older.tv_sec);
    // The link text has to come back as it was. It is relative, so it leads to the restored tool
    // and not into the backup.
    QCOMPARE(linkText(target + QStringLiteral("/tool-link")), QByteArray("bin/tool"));
    struct stat second;
    QVERIFY(statOf(target + QStringLiteral("/tool-second"), &second));
    // The same inode number means one file with two names; two separate copies would have equal
    // content but different numbers.
    QCOMPARE(second.st_ino, tool.st_ino);
    QCOMPARE(treeOf(target), treeOf(version));
}

// restoreTargets goes with sourcefilesnames by position, so both lists need the same length and
// order. The content of a folder goes straight into its target, while a single file keeps its name
// inside its target: single.txt becomes etc/single.txt. None of the three targets exists
// beforehand.
void TestCopyPurposes::restoreIntoSeveralTargets()
{
    QVERIFY(fileWithTime(m_dest + QStringLiteral("/docs/a.txt"), "a", older));
    QVERIFY(fileWithTime(m_dest + QStringLiteral("/photos/b.jpg"), "b", older));
    QVERIFY(fileWithTime(m_dest + QStringLiteral("/single.txt"), "s", older));
    const QString first = m_dir->filePath(QStringLiteral("home/docs"));
    const QString second = m_dir->filePath(QStringLiteral("media/photos"));
    const QString third = m_dir->filePath(QStringLiteral("etc"));
    const DecidedRun run = runDecided(options([&](CopyJobOptions& o) {
        o.purpose = CopyPurpose::Restore;
        o.sourcefilesnames = QStringList{m_dest + QStringLiteral("/docs"), m_dest + QStringLiteral("/photos"),
                                         m_dest + QStringLiteral("/single.txt")};
        o.restoreTargets = QStringList{first, second, third};
        o.destdir = m_dir->path();
    }));
    QCOMPARE(run.report.errorReports, 0);
    QCOMPARE(readFile(first + QStringLiteral("/a.txt")), QByteArray("a"));
    QCOMPARE(readFile(second + QStringLiteral("/b.jpg")), QByteArray("b"));
    QCOMPARE(readFile(third + QStringLiteral("/single.txt")), QByteArray("s"));
    // The three restored files; the folders made on the way are not counted.
    QCOMPARE(run.totals.count(Kind::New), qint64(3));
}

// restoreOverwrite is on, yet both old entries must survive under the suffix. Overwriting covers a
// file replaced by a file; where a file and a folder meet, the one in the way is moved aside.
void TestCopyPurposes::restoreKeepsFileWhereFolderGoes()
{
    QVERIFY(fileWithTime(m_dest + QStringLiteral("/notes/n.txt"), "n", older));
    // At the place a file now has the folder's name, and a folder the file's.
    QVERIFY(fileWithTime(m_source + QStringLiteral("/notes"), "a file now", newer));
    QVERIFY(fileWithTime(m_dest + QStringLiteral("/plain.txt"), "plain", older));
    QVERIFY(fileWithTime(m_source + QStringLiteral("/plain.txt/inside.txt"), "inside", newer));
    const DecidedRun run = runDecided(options([&](CopyJobOptions& o) {
        o.purpose = CopyPurpose::Restore;
        o.sourcefilesnames = QStringList{m_dest};
        o.destdir = m_source;
        o.restoreSuffix = QStringLiteral(".old");
        o.restoreOverwrite = true;
    }));
    QCOMPARE(run.report.errorReports, 0);
    QCOMPARE(readFile(m_source + QStringLiteral("/notes/n.txt")), QByteArray("n"));
    QCOMPARE(readFile(m_source + QStringLiteral("/notes.old")), QByteArray("a file now"));
    QCOMPARE(readFile(m_source + QStringLiteral("/plain.txt")), QByteArray("plain"));
    // The folder is renamed as a whole, so the file in it is found under the new folder name.
    QCOMPARE(readFile(m_source + QStringLiteral("/plain.txt.old/inside.txt")), QByteArray("inside"));
    QCOMPARE(run.totals.count(Kind::KeptAside), qint64(2));
}

void TestCopyPurposes::stopInTheMiddle_data()
{
    // The purpose travels as an int and is turned back into the enum in the test, so the data
    // column needs no metatype for the enum.
    QTest::addColumn<int>("purpose");
    QTest::newRow("preview") << int(CopyPurpose::Preview);
    QTest::newRow("verify") << int(CopyPurpose::Verify);
    QTest::newRow("restore") << int(CopyPurpose::Restore);
}

void TestCopyPurposes::stopInTheMiddle()
{
    QFETCH(int, purpose);
    // Three batches' worth of files, so that when the first batch arrives there are still files to
    // visit. With one batch or less the job could be finished before the stop is seen.
    const int files = 3 * ThreadCopy::decisionBatchSize;
    for (int i = 0; i < files; ++i)
        QVERIFY(writeFile(m_source + QStringLiteral("/f%1.txt").arg(i, 5, 10, QLatin1Char('0')), "x"));
    const QString target = m_dir->filePath(QStringLiteral("target"));
    // A restore gets a folder that does not exist yet, so what is in it afterwards was written by
    // the job. The other two use the empty backup folder, which must stay empty.
    const QString destination = CopyPurpose(purpose) == CopyPurpose::Restore ? target : m_dest;
    // The stop comes from the first batch, on the job's own thread, so the walk has the rest still before it.
    const DecidedRun run = runDecided(options([&](CopyJobOptions& o) {
                                          o.purpose = CopyPurpose(purpose);
                                          o.sourcefilesnames = QStringList{m_source};
                                          o.destdir = destination;
                                      }),
                                      [](ThreadCopy& job) { job.requestStop(); });
    QVERIFY(run.report.stoppedReported);
    QVERIFY(!run.decisions.isEmpty());
    // Fewer decisions than files shows that the walk was cut short. The exact number is left open,
    // as the job may decide a few more files before it sees the request.
    QVERIFY2(run.decisions.size() < files, qPrintable(QString::number(run.decisions.size())));
    QVERIFY(
        run.report.deliveredLog.join(QLatin1Char('\n')).contains(QStringLiteral("попытка принудительного останова")));
    if (CopyPurpose(purpose) == CopyPurpose::Restore) {
        const int restored = entriesOf(target).size();
        // Both bounds matter: what was restored before the stop stays in place, and the rest was
        // not written.
        QVERIFY(restored > 0 && restored < files);
    } else {
        QVERIFY(entriesOf(m_dest).isEmpty());
        // Verify found nothing but missing files, and stopped before it could say what is extra.
        QCOMPARE(run.totals.count(Kind::Extra), qint64(0));
    }
}

QTEST_GUILESS_MAIN(TestCopyPurposes)
#include "TestCopyPurposes.moc"
