// The XML task file on its own: what the writer puts down, how the reader takes values, which files it refuses.
#include "ExchangeFixture.h"
#include "exchange/TaskFile.h"

#include <QBuffer>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using namespace ExchangeFixture;

namespace {

// The names of the child elements of each element named `parent`, one list per such element.
QList<QStringList> childNames(const QByteArray& bytes, const QString& parent)
{
    // Names are gathered by depth, not by nesting objects: with TASKS at depth 1 and TASK_DATA at
    // depth 2, only start tags at depth 3 count as children of TASK_DATA, so anything deeper is
    // left out.
    QList<QStringList> all;
    QXmlStreamReader xml(bytes);
    // parentDepth is the depth of the parent now open, or -1 while outside one, which keeps
    // elements between two parents out of the lists.
    int depth = 0, parentDepth = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            // A match starts its list at once, so a parent without children still gives an empty
            // list and the size of the result is the number of such elements.
            if (xml.name() == parent) {
                parentDepth = depth;
                all.append(QStringList());
            } else if (depth == parentDepth + 1 && parentDepth > 0) {
                all.last().append(xml.name().toString());
            }
        } else if (xml.isEndElement()) {
            // Compared before the count goes down, because at an end tag depth is still that of
            // the element being closed.
            if (depth == parentDepth)
                parentDepth = -1;
            --depth;
        }
    }
    // A parse error also makes atEnd() true, so malformed bytes give the names met up to the error
    // instead of a failure.
    return all;
}

// The order is part of what is tested: QCOMPARE on string lists compares position by position, so
// moving a name here demands the same move in the writer. A script task has one more child, added
// by the test itself.
const QStringList dataChildren{QStringLiteral("source"),
                               QStringLiteral("dest"),
                               QStringLiteral("task_type"),
                               QStringLiteral("taskname"),
                               QStringLiteral("create_add_dir"),
                               QStringLiteral("add_dir_name"),
                               QStringLiteral("cleardest"),
                               QStringLiteral("notRewrite"),
                               QStringLiteral("reWrite"),
                               QStringLiteral("exDate"),
                               QStringLiteral("ex_Date_Copy"),
                               QStringLiteral("condition"),
                               QStringLiteral("ext"),
                               QStringLiteral("files"),
                               QStringLiteral("dirs"),
                               QStringLiteral("exSize"),
                               QStringLiteral("condition_2"),
                               QStringLiteral("ex_size_copy"),
                               QStringLiteral("sizecombo"),
                               QStringLiteral("do_before"),
                               QStringLiteral("execute_before"),
                               QStringLiteral("execute_before_cmd"),
                               QStringLiteral("execute_before_dir"),
                               QStringLiteral("do_after"),
                               QStringLiteral("execute_after"),
                               QStringLiteral("execute_after_cmd"),
                               QStringLiteral("execute_after_dir"),
                               QStringLiteral("cmp_md5"),
                               QStringLiteral("noRecursive")};

// Builds the expected children of TASK_PLAN in writing order: 2 names, then day_1 to day_7,
// month_1 to month_12 and 9 more, 30 in all. The numbering starts at 1, not 0.
QStringList planChildren()
{
    QStringList names{QStringLiteral("enable_scheduler"), QStringLiteral("repeat_type")};
    for (int i = 1; i <= 7; ++i)
        names << QStringLiteral("day_%1").arg(i);
    for (int i = 1; i <= 12; ++i)
        names << QStringLiteral("month_%1").arg(i);
    return names << QStringLiteral("repeat_min") << QStringLiteral("start_date") << QStringLiteral("start_time")
                 << QStringLiteral("stale_days") << QStringLiteral("link_versions") << QStringLiteral("keep_last")
                 << QStringLiteral("keep_daily") << QStringLiteral("keep_weekly") << QStringLiteral("keep_monthly");
}

// Takes the list by value, so the caller's entries keep their order and only the copy is turned
// round.
FilterEntries reversed(FilterEntries e)
{
    std::reverse(e.begin(), e.end());
    return e;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data fills
// the table for the slot of the same name, which then runs once per row. As the class is defined
// in a .cpp file, its moc output has to be included at the end.
class TestTaskFile : public QObject
{
    Q_OBJECT

private slots:
    void writesTheLayout();
    void writesEntryListsAsLines();
    void writeThenReadKeepsEveryField();
    void readingRules_data();
    void readingRules();
    void refusedFiles_data();
    void refusedFiles();
    void modelEntriesInRowOrder();

private:
    // Holds the folder with the file that refused documents must not bring in. It is a member
    // because the rows run after refusedFiles_data() has returned; a local QTemporaryDir would
    // have deleted the folder by then.
    std::unique_ptr<QTemporaryDir> m_outside;
};

void TestTaskFile::writesTheLayout()
{
    // The script task stands between two copy tasks, so a script element carried over into the
    // task after it would show up in the third list.
    const QByteArray bytes = written({fullCopyTask(QStringLiteral("Первое")),
                                      scriptTask(QStringLiteral("Скрипт"), QStringLiteral("if (a < b && c) x();")),
                                      fullCopyTask(QStringLiteral("Третье"))});
    QVERIFY2(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TASKS>\n    <TASK_DATA>\n"
                              "        <source>"),
             bytes.left(200).constData());
    // Data and plan are siblings under TASKS rather than nested, so a plan belongs to a task only
    // by following it.
    QStringList alternating;
    for (int i = 0; i < 3; ++i)
        alternating << QStringLiteral("TASK_DATA") << QStringLiteral("TASK_PLAN");
    // The expected value is a list holding one list, which also demands that there be exactly one
    // TASKS element.
    QCOMPARE(childNames(bytes, QStringLiteral("TASKS")), QList<QStringList>{alternating});
    const QList<QStringList> data = childNames(bytes, QStringLiteral("TASK_DATA"));
    // Must come before the at() calls: a failed QCOMPARE leaves the function, so a short list is
    // reported instead of being read past its end.
    QCOMPARE(data.size(), 3);
    QCOMPARE(data.at(0), dataChildren);
    // script comes last, after noRecursive. The constant is copied first because << changes the
    // list it is applied to.
    QCOMPARE(data.at(1), QStringList(dataChildren) << QStringLiteral("script"));
    QCOMPARE(data.at(2), dataChildren);
    const QList<QStringList> plans = childNames(bytes, QStringLiteral("TASK_PLAN"));
    // The extra parentheses keep the commas in the braces from being taken as separators of macro
    // arguments.
    QCOMPARE(plans, (QList<QStringList>{planChildren(), planChildren(), planChildren()}));
    // Escaped as XML requires, and the script task says what it is.
    QVERIFY(bytes.contains("<dest>/mnt/Копии &amp; &lt;архив&gt;</dest>"));
    QVERIFY(bytes.contains("<task_type>2</task_type>"));
    QVERIFY(bytes.contains("<script>if (a &lt; b &amp;&amp; c) x();</script>"));
    // 5000000000 does not fit in 32 bits, so the writer has to carry the limit as a 64-bit number.
    QVERIFY(bytes.contains("        <ex_size_copy>5000000000</ex_size_copy>\n"));
    // In a copy task noRecursive is the last child, so the closing tag and the plan follow it
    // directly.
    QVERIFY(bytes.contains("        <noRecursive>1</noRecursive>\n    </TASK_DATA>\n    <TASK_PLAN>\n"));
    QVERIFY(bytes.contains("        <start_time>06:30</start_time>\n        <stale_days>0</stale_days>\n"));
    // endsWith ties these values to the plan of the third task, and fixes the closing of the root
    // and the final newline as well.
    QVERIFY(bytes.endsWith("        <start_time>23:59</start_time>\n        <stale_days>7</stale_days>\n"
                           "        <link_versions>1</link_versions>\n        <keep_last>5</keep_last>\n"
                           "        <keep_daily>14</keep_daily>\n        <keep_weekly>8</keep_weekly>\n"
                           "        <keep_monthly>9999</keep_monthly>\n    </TASK_PLAN>\n</TASKS>\n"));
    // A script task keeps every version, and says so.
    QVERIFY(bytes.contains("        <stale_days>0</stale_days>\n        <link_versions>0</link_versions>\n"
                           "        <keep_last>0</keep_last>\n        <keep_daily>0</keep_daily>\n"
                           "        <keep_weekly>0</keep_weekly>\n        <keep_monthly>0</keep_monthly>\n"));
}

// An entry takes two lines, its text and then its mark, with newlines between lines but none after
// the last. Three entries such as *.bak with mark 0 therefore give six lines and five newlines.
void TestTaskFile::writesEntryListsAsLines()
{
    ExchangedTask task = fullCopyTask(QStringLiteral("x"));
    // An emptied list must still be written as an element with separate start and end tags. For
    // the sources this matters on reading, where an empty element and an absent one give different
    // results.
    task.files.clear();
    task.copy.sourcefilesnames.clear();
    const QByteArray bytes = written({task});
    QVERIFY(bytes.contains("<ext>*.тмп\n1\n*.&lt;&amp;&gt;\n2\n*.bak\n0</ext>"));
    QVERIFY(bytes.contains("<dirs>/var/log\n2\n/opt/папка\n1</dirs>"));
    QVERIFY(bytes.contains("<files></files>"));
    QVERIFY(bytes.contains("<source></source>"));
}

void TestTaskFile::writeThenReadKeepsEveryField()
{
    // A task without sources is the one case here whose source list does not come back as it was,
    // so it gets an input of its own.
    ExchangedTask empty = fullCopyTask(QStringLiteral("Без источников"));
    empty.copy.sourcefilesnames.clear();
    // Names and script contain markup characters, and the script also a line break, so both the
    // escaping and the line ends have to survive the round trip.
    const QVector<ExchangedTask> in{fullCopyTask(QStringLiteral("Копия & <друг>")),
                                    scriptTask(QStringLiteral("Скрипт <&>"), QStringLiteral("var s = \"<&>\";\nf();")),
                                    empty};
    QVector<ExchangedTask> out;
    QString error;
    QVERIFY2(readBytes(written(in), out, &error), qPrintable(error));
    QCOMPARE(out.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // The expectation starts as the input and then receives just the known differences; a
        // field lost or changed on the way makes the comparison below fail, provided describe()
        // shows it.
        ExchangedTask expected = in.at(i);
        // The reader puts each entry first, as the record reader does.
        expected.ext = reversed(expected.ext);
        expected.files = reversed(expected.files);
        expected.dirs = reversed(expected.dirs);
        // Index 2 is the task without sources. Its empty source text is split into one empty
        // string, so a list of one empty path comes back, not an empty list.
        if (i == 2)
            expected.copy.sourcefilesnames = QStringList{QString()};
        QCOMPARE(describe(out.at(i)), describe(expected));
    }
}

// Each row holds a fragment of task elements, the number of tasks expected, the index of the task
// to look at (from 0, or -1 for none) and one complete line that describe() must give for it.
void TestTaskFile::readingRules_data()
{
    QTest::addColumn<QByteArray>("tasks");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("task");
    QTest::addColumn<QString>("line");

    // The partner for most fragments. Its values come back in later rows: 33 in the schedule
    // lines, the date and time in the start lines.
    const QByteArray plan("<TASK_PLAN><repeat_min>33</repeat_min><start_date>02.03.2024</start_date>"
                          "<start_time>10:00</start_time></TASK_PLAN>");
    // Trimming the whole text leaves "/a\n\n/b", and splitting that at newlines gives /a, an empty
    // path and /b. The empty line in the middle is kept.
    QTest::newRow("sources trimmed, split keeping empty parts")
        << QByteArray("<TASK_DATA><source>  /a\n\n/b \n </source></TASK_DATA>" + plan) << 1 << 0
        << QStringLiteral("sources=/a |  | /b");
    QTest::newRow("empty source gives one empty path")
        << QByteArray("<TASK_DATA><source></source></TASK_DATA>" + plan) << 1 << 0 << QStringLiteral("sourceCount=1");
    // Without the element nothing is split, so the list stays empty, in contrast to the row above.
    QTest::newRow("no source element gives no path")
        << QByteArray("<TASK_DATA><dest>d</dest></TASK_DATA>" + plan) << 1 << 0 << QStringLiteral("sourceCount=0");
    // Five lines make the pairs a|1 and b|2, and c has no mark. As each pair is put in front of
    // the earlier ones, b comes first.
    QTest::newRow("pairs reversed, last line without partner dropped")
        << QByteArray("<TASK_DATA><ext>a\n1\nb\n2\nc</ext></TASK_DATA>" + plan) << 1 << 0
        << QStringLiteral("ext=b|2 ; a|1");
    // Only the whole text is trimmed, which removes the blanks before /x. The blank after /x and
    // the one before /y lie inside the text and stay part of the entries.
    QTest::newRow("entry lines trimmed only at the ends")
        << QByteArray("<TASK_DATA><dirs>\n  /x \n2\n /y\n0\n</dirs></TASK_DATA>" + plan) << 1 << 0
        << QStringLiteral("dirs= /y|0 ; /x |2");
    // An empty list text gives no entry at all, unlike an empty source, which gives one empty
    // path.
    QTest::newRow("empty entry list") << QByteArray("<TASK_DATA><files></files></TASK_DATA>" + plan) << 1 << 0
                                      << QStringLiteral("files=");
    // Text that is no number is read as 0 and the file is still accepted; a number out of range is
    // a different case, tested in refusedFiles().
    QTest::newRow("not a number gives 0") << QByteArray("<TASK_DATA><condition>abc</condition></TASK_DATA>" + plan) << 1
                                          << 0 << QStringLiteral("condition=0");
    QTest::newRow("noRecursive on any other number")
        << QByteArray("<TASK_DATA><noRecursive>7</noRecursive></TASK_DATA>" + plan) << 1 << 0
        << QStringLiteral("noRecursive=1");
    // Cut to 32 bits this would come back as 705032704.
    QTest::newRow("size limit as 64 bits")
        << QByteArray("<TASK_DATA><ex_size_copy>5000000000</ex_size_copy></TASK_DATA>" + plan) << 1 << 0
        << QStringLiteral("ex_Size_Copy=5000000000");
    QTest::newRow("size limit not a number")
        << QByteArray("<TASK_DATA><ex_size_copy>много</ex_size_copy></TASK_DATA>" + plan) << 1 << 0
        << QStringLiteral("ex_Size_Copy=0");
    // The entity is decoded but the blanks at both ends stay; the brackets in the described line
    // make them visible.
    QTest::newRow("texts taken as they are")
        << QByteArray("<TASK_DATA><execute_before_cmd>  -a &amp; </execute_before_cmd></TASK_DATA>" + plan) << 1 << 0
        << QStringLiteral("execute_before_cmd=[  -a & ]");
    QTest::newRow("first task without task_type is a copy task")
        << QByteArray("<TASK_DATA><taskname>n</taskname></TASK_DATA>" + plan) << 1 << 0 << QStringLiteral("index=1");
    // Fields carry over from one task to the next unless the reader resets them, so the second
    // task shows /d1 although it has no dest of its own. The rows that say "not kept" list the
    // exceptions.
    QTest::newRow("missing element keeps the previous task's value")
        << QByteArray("<TASK_DATA><dest>/d1</dest><condition>2</condition></TASK_DATA>" + plan
                      + "<TASK_DATA><taskname>second</taskname></TASK_DATA><TASK_PLAN></TASK_PLAN>")
        << 2 << 1 << QStringLiteral("destdir=/d1");
    // The time 11:11 is the second plan's own, while the date 02.03.2024 is left from the first
    // plan.
    QTest::newRow("missing plan element keeps the previous task's value")
        << QByteArray("<TASK_DATA></TASK_DATA>" + plan
                      + "<TASK_DATA></TASK_DATA><TASK_PLAN><start_time>11:11</start_time></TASK_PLAN>")
        << 2 << 1 << QStringLiteral("start=02.03.2024 11:11");
    QTest::newRow("sources are not kept for the next task")
        << QByteArray("<TASK_DATA><source>/s</source></TASK_DATA>" + plan + "<TASK_DATA></TASK_DATA>" + plan) << 2 << 1
        << QStringLiteral("sourceCount=0");
    QTest::newRow("lists are not kept for the next task")
        << QByteArray("<TASK_DATA><ext>a\n1</ext></TASK_DATA>" + plan + "<TASK_DATA></TASK_DATA>" + plan) << 2 << 1
        << QStringLiteral("ext=");
    QTest::newRow("script is not kept for the next task")
        << QByteArray("<TASK_DATA><task_type>2</task_type><script>x()</script></TASK_DATA>" + plan
                      + "<TASK_DATA><task_type>1</task_type></TASK_DATA>" + plan)
        << 2 << 1 << QStringLiteral("isScript=0");
    // A self-closing element has to complete the first task like a plan with content; otherwise
    // the count would not be 2 or the second plan would go to the wrong task.
    QTest::newRow("an empty TASK_PLAN element pairs too")
        << QByteArray("<TASK_DATA><taskname>a</taskname></TASK_DATA><TASK_PLAN/><TASK_DATA></TASK_DATA>" + plan) << 2
        << 1 << QStringLiteral("start=02.03.2024 10:00");
    QTest::newRow("unknown elements passed over")
        << QByteArray("<TASK_DATA><colour>red</colour><taskname>n</taskname></TASK_DATA>" + plan) << 1 << 0
        << QStringLiteral("taskname=n");
    QTest::newRow("script element makes a script task")
        << QByteArray("<TASK_DATA><task_type>2</task_type><taskname>s</taskname><script>a &lt; b</script>"
                      "</TASK_DATA>"
                      + plan)
        << 1 << 0 << QStringLiteral("script=a < b");
    // With no task to describe, the index -1 makes readingRules() check the count alone.
    QTest::newRow("a file of no tasks") << QByteArray() << 0 << -1 << QString();
    QTest::newRow("a file made before stale_days")
        << QByteArray("<TASK_DATA></TASK_DATA>" + plan) << 1 << 0 << QStringLiteral("staleDays=0");
    QTest::newRow("stale_days read") << QByteArray(
        "<TASK_DATA></TASK_DATA><TASK_PLAN><stale_days>14</stale_days></TASK_PLAN>")
                                     << 1 << 0 << QStringLiteral("staleDays=14");
    // A task after a watched one in a file of mixed origin is not watched unless it says so.
    QTest::newRow("a file made before the version rules keeps every version")
        << QByteArray("<TASK_DATA><create_add_dir>1</create_add_dir></TASK_DATA>"
                      "<TASK_PLAN><stale_days>3</stale_days></TASK_PLAN>")
        << 1 << 0 << QStringLiteral("versions=0 0 0 0 0");
    // The five numbers are all different and stand in the order link_versions, keep_last,
    // keep_daily, keep_weekly, keep_monthly, so two swapped fields would be noticed.
    QTest::newRow("version rules read") << QByteArray(
        "<TASK_DATA></TASK_DATA><TASK_PLAN><link_versions>1</link_versions><keep_last>4</keep_last>"
        "<keep_daily>7</keep_daily><keep_weekly>5</keep_weekly><keep_monthly>12</keep_monthly>"
        "</TASK_PLAN>") << 1 << 0 << QStringLiteral("versions=1 4 7 5 12");
    // The switch 2 becomes 1, the word becomes 0, and the weekly 3 is still read after it; the two
    // absent rules are 0.
    QTest::newRow("link_versions on any other number, a rule that is not a number is 0")
        << QByteArray("<TASK_DATA></TASK_DATA><TASK_PLAN><link_versions>2</link_versions><keep_daily>семь</keep_daily>"
                      "<keep_weekly>3</keep_weekly></TASK_PLAN>")
        << 1 << 0 << QStringLiteral("versions=1 0 0 3 0");
    // As with stale_days, a task of a file of mixed origin keeps every version unless it says otherwise.
    QTest::newRow("version rules are not kept for the next task")
        << QByteArray("<TASK_DATA></TASK_DATA><TASK_PLAN><link_versions>1</link_versions><keep_last>4</keep_last>"
                      "</TASK_PLAN><TASK_DATA></TASK_DATA>"
                      + plan)
        << 2 << 1 << QStringLiteral("versions=0 0 0 0 0");
    // A task's schedule starts only when its own plan says so, not because the task before it was on.
    auto scheduleLine = [](int enabled) -> QString {
        // The twenty zeros match the plan elements between enable_scheduler and repeat_min:
        // repeat_type, seven days and twelve months. The last number is the repeat_min of both
        // plans used here.
        return QStringLiteral("schedule=%1").arg(enabled) + QStringLiteral(" 0").repeated(20) + QStringLiteral(" 33");
    };
    // Has the same repeat_min as the other plan, so the expected lines differ in their first
    // number only.
    const QByteArray planOn("<TASK_PLAN><enable_scheduler>1</enable_scheduler><repeat_min>33</repeat_min></TASK_PLAN>");
    QTest::newRow("a plan without enable_scheduler is off")
        << QByteArray("<TASK_DATA></TASK_DATA>" + plan) << 1 << 0 << scheduleLine(0);
    // Guards the opposite mistake: a reader that switched every schedule off would pass the row
    // above.
    QTest::newRow("a plan that says on stays on")
        << QByteArray("<TASK_DATA></TASK_DATA>" + planOn) << 1 << 0 << scheduleLine(1);
    QTest::newRow("an on schedule is not kept for the next task")
        << QByteArray("<TASK_DATA></TASK_DATA>" + planOn + "<TASK_DATA></TASK_DATA>" + plan) << 2 << 1
        << scheduleLine(0);
    // The reset for the second task must happen before its plan is read, or it would wipe out the
    // 1 found there.
    QTest::newRow("an on schedule after an off one")
        << QByteArray("<TASK_DATA></TASK_DATA>" + plan + "<TASK_DATA></TASK_DATA>" + planOn) << 2 << 1
        << scheduleLine(1);
    QTest::newRow("stale_days is not kept for the next task")
        << QByteArray("<TASK_DATA></TASK_DATA><TASK_PLAN><stale_days>14</stale_days></TASK_PLAN>"
                      "<TASK_DATA></TASK_DATA>"
                      + plan)
        << 2 << 1 << QStringLiteral("staleDays=0");
}

void TestTaskFile::readingRules()
{
    // QFETCH finds a column by the variable's name, so names and types here must agree with the
    // addColumn calls.
    QFETCH(QByteArray, tasks);
    QFETCH(int, count);
    QFETCH(int, task);
    QFETCH(QString, line);
    QVector<ExchangedTask> out;
    QString error;
    QVERIFY2(readBytes(document(tasks), out, &error), qPrintable(error));
    QCOMPARE(out.size(), count);
    // contains() on a string list looks for a whole equal element, so "ext=" matches only an empty
    // list and not "ext=a|1". On failure all lines of the task are printed.
    if (task >= 0)
        QVERIFY2(describe(out.at(task)).contains(line), qPrintable(describe(out.at(task)).join(QLatin1Char('\n'))));
}

void TestTaskFile::refusedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("description");
    // Made before the rows, since the path of the file in it goes into the bad documents.
    m_outside = std::make_unique<QTemporaryDir>();
    QVERIFY(m_outside->isValid());
    const QString outside = m_outside->filePath(QStringLiteral("secret.txt"));
    QFile secret(outside);
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("SECRET-FROM-OUTSIDE");
    // Closing writes the text out to disk, so a reader that did follow the path would really find
    // it there.
    secret.close();
    // A valid file of three tasks, handed to badFiles() together with the outside path.
    const QByteArray good
        = written({fullCopyTask(QStringLiteral("a")), scriptTask(QStringLiteral("b"), QStringLiteral("c()")),
                   fullCopyTask(QStringLiteral("d"))});
    for (const BadFile& bad : badFiles(good, outside))
        QTest::newRow(bad.name) << bad.content << bad.description;
    // x is not one of the entities XML predefines, and the fragment does not declare it.
    QTest::newRow("undeclared entity") << document("<TASK_DATA><taskname>&x;</taskname></TASK_DATA><TASK_PLAN/>")
                                       << QStringLiteral("not declared");
    // The message counts tasks from 1, while the rows of readingRules() index them from 0. It also
    // names the offending number.
    QTest::newRow("stale_days beyond the editor's longest wait")
        << document("<TASK_DATA></TASK_DATA><TASK_PLAN><stale_days>3651</stale_days></TASK_PLAN>")
        << QStringLiteral("Задание 1 файла: число 3651 вне допустимых пределов");
    // The value 9999, which the fixture uses for keep_monthly, is read back without complaint in
    // writeThenReadKeepsEveryField().
    QTest::newRow("keep_last beyond the editor's largest count")
        << document("<TASK_DATA></TASK_DATA><TASK_PLAN><keep_last>10000</keep_last></TASK_PLAN>")
        << QStringLiteral("Задание 1 файла: число 10000 вне допустимых пределов");
    // The bad number sits in the second task, so a message that named the first one regardless
    // would fail.
    QTest::newRow("negative keep_monthly") << document("<TASK_DATA></TASK_DATA><TASK_PLAN/><TASK_DATA></TASK_DATA>"
                                                       "<TASK_PLAN><keep_monthly>-2</keep_monthly></TASK_PLAN>")
                                           << QStringLiteral("Задание 2 файла: число -2 вне допустимых пределов");
    QTest::newRow("negative stale_days") << document("<TASK_DATA></TASK_DATA><TASK_PLAN/><TASK_DATA></TASK_DATA>"
                                                     "<TASK_PLAN><stale_days>-1</stale_days></TASK_PLAN>")
                                         << QStringLiteral("Задание 2 файла: число -1 вне допустимых пределов");
}

void TestTaskFile::refusedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, description);
    // The output starts with a task in it, so the check for emptiness below proves that a refusal
    // clears the list; with an empty start it would pass even if the reader left the list alone.
    QVector<ExchangedTask> out{fullCopyTask(QStringLiteral("left from before"))};
    QString error;
    QVERIFY(!readBytes(content, out, &error));
    QVERIFY2(error.contains(description), qPrintable(error));
    // The comparison is case-sensitive: it catches the content of the outside file, but a message
    // that merely names secret.txt does not trip it.
    QVERIFY(!error.contains(QLatin1String("SECRET")));
    // Holds for files with good tasks before the bad one too: a refusal hands over no partial
    // result.
    QVERIFY(out.isEmpty());
}

void TestTaskFile::modelEntriesInRowOrder()
{
    QStandardItemModel model;
    // The first text has markup characters, which must pass through the model unescaped because no
    // XML is involved here.
    const FilterEntries entries{{QStringLiteral("z & <"), QStringLiteral("2")},
                                {QStringLiteral("y"), QStringLiteral("0")}};
    TaskFile::fillModel(&model, entries);
    QCOMPARE(model.columnCount(), 2);
    // Row 1 holds the second entry: the model keeps the given order, unlike the file reader, which
    // reverses it.
    QCOMPARE(model.index(1, 0).data(Qt::EditRole).toString(), QStringLiteral("y"));
    // toInt() accepts the mark whether the model stores it as a number or as text.
    QCOMPARE(model.index(0, 1).data(Qt::EditRole).toInt(), 2);
    const FilterEntries back = TaskFile::entriesOf(&model);
    QCOMPARE(back.size(), 2);
    QCOMPARE(back.at(0).text, QStringLiteral("z & <"));
    // Whatever the model stores, the mark has to come back as text, as FilterEntries holds it.
    QCOMPARE(back.at(1).mark, QStringLiteral("0"));
    // A null model is allowed and counts as one without entries.
    QVERIFY(TaskFile::entriesOf(nullptr).isEmpty());
}

// Runs the tests under a QCoreApplication, so no display is needed; the item model works without
// widgets.
QTEST_GUILESS_MAIN(TestTaskFile)
#include "TestTaskFile.moc"
