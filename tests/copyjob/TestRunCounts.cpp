// What a copy run counted, entry by entry, over a tree whose every outcome is known, and the closing line that says
// it in the log.
#include "CopyJobFixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace CopyJobFixture;

class TestRunCounts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void countsOfAKnownTree_data();
    void countsOfAKnownTree();
    void dryRunsCountNothing_data();
    void dryRunsCountNothing();
    void emptySourceIsTold_data();
    void emptySourceIsTold();

private:
    // Valid only between init() and cleanup(). Qt Test calls the _data functions before init(),
    // when m_dir is null, so their rows hold bare names and the test bodies turn them into paths.
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test runs this before each data row, so every row starts from a fresh tree and no run sees
// what an earlier row left behind.
void TestRunCounts::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Three new files in two new folders, one equal copy, one changed and one the filter leaves out.
    QVERIFY(QDir().mkpath(path(QStringLiteral("src/sub/deep"))));
    QVERIFY(writeFile(path(QStringLiteral("src/new1.txt")), "aaaa"));
    QVERIFY(writeFile(path(QStringLiteral("src/sub/new2.txt")), "bbbbbb"));
    QVERIFY(writeFile(path(QStringLiteral("src/sub/deep/new3.txt")), "c"));
    QVERIFY(writeFile(path(QStringLiteral("src/same.txt")), "same"));
    // Eight bytes against the three in dst/changed.txt: the sizes differ, so the file is seen as
    // changed however close the two time stamps are.
    QVERIFY(writeFile(path(QStringLiteral("src/changed.txt")), "changed!"));
    QVERIFY(writeFile(path(QStringLiteral("src/skip.log")), "left out"));
    // This also makes dst itself, so a run has only sub and sub/deep left to make.
    QVERIFY(QDir().mkpath(path(QStringLiteral("dst/oldfolder"))));
    QVERIFY(writeFile(path(QStringLiteral("dst/same.txt")), "same"));
    // Both copies of same.txt get one fixed time. Left with the times of their writing, they could
    // differ in time though their content is equal, and the file might not count as unchanged.
    const timespec when{1700000000, 0};
    QVERIFY(setTimes(path(QStringLiteral("src/same.txt")), when, when));
    QVERIFY(setTimes(path(QStringLiteral("dst/same.txt")), when, when));
    QVERIFY(writeFile(path(QStringLiteral("dst/changed.txt")), "old"));
    // What only the clearing removes.
    QVERIFY(writeFile(path(QStringLiteral("dst/old.txt")), "old"));
    QVERIFY(writeFile(path(QStringLiteral("dst/oldfolder/x.txt")), "x"));
}

void TestRunCounts::cleanup()
{
    // Destroying the QTemporaryDir removes the whole tree from the disk.
    m_dir.reset();
}

void TestRunCounts::countsOfAKnownTree_data()
{
    QTest::addColumn<bool>("clearing");
    QTest::addColumn<bool>("missingSource");
    QTest::addColumn<qint64>("failed");
    QTest::addColumn<qint64>("removed");

    QTest::newRow("into an existing backup") << false << false << qint64(0) << qint64(0);
    // A source that is not there is reported by the size count and by the copy; errors count the reports.
    QTest::newRow("with a missing source") << false << true << qint64(2) << qint64(0);
    // old.txt, oldfolder/x.txt and oldfolder.
    QTest::newRow("clearing what the run did not write") << true << false << qint64(0) << qint64(3);
}

void TestRunCounts::countsOfAKnownTree()
{
    QFETCH(bool, clearing);
    QFETCH(bool, missingSource);
    QFETCH(qint64, failed);
    QFETCH(qint64, removed);
    ThreadCopy job;
    job.setOptions(options([&](CopyJobOptions& o) {
        o.sourcefilesnames = QStringList{path(QStringLiteral("src"))};
        if (missingSource)
            o.sourcefilesnames << path(QStringLiteral("nowhere"));
        o.destdir = path(QStringLiteral("dst"));
        o.docleardest = clearing;
        o.ext.append(QStringLiteral("*.log"), 1);
    }));
    const JobReport report = runJob(job);
    const RunCounts counts = job.runCounts();
    QVERIFY(counts.counted());
    QCOMPARE(counts.copied, qint64(3));
    QCOMPARE(counts.replaced, qint64(1));
    // same.txt, which is unchanged, and skip.log, which the filter leaves out: both kinds go into
    // one count.
    QCOMPARE(counts.skipped, qint64(2));
    QCOMPARE(counts.failed, failed);
    // new1, new2 and new3 plus the eight bytes of changed.txt: a replaced file adds to the bytes
    // though not to copied.
    QCOMPARE(counts.bytesWritten, qint64(4 + 6 + 1 + 8));
    QCOMPARE(counts.foldersMade, qint64(2));
    QCOMPARE(counts.removed, removed);
    QVERIFY(counts.started.isValid() && counts.ended.isValid() && counts.started <= counts.ended);
    // QCOMPARE wants the same type on both sides, hence the cast of the qint64 column.
    QCOMPARE(report.errorReports, int(failed));
    QCOMPARE(QFileInfo::exists(path(QStringLiteral("dst/old.txt"))), !clearing);

    // The closing line says the same, after the run time, whatever "log all events" says.
    const QString closing = report.deliveredLog.value(report.deliveredLog.size() - 2);
    // The closing line is the last but one in the log. value() gives an empty string when the log
    // is too short, so the check fails with a message instead of reading out of range.
    QVERIFY2(closing.startsWith(QStringLiteral("Задание Тест. Скопировано за: ")), qPrintable(closing));
    QVERIFY2(closing.endsWith(QStringLiteral(" сек. Скопировано файлов: 3 (19 Б), заменено: 1, пропущено: 2, ошибок: ")
                              + QString::number(failed)),
             qPrintable(closing));
    // section() from field 1 takes everything behind the first "сек. ", which must be exactly the
    // text countsText() builds from the same counts.
    QCOMPARE(closing.section(QStringLiteral("сек. "), 1), ThreadCopy::countsText(counts));
    QVERIFY(!job.sourceWasEmpty());

    // A second run finds everything in place: all six are skipped, nothing is written or made.
    ThreadCopy again;
    // Same options, and the destination as the first run left it.
    again.setOptions(job.options());
    runJob(again);
    const RunCounts second = again.runCounts();
    QCOMPARE(second.copied, qint64(0));
    QCOMPARE(second.replaced, qint64(0));
    // The five files now in place plus skip.log, which the filter leaves out again.
    QCOMPARE(second.skipped, qint64(6));
    QCOMPARE(second.bytesWritten, qint64(0));
    QCOMPARE(second.foldersMade, qint64(0));
    // Zero in the clearing row too: the first run already removed the three old entries, and what
    // it wrote belongs to the source.
    QCOMPARE(second.removed, qint64(0));
}

void TestRunCounts::dryRunsCountNothing_data()
{
    // The purpose travels as an int, so that CopyPurpose need not be known to the meta-type
    // system; the test casts it back.
    QTest::addColumn<int>("purpose");
    QTest::newRow("preview") << int(CopyPurpose::Preview);
    QTest::newRow("verify") << int(CopyPurpose::Verify);
}

void TestRunCounts::dryRunsCountNothing()
{
    QFETCH(int, purpose);
    ThreadCopy job;
    job.setOptions(options([&](CopyJobOptions& o) {
        o.sourcefilesnames = QStringList{path(QStringLiteral("src"))};
        o.destdir = path(QStringLiteral("dst"));
        o.purpose = CopyPurpose(purpose);
    }));
    const JobReport report = runJob(job);
    QVERIFY(!job.runCounts().counted());
    // same.txt at least must be found unchanged. This shows that the run did go through the tree,
    // so the absent counts are not those of a job that did nothing.
    QVERIFY(job.decisionTotals().count(CopyDecision::Kind::Unchanged) > 0);
    // Their closing line stays as it was.
    QVERIFY(report.deliveredLog.value(report.deliveredLog.size() - 2).endsWith(QStringLiteral(" сек. ")));
}

void TestRunCounts::emptySourceIsTold_data()
{
    // The content column describes what to put into the source: empty for nothing, a trailing
    // slash for folders, otherwise the name of one file.
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("empty");

    QTest::newRow("no entry at all") << QString() << true;
    // Folders hold no file; with copy_empty_dir off nothing is made of them.
    QTest::newRow("only empty folders") << QStringLiteral("a/b/") << true;
    // Empty means that the source holds no file, not that nothing was copied: a file that is
    // filtered out or unchanged still makes it non-empty.
    QTest::newRow("one file left out by the filter") << QStringLiteral("x.log") << false;
    QTest::newRow("one unchanged file") << QStringLiteral("same.txt") << false;
}

void TestRunCounts::emptySourceIsTold()
{
    QFETCH(QString, content);
    QFETCH(bool, empty);
    const QString source = path(QStringLiteral("only"));
    QVERIFY(QDir().mkpath(source));
    // "a/b/" makes the folders a and a/b; any other text becomes a file with the content "same".
    if (content.endsWith(QLatin1Char('/')))
        QVERIFY(QDir().mkpath(source + QLatin1Char('/') + content));
    else if (!content.isEmpty())
        QVERIFY(writeFile(source + QLatin1Char('/') + content, "same"));
    // Only this row needs a destination beforehand: an equal file with an equal time, so that the
    // run finds it unchanged and copies nothing.
    if (content == QLatin1String("same.txt")) {
        QVERIFY(QDir().mkpath(path(QStringLiteral("only-dst"))));
        QVERIFY(writeFile(path(QStringLiteral("only-dst/same.txt")), "same"));
        const timespec when{1700000000, 0};
        QVERIFY(setTimes(source + QStringLiteral("/same.txt"), when, when));
        QVERIFY(setTimes(path(QStringLiteral("only-dst/same.txt")), when, when));
    }
    ThreadCopy job;
    job.setOptions(options([&](CopyJobOptions& o) {
        o.sourcefilesnames = QStringList{source};
        o.destdir = path(QStringLiteral("only-dst"));
        o.ext.append(QStringLiteral("*.log"), 1);
    }));
    const JobReport report = runJob(job);
    // An empty source is no error. Nothing is reported or copied in any of the four rows, so
    // sourceWasEmpty() alone tells them apart.
    QCOMPARE(report.errorReports, 0);
    QCOMPARE(job.runCounts().copied, qint64(0));
    QCOMPARE(job.sourceWasEmpty(), empty);
}

// Starts a QCoreApplication only, so the test runs without a display.
QTEST_GUILESS_MAIN(TestRunCounts)
#include "TestRunCounts.moc"
