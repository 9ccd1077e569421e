/*
 * Makes tasks and files for tests of TaskFile and turns tasks into text that can be compared. A
 * task from fullCopyTask or scriptTask goes through written into bytes and through readBytes back
 * into tasks, and describe spells out both sides line by line, so a value lost on the way shows up
 * under its name. badFiles goes the other way: it pairs unreadable files with the message expected
 * for each. The functions share no state, and each works on buffers of its own.
 */
#include "ExchangeFixture.h"

#include "db/VersionRecords.h"
#include "exchange/TaskFile.h"

#include <QBuffer>

namespace ExchangeFixture {

// Writes into memory instead of a file. A failure is returned as text in place of the document, so
// a test that compares the bytes shows the reason, and whatever was written before the failure is
// dropped.
QByteArray written(const QVector<ExchangedTask>& tasks)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QString error;
    if (!TaskFile::write(&buffer, tasks, &error))
        return QByteArrayLiteral("<write failed: ") + error.toUtf8() + '>';
    return bytes;
}

// QBuffer wants a pointer to bytes that are not const, hence the copy, which must outlive the
// buffer. The result, the tasks and the error are passed on just as TaskFile::read leaves them.
bool readBytes(const QByteArray& bytes, QVector<ExchangedTask>& tasks, QString* error)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return TaskFile::read(&buffer, tasks, error);
}

namespace {

// Keeps the order of the list, so entries that changed places show as a difference. The extensions
// of fullCopyTask give "*.тмп|1 ; *.<&>|2 ; *.bak|0".
QString entries(const FilterEntries& list)
{
    QStringList parts;
    for (const FilterEntry& e : list)
        parts << e.text + QLatin1Char('|') + e.mark;
    return parts.join(QLatin1String(" ; "));
}

} // namespace

// One line per value or small group of values, each with its name in front. Texts are joined with
// + and only numbers and switches go through arg, so a "%1" inside a path or a mask stays as it
// is. A script task returns early with lines of its own, and the rest is for copy tasks.
QStringList describe(const ExchangedTask& task)
{
    const CopyTaskParams& t = task.copy;
    const ScheduleParams& s = task.schedule;
    QStringList lines{QStringLiteral("taskname=") + t.taskname,
                      QStringLiteral("isScript=") + QString::number(task.isScript),
                      QStringLiteral("staleDays=") + QString::number(task.staleDays),
                      QStringLiteral("versions=%1 %2 %3 %4 %5")
                          .arg(task.versions.link_versions)
                          .arg(task.versions.keep_last)
                          .arg(task.versions.keep_daily)
                          .arg(task.versions.keep_weekly)
                          .arg(task.versions.keep_monthly)};
    // + binds tighter than <<, so the start and the interval become one entry: scriptTask gives
    // "time=01.01.2026 06:30 every 15". The schedule line holds the switch, the kind of repeat and
    // the seven days.
    if (task.isScript)
        return lines << QStringLiteral("script=") + task.script << QStringLiteral("index=") + QString::number(t.index)
                     << QStringLiteral("schedule=%1 %2 %3%4%5%6%7%8%9")
                            .arg(s.enable_scheduler)
                            .arg(s.repeat_type)
                            .arg(s.day_1)
                            .arg(s.day_2)
                            .arg(s.day_3)
                            .arg(s.day_4)
                            .arg(s.day_5)
                            .arg(s.day_6)
                            .arg(s.day_7)
                     << QStringLiteral("time=") + s.start_date + QLatin1Char(' ') + s.start_time
            + QStringLiteral(" every ") + QString::number(s.repeat_min);
    // The number of sources is a line of its own because the joined text can be ambiguous: one
    // source "a | b" and two sources "a" and "b" look the same, but the counts are 1 and 2. The
    // brackets around the commands make an empty text or a blank at either end visible.
    lines << QStringLiteral("sources=") + t.sourcefilesnames.join(QLatin1String(" | "))
          << QStringLiteral("sourceCount=") + QString::number(t.sourcefilesnames.size())
          << QStringLiteral("destdir=") + t.destdir << QStringLiteral("create_add_dir=%1").arg(t.create_add_dir)
          << QStringLiteral("name_add_dir=") + t.name_add_dir << QStringLiteral("docleardest=%1").arg(t.docleardest)
          << QStringLiteral("notrewrite=%1").arg(t.notrewrite) << QStringLiteral("reWrite=%1").arg(t.reWrite)
          << QStringLiteral("exDate=%1").arg(t.exDate) << QStringLiteral("ex_Date_Copy=") + t.ex_Date_Copy
          << QStringLiteral("condition=%1").arg(t.condition) << QStringLiteral("ext=") + entries(task.ext)
          << QStringLiteral("files=") + entries(task.files) << QStringLiteral("dirs=") + entries(task.dirs)
          << QStringLiteral("exSize=%1").arg(t.exSize) << QStringLiteral("condition_2=%1").arg(t.condition_2)
          << QStringLiteral("ex_Size_Copy=") + t.ex_Size_Copy << QStringLiteral("sizeCombo=%1").arg(t.sizeCombo)
          << QStringLiteral("do_before=%1").arg(t.do_before)
          << QStringLiteral("execute_before=[") + t.execute_before + QLatin1Char(']')
          << QStringLiteral("execute_before_cmd=[") + t.execute_before_cmd + QLatin1Char(']')
          << QStringLiteral("execute_before_dir=[") + t.execute_before_dir + QLatin1Char(']')
          << QStringLiteral("do_after=%1").arg(t.do_after)
          << QStringLiteral("execute_after=[") + t.execute_after + QLatin1Char(']')
          << QStringLiteral("execute_after_cmd=[") + t.execute_after_cmd + QLatin1Char(']')
          << QStringLiteral("execute_after_dir=[") + t.execute_after_dir + QLatin1Char(']')
          << QStringLiteral("cmp_md5=%1").arg(t.cmp_md5) << QStringLiteral("noRecursive=%1").arg(t.noRecursive)
          << QStringLiteral("index=%1").arg(t.index);
    QStringList schedule;
    // numbers() gives pointers to the fields, so each is followed to its value. The values carry
    // no names here, and a difference is found by its position.
    for (const int* v : s.numbers())
        schedule << QString::number(*v);
    return lines << QStringLiteral("schedule=") + schedule.join(QLatin1Char(' '))
                 << QStringLiteral("start=") + s.start_date + QLatin1Char(' ') + s.start_time;
}

// A copy task meant to be hard to write and read back: its texts mix Cyrillic with the characters
// that XML has to escape, and its numbers are chosen so that mixed-up fields can be noticed.
ExchangedTask fullCopyTask(const QString& name)
{
    ExchangedTask task;
    CopyTaskParams& t = task.copy;
    t.taskname = name;
    // The second path already looks escaped. It has to come back with "&amp;" in it, so the writer
    // must escape its ampersand again and the reader must undo that just once.
    t.sourcefilesnames = QStringList{QStringLiteral("/home/юзер/A & B <c>"), QStringLiteral("/srv/данные/x&amp;y")};
    t.destdir = QStringLiteral("/mnt/Копии & <архив>");
    t.create_add_dir = 1;
    t.name_add_dir = QStringLiteral("dd.MM.yyyy 'г' <&>");
    t.docleardest = 1;
    t.notrewrite = 1;
    t.reWrite = 1;
    t.exDate = 1;
    t.ex_Date_Copy = QStringLiteral("01.02.2024");
    t.condition = 3;
    t.exSize = 1;
    t.condition_2 = 2;
    // More than 32 bits can hold, so the size must travel as text or in a wider number.
    t.ex_Size_Copy = QStringLiteral("5000000000");
    t.sizeCombo = 3;
    t.do_before = 1;
    t.execute_before = QStringLiteral("/usr/bin/до & <после>");
    t.execute_before_cmd = QStringLiteral("-a <-dir> && echo \"q\"");
    t.execute_before_dir = QStringLiteral("/tmp/каталог");
    t.do_after = 1;
    t.execute_after = QStringLiteral("/usr/bin/после");
    t.execute_after_cmd = QStringLiteral("--x<y&z");
    t.execute_after_dir = QStringLiteral("/var/tmp");
    t.cmp_md5 = 1;
    t.noRecursive = true;
    t.index = 1;
    // Three entries with three different marks, so a lost mark or a changed order can be seen.
    task.ext = {{QStringLiteral("*.тмп"), QStringLiteral("1")},
                {QStringLiteral("*.<&>"), QStringLiteral("2")},
                {QStringLiteral("*.bak"), QStringLiteral("0")}};
    task.files = {{QStringLiteral("/etc/файл & <x>"), QStringLiteral("1")}};
    task.dirs
        = {{QStringLiteral("/var/log"), QStringLiteral("2")}, {QStringLiteral("/opt/папка"), QStringLiteral("1")}};
    ScheduleParams& s = task.schedule;
    s.enable_scheduler = 1;
    s.repeat_type = 4;
    // The days and months are set at uneven distances, so a field read into its neighbour would
    // change the pattern.
    s.day_1 = s.day_3 = s.day_7 = 1;
    s.month_2 = s.month_5 = s.month_12 = 1;
    // A week in minutes: 7 * 24 * 60.
    s.repeat_min = 10080;
    s.start_date = QStringLiteral("31.12.2025");
    s.start_time = QStringLiteral("23:59");
    task.staleDays = 7;
    task.versions.link_versions = true;
    task.versions.keep_last = 5;
    task.versions.keep_daily = 14;
    task.versions.keep_weekly = 8;
    // Taken from VersionRecords and not written as a number, so the task follows that constant
    // when it changes.
    task.versions.keep_monthly = VersionRecords::maxCount;
    return task;
}

// Sets only the name, the index, the script and the schedule; the other fields keep the values
// they are constructed with. The script is stored as given, so a caller can pass characters that
// need escaping.
ExchangedTask scriptTask(const QString& name, const QString& script)
{
    ExchangedTask task;
    task.copy.taskname = name;
    task.copy.index = 2;
    task.isScript = true;
    task.script = script;
    ScheduleParams& s = task.schedule;
    s.enable_scheduler = 1;
    s.repeat_type = 1;
    s.day_2 = s.day_4 = s.day_6 = 1;
    s.month_1 = 1;
    s.repeat_min = 15;
    s.start_date = QStringLiteral("01.01.2026");
    s.start_time = QStringLiteral("06:30");
    return task;
}

// Puts the declaration and the root element around tasks that are already markup. Nothing is
// escaped or checked, so broken elements reach the reader as they are.
QByteArray document(const QByteArray& tasks)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TASKS>\n") + tasks
        + QByteArrayLiteral("</TASKS>\n");
}

// Each entry has a name, the bytes of the file and the message expected for it. English messages
// are those of the XML parser, Russian ones those of the program. goodFile must be a valid
// document with its declaration on a line of its own, as two entries are cut from it. outsideFile
// must be an absolute path.
QList<BadFile> badFiles(const QByteArray& goodFile, const QString& outsideFile)
{
    const QByteArray megabyte(1024 * 1024, 'x');
    // The oversized name is in the second task, after a good one, so the message has to give the
    // task's number as 2.
    const QByteArray secondTask = QByteArrayLiteral("<TASK_DATA><taskname>") + megabyte
        + QByteArrayLiteral("</taskname></TASK_DATA><TASK_PLAN><repeat_min>1</repeat_min></TASK_PLAN>");
    const QByteArray firstTask
        = QByteArrayLiteral("<TASK_DATA><taskname>first</taskname></TASK_DATA><TASK_PLAN></TASK_PLAN>");
    QByteArray nested = QByteArrayLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE TASKS [\n<!ENTITY a \"aaaaaaaaaa\">\n");
    // Each entity is ten of the one before: expanded, the last would be ten thousand million letters.
    for (char c = 'b'; c <= 'k'; ++c) {
        nested += QByteArrayLiteral("<!ENTITY ") + c + QByteArrayLiteral(" \"");
        // For b this writes "&a;" ten times, for c "&b;" ten times, and so on. c - 1 is an int,
        // and the cast turns it back into a letter.
        for (int i = 0; i < 10; ++i)
            nested += QByteArrayLiteral("&") + char(c - 1) + QByteArrayLiteral(";");
        nested += QByteArrayLiteral("\">\n");
    }
    nested += QByteArrayLiteral("]>\n<TASKS><TASK_DATA><taskname>&k;</taskname></TASK_DATA></TASKS>\n");
    const QByteArray external
        = QByteArrayLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE TASKS [\n<!ENTITY out SYSTEM \"file://")
        + outsideFile.toUtf8()
        + QByteArrayLiteral("\">\n]>\n<TASKS><TASK_DATA><taskname>&out;</taskname></TASK_DATA></TASKS>\n");
    // Tasks are counted from 1 in the order of the file, and a TASK_DATA must be followed by its
    // TASK_PLAN. Three TASK_DATA in a row therefore fail at task 1, a good pair with a lone
    // element after it fails at task 2, and a plan standing before its data fails at task 1
    // although both are there. The first cut, at two thirds, loses the end tag of the root, and
    // the second leaves nothing but the declaration.
    return {
        {"truncated", goodFile.left(goodFile.size() * 2 / 3), QStringLiteral("Premature end of document")},
        {"cut after the declaration", goodFile.left(goodFile.indexOf('\n') + 1),
         QStringLiteral("Premature end of document")},
        {"empty", QByteArray(), QStringLiteral("Premature end of document")},
        {"not XML", QByteArrayLiteral("Это не XML, а просто текст.\n"), QStringLiteral("Start tag expected")},
        {"another root",
         QByteArrayLiteral("<?xml version=\"1.0\"?><BACKUP><TASK_DATA><taskname>x</taskname>"
                           "</TASK_DATA></BACKUP>"),
         QStringLiteral("Корневой элемент файла BACKUP, а не TASKS")},
        {"megabyte name", document(firstTask + secondTask), QStringLiteral("Задание 2 файла: текст элемента taskname")},
        {"number too large", document("<TASK_DATA><cleardest>70000</cleardest></TASK_DATA><TASK_PLAN></TASK_PLAN>"),
         QStringLiteral("Задание 1 файла: число 70000")},
        {"three TASK_DATA without TASK_PLAN",
         document("<TASK_DATA><taskname>a</taskname></TASK_DATA><TASK_DATA><taskname>b</taskname></TASK_DATA>"
                  "<TASK_DATA><taskname>c</taskname></TASK_DATA>"),
         QStringLiteral("Задание 1 файла: элемент TASK_DATA без парного элемента TASK_PLAN")},
        {"last TASK_DATA without TASK_PLAN", document(firstTask + "<TASK_DATA><taskname>b</taskname></TASK_DATA>"),
         QStringLiteral("Задание 2 файла: элемент TASK_DATA без парного элемента TASK_PLAN")},
        {"TASK_PLAN without TASK_DATA", document(firstTask + "<TASK_PLAN><repeat_min>1</repeat_min></TASK_PLAN>"),
         QStringLiteral("Задание 2 файла: элемент TASK_PLAN без парного элемента TASK_DATA")},
        {"TASK_PLAN before its TASK_DATA",
         document("<TASK_PLAN></TASK_PLAN><TASK_DATA><taskname>a</taskname></TASK_DATA>"),
         QStringLiteral("Задание 1 файла: элемент TASK_PLAN без парного элемента TASK_DATA")},
        {"nested entities", nested, QStringLiteral("DOCTYPE")},
        {"external entity", external, QStringLiteral("DOCTYPE")},
        {"mismatched tags", document("<TASK_DATA><taskname>x</dest></TASK_DATA>"),
         QStringLiteral("Opening and ending tag mismatch")},
        {"element inside a field", document("<TASK_DATA><taskname><b>x</b></taskname></TASK_DATA>"),
         QStringLiteral("Expected character data")},
    };
}

} // namespace ExchangeFixture
