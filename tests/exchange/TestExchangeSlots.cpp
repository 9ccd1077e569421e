// The window's export and import slots with their dialogs answered by the test, on the database the window
// creates in a fresh data folder for every test.
#include "ExchangeFixture.h"
#include "RecordingDialogs.h"
#include "TestSupport.h"
#include "db/Sql.h"
#include "mainwindow/TaskTable.h"
#include "mainwindow/new_scheduller.h"

#include "mainwindow/TaskTableView.h"
#include <QItemSelectionModel>
#include <QSqlQuery>
#include <QTextBrowser>
#include <QtTest>

using namespace ExchangeFixture;

namespace {

// Asks the database itself, not the window's table, so a test sees what was stored whatever the
// table shows. IDs grow as tasks are added, so the names come in the order of storing. A query
// that fails gives an empty list, as an empty table does.
QStringList storedNames()
{
    QStringList names;
    QSqlQuery q;
    q.exec(QStringLiteral("SELECT NAME FROM TASKS ORDER BY ID"));
    while (q.next())
        names << Sql::text(q, 0);
    return names;
}

// Joins kind, title and text of each dialog with colons, so one QCOMPARE covers a whole run of
// dialogs, their order included. The double colon in "save:Введите имя файла::" is no empty part:
// the title of that picker ends with a colon of its own.
QStringList boxes(const RecordingDialogs& dialogs)
{
    QStringList shown;
    for (const RecordingDialogs::Shown& s : dialogs.shown)
        shown << s.kind + QLatin1Char(':') + s.title + QLatin1Char(':') + s.text;
    return shown;
}

} // namespace

// QtTest calls init() and cleanup() around each test function, and around each row of a "_data"
// slot, so the members below are rebuilt every time and no test sees tasks or dialogs of another.
// A test queues its answers in m_dialogs, calls a slot of the window, then compares the recorded
// dialogs, the database and the table.
class TestExchangeSlots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exportWithNothingSelected();
    void exportCancelled();
    void exportIntoAMissingFolder();
    void exportWritesTheSelectedRows();
    void exportNameGetsTheExtension_data();
    void exportNameGetsTheExtension();
    void addedExtensionAsksBeforeReplacing_data();
    void addedExtensionAsksBeforeReplacing();
    void pickersStartInTheLastExportFolder();
    void importCancelledRefillsTheTable();
    void importOfAMissingFile();
    void importAddsTheTasksAndRefillsTheTable();
    void importRefusedByTheDatabaseStoresNothing();
    void importAsksForTakenNames_data();
    void importAsksForTakenNames();
    void refusedFilesStoreNothing_data();
    void refusedFilesStoreNothing();

private:
    qint64 addTask(const QString& name);
    void select(const QList<qint64>& ids);
    QString exportSelected(const QString& fileName);

    // Declared first because the other two work on top of it: should the members be destroyed
    // without cleanup(), C++ goes in reverse order and the window still goes before its data
    // folder.
    std::unique_ptr<TestSupport::DataHome> m_home;
    // Answers go into its picks and choices queues before the slot is called. A dialog that finds
    // its queue empty counts as cancelled or closed, which several tests use on purpose.
    std::unique_ptr<RecordingDialogs> m_dialogs;
    // One test also replaces it halfway through, to see what a second start finds in the same data
    // folder.
    std::unique_ptr<new_scheduller> m_window;
};

void TestExchangeSlots::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
    // Gives every test the same working folder to begin with. Tests that try relative names move
    // away from it, and cleanup() comes back.
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
}

// The order counts: the data folder must be filled before the window is constructed on it, and the
// dialog recorder must exist by then too, so that dialogs of the start-up are recorded as well.
void TestExchangeSlots::init()
{
    m_home = std::make_unique<TestSupport::DataHome>();
    QVERIFY(m_home->isValid());
    QVERIFY(TestSupport::installAppData(m_home->dataFolder()));
    m_dialogs = std::make_unique<RecordingDialogs>();
    m_window = std::make_unique<new_scheduller>();
    // With this timer stopped, its ticks cannot act between two steps of a test, and what the
    // table shows depends on the calls the test makes.
    m_window->interfaceTimer()->stop();
    // Checked before any test body runs, so that a database that cannot be reached is reported
    // here and not as a wrong list of names later.
    QVERIFY(DatabaseLink::probe());
    // Drops what the start-up may have shown. The tests count dialogs from zero and look at them
    // by position.
    m_dialogs->shown.clear();
}

void TestExchangeSlots::cleanup()
{
    // Leaves the test's home folder before m_home goes, since a test may have made it the working
    // folder.
    QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR));
    // Taken down in the reverse order of init(): the window first, while the dialogs and the
    // folder it uses still exist.
    m_window.reset();
    m_dialogs.reset();
    m_home.reset();
}

// Stores the task through the window, as a user's action would. Only the copy part of the
// fixture's task is passed on; its filter lists, schedule and version rules are not. The result is
// the new task's ID.
qint64 TestExchangeSlots::addTask(const QString& name)
{
    CopyTaskParams task = fullCopyTask(name).copy;
    return m_window->addCopyTask(task);
}

// Makes the given tasks the whole selection. QVERIFY returns only from this helper: a task without
// a row is recorded as a failure, but the calling test runs on.
void TestExchangeSlots::select(const QList<qint64>& ids)
{
    TaskTableView* table = m_window->taskTable();
    table->clearSelection();
    for (qint64 id : ids) {
        const int row = table->taskModel()->rowOf(id);
        QVERIFY(row >= 0);
        // Select without Clear adds to the rows picked so far, so that several IDs end up selected
        // together; Rows widens the single cell in column 1 to its whole row.
        table->selectionModel()->select(table->model()->index(row, 1),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// Queues the answer first, because the slot opens its picker while it runs. The result is the
// picked name made absolute from the current working folder. An extension the slot adds is not in
// it, so tests of that build the expected path themselves.
QString TestExchangeSlots::exportSelected(const QString& fileName)
{
    m_dialogs->picks.enqueue({fileName});
    m_window->save_to_file();
    return QFileInfo(fileName).absoluteFilePath();
}

void TestExchangeSlots::exportWithNothingSelected()
{
    addTask(QStringLiteral("a"));
    // Cleared by hand, so the test does not depend on what adding a row leaves selected.
    m_window->taskTable()->clearSelection();
    m_window->save_to_file();
    // The list must hold this one box and nothing else, which also shows that no file picker was
    // opened.
    QCOMPARE(boxes(*m_dialogs), QStringList{QStringLiteral("information:Внимание !:Ничего не выбрано.")});
    QVERIFY(m_dialogs->shown.first().hadParent);
}

void TestExchangeSlots::exportCancelled()
{
    select({addTask(QStringLiteral("a"))});
    // Moves into the home folder, so that a file written under a relative name by mistake would
    // show up in the listing at the end.
    QVERIFY(QDir::setCurrent(m_home->home()));
    // No pick is queued, so the picker returns as if the user had cancelled it.
    m_window->save_to_file();
    // Before the first export the picker starts in the home folder.
    QCOMPARE(boxes(*m_dialogs),
             QStringList{QStringLiteral("save:Введите имя файла::") + QDir::homePath()
                         + QStringLiteral("|Файлы заданий (*.xml)")});
    QVERIFY(m_dialogs->shown.first().hadParent);
    // Lists plain files directly in the folder. Subfolders are left out, so only a stray export
    // could make the list differ.
    QCOMPARE(QDir(m_home->home()).entryList(QDir::Files), QStringList());
}

void TestExchangeSlots::exportIntoAMissingFolder()
{
    select({addTask(QStringLiteral("a"))});
    exportSelected(m_home->home() + QStringLiteral("/нет/t.xml"));
    // The picker comes first and the error box second. Of the error's text the test asks only that
    // there is some.
    QCOMPARE(m_dialogs->shown.size(), 2);
    QCOMPARE(m_dialogs->shown.at(1).kind, QStringLiteral("critical"));
    QCOMPARE(m_dialogs->shown.at(1).title, QStringLiteral("Ошибка записи в файл !"));
    QVERIFY(!m_dialogs->shown.at(1).text.isEmpty());
    // A failed export is not where the next one starts.
    m_dialogs->shown.clear();
    // Nothing is queued this time. The call is made just to see which folder the picker offers,
    // and it is still the home folder, not the one that failed.
    m_window->save_to_file();
    QCOMPARE(m_dialogs->shown.first().text, QDir::homePath() + QStringLiteral("|Файлы заданий (*.xml)"));
}

void TestExchangeSlots::exportWritesTheSelectedRows()
{
    const qint64 a = addTask(QStringLiteral("Первая & <a>"));
    addTask(QStringLiteral("Вторая"));
    const qint64 c = addTask(QStringLiteral("Третья"));
    // Takes the first and third of three tasks, so the one between them shows whether the export
    // keeps to the selection.
    select({a, c});
    // A relative name is taken from the working folder.
    QVERIFY(QDir::setCurrent(m_home->home()));
    const QString path = exportSelected(QStringLiteral("выгрузка.xml"));
    QCOMPARE(path, m_home->home() + QStringLiteral("/выгрузка.xml"));
    QCOMPARE(boxes(*m_dialogs).last(),
             QStringLiteral("information:Сохранение файла:Файл ") + path + QStringLiteral(" сохранен !"));
    const QByteArray file = TestSupport::readFile(path);
    // Each task is a TASK_DATA element with a TASK_PLAN element, so two selected rows must give
    // two of both.
    QCOMPARE(file.count("<TASK_DATA>"), 2);
    QCOMPARE(file.count("<TASK_PLAN>"), 2);
    // The name went in as "Первая & <a>". In the file its "&", "<" and ">" must be escaped, or the
    // XML would not read back.
    QVERIFY(file.contains("<taskname>Первая &amp; &lt;a&gt;</taskname>"));
    QVERIFY(file.contains("<taskname>Третья</taskname>"));
    QVERIFY(!file.contains("Вторая"));
}

void TestExchangeSlots::exportNameGetsTheExtension_data()
{
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "задания"
                                  << "задания.xml";
    QTest::newRow("xml already") << "задания.xml"
                                 << "задания.xml";
    // An extension is added only where there is none; one that the user typed is left alone, even
    // if it is not xml.
    QTest::newRow("another extension kept") << "задания.txt"
                                            << "задания.txt";
    // Only the last part of the path counts. "папка.1/задания" has a dot, but the file name has no
    // extension, so ".xml" is still added. A search for a dot in the whole path would miss this.
    QTest::newRow("a dot in a folder name only") << "папка.1/задания"
                                                 << "папка.1/задания.xml";
}

void TestExchangeSlots::exportNameGetsTheExtension()
{
    QFETCH(QString, picked);
    // This local hides the fixture's written() function for the rest of the test.
    QFETCH(QString, written);
    // Made for every row, though only the row with the dotted folder needs it, because the export
    // does not create missing folders.
    QVERIFY(QDir(m_home->home()).mkdir(QStringLiteral("папка.1")));
    select({addTask(QStringLiteral("a"))});
    const QString path = m_home->home() + QLatin1Char('/') + written;
    exportSelected(m_home->home() + QLatin1Char('/') + picked);
    QCOMPARE(boxes(*m_dialogs).last(),
             QStringLiteral("information:Сохранение файла:Файл ") + path + QStringLiteral(" сохранен !"));
    QVERIFY(TestSupport::readFile(path).contains("<taskname>a</taskname>"));
    // Where the name was changed, nothing may exist under the picked name: "задания" must not
    // appear next to "задания.xml". Where both names are equal it is the same file, which must
    // exist.
    QCOMPARE(QFileInfo::exists(m_home->home() + QLatin1Char('/') + picked), picked == written);
}

void TestExchangeSlots::addedExtensionAsksBeforeReplacing_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("replace") << QStringLiteral("Заменить") << true;
    QTest::newRow("cancel") << QStringLiteral("Отмена") << false;
    // A null string stands for no answer at all. The test tells it from a button's text with
    // isNull() and queues nothing, and a box closed that way must count as a refusal.
    QTest::newRow("box closed") << QString() << false;
}

// The user picks "задания", which does not exist, so a file picker has nothing to warn about. Only
// after ".xml" is added does the name meet the older file, and so the slot has to ask for itself.
void TestExchangeSlots::addedExtensionAsksBeforeReplacing()
{
    QFETCH(QString, answer);
    QFETCH(bool, replaced);
    const QString path = m_home->home() + QStringLiteral("/задания.xml");
    QVERIFY(TestSupport::writeFile(path, "older"));
    select({addTask(QStringLiteral("a"))});
    if (!answer.isNull())
        m_dialogs->choices.enqueue(answer);
    exportSelected(m_home->home() + QStringLiteral("/задания"));
    const QList<RecordingDialogs::Shown> questions = m_dialogs->shownOf(QStringLiteral("choice"));
    QCOMPARE(questions.size(), 1);
    QCOMPARE(questions.first().title, QStringLiteral("Сохранение файла"));
    QCOMPARE(questions.first().text,
             QStringLiteral("Файл ") + path + QStringLiteral(" уже существует. Заменить его ?"));
    QCOMPARE(m_dialogs->choiceButtons.last(), (QStringList{QStringLiteral("Заменить"), QStringLiteral("Отмена")}));
    QCOMPARE(TestSupport::readFile(path).contains("<taskname>a</taskname>"), replaced);
    // The file must be either the new export or exactly the old five bytes. Checking both ways
    // also catches a file emptied or cut short before the question was answered.
    QCOMPARE(TestSupport::readFile(path) == "older", !replaced);
    // The message about a saved file may appear only when the file was really written.
    QCOMPARE(m_dialogs->shownOf(QStringLiteral("information")).size(), replaced ? 1 : 0);
}

void TestExchangeSlots::pickersStartInTheLastExportFolder()
{
    // The blanks, the "&" and the Cyrillic letters check that the name survives being written to
    // the settings and read again.
    const QString folder = m_home->home() + QStringLiteral("/Выгрузки & копии");
    QVERIFY(QDir().mkpath(folder));
    select({addTask(QStringLiteral("a"))});
    exportSelected(folder + QStringLiteral("/t.xml"));
    // The export has to succeed here, since a failed one does not change the folder the pickers
    // start in.
    QCOMPARE(m_dialogs->shownOf(QStringLiteral("critical")).size(), 0);
    const QString filters = QStringLiteral("Файлы заданий (*.xml);;Все файлы (*)");

    // Both calls below are cancelled for want of a queued pick. They show that the import picker
    // starts in the folder of the last export, just as the export picker does.
    m_dialogs->shown.clear();
    m_window->save_to_file();
    m_window->restore_from_file();
    QCOMPARE(
        boxes(*m_dialogs),
        (QStringList{QStringLiteral("save:Введите имя файла::") + folder + QStringLiteral("|Файлы заданий (*.xml)"),
                     QStringLiteral("file:Выберите файл с базой данных:") + folder + QLatin1Char('|') + filters}));

    // The folder is kept in the settings file, so that the next start begins there too.
    m_window.reset();
    // The new window is built on the same data folder, so it can know the export folder only from
    // what the first one saved there.
    m_window = std::make_unique<new_scheduller>();
    m_window->interfaceTimer()->stop();
    QVERIFY(TestSupport::readFile(m_home->dataFolder() + QStringLiteral("/setup.ini")).contains("last_export_folder"));
    m_dialogs->shown.clear();
    m_window->restore_from_file();
    QCOMPARE(m_dialogs->shown.first().text, folder + QLatin1Char('|') + filters);

    // A folder removed since then leaves the home folder to start in.
    QVERIFY(QDir(folder).removeRecursively());
    m_dialogs->shown.clear();
    m_window->restore_from_file();
    QCOMPARE(m_dialogs->shown.first().text, QDir::homePath() + QLatin1Char('|') + filters);
}

void TestExchangeSlots::importCancelledRefillsTheTable()
{
    addTask(QStringLiteral("a"));
    // Goes into the database past the window, so the table keeps showing one row until something
    // makes it read the tasks again.
    QVERIFY(TestSupport::addCopyTask(QStringLiteral("behind the window's back")) > 0);
    QCOMPARE(m_window->taskTable()->rowCount(), 1);
    m_window->restore_from_file();
    QCOMPARE(boxes(*m_dialogs),
             QStringList{QStringLiteral("file:Выберите файл с базой данных:") + QDir::homePath()
                         + QStringLiteral("|Файлы заданий (*.xml);;Все файлы (*)")});
    // One row before the call and two after it: the table is filled again even though the import
    // was cancelled.
    QCOMPARE(m_window->taskTable()->rowCount(), 2);
}

void TestExchangeSlots::importOfAMissingFile()
{
    addTask(QStringLiteral("a"));
    m_dialogs->picks.enqueue({m_home->home() + QStringLiteral("/нет такого.xml")});
    m_window->restore_from_file();
    QCOMPARE(boxes(*m_dialogs).last(), QStringLiteral("critical:Ошибка записи в файл !:No such file or directory"));
    // The task stored earlier must be the only one left in the database after the failed read.
    QCOMPARE(storedNames(), QStringList{QStringLiteral("a")});
}

void TestExchangeSlots::importAddsTheTasksAndRefillsTheTable()
{
    const qint64 a = addTask(QStringLiteral("Копия & <a>"));
    // The script holds "<", "&&" and ";", so it comes back unchanged only if the export escapes it
    // and the import undoes that.
    const qint64 s = m_window->add_script(QStringLiteral("Скрипт"), QStringLiteral("x < y && z();"), 2);
    select({a, s});
    const QString path = exportSelected(m_home->home() + QStringLiteral("/t.xml"));
    m_dialogs->shown.clear();
    m_dialogs->picks.enqueue({path});
    // Both names are taken by the tasks just exported.
    m_dialogs->choices.enqueue(QStringLiteral("Добавить все"));
    m_window->restore_from_file();
    // Two names are taken but only one question is expected, because "Добавить все" also answers
    // for the second task. The picker starts in the folder the file was exported to a moment ago.
    QCOMPARE(
        boxes(*m_dialogs),
        (QStringList{QStringLiteral("file:Выберите файл с базой данных:") + m_home->home()
                         + QStringLiteral("|Файлы заданий (*.xml);;Все файлы (*)"),
                     QStringLiteral("choice:Импорт данных:Задание с именем «Копия & <a>» уже есть. Добавить "
                                    "задание с этим именем из файла ?"),
                     QStringLiteral("information:Импорт данных:Импорт из ") + path + QStringLiteral(" завершен !")}));
    // Imported tasks are added after the existing ones and replace nothing, so both names now
    // appear twice.
    QCOMPARE(storedNames(),
             (QStringList{QStringLiteral("Копия & <a>"), QStringLiteral("Скрипт"), QStringLiteral("Копия & <a>"),
                          QStringLiteral("Скрипт")}));
    QCOMPARE(m_window->taskTable()->rowCount(), 4);
    QSqlQuery q;
    // The highest ID belongs to the task imported last, which is the script, since it was stored
    // and exported after the copy task.
    QVERIFY(q.exec(QStringLiteral("SELECT MAX(ID) FROM TASKS")) && q.first());
    QCOMPARE(m_window->readScript(Sql::int64(q, 0)), QStringLiteral("x < y && z();"));
    // The window stores its own tasks as before.
    QVERIFY(addTask(QStringLiteral("after")) > 0);
    QCOMPARE(storedNames().size(), 5);
}

void TestExchangeSlots::importRefusedByTheDatabaseStoresNothing()
{
    select({addTask(QStringLiteral("a")), addTask(QStringLiteral("b"))});
    const QString path = exportSelected(m_home->home() + QStringLiteral("/t.xml"));
    // With the procedure gone, the import is bound to fail while it stores tasks. An empty string
    // from exec() means that the drop itself went through.
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE SETUP_SCHEDULER")), QString());
    m_dialogs->shown.clear();
    m_dialogs->picks.enqueue({path});
    m_dialogs->choices.enqueue(QStringLiteral("Добавить все"));
    m_window->restore_from_file();
    // Skips the picker and the question about the taken name; what is left is the database's error
    // and the closing report.
    QCOMPARE(boxes(*m_dialogs).mid(2),
             (QStringList{QStringLiteral("information:Внимание:Ошибка обновления данных (Хранимая процедура "
                                         "SETUP_SCHEDULER)."),
                          QStringLiteral("information:Импорт данных:Импорт из ") + path
                              + QStringLiteral(" не выполнен, задания не добавлены !")}));
    // The import had already been told to add both tasks, yet neither may remain: a failure undoes
    // everything the import stored.
    QCOMPARE(storedNames(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(m_window->taskTable()->rowCount(), 2);
}

// Each row gives the names in the file, the answers to queue, the names the user must be asked
// about, and the names that must end up added. The database holds x, y and z before every row.
void TestExchangeSlots::importAsksForTakenNames_data()
{
    QTest::addColumn<QStringList>("inFile");
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("added");
    // Turns plain literals into strings as UTF-8, which the Cyrillic names need.
    auto list = [](std::initializer_list<const char*> items) {
        QStringList names;
        for (const char* item : items)
            names << QString::fromUtf8(item);
        return names;
    };
    // "новое" is free and stands between taken names, so every row that uses this list also shows
    // that a free name is added without a question, even after an answer for all.
    const QStringList xyz = list({"x", "y", "новое", "z"});
    QTest::newRow("each added") << xyz << list({"Добавить", "Добавить", "Добавить"}) << list({"x", "y", "z"}) << xyz;
    QTest::newRow("each skipped") << xyz << list({"Пропустить", "Пропустить", "Пропустить"}) << list({"x", "y", "z"})
                                  << list({"новое"});
    // With no answers queued each box is closed. That skips one task only, so the question comes
    // again for the next name and all three are asked.
    QTest::newRow("closed boxes skip") << xyz << QStringList() << list({"x", "y", "z"}) << list({"новое"});
    QTest::newRow("all added at the first") << xyz << list({"Добавить все"}) << list({"x"}) << xyz;
    // x is asked about and added; at y the user skips all. "новое" is free and still goes in,
    // while z is skipped without a question. So two names are asked about and two tasks are added.
    QTest::newRow("all skipped at the second")
        << xyz << list({"Добавить", "Пропустить все"}) << list({"x", "y"}) << list({"x", "новое"});
    // Names are compared after trimming, so " y  " meets the stored y, and the question shows the
    // trimmed name.
    QTest::newRow("blanks around a name") << list({" y  "}) << list({"Пропустить"}) << list({"y"}) << QStringList();
    // The first "новое" is free and goes in; the second then finds the name taken by a task from
    // the same file.
    QTest::newRow("a name twice in the file")
        << list({"новое", "новое"}) << list({"Пропустить"}) << list({"новое"}) << list({"новое"});
    // Case counts when names are compared: "X" is free although "x" is stored.
    QTest::newRow("no name taken") << list({"X", "новое"}) << QStringList() << QStringList() << list({"X", "новое"});
}

void TestExchangeSlots::importAsksForTakenNames()
{
    QFETCH(QStringList, inFile);
    QFETCH(QStringList, choices);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, added);
    const QStringList before{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
    for (const QString& name : before)
        QVERIFY(addTask(name) > 0);
    // Names are put into the XML as they are, so the rows above must not use "&" or "<" in them.
    QByteArray tasks;
    for (const QString& name : inFile)
        tasks += QByteArrayLiteral("<TASK_DATA><taskname>") + name.toUtf8()
            + QByteArrayLiteral(
                     "</taskname><dest>/d</dest></TASK_DATA><TASK_PLAN><repeat_min>5</repeat_min></TASK_PLAN>");
    const QString path = m_home->home() + QStringLiteral("/t.xml");
    QVERIFY(TestSupport::writeFile(path, document(tasks)));
    m_dialogs->shown.clear();
    m_dialogs->picks.enqueue({path});
    for (const QString& choice : choices)
        m_dialogs->choices.enqueue(choice);
    m_window->restore_from_file();

    QStringList questions;
    for (const RecordingDialogs::Shown& box : m_dialogs->shownOf(QStringLiteral("choice"))) {
        QCOMPARE(box.title, QStringLiteral("Импорт данных"));
        QVERIFY(box.hadParent);
        questions << box.text;
    }
    QStringList expected;
    for (const QString& name : asked)
        expected << QStringLiteral("Задание с именем «") + name
                + QStringLiteral("» уже есть. Добавить задание с этим именем из файла ?");
    QCOMPARE(questions, expected);
    // The order of the buttons is checked too. Where no question is expected the loop has nothing
    // to check.
    for (const QStringList& buttons : m_dialogs->choiceButtons)
        QCOMPARE(buttons,
                 (QStringList{QStringLiteral("Добавить"), QStringLiteral("Добавить все"),
                              QStringLiteral("Пропустить все"), QStringLiteral("Пропустить")}));
    QCOMPARE(storedNames(), before + added);
    QCOMPARE(m_window->taskTable()->rowCount(), before.size() + added.size());
    // Whatever the file holds and the database did not get was skipped. For "all skipped at the
    // second" that is 4 - 2 = 2, and the report gains its second line; with none skipped it keeps
    // to one line.
    const int skipped = inFile.size() - added.size();
    QString report = QStringLiteral("information:Импорт данных:Импорт из ") + path + QStringLiteral(" завершен !");
    if (skipped > 0)
        report += QStringLiteral("\nПропущено заданий с уже существующими именами: ") + QString::number(skipped);
    QCOMPARE(boxes(*m_dialogs).last(), report);
}

void TestExchangeSlots::refusedFilesStoreNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("description");
    // The good file to cut: two tasks as the program writes them.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Two whole tasks, so that damage near the end comes after a complete first task, which then
    // must not be stored either.
    const QByteArray good = document("<TASK_DATA><taskname>a</taskname><dest>/d</dest></TASK_DATA>"
                                     "<TASK_PLAN><repeat_min>5</repeat_min></TASK_PLAN>"
                                     "<TASK_DATA><taskname>b</taskname></TASK_DATA>"
                                     "<TASK_PLAN><repeat_min>6</repeat_min></TASK_PLAN>");
    for (const BadFile& bad : badFiles(good, QStringLiteral("/etc/hostname")))
        QTest::newRow(bad.name) << bad.content << bad.description;
}

void TestExchangeSlots::refusedFilesStoreNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, description);
    // One task is there beforehand, to show that a refused file neither adds to the stored tasks
    // nor removes any.
    addTask(QStringLiteral("before"));
    const QString path = m_home->home() + QStringLiteral("/bad.xml");
    QVERIFY(TestSupport::writeFile(path, content));
    m_dialogs->shown.clear();
    m_dialogs->picks.enqueue({path});
    m_window->restore_from_file();
    // Only the picker and the error may appear: a refused file must not lead to questions about
    // names.
    QCOMPARE(m_dialogs->shown.size(), 2);
    const RecordingDialogs::Shown box = m_dialogs->shown.at(1);
    QCOMPARE(box.kind, QStringLiteral("critical"));
    QCOMPARE(box.title, QStringLiteral("Ошибка чтения файла !"));
    // The parser's own messages come in the language of Qt's translation, which the window's start-up installs; the
    // program's own texts are not in it and stay as they are.
    QString expected = QCoreApplication::translate("QXmlStream", (description + QLatin1Char('.')).toUtf8().constData());
    // The dot was added because Qt's messages are looked up with it, and it is taken off again so
    // the text can match in the middle of a longer message. A text without a translation comes
    // back from translate() unchanged.
    expected.chop(1);
    QVERIFY2(box.text.contains(expected), qPrintable(box.text));
    QVERIFY(box.hadParent);
    QCOMPARE(storedNames(), QStringList{QStringLiteral("before")});
    QCOMPARE(m_window->taskTable()->rowCount(), 1);
}

// The window needs a full QApplication, which this macro creates. The include after it brings in
// the code moc makes for a Q_OBJECT class defined in a .cpp file.
QTEST_MAIN(TestExchangeSlots)
#include "TestExchangeSlots.moc"
