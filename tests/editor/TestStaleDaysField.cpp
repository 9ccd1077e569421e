// The schedule page's field of the days a task may go without a clean end: loaded with each entry, sent after its
// schedule, kept back when it could not be read, and stored through the window.
#include "RecordingDialogs.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "db/TaskHealth.h"
#include "db/TaskHealthRecords.h"
#include "editor/add_my_task.h"
#include "mainwindow/TaskTableView.h"
#include "mainwindow/new_scheduller.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <memory>

// Checks that the days shown for a task follow the entry chosen in the list and are sent out only
// when they were really read. The page tests run an editor without a window: init gives it two
// readers that answer from m_days and the two sets of failing ids, and records two of its signals
// in m_sent. A test fills the list, moves the current row or presses save, then compares m_sent
// and the field. Nothing copies a sent value back into m_days. The window test drops that editor
// and goes through the database, so there a saved value does come back.
class TestStaleDaysField : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fieldUnderItsLabelOnTheSchedulePage();
    void loadedWithEachEntryAndSentAfterItsSchedule();
    void savedWithTheSchedule();
    void daysThatCouldNotBeReadAreNotStored_data();
    void daysThatCouldNotBeReadAreNotStored();
    void storedThroughTheWindowAndLoadedAgain();

private:
    // Looked up by object name on each call, so it works only while m_editor exists. The window
    // test resets m_editor and asks the window's own editor instead.
    QSpinBox* field() const { return m_editor->findChild<QSpinBox*>(QStringLiteral("stale_days")); }
    QListWidget* planItems() const { return m_editor->findChild<QListWidget*>(QStringLiteral("plan_items")); }
    void addPlanItem(const QString& name, qint64 taskId, int days);
    // What the page sent, in order: "schedule <id>" and "days <id> <days>".
    QStringList m_sent;

    std::unique_ptr<RecordingDialogs> m_dialogs;
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<add_my_task> m_editor;
    // What the days reader answers for each task id. An id that was not inserted reads as 0.
    QMap<qint64, int> m_days;
    QSet<qint64> m_unreadable;
    QSet<qint64> m_scheduleUnreadable;
};

void TestStaleDaysField::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
    // Relative paths resolve against the build folder from here on, for the whole process.
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
}

void TestStaleDaysField::init()
{
    m_dialogs = std::make_unique<RecordingDialogs>();
    m_clock = std::make_unique<TestClock>(QDateTime(QDate(2026, 12, 25), QTime(10, 0)));
    // The editor gets a bare pointer to the clock, so the clock is made first and must outlive it.
    m_editor = std::make_unique<add_my_task>(nullptr, m_clock.get());
    m_days.clear();
    m_unreadable.clear();
    m_scheduleUnreadable.clear();
    m_sent.clear();
    // Both readers look into the sets when they are called, so a test may name failing ids after
    // init has run.
    m_editor->setScheduleReader([this](qint64 taskId, ScheduleParams& schedule, QString* error) {
        if (m_scheduleUnreadable.contains(taskId)) {
            *error = QStringLiteral("no row");
            return false;
        }
        // Each successful read starts from a default schedule, so nothing of the entry before
        // leaks into this one.
        schedule = ScheduleParams();
        schedule.enable_scheduler = 1;
        return true;
    });
    m_editor->planPage()->setStaleDaysReader([this](qint64 taskId, int* days, QString* error) {
        if (m_unreadable.contains(taskId)) {
            *error = QStringLiteral("no procedure");
            return false;
        }
        *days = m_days.value(taskId);
        return true;
    });
    // Both recorders append to the same list, which is what lets a test check the order of the two
    // signals and not just their arguments.
    connect(m_editor.get(), &add_my_task::setup_scheduler, this,
            [this](qint64 index) { m_sent << QStringLiteral("schedule %1").arg(index); });
    connect(m_editor->planPage(), &SchedulePlanPage::staleDaysToStore, this,
            [this](qint64 taskId, int days) { m_sent << QStringLiteral("days %1 %2").arg(taskId).arg(days); });
    // The page is opened last, when its readers and both recorders are already in place.
    m_editor->switchToSchedulePage();
}

void TestStaleDaysField::cleanup()
{
    // The editor goes before the clock it points to and before the recorder of its dialogs.
    m_editor.reset();
    m_clock.reset();
    m_dialogs.reset();
}

void TestStaleDaysField::addPlanItem(const QString& name, qint64 taskId, int days)
{
    // The days are known before the item is listed, so a load of the new entry finds them.
    m_days.insert(taskId, days);
    auto* item = new QListWidgetItem(name);
    item->setData(Qt::UserRole, taskId);
    planItems()->addItem(item);
}

void TestStaleDaysField::fieldUnderItsLabelOnTheSchedulePage()
{
    QSpinBox* days = field();
    QVERIFY(days);
    auto* label = m_editor->findChild<QLabel*>(QStringLiteral("stale_days_label"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Сообщать, если нет успешного запуска, дней:"));
    QCOMPARE(label->buddy(), days);
    QVERIFY(m_editor->findChild<QGroupBox*>(QStringLiteral("groupBox_8"))->isAncestorOf(days));
    // QSpinBox shows its special text only at the minimum, so zero has to stay the minimum for the
    // text checked below to appear.
    QCOMPARE(days->minimum(), 0);
    QCOMPARE(days->maximum(), TaskHealth::maxStaleDays);
    QCOMPARE(days->value(), 0);
    // Zero is shown as what it means.
    QCOMPARE(days->specialValueText(), QStringLiteral("не сообщать"));
    QCOMPARE(days->text(), QStringLiteral("не сообщать"));
    QVERIFY(days->toolTip().endsWith(QStringLiteral("0 — не сообщать")));
    days->setValue(14);
    QCOMPARE(days->text(), QStringLiteral("14"));
}

void TestStaleDaysField::loadedWithEachEntryAndSentAfterItsSchedule()
{
    addPlanItem(QStringLiteral("Дом"), 17, 5);
    addPlanItem(QStringLiteral("Работа"), 18, 0);
    planItems()->setCurrentRow(0);
    QCOMPARE(field()->value(), 5);
    QVERIFY(field()->isEnabled());
    // Choosing the first entry leaves no other one, so nothing is sent yet.
    QVERIFY(m_sent.isEmpty());

    field()->setValue(9);
    planItems()->setCurrentRow(1);
    // The entry left is stored with what the field showed, right after its schedule.
    QCOMPARE(m_sent, (QStringList{QStringLiteral("schedule 17"), QStringLiteral("days 17 9")}));
    QCOMPARE(field()->value(), 0);

    planItems()->setCurrentRow(0);
    // The first two records belong to task 17; mid(2) leaves those of the entry just left.
    QCOMPARE(m_sent.mid(2), (QStringList{QStringLiteral("schedule 18"), QStringLiteral("days 18 0")}));
    // The reader is asked again and still answers 5, since the 9 that was sent never reached
    // m_days.
    QCOMPARE(field()->value(), 5);
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestStaleDaysField::savedWithTheSchedule()
{
    addPlanItem(QStringLiteral("Дом"), 17, 3);
    planItems()->setCurrentRow(0);
    field()->setValue(TaskHealth::maxStaleDays);
    m_editor->findChild<QPushButton*>(QStringLiteral("save_Button_3"))->click();
    // The limit is written out as 3650 here, so a change of maxStaleDays fails this test until the
    // text is changed too.
    QCOMPARE(m_sent, (QStringList{QStringLiteral("schedule 17"), QStringLiteral("days 17 3650")}));
    QCOMPARE(m_dialogs->shown.last().text, QStringLiteral("Настройки планировщика обновлены !"));
    QCOMPARE(m_editor->planPage()->shownStaleDays(), TaskHealth::maxStaleDays);
}

void TestStaleDaysField::daysThatCouldNotBeReadAreNotStored_data()
{
    QTest::addColumn<bool>("scheduleFails");
    QTest::newRow("days unreadable") << false;
    // The page keeps the schedule of the entry before; its days are not stored over the new entry's own.
    QTest::newRow("schedule unreadable") << true;
}

void TestStaleDaysField::daysThatCouldNotBeReadAreNotStored()
{
    QFETCH(bool, scheduleFails);
    addPlanItem(QStringLiteral("Дом"), 17, 6);
    addPlanItem(QStringLiteral("Сломанное"), 18, 4);
    (scheduleFails ? m_scheduleUnreadable : m_unreadable).insert(18);
    // The readable entry is loaded first, so the field holds 6 when the read for task 18 fails.
    // Stored under 18, that 6 would replace its own 4.
    planItems()->setCurrentRow(0);
    QCOMPARE(field()->value(), 6);
    planItems()->setCurrentRow(1);
    QVERIFY(!field()->isEnabled());
    QVERIFY(!m_editor->findChild<QLabel*>(QStringLiteral("stale_days_label"))->isEnabled());
    // -1 stands for days that are not known; 0 would be a real setting.
    QCOMPARE(m_editor->planPage()->shownStaleDays(), -1);
    // Only the failed schedule read has its box.
    QCOMPARE(m_dialogs->shown.size(), scheduleFails ? 1 : 0);

    // Leaving the first entry has already sent its schedule and days; they are dropped so that
    // only the records of task 18 are compared.
    m_sent.clear();
    m_editor->findChild<QPushButton*>(QStringLiteral("save_Button_3"))->click();
    QCOMPARE(m_sent, QStringList{QStringLiteral("schedule 18")});
    m_sent.clear();
    planItems()->setCurrentRow(0);
    // Leaving the entry follows the same rule as saving it: the schedule goes out and the days
    // stay back.
    QCOMPARE(m_sent, QStringList{QStringLiteral("schedule 18")});
    // The next entry that reads well opens the field again.
    QVERIFY(field()->isEnabled());
    QCOMPARE(field()->value(), 6);
}

void TestStaleDaysField::storedThroughTheWindowAndLoadedAgain()
{
    // Declared before the window, the data folder is destroyed after it.
    TestSupport::DataHome home;
    QVERIFY(TestSupport::installAppData(home.dataFolder()));
    m_editor.reset();
    auto window = std::make_unique<new_scheduller>();
    window->interfaceTimer()->stop();
    const qint64 first = TestSupport::addCopyTask(QStringLiteral("А-первое"));
    const qint64 second = TestSupport::addCopyTask(QStringLiteral("Б-второе"));
    QVERIFY(first > 0 && second > 0);
    QString error;
    QVERIFY(TaskHealthRecords::writeStaleDays(second, 4, QDateTime(QDate(2026, 12, 1), QTime(8, 0)), &error));
    // The tasks were added without the window, so its table is filled before rowOf looks for them.
    QVERIFY(window->fillTaskTable());
    TaskTableView* table = window->taskTable();
    table->setCurrentCell(table->taskModel()->rowOf(second), 1);
    window->plantsk();
    add_my_task* editor = window->taskEditor();
    QVERIFY(editor->isVisible());
    auto* days = editor->findChild<QSpinBox*>(QStringLiteral("stale_days"));
    QCOMPARE(editor->findChild<QListWidget*>(QStringLiteral("plan_items"))->currentItem()->data(Qt::UserRole),
             QVariant(second));
    QCOMPARE(days->value(), 4);

    days->setValue(11);
    editor->findChild<QPushButton*>(QStringLiteral("save_Button_3"))->click();
    int stored = 0;
    QVERIFY2(TaskHealthRecords::readStaleDays(second, &stored, &error), qPrintable(error));
    QCOMPARE(stored, 11);
    // The variable still holds 11 from the read above, so the 0 must come from the database: the
    // save touched one task only.
    QVERIFY2(TaskHealthRecords::readStaleDays(first, &stored, &error), qPrintable(error));
    QCOMPARE(stored, 0);
    // The saved days come back when the editor opens on the task again.
    editor->close();
    table->setCurrentCell(table->taskModel()->rowOf(second), 1);
    window->plantsk();
    // The window keeps one editor for both openings, so the pointer to the spin box found earlier
    // still holds.
    QCOMPARE(days->value(), 11);
    editor->close();
}

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestStaleDaysField)
#include "TestStaleDaysField.moc"
