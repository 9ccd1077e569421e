#include "TaskFile.h"

#include "db/MachineRecords.h"
#include "db/TaskHealth.h"
#include "db/VersionRecords.h"

#include <QFileDevice>
#include <QIODevice>
#include <QStandardItemModel>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <array>
#include <utility>

namespace {

const QLatin1String rootName("TASKS");
const QLatin1String dataName("TASK_DATA");
const QLatin1String planName("TASK_PLAN");
const QLatin1String scriptName("script");
const QLatin1String staleDaysName("stale_days");
const QLatin1String linkVersionsName("link_versions");
const QLatin1String machineName("machine");
const QLatin1Char lineFeed('\n');

// The lengths of the text columns the values end up in; the database refuses longer ones, and a refusal in the
// middle of an import would leave only part of the file stored.
const int NameLength = 1024;
const int AddDirLength = 255;
const int DateLength = 64;
// List entries are held as the bytes of their UTF-8 text.
const int EntryBytes = 4096;
const int ScheduleTextLength = 32;

// Text that is no decimal integer, or one too large for int, gives 0 without an error: "abc" and
// "99999999999" both become 0, while "40000" stays 40000 and is left to checkTask.
int number(const QString& text)
{
    return text.toInt(nullptr, 10);
}

// The counts of the version rules in file order, after link_versions.
std::array<std::pair<QLatin1String, int*>, 4> versionCounts(VersionPolicy& p)
{
    return {{{QLatin1String("keep_last"), &p.keep_last},
             {QLatin1String("keep_daily"), &p.keep_daily},
             {QLatin1String("keep_weekly"), &p.keep_weekly},
             {QLatin1String("keep_monthly"), &p.keep_monthly}}};
}

// Puts the text of a version rule's element into the task; false for a name that is not one.
bool readVersionField(VersionPolicy& policy, const QString& name, const QString& text)
{
    if (name == linkVersionsName) {
        policy.link_versions = number(text) != 0;
        return true;
    }
    for (const auto& count : versionCounts(policy)) {
        if (name == count.first) {
            *count.second = number(text);
            return true;
        }
    }
    return false;
}

void writeText(QXmlStreamWriter& xml, const char* name, const QString& value)
{
    xml.writeTextElement(QLatin1String(name), value);
}

void writeNumber(QXmlStreamWriter& xml, const char* name, qint64 value)
{
    writeText(xml, name, QString::number(value));
}

// The entries (tmp, 1) and (bak, 0) become the four lines tmp, 1, bak, 0. An entry's text must not
// hold a line feed, since the reader pairs lines by position alone.
QString entryLines(const FilterEntries& entries)
{
    QStringList lines;
    for (const FilterEntry& entry : entries)
        lines << entry.text << entry.mark;
    return lines.join(lineFeed);
}

// Pairs of lines (text, mark) from the start; each pair goes to the top, and a last line without partner is lost.
FilterEntries entriesFromLines(const QString& text)
{
    // Trimming drops white space around the whole list. Empty text still splits into one empty
    // line, but that has no partner, so the result is an empty list. The lines tmp, 1, bak, 0 give
    // bak first and tmp second.
    const QStringList lines = text.trimmed().split(lineFeed);
    FilterEntries entries;
    for (int i = 0; i + 1 < lines.size(); i += 2)
        entries.prepend({lines.at(i), lines.at(i + 1)});
    return entries;
}

void writeData(QXmlStreamWriter& xml, const ExchangedTask& task)
{
    const CopyTaskParams& t = task.copy;
    xml.writeStartElement(dataName);
    writeText(xml, "source", t.sourcefilesnames.join(lineFeed));
    writeText(xml, "dest", t.destdir);
    writeNumber(xml, "task_type", t.index);
    writeText(xml, "taskname", t.taskname);
    writeNumber(xml, "create_add_dir", t.create_add_dir);
    writeText(xml, "add_dir_name", t.name_add_dir);
    writeNumber(xml, "cleardest", t.docleardest);
    writeNumber(xml, "notRewrite", t.notrewrite);
    writeNumber(xml, "reWrite", t.reWrite);
    writeNumber(xml, "exDate", t.exDate);
    writeText(xml, "ex_Date_Copy", t.ex_Date_Copy);
    writeNumber(xml, "condition", t.condition);
    writeText(xml, "ext", entryLines(task.ext));
    writeText(xml, "files", entryLines(task.files));
    writeText(xml, "dirs", entryLines(task.dirs));
    writeNumber(xml, "exSize", t.exSize);
    writeNumber(xml, "condition_2", t.condition_2);
    writeNumber(xml, "ex_size_copy", t.ex_Size_Copy.toLongLong(nullptr, 10));
    writeNumber(xml, "sizecombo", t.sizeCombo);
    writeNumber(xml, "do_before", t.do_before);
    writeText(xml, "execute_before", t.execute_before);
    writeText(xml, "execute_before_cmd", t.execute_before_cmd);
    writeText(xml, "execute_before_dir", t.execute_before_dir);
    writeNumber(xml, "do_after", t.do_after);
    writeText(xml, "execute_after", t.execute_after);
    writeText(xml, "execute_after_cmd", t.execute_after_cmd);
    writeText(xml, "execute_after_dir", t.execute_after_dir);
    writeNumber(xml, "cmp_md5", t.cmp_md5);
    writeNumber(xml, "noRecursive", t.noRecursive ? 1 : 0);
    // A reader that knows only copy tasks passes over this element.
    if (task.isScript)
        writeText(xml, "script", task.script);
    // After every other field of the task, so that a reader made before it passes over it; a task of a database
    // no other computer shares has none to carry.
    if (task.hasMachine)
        xml.writeTextElement(machineName, task.machine);
    xml.writeEndElement();
}

// The schedule's integer fields in file order, which is the order of ScheduleParams after the TaskId.
QVector<int*> scheduleNumbers(ScheduleParams& s)
{
    // The pointers lead into s itself, so they must not outlive it, and writing through one
    // changes the schedule. Callers that hold a const task therefore work on a copy.
    const std::array<int*, ScheduleParams::numberCount> fields = s.numbers();
    return QVector<int*>(fields.begin(), fields.end());
}

// A name's position is that of its field in scheduleNumbers: day_3 is at index 4 and so belongs to
// the fifth number. Both orders must change together, and repeat_min has to stay last because
// checkTask exempts the last number from its range.
const QStringList& scheduleNumberNames()
{
    static const QStringList names{QStringLiteral("enable_scheduler"),
                                   QStringLiteral("repeat_type"),
                                   QStringLiteral("day_1"),
                                   QStringLiteral("day_2"),
                                   QStringLiteral("day_3"),
                                   QStringLiteral("day_4"),
                                   QStringLiteral("day_5"),
                                   QStringLiteral("day_6"),
                                   QStringLiteral("day_7"),
                                   QStringLiteral("month_1"),
                                   QStringLiteral("month_2"),
                                   QStringLiteral("month_3"),
                                   QStringLiteral("month_4"),
                                   QStringLiteral("month_5"),
                                   QStringLiteral("month_6"),
                                   QStringLiteral("month_7"),
                                   QStringLiteral("month_8"),
                                   QStringLiteral("month_9"),
                                   QStringLiteral("month_10"),
                                   QStringLiteral("month_11"),
                                   QStringLiteral("month_12"),
                                   QStringLiteral("repeat_min")};
    return names;
}

void writePlan(QXmlStreamWriter& xml, const ExchangedTask& task)
{
    ScheduleParams s = task.schedule;
    xml.writeStartElement(planName);
    const QVector<int*> numbers = scheduleNumbers(s);
    for (int i = 0; i < numbers.size(); ++i)
        xml.writeTextElement(scheduleNumberNames().at(i), QString::number(*numbers.at(i)));
    writeText(xml, "start_date", s.start_date);
    writeText(xml, "start_time", s.start_time);
    // Last, so that a reader that knows only the schedule passes over it.
    xml.writeTextElement(staleDaysName, QString::number(task.staleDays));
    VersionPolicy versions = task.versions;
    xml.writeTextElement(linkVersionsName, QString::number(versions.link_versions ? 1 : 0));
    for (const auto& count : versionCounts(versions))
        xml.writeTextElement(count.first, QString::number(*count.second));
    xml.writeEndElement();
}

// What the reader carries from one task to the next: every field but the sources, the lists and the script,
// which each task starts without.
struct ReadState
{
    ExchangedTask task;
    QString extText;
    QString filesText;
    QString dirsText;
};

// Puts the text of one TASK_DATA child into its field; false for a name that is not one.
bool readDataField(ReadState& state, const QString& name, const QString& text)
{
    CopyTaskParams& t = state.task.copy;
    // Integer fields by name, so that the long chain below holds only the other kinds.
    const std::pair<const char*, int*> numbers[]
        = {{"task_type", &t.index},         {"create_add_dir", &t.create_add_dir},
           {"cleardest", &t.docleardest},   {"notRewrite", &t.notrewrite},
           {"reWrite", &t.reWrite},         {"exDate", &t.exDate},
           {"condition", &t.condition},     {"exSize", &t.exSize},
           {"condition_2", &t.condition_2}, {"sizecombo", &t.sizeCombo},
           {"do_before", &t.do_before},     {"do_after", &t.do_after},
           {"cmp_md5", &t.cmp_md5}};
    for (const auto& field : numbers) {
        if (name == QLatin1String(field.first)) {
            *field.second = number(text);
            return true;
        }
    }
    const std::pair<const char*, QString*> texts[] = {{"dest", &t.destdir},
                                                      {"taskname", &t.taskname},
                                                      {"add_dir_name", &t.name_add_dir},
                                                      {"ex_Date_Copy", &t.ex_Date_Copy},
                                                      {"execute_before", &t.execute_before},
                                                      {"execute_before_cmd", &t.execute_before_cmd},
                                                      {"execute_before_dir", &t.execute_before_dir},
                                                      {"execute_after", &t.execute_after},
                                                      {"execute_after_cmd", &t.execute_after_cmd},
                                                      {"execute_after_dir", &t.execute_after_dir},
                                                      {"ext", &state.extText},
                                                      {"files", &state.filesText},
                                                      {"dirs", &state.dirsText}};
    for (const auto& field : texts) {
        if (name == QLatin1String(field.first)) {
            *field.second = text;
            return true;
        }
    }
    if (name == QLatin1String("source"))
        t.sourcefilesnames = text.trimmed().split(lineFeed);
    else if (name == QLatin1String("ex_size_copy"))
        t.ex_Size_Copy = QString::number(text.toLongLong(nullptr, 10));
    else if (name == QLatin1String("noRecursive"))
        t.noRecursive = number(text) != 0;
    else if (name == scriptName) {
        state.task.isScript = true;
        state.task.script = text;
    } else if (name == machineName) {
        state.task.hasMachine = true;
        state.task.machine = text.trimmed();
    } else
        return false;
    return true;
}

bool readPlanField(ScheduleParams& s, const QString& name, const QString& text)
{
    const int i = scheduleNumberNames().indexOf(name);
    if (i >= 0)
        *scheduleNumbers(s).at(i) = number(text);
    else if (name == QLatin1String("start_date"))
        s.start_date = text;
    else if (name == QLatin1String("start_time"))
        s.start_time = text;
    else
        return false;
    return true;
}

// Tries the name on a throwaway state, so that the known names are listed only in readDataField.
// The reader must ask first: fetching an element's text consumes it, and by default fails on an
// element with children, such as TASKS.
bool isDataChild(const QString& name)
{
    ReadState probe;
    return readDataField(probe, name, QString());
}

bool isPlanChild(const QString& name)
{
    ScheduleParams probe;
    return readPlanField(probe, name, QString());
}

bool isVersionChild(const QString& name)
{
    VersionPolicy probe;
    return readVersionField(probe, name, QString());
}

// A file that holds its tasks as anything but pairs would be stored in part, or with one task's schedule under another.
QString unpaired(int taskNumber, const QLatin1String& element, const QLatin1String& partner)
{
    return QStringLiteral("Задание %1 файла: элемент %2 без парного элемента %3").arg(taskNumber).arg(element, partner);
}

QString tooLong(int taskNumber, const char* element, int limit)
{
    return QStringLiteral("Задание %1 файла: текст элемента %2 длиннее %3 знаков")
        .arg(taskNumber)
        .arg(QLatin1String(element))
        .arg(limit);
}

QString tooManyBytes(int taskNumber, const char* element, int limit)
{
    return QStringLiteral("Задание %1 файла: текст элемента %2 длиннее %3 байт")
        .arg(taskNumber)
        .arg(QLatin1String(element))
        .arg(limit);
}

// Whether `text` takes more than `limit` bytes in UTF-8; a UTF-16 unit takes at most three, which spares most texts
// the conversion.
bool longerInUtf8(const QString& text, int limit)
{
    return text.size() * 3 > limit && text.toUtf8().size() > limit;
}

// The values the database would refuse, found before anything is stored; empty when there is none.
QString checkTask(const ExchangedTask& task, int taskNumber)
{
    const CopyTaskParams& t = task.copy;
    const std::tuple<const char*, const QString*, int> texts[]
        = {{"taskname", &t.taskname, NameLength},
           {"add_dir_name", &t.name_add_dir, AddDirLength},
           {"ex_Date_Copy", &t.ex_Date_Copy, DateLength},
           {"machine", &task.machine, MachineRecords::maxMachineName},
           {"start_date", &task.schedule.start_date, ScheduleTextLength},
           {"start_time", &task.schedule.start_time, ScheduleTextLength}};
    for (const auto& field : texts) {
        if (std::get<1>(field)->size() > std::get<2>(field))
            return tooLong(taskNumber, std::get<0>(field), std::get<2>(field));
    }
    const std::pair<const char*, const FilterEntries*> lists[]
        = {{"ext", &task.ext}, {"files", &task.files}, {"dirs", &task.dirs}};
    for (const auto& list : lists) {
        for (const FilterEntry& entry : *list.second) {
            if (longerInUtf8(entry.text, EntryBytes))
                return tooManyBytes(taskNumber, list.first, EntryBytes);
        }
    }
    // The switches, kinds and schedule fields are small integers in the database; only repeat_min is wider.
    ScheduleParams s = task.schedule;
    QVector<int> small{t.index,  t.create_add_dir, t.docleardest, t.notrewrite, t.reWrite,  t.exDate, t.condition,
                       t.exSize, t.condition_2,    t.sizeCombo,   t.do_before,  t.do_after, t.cmp_md5};
    const QVector<int*> schedule = scheduleNumbers(s);
    for (int i = 0; i + 1 < schedule.size(); ++i)
        small << *schedule.at(i);
    for (int value : small) {
        if (value < -32768 || value > 32767)
            return QStringLiteral("Задание %1 файла: число %2 вне допустимых пределов").arg(taskNumber).arg(value);
    }
    if (task.staleDays < 0 || task.staleDays > TaskHealth::maxStaleDays)
        return QStringLiteral("Задание %1 файла: число %2 вне допустимых пределов").arg(taskNumber).arg(task.staleDays);
    VersionPolicy versions = task.versions;
    for (const auto& count : versionCounts(versions)) {
        if (*count.second < 0 || *count.second > VersionRecords::maxCount)
            return QStringLiteral("Задание %1 файла: число %2 вне допустимых пределов")
                .arg(taskNumber)
                .arg(*count.second);
    }
    return QString();
}

} // namespace

// After a failure the device may already hold part of the document. It is left open in either
// case; closing it is up to the caller.
bool TaskFile::write(QIODevice* device, const QVector<ExchangedTask>& tasks, QString* error)
{
    // The document is made in memory and handed over in one piece, so that a failing write is seen as the
    // device reports it.
    QByteArray document;
    QXmlStreamWriter xml(&document);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeStartDocument();
    xml.writeStartElement(rootName);
    for (const ExchangedTask& task : tasks) {
        writeData(xml, task);
        writePlan(xml, task);
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    // A short write says nothing of its cause; the next write of the rest fails with it.
    qint64 done = 0;
    // Each pass offers what is left: when 100 of 250 bytes are taken, the next call starts at
    // offset 100 with 150. A result of 0 ends the loop as an error does, or a device that takes
    // nothing would keep it running forever.
    while (done < document.size()) {
        const qint64 n = device->write(document.constData() + done, document.size() - done);
        if (n <= 0)
            break;
        done += n;
    }
    // A full disk may show only when the file's buffer goes out.
    auto* file = qobject_cast<QFileDevice*>(device);
    // The flush is tried only once all bytes were taken, and only for file devices; for others,
    // such as a memory buffer, the cast gives null and the write results alone decide.
    if (done < document.size() || (file && !file->flush())) {
        if (error)
            *error = device->errorString();
        return false;
    }
    return true;
}

bool TaskFile::read(QIODevice* device, QVector<ExchangedTask>& tasks, QString* error)
{
    tasks.clear();
    QXmlStreamReader xml(device);
    ReadState state;
    QString problem;
    // Found only while the document itself reads well: a file cut short ends in a task without its plan too.
    QString pairing;
    bool rootSeen = false;
    while (!xml.atEnd() && problem.isEmpty()) {
        while (!xml.atEnd() && !xml.isStartElement()) {
            // A task file declares nothing, and a declaration could make entities that expand beyond measure.
            if (xml.readNext() == QXmlStreamReader::DTD) {
                problem = QStringLiteral("Файл заданий не может содержать объявление DOCTYPE");
                break;
            }
        }
        if (xml.atEnd() || !problem.isEmpty())
            break;
        if (!rootSeen) {
            rootSeen = true;
            if (xml.name() != rootName) {
                problem = QStringLiteral("Корневой элемент файла %1, а не TASKS: это не файл заданий")
                              .arg(xml.name().toString());
                break;
            }
        }

        const int taskNumber = tasks.size() + 1;
        bool hasData = false;
        while (!xml.atEnd() && xml.name() != planName) {
            if (xml.isStartElement()) {
                const QString name = xml.name().toString();
                if (name == dataName) {
                    if (hasData) {
                        pairing = unpaired(taskNumber, dataName, planName);
                        break;
                    }
                    hasData = true;
                } else if (isDataChild(name)) {
                    readDataField(state, name, xml.readElementText());
                }
            }
            xml.readNext();
        }
        if (pairing.isEmpty() && hasData && xml.atEnd())
            pairing = unpaired(taskNumber, dataName, planName);
        if (pairing.isEmpty() && !hasData && !xml.atEnd())
            pairing = unpaired(taskNumber, planName, dataName);
        // Past the last pair the file ends; only a TASK_DATA makes a task, so a file of no tasks stores nothing.
        if (!pairing.isEmpty() || !hasData)
            break;
        ExchangedTask task = state.task;
        task.ext = entriesFromLines(state.extText);
        task.files = entriesFromLines(state.filesText);
        task.dirs = entriesFromLines(state.dirsText);
        state.task.copy.sourcefilesnames.clear();
        state.task.isScript = false;
        state.task.script.clear();
        // A task without the element keeps the computer its import gives it, never the one of the task before.
        state.task.hasMachine = false;
        state.task.machine.clear();
        state.extText.clear();
        state.filesText.clear();
        state.dirsText.clear();

        // Unlike the other fields, the switch is not carried over: a task starts by its schedule only when its own
        // plan says so, and a file written without the switch brings its tasks in switched off.
        state.task.schedule.enable_scheduler = 0;
        // Past the start of this TASK_PLAN, so that only a second one stops the loop below.
        xml.readNext();
        while (!xml.atEnd() && xml.name() != dataName) {
            if (xml.isStartElement()) {
                const QString name = xml.name().toString();
                if (name == planName) {
                    pairing = unpaired(taskNumber + 1, planName, dataName);
                    break;
                }
                if (isPlanChild(name))
                    readPlanField(state.task.schedule, name, xml.readElementText());
                else if (name == staleDaysName)
                    task.staleDays = number(xml.readElementText());
                else if (isVersionChild(name))
                    readVersionField(task.versions, name, xml.readElementText());
            }
            xml.readNext();
        }
        if (!pairing.isEmpty())
            break;
        task.schedule = state.task.schedule;
        tasks.append(task);
    }
    if (problem.isEmpty() && xml.hasError())
        problem = xml.errorString();
    if (problem.isEmpty())
        problem = pairing;
    if (problem.isEmpty() && !rootSeen)
        problem = QStringLiteral("В файле нет элементов");
    for (int i = 0; problem.isEmpty() && i < tasks.size(); ++i)
        problem = checkTask(tasks.at(i), i + 1);
    if (!problem.isEmpty()) {
        tasks.clear();
        if (error)
            *error = problem;
        return false;
    }
    return true;
}

// Column 0 holds the text and column 1 the mark. The mark passes through toInt, so a missing or
// non-numeric one is carried as 0. A null model counts as an empty list.
FilterEntries TaskFile::entriesOf(const QStandardItemModel* model)
{
    FilterEntries entries;
    if (!model)
        return entries;
    for (int row = 0; row < model->rowCount(); ++row)
        entries.append({model->index(row, 0).data(Qt::EditRole).toString(),
                        QString::number(model->index(row, 1).data(Qt::EditRole).toInt())});
    return entries;
}

// clear leaves the model without rows or columns, and setData fails on an index outside them, so
// the size has to be set first. Rows keep the order of the entries; nothing is reversed here.
void TaskFile::fillModel(QStandardItemModel* model, const FilterEntries& entries)
{
    model->clear();
    model->setColumnCount(2);
    model->setRowCount(entries.size());
    for (int row = 0; row < entries.size(); ++row) {
        model->setData(model->index(row, 0), entries.at(row).text, Qt::EditRole);
        model->setData(model->index(row, 1), entries.at(row).mark, Qt::EditRole);
    }
}
