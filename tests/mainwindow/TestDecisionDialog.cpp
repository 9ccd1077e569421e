// The window's preview and check of a copy task: the dialog over the engine's own job, fed from a task record.
#include "TestSupport.h"

#include "app/ProgramSettings.h"
#include "copyjob/ThreadCopy.h"
#include "db/CopyTaskParams.h"
#include "mainwindow/DecisionDialog.h"
#include "mainwindow/DecisionListModel.h"
#include "scheduler/RunnerRecords.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

namespace {

// One copy task from `source` to `dest`, as the records would answer it.
class OneTask : public RunnerRecords
{
public:
    // With `clearing` set, the task also removes from the destination what the source does not
    // have.
    OneTask(const QString& source, const QString& dest, bool clearing)
        : m_source(source)
        , m_dest(dest)
        , m_clearing(clearing)
    {
    }
    // Only task 7 exists, as a copy task; another id gets kind 0. The tests therefore have to
    // start the dialog with 7.
    int taskKind(qint64 taskId, QString*) override { return taskId == 7 ? 1 : 0; }
    // Fills in just what the tests need and leaves the other fields as CopyTaskParams sets them.
    // The id is not looked at here, as taskKind() has already told the tasks apart.
    bool copyTask(qint64, CopyTaskParams& task, QString*) override
    {
        task.taskname = QStringLiteral("Документы");
        task.sourcefilesnames = QStringList{m_source};
        task.destdir = m_dest;
        task.docleardest = m_clearing ? 1 : 0;
        return true;
    }
    // This and the two methods below answer false and leave the error text untouched. The runs in
    // these tests still end normally, so they do not depend on a script, a schedule or a stored
    // time of the last run.
    bool scriptText(qint64, QString*, QString*) override { return false; }
    bool schedule(qint64, ScheduleParams&, QDateTime*, QString*) override { return false; }
    bool stampLastRun(qint64, const QDateTime&, QString*) override { return false; }

private:
    QString m_source;
    QString m_dest;
    bool m_clearing;
};

// Counts the rows the list shows after filtering, whereas dialog.model()->rowCount() counts all
// decisions received. The view is found by its object name, so renaming it in the dialog makes
// this dereference a null pointer.
int shownRows(DecisionDialog& dialog)
{
    return dialog.findChild<QTreeView*>(QStringLiteral("decisionList"))->model()->rowCount();
}

} // namespace

// Two tests let the job run to its end, one stops it, and the last feeds the model directly
// without a job. The job's progress reaches the dialog through the event loop, so results are read
// only after runEnded has been seen.
class TestDecisionDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void previewCountsAndFilters();
    void previewStops();
    void verifyShowsDifferencesAndLog();
    void hundredThousandEntriesFilter();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_source;
    QString m_dest;
    ProgramSettings m_settings;
};

void TestDecisionDialog::init()
{
    // A new folder for each test, deleted with its contents when cleanup() resets the pointer, so
    // files from one test cannot change the counts of the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_source = m_dir->filePath(QStringLiteral("source"));
    m_dest = m_dir->filePath(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(m_source) && QDir().mkpath(m_dest));
}

void TestDecisionDialog::cleanup()
{
    m_dir.reset();
}

void TestDecisionDialog::previewCountsAndFilters()
{
    QVERIFY(TestSupport::writeFile(m_source + QStringLiteral("/a.txt"), "aaa"));
    QVERIFY(TestSupport::writeFile(m_source + QStringLiteral("/b.txt"), "bb"));
    // Three files give one decision of each kind: a.txt is only in the source and is copied, b.txt
    // differs in size (2 bytes against 1) and is replaced, and old.log below is only in the
    // destination and is removed by clearing.
    QVERIFY(TestSupport::writeFile(m_dest + QStringLiteral("/b.txt"), "b"));
    QVERIFY(TestSupport::writeFile(m_dest + QStringLiteral("/old.log"), "old"));
    DecisionDialog dialog(CopyPurpose::Preview, std::make_unique<OneTask>(m_source, m_dest, true), m_settings, nullptr);
    // Connected before start(), so that the signal cannot be missed.
    QSignalSpy ended(&dialog, &DecisionDialog::runEnded);
    QString error;
    QVERIFY2(dialog.start(7, QStringLiteral("Документы"), &error), qPrintable(error));
    dialog.show();
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Предварительный просмотр: Документы"));
    QCOMPARE(dialog.model()->rowCount(), 3);
    QVERIFY2(dialog.summaryText().contains(QStringLiteral("Будет скопировано: 1 (")), qPrintable(dialog.summaryText()));
    QVERIFY(dialog.summaryText().contains(QStringLiteral("Будет заменено: 1 (")));
    QVERIFY(dialog.summaryText().contains(QStringLiteral("Будет удалено очисткой: 1 (")));
    QCOMPARE(dialog.resultText(), QStringLiteral("Просмотр завершен, ничего не записано"));
    // The replaced and the removed file are still as they were: a preview decides but does not
    // write.
    QCOMPARE(TestSupport::readFile(m_dest + QStringLiteral("/b.txt")), QByteArray("b"));
    QVERIFY(QFileInfo::exists(m_dest + QStringLiteral("/old.log")));

    auto* kinds = dialog.findChild<QComboBox*>(QStringLiteral("kindFilter"));
    // Chosen by label, so the test does not depend on the order of entries. An unknown label would
    // give index -1.
    kinds->setCurrentIndex(kinds->findText(QStringLiteral("Будет удалено очисткой")));
    QCOMPARE(shownRows(dialog), 1);
    const QModelIndex removed = dialog.filter()->index(0, DecisionListModel::DestinationColumn);
    QCOMPARE(removed.data().toString(), m_dest + QStringLiteral("/old.log"));
    QCOMPARE(dialog.filter()->index(0, DecisionListModel::ReasonColumn).data().toString(),
             QStringLiteral("удаляется очисткой"));
    // The first entry lifts the limit by kind. It must be reset before typing, because both
    // filters apply together and a.txt is not among the removed files.
    kinds->setCurrentIndex(0);
    // Typed in capitals to show that the text filter ignores case.
    dialog.findChild<QLineEdit*>(QStringLiteral("textFilter"))->setText(QStringLiteral("A.TXT"));
    QCOMPARE(shownRows(dialog), 1);
    QCOMPARE(dialog.filter()->index(0, DecisionListModel::ReasonColumn).data().toString(), QStringLiteral("новый"));
    QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("stopButton"))->isEnabled());
    QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("stopButton"))->toolTip().isEmpty());
}

void TestDecisionDialog::previewStops()
{
    // Enough files that the job is still at work when the stop is clicked right after the start.
    const int files = 20000;
    for (int i = 0; i < files; ++i)
        QVERIFY(TestSupport::writeFile(m_source + QStringLiteral("/f%1").arg(i), "x"));
    DecisionDialog dialog(CopyPurpose::Preview, std::make_unique<OneTask>(m_source, m_dest, false), m_settings,
                          nullptr);
    QSignalSpy ended(&dialog, &DecisionDialog::runEnded);
    QString error;
    QVERIFY(dialog.start(7, QStringLiteral("Документы"), &error));
    QVERIFY(dialog.isRunning());
    dialog.findChild<QPushButton*>(QStringLiteral("stopButton"))->click();
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(dialog.resultText(), QStringLiteral("Просмотр остановлен"));
    // Fewer decisions than files shows that the job was really cut short and did not just report a
    // stop at its end.
    QVERIFY(dialog.model()->rowCount() < files);
    QVERIFY(QDir(m_dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void TestDecisionDialog::verifyShowsDifferencesAndLog()
{
    QVERIFY(TestSupport::writeFile(m_source + QStringLiteral("/same.txt"), "same"));
    QVERIFY(TestSupport::writeFile(m_dest + QStringLiteral("/same.txt"), "same"));
    // Both versions are 4 bytes long, so comparing sizes would not tell them apart.
    QVERIFY(TestSupport::writeFile(m_source + QStringLiteral("/changed.txt"), "1111"));
    QVERIFY(TestSupport::writeFile(m_dest + QStringLiteral("/changed.txt"), "2222"));
    DecisionDialog dialog(CopyPurpose::Verify, std::make_unique<OneTask>(m_source, m_dest, false), m_settings, nullptr);
    QSignalSpy ended(&dialog, &DecisionDialog::runEnded);
    QString error;
    QVERIFY(dialog.start(7, QStringLiteral("Документы"), &error));
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Проверка копии: Документы"));
    QCOMPARE(dialog.resultText(), QStringLiteral("Копия отличается от источника, отличий: 1"));
    // The list opens on the differences.
    QCOMPARE(shownRows(dialog), 1);
    QCOMPARE(dialog.filter()->index(0, DecisionListModel::SourceColumn).data().toString(),
             m_source + QStringLiteral("/changed.txt"));
    QVERIFY(dialog.summaryText().contains(QStringLiteral("Совпадает: 1 (")));
    const QString log = dialog.findChild<QPlainTextEdit*>(QStringLiteral("logView"))->toPlainText();
    QVERIFY2(log.contains(QStringLiteral("Проверка копии")), qPrintable(log));
    // The check reports the difference but does not repair the copy.
    QCOMPARE(TestSupport::readFile(m_dest + QStringLiteral("/changed.txt")), QByteArray("2222"));
}

void TestDecisionDialog::hundredThousandEntriesFilter()
{
    DecisionDialog dialog(CopyPurpose::Preview, std::make_unique<OneTask>(m_source, m_dest, false), m_settings,
                          nullptr);
    dialog.show();
    // With uniform heights the view need not measure every row, which matters at this number of
    // entries.
    QVERIFY(dialog.findChild<QTreeView*>(QStringLiteral("decisionList"))->uniformRowHeights());
    // As the job sends them: batches of its size.
    const int total = 100000;
    // The total has to be a multiple of the batch size. Each batch is filled completely, so with a
    // size of 3000, for example, the loop would add 102000 entries and the count below would fail.
    for (int start = 0; start < total; start += ThreadCopy::decisionBatchSize) {
        QVector<CopyDecision> batch;
        for (int i = start; i < start + ThreadCopy::decisionBatchSize; ++i) {
            CopyDecision d;
            d.source = m_source + QStringLiteral("/f%1").arg(i);
            d.destination = m_dest + QStringLiteral("/f%1").arg(i);
            d.size = 10;
            // Every tenth entry is new: 0, 10, up to 99990, which makes 10000 of the 100000.
            d.kind = i % 10 == 0 ? CopyDecision::Kind::New : CopyDecision::Kind::Unchanged;
            batch.append(d);
        }
        dialog.model()->append(batch);
    }
    QCOMPARE(shownRows(dialog), total);
    auto* kinds = dialog.findChild<QComboBox*>(QStringLiteral("kindFilter"));
    kinds->setCurrentIndex(kinds->findText(QStringLiteral("Будет скопировано")));
    QCOMPARE(shownRows(dialog), total / 10);
    // The filter by kind stays on. By text alone 11 rows would match: f9999 and f99990 to f99999.
    dialog.findChild<QLineEdit*>(QStringLiteral("textFilter"))->setText(QStringLiteral("/f9999"));
    // f9999x with x a tenth: f99990 only, besides f9999 itself, which is no tenth.
    QCOMPARE(shownRows(dialog), 1);
}

QTEST_MAIN(TestDecisionDialog)
#include "TestDecisionDialog.moc"
