// The window's backup and restore slots on the database the window creates in a fresh data folder: what they
// refuse, what they ask and show, and the connection coming back after a restore.
#include "RecordingDialogs.h"
#include "TestSupport.h"
#include "WindowJobs.h"
#include "editor/add_my_task.h"
#include "mainwindow/new_scheduller.h"

#include "mainwindow/TaskTableView.h"
#include <QDialog>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

namespace {

// Collects the names shown in column 1 and sorts them, so a comparison does not depend on the
// order of the table's rows. Expected lists must be written in the same order, which goes by
// character code: "Вторая", "Первая", "Третья".
QStringList tableNames(TaskTableView* table)
{
    QStringList names;
    for (int row = 0; row < table->rowCount(); ++row)
        names << table->cellText(row, 1);
    names.sort();
    return names;
}

} // namespace

// Each test works on its own window, data folder and dialog recorder, all made by init() and
// dropped by cleanup(). A test queues the answers the recorder is to give in picks and choices,
// calls the slot directly, then reads what was shown. Every test starts with two stored tasks and
// an empty list of shown dialogs.
class TestMaintenanceSlots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void backupShowsTheNewFile();
    void restoreRefused_data();
    void restoreRefused();
    void restoreCancelledStartsNoTool();
    void restoreNotConfirmedChangesNothing_data();
    void restoreNotConfirmedChangesNothing();
    void restoreReconnectsToTheBackupsTasks();
    void failedRestoreKeepsTheTasksOnLine();

private:
    QString backupFile() const;

    // Members are destroyed in reverse order of declaration, so the window goes before the
    // recorder and the home even when cleanup() has not run. Keep this order.
    std::unique_ptr<TestSupport::DataHome> m_home;
    std::unique_ptr<RecordingDialogs> m_dialogs;
    std::unique_ptr<new_scheduller> m_window;
    QString m_folder;
};

void TestMaintenanceSlots::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
    // The working directory belongs to the whole process, so setting it once serves all tests.
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
}

void TestMaintenanceSlots::init()
{
    m_home = std::make_unique<TestSupport::DataHome>();
    QVERIFY(m_home->isValid());
    m_folder = m_home->dataFolder();
    // The application data has to be in the folder before the window is built, because the window
    // creates its database there on its own.
    QVERIFY(TestSupport::installAppData(m_folder));
    m_dialogs = std::make_unique<RecordingDialogs>();
    m_window = std::make_unique<new_scheduller>();
    QVERIFY(DatabaseLink::probe());
    // These two tasks are the baseline the later counts rest on: a test that adds "Третья" expects
    // three, and a restore from a backup made before that expects two again.
    m_window->addCopyTask({QStringLiteral("Первая"), {QStringLiteral("/src")}, QStringLiteral("/dst")});
    QVERIFY(m_window->add_script(QStringLiteral("Вторая"), QStringLiteral("quit();"), 2) > 0);
    // The tests compare the exact number of dialogs, so whatever was shown during start-up and
    // while adding the tasks must not count.
    m_dialogs->shown.clear();
}

// The window is dropped first, while the recorder and the folder with its open database still
// exist; the home goes last.
void TestMaintenanceSlots::cleanup()
{
    m_window.reset();
    m_dialogs.reset();
    m_home.reset();
}

// Gives a path only when the Backup folder holds exactly one file. With no folder, no file, or two
// and more, the result is empty, so a test can make only one backup before calling this.
QString TestMaintenanceSlots::backupFile() const
{
    const QStringList files = QDir(m_folder + QStringLiteral("/Backup")).entryList(QDir::Files);
    return files.size() == 1 ? m_folder + QStringLiteral("/Backup/") + files[0] : QString();
}

void TestMaintenanceSlots::backupShowsTheNewFile()
{
    QVERIFY(m_window->interfaceTimer()->isActive());
    m_window->backup();
    QCOMPARE(m_dialogs->shown.size(), 1);
    const QString file = backupFile();
    // Also proves that exactly one backup exists: otherwise the path is empty, its file name is
    // empty too, and the prefix does not match.
    QVERIFY(QFileInfo(file).fileName().startsWith(QStringLiteral("RUZU.FDB_")));
    QCOMPARE(m_dialogs->shown[0].kind, QStringLiteral("information"));
    QCOMPARE(m_dialogs->shown[0].title, QStringLiteral("Внимание !"));
    QCOMPARE(m_dialogs->shown[0].text, QStringLiteral("Резервная копия БД создана:\n") + file);
    QVERIFY(m_dialogs->shown[0].hadParent);
    QVERIFY(DatabaseLink::probe());
}

void TestMaintenanceSlots::restoreRefused_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("warning");
    QTest::newRow("editor open") << QStringLiteral("editor")
                                 << QStringLiteral("Закройте все дочерние окна программы !");
    QTest::newRow("scheduler on") << QStringLiteral("scheduler")
                                  << QStringLiteral("Для изменения параметров отключите планировщик !");
    QTest::newRow("a job runs") << QStringLiteral("job")
                                << QStringLiteral("Обнаружены активные задания, изменение параметров невозможно!");
}

void TestMaintenanceSlots::restoreRefused()
{
    QFETCH(QString, state);
    QFETCH(QString, warning);
    // Lives until the test function returns, which is before cleanup() destroys the window the job
    // was started in.
    WindowJobs jobs;
    if (state == QLatin1String("editor"))
        m_window->taskEditor()->show();
    else if (state == QLatin1String("scheduler"))
        m_window->schedulerTimer()->start(5000);
    else {
        const qint64 id = jobs.addRunningTask(WindowJobs::Kind::Script, QStringLiteral("работа"));
        // The task was added without going through the window, so the table is refilled to list it
        // before its job starts.
        m_window->fillTaskTable();
        QVERIFY(id > 0 && jobs.start(*m_window, id, false));
    }
    QVERIFY(TestSupport::writeFile(m_folder + QStringLiteral("/log.txt"), "kept"));
    // An answer that must stay unused. Had restore() asked for a file, it would have taken this
    // entry and the queue size checked below would be 0 instead of 1.
    m_dialogs->picks.enqueue({m_home->home() + QStringLiteral("/never.fbk")});

    m_window->restore();
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].kind, QStringLiteral("warning"));
    QCOMPARE(m_dialogs->shown[0].title, QStringLiteral("Внимание!"));
    QCOMPARE(m_dialogs->shown[0].text, warning);
    // Nothing else happened: no question for a file, the log and the connection as they were.
    QCOMPARE(m_dialogs->picks.size(), 1);
    QCOMPARE(TestSupport::readFile(m_folder + QStringLiteral("/log.txt")), QByteArray("kept"));
    QVERIFY(m_window->interfaceTimer()->isActive());
    QVERIFY(DatabaseLink::probe());
    m_window->schedulerTimer()->stop();
}

void TestMaintenanceSlots::restoreCancelledStartsNoTool()
{
    QVERIFY(TestSupport::writeFile(m_folder + QStringLiteral("/log.txt"), "old"));
    // No pick is queued, so the question for a file comes back without one, as if the user had
    // cancelled it.
    m_window->restore();
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].kind, QStringLiteral("file"));
    QCOMPARE(m_dialogs->shown[0].title, QStringLiteral("Выберите копию БД для восстановления"));
    QCOMPARE(m_dialogs->shown[0].text, m_folder + QStringLiteral("/Backup/|файлы бекапов (*.*)"));
    QVERIFY(m_dialogs->shown[0].hadParent);
    // The old log is removed even though no file was chosen. This is why the refusal test can use
    // a surviving log.txt as a sign that restore() stopped earlier.
    QVERIFY(!QFileInfo::exists(m_folder + QStringLiteral("/log.txt")));
    // The question starts in the Backup folder, yet restore() does not create it.
    QVERIFY(!QFileInfo::exists(m_folder + QStringLiteral("/Backup")));
    QVERIFY(DatabaseLink::probe());
}

void TestMaintenanceSlots::restoreNotConfirmedChangesNothing_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("cancelled") << QStringLiteral("Отмена");
    // A null string stands for a box closed without pressing a button, which differs from pressing
    // "Отмена".
    QTest::newRow("box closed") << QString();
}

void TestMaintenanceSlots::restoreNotConfirmedChangesNothing()
{
    QFETCH(QString, answer);
    m_window->backup();
    const QString file = backupFile();
    QVERIFY(!file.isEmpty());
    // Added after the backup, so it exists only in the live database. A restore that ran anyway
    // would bring the count down from 3 to 2.
    QVERIFY(m_window->add_script(QStringLiteral("Третья"), QStringLiteral("quit();"), 2) > 0);
    m_dialogs->shown.clear();

    m_dialogs->picks.enqueue({file});
    // For the closed box nothing is queued, so the recorder has no button to answer with.
    if (!answer.isNull())
        m_dialogs->choices.enqueue(answer);
    m_window->restore();
    // The first dialog is the question for a file, the second the confirmation.
    QCOMPARE(m_dialogs->shown.size(), 2);
    const RecordingDialogs::Shown question = m_dialogs->shown[1];
    QCOMPARE(question.kind, QStringLiteral("choice"));
    QCOMPARE(question.title, QStringLiteral("Восстановление БД"));
    QCOMPARE(question.text,
             QStringLiteral("Восстановить базу данных из копии\n") + file
                 + QStringLiteral(" ?\nВсе текущие задания будут заменены заданиями из этой копии, изменения после её "
                                  "создания будут потеряны."));
    QVERIFY(question.hadParent);
    QCOMPARE(m_dialogs->choiceButtons.last(), (QStringList{QStringLiteral("Восстановить"), QStringLiteral("Отмена")}));
    // No tool ran: the connection was never broken, the timer runs on and the task added after the backup stays.
    QVERIFY(m_window->interfaceTimer()->isActive());
    QVERIFY(DatabaseLink::probe());
    QVERIFY(!QFileInfo::exists(m_folder + QStringLiteral("/log.txt")));
    // Asks the database through the default connection first, so the stored tasks are checked
    // apart from what the table shows.
    QSqlQuery q;
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM TASKS")) && q.first());
    QCOMPARE(q.value(0).toInt(), 3);
    m_window->fillTaskTable();
    QCOMPARE(tableNames(m_window->taskTable()),
             (QStringList{QStringLiteral("Вторая"), QStringLiteral("Первая"), QStringLiteral("Третья")}));
}

void TestMaintenanceSlots::restoreReconnectsToTheBackupsTasks()
{
    m_window->backup();
    const QString file = backupFile();
    QVERIFY(!file.isEmpty());
    QVERIFY(m_window->add_script(QStringLiteral("Третья"), QStringLiteral("quit();"), 2) > 0);
    QCOMPARE(m_window->taskTable()->rowCount(), 3);
    m_dialogs->shown.clear();

    m_dialogs->picks.enqueue({file});
    m_dialogs->choices.enqueue(QStringLiteral("Восстановить"));
    m_window->restore();
    // In order: the question for a file, the confirmation, the result.
    QCOMPARE(m_dialogs->shown.size(), 3);
    QCOMPARE(m_dialogs->shown[1].kind, QStringLiteral("choice"));
    QCOMPARE(m_dialogs->shown[2].kind, QStringLiteral("information"));
    QCOMPARE(m_dialogs->shown[2].text, QStringLiteral("Восстановление завершено. Перезапустите программу !"));
    QVERIFY(m_window->interfaceTimer()->isActive());
    // The timer must be running at its usual pace as soon as restore() returns, because the
    // reconnection below depends on its ticks. At 700 ms, about 21 of them fit into the 15 seconds
    // allowed.
    QCOMPARE(m_window->interfaceTimer()->interval(), 700);
    // The interface timer's check finds the connection broken by the shutdown and rebuilds it.
    QTRY_COMPARE_WITH_TIMEOUT(tableNames(m_window->taskTable()),
                              (QStringList{QStringLiteral("Вторая"), QStringLiteral("Первая")}), 15000);
    QVERIFY(DatabaseLink::probe());
}

void TestMaintenanceSlots::failedRestoreKeepsTheTasksOnLine()
{
    const QString bad = m_home->home() + QStringLiteral("/bad.fbk");
    // A hundred thousand bytes of 0x01 are no valid backup, so the file can be chosen and
    // confirmed but the restore itself fails.
    QVERIFY(TestSupport::writeFile(bad, QByteArray(100000, '\x01')));
    m_dialogs->picks.enqueue({bad});
    m_dialogs->choices.enqueue(QStringLiteral("Восстановить"));
    m_window->restore();
    QCOMPARE(m_dialogs->shown.size(), 3);
    QCOMPARE(m_dialogs->shown[2].kind, QStringLiteral("warning"));
    QVERIFY(m_dialogs->shown[2].text.endsWith(QStringLiteral("Переводим в online старую базу..")));
    // Emptied by hand, since the table would otherwise still show the old names and the wait below
    // would pass at once. Now the names can only come back by being read from the database again.
    m_window->taskTable()->taskModel()->setContent(TaskListContent());
    QTRY_COMPARE_WITH_TIMEOUT(tableNames(m_window->taskTable()),
                              (QStringList{QStringLiteral("Вторая"), QStringLiteral("Первая")}), 15000);
    // Reading alone would not show that the old database is fully back in use, so a task is
    // written as well.
    QVERIFY(m_window->add_script(QStringLiteral("Третья"), QStringLiteral("quit();"), 2) > 0);
}

QTEST_MAIN(TestMaintenanceSlots)
#include "TestMaintenanceSlots.moc"
