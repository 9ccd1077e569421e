/*
 * Checks CopyJobOptions::fromTask, which merges a stored task, a task id and the program settings
 * into one options object. The first test gives the fields values that tell them apart, converts
 * them, alters the filter models and then compares field by field. It runs once per row of its
 * data slot, because a single on/off pattern cannot tell fifteen switches apart. The second test
 * converts a task without filter models and with an unreadable size. No job runs, and the paths in
 * the models are just text.
 */
#include "app/ProgramSettings.h"
#include "copyjob/CopyJobOptions.h"
#include "db/CopyTaskParams.h"

#include <QStandardItemModel>
#include <QtTest>

// The options of a copy job as the task runner makes them from a stored task and the program options.
class TestCopyJobOptions : public QObject
{
    Q_OBJECT

private slots:
    void fromTaskCarriesEveryField_data();
    void fromTaskCarriesEveryField();
    void fromTaskWithoutFilterModels();
};

void TestCopyJobOptions::fromTaskCarriesEveryField_data()
{
    // Five rows are needed although i + 1 goes no higher than 15 and fits in four bits. Switch 14
    // has 15 = 1111, so it is on in rows 0 to 3, and row 4, where all the switches are off, is the
    // one that shows it off.
    QTest::addColumn<int>("bit");
    // Switch i is on when bit `bit` of i + 1 is set: over the five rows no two of the fifteen switches are equal
    // throughout, and each is on in one row and off in another, so a switch read from the wrong field shows.
    for (int bit = 0; bit < 5; ++bit)
        QTest::addRow("switch pattern, bit %d", bit) << bit;
}

// The order matters: convert, then alter the models, then compare. A new switch can take the next
// index, 15, whose 16 is on in row 4 alone; the five rows serve up to index 29, since index 30
// would be on in each of them.
void TestCopyJobOptions::fromTaskCarriesEveryField()
{
    QFETCH(int, bit);
    // For i = 4 the number is 5 = 101 in binary, so exDate is on in rows 0 and 2 and off in rows
    // 1, 3 and 4.
    const auto on = [bit](int i) { return (((i + 1) >> bit) & 1) != 0; };
    const auto stored = [&on](int i) { return on(i) ? 1 : 0; };
    const auto text = [](const char* name) -> QString { return QStringLiteral("значение ") + QLatin1String(name); };
    // Column 0 holds the text of a filter row and column 1 its mark as text, which has to arrive
    // as a number. The three lists have 1, 2 and 3 rows, so a list read from the wrong model
    // already fails on its size.
    QStandardItemModel ext(0, 2);
    ext.appendRow({new QStandardItem(QStringLiteral("*.log")), new QStandardItem(QStringLiteral("1"))});
    QStandardItemModel files(0, 2);
    files.appendRow({new QStandardItem(QStringLiteral("/data/a.txt")), new QStandardItem(QStringLiteral("2"))});
    files.appendRow({new QStandardItem(QStringLiteral("/data/b.txt")), new QStandardItem(QStringLiteral("0"))});
    QStandardItemModel dirs(0, 2);
    dirs.appendRow({new QStandardItem(QStringLiteral("/data/tmp")), new QStandardItem(QStringLiteral("1"))});
    dirs.appendRow({new QStandardItem(QStringLiteral("/data/keep")), new QStandardItem(QStringLiteral("2"))});
    dirs.appendRow({new QStandardItem(QStringLiteral("/data/old")), new QStandardItem(QStringLiteral("0"))});

    CopyTaskParams task;
    task.taskname = text("taskname");
    task.sourcefilesnames = QStringList{text("source 1"), text("source 2")};
    task.destdir = text("destdir");
    task.create_add_dir = stored(0);
    task.name_add_dir = text("name_add_dir");
    task.docleardest = stored(1);
    task.notrewrite = stored(2);
    task.reWrite = stored(3);
    task.exDate = stored(4);
    task.ex_Date_Copy = text("ex_Date_Copy");
    task.condition = 3;
    task.ext = &ext;
    task.files = &files;
    task.dirs = &dirs;
    task.exSize = stored(5);
    task.condition_2 = 2;
    // 5000000007 does not fit in 32 bits, so a size or, further down, a task id that passes
    // through a 32-bit number on the way would come out changed.
    task.ex_Size_Copy = QStringLiteral("5000000007");
    task.sizeCombo = 1;
    task.do_before = stored(6);
    task.execute_before = text("execute_before");
    task.execute_before_cmd = text("execute_before_cmd");
    task.execute_before_dir = text("execute_before_dir");
    task.do_after = stored(7);
    task.execute_after = text("execute_after");
    task.execute_after_cmd = text("execute_after_cmd");
    task.execute_after_dir = text("execute_after_dir");
    task.cmp_md5 = stored(8);
    task.noRecursive = on(9);
    ProgramSettings settings;
    settings.ext_log = on(10);
    settings.viewMessages = on(11);
    settings.stream_waiting = on(12);
    settings.copy_empty_dir = on(13);
    settings.do_add_dir = stored(14);

    const CopyJobOptions o = CopyJobOptions::fromTask(task, Q_INT64_C(9000000001), settings);
    // The options hold rows of their own: the task's models may change or go once they are made.
    ext.setData(ext.index(0, 0), QStringLiteral("changed"));
    // A result still tied to this model would now have one row, starting with b.txt, where the
    // checks below want two, starting with a.txt.
    files.removeRow(0);
    dirs.clear();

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
    QCOMPARE(o.ext.rows().at(0).text, QStringLiteral("*.log"));
    QCOMPARE(o.ext.rows().at(0).mark, 1);
    // The text alone is not enough: the row must also carry a pattern built from it, in which the
    // star stands for any run of characters.
    QVERIFY(o.ext.rows().at(0).wildcard.match(QStringLiteral("today.log")).hasMatch());
    QCOMPARE(o.files.rows().size(), 2);
    QCOMPARE(o.files.rows().at(0).text, QStringLiteral("/data/a.txt"));
    QCOMPARE(o.files.rows().at(0).mark, 2);
    QCOMPARE(o.files.rows().at(1).mark, 0);
    QCOMPARE(o.dirs.rows().size(), 3);
    QCOMPARE(o.dirs.rows().at(1).text, QStringLiteral("/data/keep"));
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
    QCOMPARE(o.noRecursive, on(9));
    QCOMPARE(o.ext_log, on(10));
    QCOMPARE(o.viewMessages, on(11));
    QCOMPARE(o.stream_waiting, on(12));
    QCOMPARE(o.copy_empty_dir, on(13));
    QCOMPARE(o.do_add_dir, on(14));
}

// The three model pointers stay as a new CopyTaskParams has them. The conversion must still go
// through, with empty filter tables and size 0; the id and name checks show that the remaining
// input was carried over and not dropped along with the bad parts.
void TestCopyJobOptions::fromTaskWithoutFilterModels()
{
    // A record that was read without its lists, and a size limit that is no number, as the runner took them before.
    CopyTaskParams task;
    task.taskname = QStringLiteral("Без списков");
    task.ex_Size_Copy = QStringLiteral("много");
    const CopyJobOptions o = CopyJobOptions::fromTask(task, 5, ProgramSettings());
    QVERIFY(o.ext.isEmpty());
    QVERIFY(o.files.isEmpty());
    QVERIFY(o.dirs.isEmpty());
    QCOMPARE(o.ex_Size_Copy, qint64(0));
    QCOMPARE(o.taskId, qint64(5));
    QCOMPARE(o.taskname, QStringLiteral("Без списков"));
}

QTEST_GUILESS_MAIN(TestCopyJobOptions)
#include "TestCopyJobOptions.moc"
