// The computer of each task in the XML task file: the machine element after a task's other fields, an older file
// without it, and the import that keeps the file's computers, gives the tasks to this one, or leaves them as stored.
#include "ExchangeFixture.h"
#include "TestSupport.h"
#include "db/MachineRecords.h"
#include "db/ScheduleRecords.h"
#include "db/TaskRecords.h"
#include "exchange/TaskExchange.h"
#include "exchange/TaskFile.h"
#include "platform/Clock.h"

#include <QXmlStreamReader>
#include <QtTest>

using namespace ExchangeFixture;

namespace {

// The names of the children of every TASK_DATA, in file order.
QList<QStringList> dataChildren(const QByteArray& bytes)
{
    // Depth is counted by hand: the root is 1, TASK_DATA and TASK_PLAN are 2, their fields are 3.
    // A parse error also ends the loop, as atEnd() then turns true, and the lists gathered so far
    // are returned.
    QList<QStringList> all;
    QXmlStreamReader xml(bytes);
    int depth = 0;
    bool inData = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (depth == 2) {
                // Set anew at each element of depth 2, so the fields of a TASK_PLAN are passed
                // over.
                inData = xml.name() == QLatin1String("TASK_DATA");
                if (inData)
                    all.append(QStringList());
            } else if (depth == 3 && inData) {
                all.last() << xml.name().toString();
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    return all;
}

// An empty machine with hasMachine set is a case of its own: the element is written without text,
// while a task with hasMachine unset gets no element. The task is taken by value, so the caller's
// own stays as it is.
ExchangedTask withMachine(ExchangedTask task, const QString& machine)
{
    task.hasMachine = true;
    task.machine = machine;
    return task;
}

} // namespace

// Three tests work on bytes in memory; the import test makes a new database for each of its data
// rows.
class TestMachineExchange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void machineIsTheLastElementOfATasksData();
    void machineIsReadAndNotCarriedOver();
    void tooLongMachineIsRefused();
    void importGivesTheComputersAsAsked_data();
    void importGivesTheComputersAsAsked();
};

void TestMachineExchange::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
}

void TestMachineExchange::machineIsTheLastElementOfATasksData()
{
    const QByteArray bytes = written({withMachine(fullCopyTask(QStringLiteral("a")), QStringLiteral("склад & офис")),
                                      withMachine(scriptTask(QStringLiteral("b"), QStringLiteral("x();")), QString()),
                                      fullCopyTask(QStringLiteral("c"))});
    const QList<QStringList> data = dataChildren(bytes);
    QCOMPARE(data.size(), 3);
    QCOMPARE(data.at(0).last(), QStringLiteral("machine"));
    // size() - 2 is the element just before machine, so a field slipped in between the two would
    // show here.
    QCOMPARE(data.at(0).at(data.at(0).size() - 2), QStringLiteral("noRecursive"));
    QCOMPARE(data.at(1).mid(data.at(1).size() - 2), (QStringList{QStringLiteral("script"), QStringLiteral("machine")}));
    // A task of a database no other computer shares writes the file as before.
    QVERIFY(!data.at(2).contains(QStringLiteral("machine")));
    // Looks at the raw bytes, since an XML reader would turn the entity back into a plain
    // ampersand and hide how it was written.
    QVERIFY(bytes.contains("<machine>склад &amp; офис</machine>"));
}

void TestMachineExchange::machineIsReadAndNotCarriedOver()
{
    QVector<ExchangedTask> tasks;
    QString error;
    // Task b has no machine element and follows one that has, so a value left over from a would
    // show in it. Task c has the element without text, which still counts as given. The spaces
    // round the name in a must be gone after reading.
    const QByteArray file = document("<TASK_DATA><taskname>a</taskname><machine>  склад </machine></TASK_DATA>"
                                     "<TASK_PLAN></TASK_PLAN>"
                                     "<TASK_DATA><taskname>b</taskname></TASK_DATA><TASK_PLAN></TASK_PLAN>"
                                     "<TASK_DATA><taskname>c</taskname><machine></machine></TASK_DATA>"
                                     "<TASK_PLAN></TASK_PLAN>");
    QVERIFY2(readBytes(file, tasks, &error), qPrintable(error));
    QCOMPARE(tasks.size(), 3);
    QVERIFY(tasks.at(0).hasMachine);
    QCOMPARE(tasks.at(0).machine, QStringLiteral("склад"));
    QVERIFY(!tasks.at(1).hasMachine);
    QCOMPARE(tasks.at(1).machine, QString());
    QVERIFY(tasks.at(2).hasMachine);
    QCOMPARE(tasks.at(2).machine, QString());
    // Written and read again, the computers come back.
    QVector<ExchangedTask> again;
    // Tasks b and c both hold an empty name; hasMachine is what tells them apart, and it has to
    // survive the writing too.
    QVERIFY(readBytes(written(tasks), again, &error));
    QCOMPARE(again.at(0).machine, QStringLiteral("склад"));
    QVERIFY(!again.at(1).hasMachine);
    QVERIFY(again.at(2).hasMachine);
}

void TestMachineExchange::tooLongMachineIsRefused()
{
    QVector<ExchangedTask> tasks;
    QString error;
    // One character over the limit. The letter takes one byte in UTF-8, so the length is the same
    // counted in bytes or in characters.
    const QByteArray name(MachineRecords::maxMachineName + 1, 'm');
    QVERIFY(!readBytes(
        document("<TASK_DATA><taskname>a</taskname><machine>" + name + "</machine></TASK_DATA><TASK_PLAN></TASK_PLAN>"),
        tasks, &error));
    QVERIFY2(error.contains(QStringLiteral("machine")), qPrintable(error));
    // A refused file hands over no tasks, not even the part read before the error.
    QVERIFY(tasks.isEmpty());
}

void TestMachineExchange::importGivesTheComputersAsAsked_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("machines");
    // Tasks: one given to "склад" by the file, one to every computer, one from a file without the element.
    QTest::newRow("as stored") << int(TaskExchange::MachineImport::AsStored)
                               << QStringList{QString(), QString(), QString()};
    // An empty machine and a missing element end alike here: both tasks are left without a
    // computer.
    QTest::newRow("keep the file's") << int(TaskExchange::MachineImport::KeepFile)
                                     << QStringList{QStringLiteral("склад"), QString(), QString()};
    // The given name also replaces the one the file holds for the first task.
    QTest::newRow("give to this computer")
        << int(TaskExchange::MachineImport::GiveTo)
        << QStringList{QStringLiteral("здесь"), QStringLiteral("здесь"), QStringLiteral("здесь")};
}

void TestMachineExchange::importGivesTheComputersAsAsked()
{
    QFETCH(int, mode);
    QFETCH(QStringList, machines);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("RUZU.FDB"));
    QCOMPARE(TestSupport::createDatabase(path), QString());
    QVERIFY(TestSupport::openDefault(path));
    TaskRecords taskRecords;
    ScheduleRecords schedules;
    TaskExchange exchange(taskRecords, schedules, Clock::system());
    // The name is passed in all three modes, so the first two rows also show that it is not used
    // there.
    exchange.setMachineImport(TaskExchange::MachineImport(mode), QStringLiteral("здесь"));
    const QVector<ExchangedTask> tasks{withMachine(fullCopyTask(QStringLiteral("a")), QStringLiteral("склад")),
                                       withMachine(fullCopyTask(QStringLiteral("b")), QString()),
                                       fullCopyTask(QStringLiteral("c"))};
    bool stored = false;
    const QVector<TaskExchange::Report> reports = exchange.importTasks(tasks, &stored);
    // value(0) yields an empty report when the list is empty, where at(0) would be out of range.
    QVERIFY2(stored, qPrintable(reports.value(0).box));
    // Maps a task's id to its computer. Looking up an id that is not in it gives an empty string,
    // which is what the rows expect for a task without a computer.
    QHash<qint64, QString> given;
    QVERIFY(MachineRecords::readTaskMachines(given, nullptr, nullptr));
    QVector<PlanItem> items;
    QVERIFY(schedules.planItems(items, nullptr));
    QCOMPARE(items.size(), 3);
    QStringList found;
    // Tasks are looked up by name, so the result follows the order a, b, c of the expected column
    // whatever order planItems returns.
    for (const QString& name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        for (const PlanItem& item : items) {
            if (item.name.trimmed() == name)
                found << given.value(item.taskId);
        }
    }
    QCOMPARE(found, machines);
    // Closed before dir goes out of scope and removes the folder with the database file.
    TestSupport::closeDefault();
}

QTEST_MAIN(TestMachineExchange)
#include "TestMachineExchange.moc"
