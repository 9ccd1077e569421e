// The task editor on its own keeps what the user filled in: closing it with unsaved changes asks first, and an
// edited task changes its kind only when the user agrees.
#include "RecordingDialogs.h"
#include "TestClock.h"
#include "db/CopyTaskParams.h"
#include "editor/Editor.h"
#include "editor/add_my_task.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

namespace {

// These texts have to match the editor's letter for letter. The question is compared whole, and
// the two button texts serve both as the expected buttons and as the answers queued in the
// recorder.
const QString discardText = QStringLiteral("Внесенные изменения не сохранены. Закрыть редактор без сохранения?");
const QString discardButton = QStringLiteral("Закрыть без сохранения");
const QString backButton = QStringLiteral("Вернуться к редактированию");

} // namespace

// Each test gets a fresh editor, fills it through the editor's own load calls and works its
// widgets by object name. The outcome is read from hasUnsavedChanges(), from whether the editor is
// still visible, and from the choices the dialog recorder has noted.
class TestEditorKeepsWork : public QObject
{
    Q_OBJECT

private slots:
    // QSignalSpy keeps signal arguments as QVariants and needs their types known to the metatype
    // system. Registered once, before the first test makes a spy.
    void initTestCase() { qRegisterMetaType<QStandardItemModel*>(); }
    void init();
    void cleanup();

    void closingWithChangesAsks_data();
    void closingWithChangesAsks();
    void whatIsFilledInCountsAsUnchanged_data();
    void whatIsFilledInCountsAsUnchanged();
    void savedChangesCloseWithoutAQuestion();
    void kindChangeOfAnEditedTaskAsks_data();
    void kindChangeOfAnEditedTaskAsks();
    void newTaskChangesItsKindWithoutAQuestion();

private:
    // Finds a widget by type and object name. A missing one ends the whole run through qFatal, so
    // the result is not null and callers can use it without a check.
    template <typename T> T* child(const char* name) const
    {
        T* w = m_editor->findChild<T*>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    // A stored copy task with sources, a destination and two filter entries, loaded as the window's edit does.
    void openEditedCopyTask();
    // Closes the editor the way `how` names: its Cancel button, Esc, or the window's close.
    void closeBy(const QString& how);

    std::unique_ptr<RecordingDialogs> m_dialogs;
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<add_my_task> m_editor;
    // Members rather than locals, because the loaded task points at them after
    // openEditedCopyTask() has returned. They are declared after the editor and so would be
    // destroyed before it; cleanup() has already reset the editor by then.
    QStandardItemModel m_ext;
    QStandardItemModel m_files;
    QStandardItemModel m_dirs;
};

void TestEditorKeepsWork::init()
{
    // A new recorder for each test, so the counts of shown dialogs start from zero.
    m_dialogs = std::make_unique<RecordingDialogs>();
    m_clock = std::make_unique<TestClock>(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    m_editor = std::make_unique<add_my_task>(nullptr, m_clock.get());
}

void TestEditorKeepsWork::cleanup()
{
    // The editor is destroyed while the recorder and the clock it points to still exist.
    m_editor.reset();
    m_dialogs.reset();
}

void TestEditorKeepsWork::openEditedCopyTask()
{
    // Needed because one test calls this twice: without clearing, the second call would leave the
    // "*.tmp" entry in the model two times.
    m_ext.clear();
    m_files.clear();
    m_dirs.clear();
    // Column 0 holds the entry's text and column 1 its mark, here written as text.
    m_ext.appendRow({new QStandardItem(QStringLiteral("*.tmp")), new QStandardItem(QStringLiteral("1"))});
    m_dirs.appendRow({new QStandardItem(QStringLiteral("/src/кэш")), new QStandardItem(QStringLiteral("0"))});
    CopyTaskParams task;
    task.taskname = QStringLiteral("Документы");
    task.sourcefilesnames = QStringList{QStringLiteral("/src")};
    task.destdir = QStringLiteral("/dst");
    task.ext = &m_ext;
    task.files = &m_files;
    task.dirs = &m_dirs;
    task.index = add_my_task::CopyPage;
    // The order matters: the form is reset before the loads fill it, and the tests expect the
    // state after the whole sequence to count as unchanged.
    m_editor->setEditMode(true);
    m_editor->setEditedTaskId(77);
    m_editor->resetForm();
    m_editor->showPage(add_my_task::CopyPage);
    m_editor->loadCopyTask(task);
    m_editor->copyPage()->loadVersions(77);
    // The script page is loaded too, with the same name and no text, so that text typed there
    // later is a change against an empty script.
    m_editor->loadScript(task.taskname, QString());
    m_editor->show();
}

void TestEditorKeepsWork::closeBy(const QString& how)
{
    // The array is indexed by the current page, so its order has to follow the page numbers: on
    // the copy page, number 1, it gives cancelButton_2. A page added in between would need its
    // button at the same place here.
    if (how == QLatin1String("cancel")) {
        const char* cancels[]
            = {"cancelButton_1", "cancelButton_2", "cancelButton_3", "cancelButton_4", "cancelButton_5"};
        child<QPushButton>(cancels[m_editor->currentPage()])->click();
    } else if (how == QLatin1String("esc")) {
        QTest::keyClick(m_editor.get(), Qt::Key_Escape);
    } else {
        m_editor->close();
    }
}

// The answer is the button chosen in the question. An empty one means that the box was closed
// without a button where something has changed, and that no question is expected in the "undone"
// row.
void TestEditorKeepsWork::closingWithChangesAsks_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("answer");
    QTest::newRow("name, cancel, discarded") << "name"
                                             << "cancel" << discardButton;
    QTest::newRow("name, cancel, back") << "name"
                                        << "cancel" << backButton;
    QTest::newRow("filter mark, esc, back") << "mark"
                                            << "esc" << backButton;
    QTest::newRow("filter mark, esc, discarded") << "mark"
                                                 << "esc" << discardButton;
    QTest::newRow("source removed, window closed, box closed") << "source"
                                                               << "close" << QString();
    QTest::newRow("check box, window closed, discarded") << "check"
                                                         << "close" << discardButton;
    QTest::newRow("script text, cancel, back") << "script"
                                               << "cancel" << backButton;
    QTest::newRow("schedule, esc, back") << "schedule"
                                         << "esc" << backButton;
    QTest::newRow("settings, cancel, discarded") << "settings"
                                                 << "cancel" << discardButton;
    QTest::newRow("typed back as it was, cancel") << "undone"
                                                  << "cancel" << QString();
}

void TestEditorKeepsWork::closingWithChangesAsks()
{
    QFETCH(QString, change);
    QFETCH(QString, how);
    QFETCH(QString, answer);
    openEditedCopyTask();
    QVERIFY(m_editor->isVisible());
    // Loading alone must not count as a change; otherwise the check after the edit below would
    // prove nothing.
    QVERIFY(!m_editor->hasUnsavedChanges());
    if (change == QLatin1String("name")) {
        child<QLineEdit>("task_name")->setText(QStringLiteral("Документы и фото"));
    } else if (change == QLatin1String("mark")) {
        // The mark boxes act on the current entry, so one is chosen first. click() is used because
        // it also emits clicked(), as a user's click does, while setChecked() emits only the
        // toggle.
        child<QListWidget>("listWidget")->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        child<QCheckBox>("include_filter")->click();
    } else if (change == QLatin1String("source")) {
        // Chooses the only source, "/src", so the button leaves the list of sources empty.
        child<QListWidget>("list_files_and_dirs")->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        child<QPushButton>("delete_Button")->click();
    } else if (change == QLatin1String("check")) {
        child<QCheckBox>("cmp_md5")->setChecked(true);
    } else if (change == QLatin1String("script")) {
        // The page stays open for the closing step, so that "cancel" presses this page's own
        // button, cancelButton_3.
        m_editor->showPage(add_my_task::ScriptPage);
        m_editor->scriptEditor()->setPlainText(QStringLiteral("engine.WriteLnConsole('x');"));
    } else if (change == QLatin1String("schedule")) {
        m_editor->showPage(add_my_task::PlanPage);
        // Steps from the value found there, since this test loads no schedule and so knows no
        // starting number.
        child<QSpinBox>("repeat_min")->setValue(child<QSpinBox>("repeat_min")->value() + 5);
    } else if (change == QLatin1String("settings")) {
        m_editor->showPage(add_my_task::SettingsPage);
        child<QCheckBox>("copy_empty_dir")->toggle();
    } else if (change == QLatin1String("undone")) {
        // Goes to another text and back. This passes only if the editor compares its contents with
        // what was loaded; a mark set at the first keystroke would still report a change.
        child<QLineEdit>("task_name")->setText(QStringLiteral("другое"));
        child<QLineEdit>("task_name")->setText(QStringLiteral("Документы"));
    }
    const bool changed = change != QLatin1String("undone");
    QCOMPARE(m_editor->hasUnsavedChanges(), changed);
    const int page = m_editor->currentPage();
    // Queued beforehand, because the question is asked and answered inside closeBy().
    if (!answer.isEmpty())
        m_dialogs->choices << answer;
    closeBy(how);

    const QList<RecordingDialogs::Shown> asked = m_dialogs->shownOf(QStringLiteral("choice"));
    QCOMPARE(asked.size(), changed ? 1 : 0);
    // The editor closes when nothing changed or when discarding was chosen. For "name, cancel,
    // back" changed is true and the answer is the other button, so it stays open; for "source" the
    // empty answer also keeps it open; for "undone" it closes with no question.
    const bool closed = !changed || answer == discardButton;
    QCOMPARE(m_editor->isVisible(), !closed);
    if (changed) {
        // asked[0] exists here: the size was compared above, and a failed QCOMPARE leaves the test
        // at once.
        QCOMPARE(asked[0].title, QStringLiteral("Внимание!"));
        QCOMPARE(asked[0].text, discardText);
        QVERIFY(asked[0].hadParent);
        QCOMPARE(m_dialogs->choiceButtons[0], (QStringList{discardButton, backButton}));
    }
    if (!closed) {
        // Back in the editor, on the same page, with the changes still there.
        QCOMPARE(m_editor->currentPage(), page);
        QVERIFY(m_editor->editMode());
        QVERIFY(m_editor->hasUnsavedChanges());
    } else {
        // A real closing also ends edit mode, while a refused one leaves it on.
        QVERIFY(!m_editor->editMode());
    }
}

void TestEditorKeepsWork::whatIsFilledInCountsAsUnchanged_data()
{
    QTest::addColumn<QString>("opening");
    QTest::newRow("new task, filled then emptied by Back") << "new";
    QTest::newRow("edited task, filter entries looked through") << "edit";
    QTest::newRow("edited task reloaded while open") << "reload";
    QTest::newRow("schedule page, another entry chosen") << "plan";
}

// Four ways of filling the editor, each ending in the same demand: no unsaved changes, and closing
// without a question.
void TestEditorKeepsWork::whatIsFilledInCountsAsUnchanged()
{
    QFETCH(QString, opening);
    if (opening == QLatin1String("new")) {
        m_editor->resetForm();
        m_editor->showPage(add_my_task::ChoicePage);
        m_editor->show();
        child<QRadioButton>("radioButton")->setChecked(true);
        child<QPushButton>("nextButton")->click();
        child<QLineEdit>("task_name")->setText(QStringLiteral("черновик"));
        // Shows that the draft did count as a change, so that the clean state at the end is the
        // work of the Back button.
        QVERIFY(m_editor->hasUnsavedChanges());
        child<QPushButton>("backButton_1")->click();
        QCOMPARE(m_editor->currentPage(), int(add_my_task::ChoicePage));
    } else if (opening == QLatin1String("edit")) {
        openEditedCopyTask();
        // Looking at the entries shows their marks in the two boxes, which changes nothing of the task.
        auto* filters = child<QListWidget>("listWidget");
        // ClearAndSelect makes each row the current one and the only one selected, as a click on
        // it would.
        for (int row = filters->count() - 1; row >= 0; --row)
            filters->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        child<QComboBox>("conditionCombo")->setCurrentIndex(0);
    } else if (opening == QLatin1String("reload")) {
        openEditedCopyTask();
        child<QLineEdit>("task_name")->setText(QStringLiteral("изменено"));
        // The window loads another task into the open editor when its current row changes.
        openEditedCopyTask();
    } else {
        auto* items = child<QListWidget>("plan_items");
        // Each entry carries its task's id under Qt::UserRole. Being given the list as parent, the
        // item is added to it and owned by it.
        for (qint64 id : {11, 12}) {
            auto* item = new QListWidgetItem(QStringLiteral("задание %1").arg(id), items);
            item->setData(Qt::UserRole, id);
        }
        // The reader gives every task its own id as repeat_min, so the number in the box tells
        // whose schedule is shown: 11 or 12.
        m_editor->setScheduleReader([](qint64 taskId, ScheduleParams& s, QString*) {
            s = ScheduleParams();
            s.index = taskId;
            s.enable_scheduler = 1;
            s.repeat_type = 4;
            s.repeat_min = int(taskId);
            s.start_date = QStringLiteral("01.03.2026");
            s.start_time = QStringLiteral("08:00");
            return true;
        });
        m_editor->showPage(add_my_task::PlanPage);
        items->setCurrentRow(0);
        m_editor->show();
        // The entry has to be chosen before this, since choosing it loads 11 into the box and
        // would overwrite the 90.
        child<QSpinBox>("repeat_min")->setValue(90);
        // Choosing the other entry stores the schedule shown before.
        QSignalSpy stored(m_editor.get(), &add_my_task::setup_scheduler);
        items->setCurrentRow(1);
        QCOMPARE(stored.count(), 1);
        // The 90 typed for task 11 went out with the signal. The box now has the value read for
        // task 12, which becomes the new unchanged state.
        QCOMPARE(child<QSpinBox>("repeat_min")->value(), 12);
    }
    QVERIFY(!m_editor->hasUnsavedChanges());
    m_editor->close();
    QVERIFY(!m_editor->isVisible());
    QVERIFY(m_dialogs->shownOf(QStringLiteral("choice")).isEmpty());
}

void TestEditorKeepsWork::savedChangesCloseWithoutAQuestion()
{
    openEditedCopyTask();
    QSignalSpy edited(m_editor.get(), &add_my_task::edit_and_update);
    child<QLineEdit>("task_name")->setText(QStringLiteral("Документы и фото"));
    child<QPushButton>("save_Button")->click();
    QCOMPARE(edited.count(), 1);
    // A save makes the saved contents the state to compare with, so the new name no longer counts
    // as a change.
    QVERIFY(!m_editor->hasUnsavedChanges());
    // A save that stops (here for a missing destination) leaves the change unsaved.
    child<QLineEdit>("dest_Edit")->clear();
    child<QPushButton>("save_Button")->click();
    QCOMPARE(edited.count(), 1);
    QVERIFY(m_editor->hasUnsavedChanges());
    child<QLineEdit>("dest_Edit")->setText(QStringLiteral("/dst"));
    // Putting the destination back is enough, although the name still differs from the one first
    // loaded: the comparison is with the last save that went through.
    QVERIFY(!m_editor->hasUnsavedChanges());
    child<QPushButton>("cancelButton_2")->click();
    QVERIFY(!m_editor->isVisible());
    // Only choices are looked at, so a message shown by the stopped save would not matter here.
    QVERIFY(m_dialogs->shownOf(QStringLiteral("choice")).isEmpty());
}

void TestEditorKeepsWork::kindChangeOfAnEditedTaskAsks_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("changes");
    QTest::newRow("copy to script, agreed") << int(add_my_task::CopyPage) << QStringLiteral("Изменить тип") << true;
    QTest::newRow("copy to script, refused")
        << int(add_my_task::CopyPage) << QStringLiteral("Оставить прежний тип") << false;
    // Closing the box without a button has to count as a refusal.
    QTest::newRow("script to copy, box closed") << int(add_my_task::ScriptPage) << QString() << false;
    QTest::newRow("script to copy, agreed") << int(add_my_task::ScriptPage) << QStringLiteral("Изменить тип") << true;
}

// Goes through the choice page twice: first on with the task's own kind, which asks nothing, then
// with the other kind, which asks once. The rest depends on the answer.
void TestEditorKeepsWork::kindChangeOfAnEditedTaskAsks()
{
    QFETCH(int, from);
    QFETCH(QString, answer);
    QFETCH(bool, changes);
    const int other = from == add_my_task::CopyPage ? add_my_task::ScriptPage : add_my_task::CopyPage;
    auto* copyChoice = child<QRadioButton>("radioButton");
    auto* scriptChoice = child<QRadioButton>("radioButton_2");
    // The choice left over from the last new task is the other kind: Back shows the edited task's own.
    (other == add_my_task::CopyPage ? copyChoice : scriptChoice)->setChecked(true);
    CopyTaskParams task;
    task.taskname = QStringLiteral("Отчёт");
    task.sourcefilesnames = QStringList{QStringLiteral("/src")};
    task.destdir = QStringLiteral("/dst");
    task.index = from;
    m_editor->setEditMode(true);
    m_editor->setEditedTaskId(5);
    m_editor->resetForm();
    m_editor->showPage(from);
    // Both pages are filled whatever the task's kind, so that Save has a name and contents to send
    // from either of them after a change.
    m_editor->loadCopyTask(task);
    m_editor->loadScript(task.taskname, QStringLiteral("var x;"));
    m_editor->show();

    child<QPushButton>(from == add_my_task::CopyPage ? "backButton_1" : "backButton_2")->click();
    QCOMPARE(m_editor->currentPage(), int(add_my_task::ChoicePage));
    QCOMPARE(copyChoice->isChecked(), from == add_my_task::CopyPage);
    QCOMPARE(scriptChoice->isChecked(), from == add_my_task::ScriptPage);
    // Going on with the task's own kind asks nothing.
    child<QPushButton>("nextButton")->click();
    QCOMPARE(m_editor->currentPage(), from);
    QVERIFY(m_dialogs->shownOf(QStringLiteral("choice")).isEmpty());
    // Back to the choice page, this time to pick the other kind.
    child<QPushButton>(from == add_my_task::CopyPage ? "backButton_1" : "backButton_2")->click();

    (other == add_my_task::CopyPage ? copyChoice : scriptChoice)->setChecked(true);
    if (!answer.isEmpty())
        m_dialogs->choices << answer;
    child<QPushButton>("nextButton")->click();
    const QList<RecordingDialogs::Shown> asked = m_dialogs->shownOf(QStringLiteral("choice"));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QStringLiteral("Внимание!"));
    // Only the opening sentence with the task's name is fixed; the text after it may be reworded
    // without touching this test.
    QVERIFY2(asked[0].text.startsWith(QStringLiteral("Изменить тип задания «Отчёт»?")), qPrintable(asked[0].text));
    QCOMPARE(m_dialogs->choiceButtons[0],
             (QStringList{QStringLiteral("Изменить тип"), QStringLiteral("Оставить прежний тип")}));
    if (changes) {
        QCOMPARE(m_editor->currentPage(), other);
        // Saved from its new page, the task goes as the kind of that page under its own TaskId.
        QSignalSpy copySaved(m_editor.get(), &add_my_task::edit_and_update);
        QSignalSpy scriptSaved(m_editor.get(), &add_my_task::edit_script);
        child<QPushButton>(other == add_my_task::CopyPage ? "save_Button" : "save_Button_2")->click();
        // Only the signal of the new kind is looked at. Its first argument is the id given to
        // setEditedTaskId(), its last the page number that stands for the kind.
        QSignalSpy& saved = other == add_my_task::CopyPage ? copySaved : scriptSaved;
        QCOMPARE(saved.count(), 1);
        QCOMPARE(saved.first().first().toLongLong(), qint64(5));
        QCOMPARE(saved.first().last().toInt(), other);
    } else {
        QCOMPARE(m_editor->currentPage(), int(add_my_task::ChoicePage));
        QCOMPARE(copyChoice->isChecked(), from == add_my_task::CopyPage);
        QCOMPARE(scriptChoice->isChecked(), from == add_my_task::ScriptPage);
        // The refusal has put the choice back to the task's own kind, so Next opens that page
        // again and the count of questions stays at 1.
        child<QPushButton>("nextButton")->click();
        QCOMPARE(m_editor->currentPage(), from);
        QCOMPARE(m_dialogs->shownOf(QStringLiteral("choice")).size(), 1);
    }
}

// The counterpart for a task that is not being edited: edit mode is not turned on, so switching
// from copy to script goes through with no dialog at all.
void TestEditorKeepsWork::newTaskChangesItsKindWithoutAQuestion()
{
    m_editor->resetForm();
    m_editor->showPage(add_my_task::ChoicePage);
    m_editor->show();
    child<QRadioButton>("radioButton")->setChecked(true);
    child<QPushButton>("nextButton")->click();
    QCOMPARE(m_editor->currentPage(), int(add_my_task::CopyPage));
    child<QPushButton>("backButton_1")->click();
    child<QRadioButton>("radioButton_2")->setChecked(true);
    child<QPushButton>("nextButton")->click();
    QCOMPARE(m_editor->currentPage(), int(add_my_task::ScriptPage));
    QVERIFY(m_dialogs->shown.isEmpty());
}

QTEST_MAIN(TestEditorKeepsWork)
#include "TestEditorKeepsWork.moc"
