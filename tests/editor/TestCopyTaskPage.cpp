// The copy task's page driven through its own interface: what it is filled with is what it reads back, field by field.
#include "RecordingDialogs.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "editor/CopyTaskPage.h"
#include "editor/add_my_task.h"

#include <QStandardItemModel>
#include <QtTest>

#include <memory>

namespace {

using Rows = QList<QPair<QString, int>>;

// Flattens a filter model into (text, mark) pairs from the top row down, so that QCOMPARE can
// compare two lists by value and order. Column 0 gives the text and column 1 the mark. A null
// model gives an empty list, just as a model without rows does.
Rows rowsOf(const QStandardItemModel* model)
{
    Rows rows;
    if (!model)
        return rows;
    for (int r = 0; r < model->rowCount(); ++r)
        rows.append({model->index(r, 0).data(Qt::EditRole).toString(), model->index(r, 1).data(Qt::EditRole).toInt()});
    return rows;
}

} // namespace

// QTest::addColumn and QFETCH carry the struct in a QVariant, which needs it declared as a
// metatype. The macro has to stand outside any namespace and before the first use. Rows needs no
// such line, because Qt declares QList and QPair of known types by itself.
Q_DECLARE_METATYPE(CopyTaskParams)

class TestCopyTaskPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readsBackWhatItWasFilledWith_data();
    void readsBackWhatItWasFilledWith();

private:
    std::unique_ptr<RecordingDialogs> m_dialogs;
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<add_my_task> m_editor;
};

void TestCopyTaskPage::init()
{
    m_dialogs = std::make_unique<RecordingDialogs>();
    // The time is fixed so that nothing on the page depends on the day of the run. The editor
    // takes a plain pointer to the clock, so the clock is made first.
    m_clock = std::make_unique<TestClock>(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    m_editor = std::make_unique<add_my_task>(nullptr, m_clock.get());
}

void TestCopyTaskPage::cleanup()
{
    // The editor goes first, while the dialogs and the clock it was given still exist. The clock
    // stays until the next init() replaces it, and by then no editor points to it.
    m_editor.reset();
    m_dialogs.reset();
}

void TestCopyTaskPage::readsBackWhatItWasFilledWith_data()
{
    QTest::addColumn<CopyTaskParams>("task");
    QTest::addColumn<Rows>("ext");
    QTest::addColumn<Rows>("files");
    QTest::addColumn<Rows>("dirs");

    // Every switch on (of the two exclusive overwrite rules the second), the days rule with its number of days,
    // every text a value of its own, and entries of each kind with each mark.
    CopyTaskParams on;
    on.taskname = QStringLiteral("Копия 'документов'");
    // The second path sorts before the first, so a page that sorted its sources would fail here.
    // The last path has a space in it.
    on.sourcefilesnames
        = QStringList{QStringLiteral("/home/u/б"), QStringLiteral("/home/u/а"), QStringLiteral("/srv/x y")};
    on.destdir = QStringLiteral("/mnt/архив");
    on.create_add_dir = 1;
    on.name_add_dir = QStringLiteral("yyyy-MM-dd");
    on.docleardest = 1;
    on.notrewrite = 0;
    on.reWrite = 1;
    on.exDate = 1;
    on.condition = 3;
    on.ex_Date_Copy = QStringLiteral("15");
    on.exSize = 1;
    on.condition_2 = 2;
    // Larger than a 32-bit integer can hold (4294967295 at most), so a size that passed through
    // one on its way would come back changed.
    on.ex_Size_Copy = QStringLiteral("5000000000");
    on.sizeCombo = 3;
    on.do_before = 1;
    on.execute_before = QStringLiteral("/usr/bin/до");
    on.execute_before_cmd = QStringLiteral("--a \"1\"");
    on.execute_before_dir = QStringLiteral("/tmp/до");
    on.do_after = 1;
    // The spaces at both ends are part of the value: the page has to give the path back untrimmed.
    on.execute_after = QStringLiteral(" /usr/bin/после ");
    on.execute_after_cmd = QStringLiteral("--b");
    on.execute_after_dir = QStringLiteral("/tmp/после");
    on.cmp_md5 = 1;
    on.noRecursive = true;
    QTest::newRow("switches on, days before today")
        << on << Rows{{QStringLiteral("*.тмп"), 1}, {QStringLiteral("*.bak"), 0}, {QStringLiteral("*.doc"), 2}}
        << Rows{{QStringLiteral("/home/u/б/файл"), 2}} << Rows{{QStringLiteral("/home/u/а/кэш"), 1}};

    // Every switch off, the other overwrite rule and a date rule with its date.
    CopyTaskParams off;
    off.taskname = QStringLiteral("Одно");
    off.sourcefilesnames = QStringList{QStringLiteral("/a")};
    off.destdir = QStringLiteral("/b");
    off.notrewrite = 1;
    off.condition = 1;
    // The date rule's switch is not set in this row, yet the date is compared all the same: a rule
    // that is off still keeps its value.
    off.ex_Date_Copy = QStringLiteral("05.04.2027");
    off.condition_2 = 1;
    off.sizeCombo = 1;
    QTest::newRow("switches off, a date") << off << Rows{} << Rows{} << Rows{};
}

void TestCopyTaskPage::readsBackWhatItWasFilledWith()
{
    QFETCH(CopyTaskParams, task);
    QFETCH(Rows, ext);
    QFETCH(Rows, files);
    QFETCH(Rows, dirs);
    // The task only points at these models, so they live in the test's own scope until the last
    // comparison is done. The data rows hold the filter lists as plain values, and the pointers
    // are set here.
    QStandardItemModel extModel, filesModel, dirsModel;
    TestSupport::fillModel(&extModel, ext);
    TestSupport::fillModel(&filesModel, files);
    TestSupport::fillModel(&dirsModel, dirs);
    task.ext = &extModel;
    task.files = &filesModel;
    task.dirs = &dirsModel;

    CopyTaskPage* page = m_editor->copyPage();
    page->load(task);
    const CopyTaskParams back = page->read();

    // One comparison for each field, so that a failure names the field that was lost. A field
    // added to CopyTaskParams needs its own line here, or nothing would notice that the page drops
    // it.
    QCOMPARE(back.taskname, task.taskname);
    QCOMPARE(back.sourcefilesnames, task.sourcefilesnames);
    QCOMPARE(back.destdir, task.destdir);
    QCOMPARE(back.create_add_dir, task.create_add_dir);
    QCOMPARE(back.name_add_dir, task.name_add_dir);
    QCOMPARE(back.docleardest, task.docleardest);
    QCOMPARE(back.notrewrite, task.notrewrite);
    QCOMPARE(back.reWrite, task.reWrite);
    QCOMPARE(back.exDate, task.exDate);
    QCOMPARE(back.ex_Date_Copy, task.ex_Date_Copy);
    QCOMPARE(back.condition, task.condition);
    QCOMPARE(back.exSize, task.exSize);
    QCOMPARE(back.condition_2, task.condition_2);
    QCOMPARE(back.ex_Size_Copy, task.ex_Size_Copy);
    QCOMPARE(back.sizeCombo, task.sizeCombo);
    QCOMPARE(back.do_before, task.do_before);
    QCOMPARE(back.execute_before, task.execute_before);
    QCOMPARE(back.execute_before_cmd, task.execute_before_cmd);
    QCOMPARE(back.execute_before_dir, task.execute_before_dir);
    QCOMPARE(back.do_after, task.do_after);
    QCOMPARE(back.execute_after, task.execute_after);
    QCOMPARE(back.execute_after_cmd, task.execute_after_cmd);
    QCOMPARE(back.execute_after_dir, task.execute_after_dir);
    QCOMPARE(back.cmp_md5, task.cmp_md5);
    QCOMPARE(back.noRecursive, task.noRecursive);
    // The filter lists in their stored order, each entry with its mark.
    QCOMPARE(rowsOf(back.ext), ext);
    QCOMPARE(rowsOf(back.files), files);
    QCOMPARE(rowsOf(back.dirs), dirs);
    // Neither filling the page nor reading it may bring up a dialog of any kind.
    QVERIFY(m_dialogs->shown.isEmpty());
}

QTEST_MAIN(TestCopyTaskPage)
#include "TestCopyTaskPage.moc"
