// The schedule page's choice of a task's computer: hidden until the window gives its readers, offering every
// computer and the names seen, loaded with each entry, and sent after the schedule only when it changed.
#include "RecordingDialogs.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "editor/add_my_task.h"

#include <QComboBox>
#include <QListWidget>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The tests play the window's part: they supply the readers, note what the page sends and move
// between entries of the list. Choosing another entry is what makes the page send the schedule of
// the entry it leaves, followed by its computer if that was changed.
class TestMachineField : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void hiddenWithoutReaders();
    void offersEveryComputerAndTheNamesSeen();
    void sentAfterTheScheduleOnlyWhenChanged();
    void notSentWhenItCouldNotBeRead();

private:
    QListWidget* planItems() const { return m_editor->findChild<QListWidget*>(QStringLiteral("plan_items")); }
    // Asks the page itself for the box, so the tests also reach it while it is hidden.
    QComboBox* field() const { return m_editor->planPage()->machineField(); }
    void addPlanItem(const QString& name, qint64 taskId);
    void giveReaders();

    // Both signals write into this one list, which makes their order comparable: "schedule 18" has
    // to come before "machine 18 ...".
    QStringList m_sent;
    // What the reader answers for each task. Sent values are only noted in m_sent and not written
    // back here, so choosing a task again reads its old computer.
    QHash<qint64, QString> m_machines;
    QSet<qint64> m_unreadable;
    std::unique_ptr<RecordingDialogs> m_dialogs;
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<add_my_task> m_editor;
};

void TestMachineField::initTestCase()
{
    // Done once, before init() builds the first editor. Relative paths then start from the build
    // directory.
    TestSupport::prepareEmbeddedEngine();
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
}

void TestMachineField::init()
{
    m_dialogs = std::make_unique<RecordingDialogs>();
    m_clock = std::make_unique<TestClock>(QDateTime(QDate(2026, 12, 25), QTime(10, 0)));
    m_editor = std::make_unique<add_my_task>(nullptr, m_clock.get());
    // The same test object serves all tests, so what the previous one left has to be cleared.
    m_sent.clear();
    m_machines.clear();
    m_unreadable.clear();
    // Succeeds for every task with a default schedule, so these tests differ only in the computer.
    m_editor->setScheduleReader([](qint64, ScheduleParams& schedule, QString*) {
        schedule = ScheduleParams();
        return true;
    });
    m_editor->planPage()->setStaleDaysReader([](qint64, int* days, QString*) {
        *days = 0;
        return true;
    });
    connect(m_editor.get(), &add_my_task::setup_scheduler, this,
            [this](qint64 index) { m_sent << QStringLiteral("schedule %1").arg(index); });
    connect(m_editor->planPage(), &SchedulePlanPage::machineToStore, this,
            [this](qint64 taskId, const QString& machine) {
                m_sent << QStringLiteral("machine %1 %2").arg(taskId).arg(machine);
            });
    // Opened last, when the readers and both recorders are in place, so that nothing the page
    // sends is missed.
    m_editor->switchToSchedulePage();
}

void TestMachineField::cleanup()
{
    // The editor first, since it holds a plain pointer to the clock.
    m_editor.reset();
    m_clock.reset();
    m_dialogs.reset();
}

void TestMachineField::addPlanItem(const QString& name, qint64 taskId)
{
    auto* item = new QListWidgetItem(name);
    item->setData(Qt::UserRole, taskId);
    planItems()->addItem(item);
}

void TestMachineField::giveReaders()
{
    // The maps are looked at when the page asks, so a test may fill them after this call. A task
    // without an entry gets an empty name, which stands for every computer.
    m_editor->planPage()->setMachineChoice(
        [this](qint64 taskId, QString* machine, QString* error) {
            if (m_unreadable.contains(taskId)) {
                *error = QStringLiteral("no procedure");
                return false;
            }
            *machine = m_machines.value(taskId);
            return true;
        },
        [](QStringList& names, QString*) {
            names = QStringList{QStringLiteral("бухгалтерия"), QStringLiteral("склад")};
            return true;
        });
}

void TestMachineField::hiddenWithoutReaders()
{
    QVERIFY(field());
    QCOMPARE(field()->objectName(), QStringLiteral("machine"));
    // isHidden() tells the field's own state and does not depend on whether the editor window is
    // shown.
    QVERIFY(field()->isHidden());
    addPlanItem(QStringLiteral("Дом"), 17);
    addPlanItem(QStringLiteral("Работа"), 18);
    planItems()->setCurrentRow(0);
    planItems()->setCurrentRow(1);
    // Leaving task 17 sends its schedule but no computer, because there are no readers yet.
    QCOMPARE(m_sent, QStringList{QStringLiteral("schedule 17")});
    giveReaders();
    QVERIFY(!field()->isHidden());
}

void TestMachineField::offersEveryComputerAndTheNamesSeen()
{
    giveReaders();
    // A computer no list names yet is offered for its own task.
    m_machines.insert(17, QStringLiteral("Офис"));
    addPlanItem(QStringLiteral("Дом"), 17);
    addPlanItem(QStringLiteral("Работа"), 18);
    planItems()->setCurrentRow(0);
    QStringList items;
    for (int i = 0; i < field()->count(); ++i)
        items << field()->itemText(i);
    // The fixed choice comes first, then the names from the reader in their order, and last the
    // loaded task's own computer, which was in neither.
    QCOMPARE(items,
             (QStringList{SchedulePlanPage::anyMachineText(), QStringLiteral("бухгалтерия"), QStringLiteral("склад"),
                          QStringLiteral("Офис")}));
    QCOMPARE(field()->currentText(), QStringLiteral("Офис"));
    QCOMPARE(m_editor->planPage()->shownMachine(), QStringLiteral("Офис"));
    planItems()->setCurrentRow(1);
    // Task 18 has no computer stored, so the box goes back to the first choice and does not keep
    // the previous entry's name.
    QCOMPARE(field()->currentIndex(), 0);
    QCOMPARE(m_editor->planPage()->shownMachine(), QString(QStringLiteral("")));
}

void TestMachineField::sentAfterTheScheduleOnlyWhenChanged()
{
    giveReaders();
    m_machines.insert(17, QStringLiteral("склад"));
    addPlanItem(QStringLiteral("Дом"), 17);
    addPlanItem(QStringLiteral("Работа"), 18);
    planItems()->setCurrentRow(0);
    planItems()->setCurrentRow(1);
    // Task 17 was shown with its stored computer and left as it was, so only its schedule went
    // out.
    QCOMPARE(m_sent, QStringList{QStringLiteral("schedule 17")});
    field()->setCurrentIndex(field()->findText(QStringLiteral("бухгалтерия")));
    planItems()->setCurrentRow(0);
    QCOMPARE(m_sent,
             (QStringList{QStringLiteral("schedule 17"), QStringLiteral("schedule 18"),
                          QStringLiteral("machine 18 бухгалтерия")}));
    // Back to every computer: an empty name.
    field()->setCurrentIndex(0);
    planItems()->setCurrentRow(1);
    // Task 17 was read again as "склад" and then set to the first choice, which is a change. The
    // name sent is empty, hence the space at the end.
    QCOMPARE(m_sent.last(), QStringLiteral("machine 17 "));
}

void TestMachineField::notSentWhenItCouldNotBeRead()
{
    giveReaders();
    m_unreadable.insert(17);
    addPlanItem(QStringLiteral("Дом"), 17);
    addPlanItem(QStringLiteral("Работа"), 18);
    planItems()->setCurrentRow(0);
    // QString compares null and empty as equal, so the name below cannot tell a failed read from
    // every computer. The disabled box does.
    QVERIFY(!field()->isEnabled());
    QCOMPARE(m_editor->planPage()->shownMachine(), QString());
    planItems()->setCurrentRow(1);
    // The schedule of task 17 is still sent, but no computer with it, so a failed read does not
    // replace the stored name with an empty one.
    QCOMPARE(m_sent, QStringList{QStringLiteral("schedule 17")});
    QVERIFY(field()->isEnabled());
}

QTEST_MAIN(TestMachineField)
#include "TestMachineField.moc"
