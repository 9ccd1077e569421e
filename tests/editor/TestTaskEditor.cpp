// The task editor dialog on its own: the wizard, the copy task's widgets, and what each save sends.
#include "RecordingDialogs.h"
#include "TestClock.h"
#include "editor/add_my_task.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The columns of add_and_update; edit_and_update has the TaskId before them.
enum Field
{
    // The values are positions in the argument list a spy records, counted from 0, so their order
    // has to match the signal's parameters. A name put in the middle shifts the ones after it.
    Taskname,
    Sources,
    Destdir,
    CreateAddDir,
    NameAddDir,
    Docleardest,
    Notrewrite,
    ReWrite,
    ExDate,
    // Sent as text in the form the date box shows at the moment of saving: "31.12.2025" for a
    // date, "07" when the box holds a number of days.
    ExDateCopy,
    // The row chosen in conditionCombo. Row 3 is the one that turns the date into a number of
    // days.
    Condition,
    Ext,
    Files,
    Dirs,
    ExSize,
    Condition2,
    // Kept as text, so the largest signed 64-bit number can be compared digit by digit.
    ExSizeCopy,
    SizeCombo,
    DoBefore,
    ExecuteBefore,
    ExecuteBeforeCmd,
    ExecuteBeforeDir,
    DoAfter,
    ExecuteAfter,
    ExecuteAfterCmd,
    ExecuteAfterDir,
    CmpMd5,
    NoRecursive,
    // The saving tests expect 1 here for a new task and for an edited one.
    Index,
    // Comes last and so equals the number of fields, 29. An edit signal carries one more, 30.
    FieldCount
};

// Turns a filter model carried by a signal into plain pairs of text and mark that QCOMPARE can
// compare. The spy keeps just the pointer, so the rows are read after the save and the model has
// to be alive then.
QList<QPair<QString, int>> rowsOf(const QVariant& model)
{
    QList<QPair<QString, int>> rows;
    // A variant that holds no such model gives a null pointer and so an empty list, which compares
    // equal to an empty model. That is why some tests also look at the column count.
    const auto* m = model.value<QStandardItemModel*>();
    if (!m)
        return rows;
    // Column 0 is the entry's text, column 1 its mark: 0 for none, 1 for exclude, 2 for copy only.
    // A cell that was never filled also reads as 0.
    for (int r = 0; r < m->rowCount(); ++r)
        rows.append({m->index(r, 0).data(Qt::EditRole).toString(), m->index(r, 1).data(Qt::EditRole).toInt()});
    return rows;
}

using Rows = QList<QPair<QString, int>>;

} // namespace

// Each test drives a fresh dialog through its widgets, found by object name, and reads the result
// from signal spies and from the recorded message boxes. What the user would answer is queued in
// m_dialogs (menuChoices, picks, texts, answers) before the click that needs it, and what was
// displayed collects in its shown list.
class TestTaskEditor : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first test. QSignalSpy can store an argument only if its type is known
    // to the meta-type system, and the add and edit signals carry model pointers.
    void initTestCase() { qRegisterMetaType<QStandardItemModel*>(); }
    // Qt Test calls init and cleanup around each test function and around each row of a
    // data-driven one, so no form content passes from one row to the next.
    void init();
    void cleanup();

    void createdOnItsFirstPageWithItsWidgets();
    // Qt Test pairs a slot with its table by the _data suffix: the table is built first, then the
    // test runs once for each row.
    void everyWidgetUnderItsNameAndCaption_data();
    void everyWidgetUnderItsNameAndCaption();
    void nextFollowsTheChoice_data();
    void nextFollowsTheChoice();
    void newCopyTaskSendsEveryFieldInOrder();
    void editSendsTheTaskIdFirst();
    void masksAndACopyOnlyFileGiveTheirModels();
    void marksClearedWhenBothBoxesAreClear();
    void markingWithoutSelectionIsRefused();
    void daysSentAsTwoDigits();
    void twoSavesSendTwoSignals();
    void backKeepsOrEmptiesTheForm_data();
    void backKeepsOrEmptiesTheForm();
    void saveRefusedWhileWritingIsBlocked();
    void missingFieldsAreRefused_data();
    void missingFieldsAreRefused();
    void emptyNameTakesTheFirstSource();
    void nestedPathsAskOnce_data();
    void nestedPathsAskOnce();
    void sizeBeyond64BitsIsRefused_data();
    void sizeBeyond64BitsIsRefused();
    void maskThatIsNoPatternIsRefused_data();
    void maskThatIsNoPatternIsRefused();
    void pickersAndTheLastFolder();
    void editedEntriesAreCheckedForForbiddenCharacters_data();
    void editedEntriesAreCheckedForForbiddenCharacters();
    void exclusivePairs();
    void deletingFiltersShowsTheTopMark();
    void commandPickersFromTheirMenus();
    void closingEndsEditMode();
    void nothingClippedAtTheDefaultSize();

private:
    // Finds a widget by object name and type; one of another class counts as missing. It stops the
    // whole program with qFatal because the check macros return without a value and can't be used
    // in a function that returns a pointer. Callers can therefore use the result without a null
    // check.
    template <typename T> T* child(const char* name) const
    {
        T* w = m_editor->findChild<T*>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    // Sources and destination of a task that passes every check.
    void fillMinimal();
    // Presses the save button of the copy page. The script, schedule and settings pages have save
    // buttons of their own, which these tests don't press.
    void save() { child<QPushButton>("save_Button")->click(); }
    void expectSaveRefusal(const QSignalSpy& added, bool taken, const QString& text);
    // Gives null when no entry has this text. The list keeps ownership, so the pointer holds until
    // the entry is deleted.
    QListWidgetItem* filterItem(const QString& text) const;

    // It is never handed to the dialog, yet what the dialog shows is recorded here, so it is made
    // before the dialog and dropped after it.
    std::unique_ptr<RecordingDialogs> m_dialogs;
    // Declared before the dialog, which gets a bare pointer to it: members are destroyed in
    // reverse order, so the clock goes after its user.
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<add_my_task> m_editor;
    std::unique_ptr<QTemporaryDir> m_tmp;
};

void TestTaskEditor::init()
{
    m_dialogs = std::make_unique<RecordingDialogs>();
    // A fixed day keeps the tests independent of the real date. The date box is expected to start
    // on it, as 14.03.2026.
    m_clock = std::make_unique<TestClock>(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    // No parent is given, so the unique_ptr is the only owner. The clock is passed as a bare
    // pointer and has to outlive the dialog.
    m_editor = std::make_unique<add_my_task>(nullptr, m_clock.get());
    // A new empty folder for each test, deleted from disk together with this object.
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
}

void TestTaskEditor::cleanup()
{
    // The dialog goes first, while the clock and the recorder it may still use exist. The clock is
    // left for the next init to replace, when no dialog points to it any more.
    m_editor.reset();
    m_dialogs.reset();
    m_tmp.reset();
}

// Sets the fields directly instead of through the pickers, so it spends no queued answer and adds
// nothing to the record. Neither path is created on disk, and neither lies inside the other, so a
// save raises no question.
void TestTaskEditor::fillMinimal()
{
    child<QLineEdit>("task_name")->setText(QStringLiteral("Задание"));
    // This appends. A second call on the same form would leave two sources, which is why the
    // nested-path test resets the form and empties the list.
    child<QListWidget>("list_files_and_dirs")->addItem(m_tmp->path() + QStringLiteral("/src"));
    child<QLineEdit>("dest_Edit")->setText(m_tmp->path() + QStringLiteral("/dst"));
    // Jumps past the choice page, so the tests that start here don't depend on the wizard's first
    // step.
    m_editor->showPage(add_my_task::CopyPage);
}

QListWidgetItem* TestTaskEditor::filterItem(const QString& text) const
{
    // An exact match takes the characters of the text literally, which matters in a list that also
    // holds masks such as "*.doc".
    const QList<QListWidgetItem*> found = child<QListWidget>("listWidget")->findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

// Pins the state other tests start from: page order, nothing chosen, the clock's date, and the
// rows of the lists that are later picked by index.
void TestTaskEditor::createdOnItsFirstPageWithItsWidgets()
{
    QCOMPARE(m_editor->windowTitle(), QStringLiteral("Rendal (1.0)"));
    auto* stack = child<QStackedWidget>("stackedWidget");
    QCOMPARE(stack->count(), 5);
    // The names jump from page_4 to page_8 because page_5 to page_7 belong to the weekday, month
    // and minute controls inside the schedule page. The position in this array is the page number
    // that currentPage reports.
    const char* pages[] = {"page", "page_2", "page_3", "page_4", "page_8"};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(stack->widget(i)->objectName(), QLatin1String(pages[i]));
    QCOMPARE(m_editor->currentPage(), 0);
    // With neither choice ticked at the start, Next has nothing to follow; the "no choice" row of
    // the wizard test relies on it.
    QVERIFY(!child<QRadioButton>("radioButton")->isChecked());
    QVERIFY(!child<QRadioButton>("radioButton_2")->isChecked());
    QCOMPARE(child<QDateEdit>("ex_Date_Copy")->date(), QDate(2026, 3, 14));
    QCOMPARE(child<QDateEdit>("ex_Date_Copy")->text(), QStringLiteral("14.03.2026"));
    QCOMPARE(child<QListWidget>("list_files_and_dirs")->selectionMode(), QAbstractItemView::ExtendedSelection);
    // The days test selects this row by its number 3, so moving it would break more than the
    // caption.
    QCOMPARE(child<QComboBox>("conditionCombo")->itemText(3), QStringLiteral("< сегодня - дней"));
    QCOMPARE(child<QComboBox>("sizeCombo")->itemText(3), QStringLiteral("гигабайт"));
    QCOMPARE(child<QTabWidget>("tabWidget")->tabText(1), QStringLiteral("Настройка фильтров"));
    // The size box takes digits only.
    auto* size = child<QLineEdit>("ex_Size_Copy");
    // Keys are sent one by one, as a user would type them: "1" is taken, "a" dropped, "2" taken,
    // "-" dropped, "3" taken, which leaves "123". Calling setText would not go through a validator
    // in this way.
    QTest::keyClicks(size, QStringLiteral("1a2-3"));
    QCOMPARE(size->text(), QStringLiteral("123"));
}

// Lists the widgets with the name, an ancestor and the caption each must have. A renamed or moved
// widget, or a changed caption, fails in a row that bears its name.
void TestTaskEditor::everyWidgetUnderItsNameAndCaption_data()
{
    // The column names and types have to agree with the QFETCH lines of the test.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QString>("caption");
    struct Row
    {
        const char* name;
        const char* parent;
        const char* caption;
    };
    // The second column names an ancestor, not necessarily the direct parent. The third holds a
    // group's title, a button's or label's text, or the rows of a combo box joined with "|", and
    // stays empty for widgets without a caption, such as edits, lists and page stacks.
    const Row rows[] = {
        {"groupBox", "page", "Выбор типа задания"},
        {"label_12", "groupBox", ""},
        {"radioButton", "groupBox", "Копирование файлов и каталогов"},
        {"radioButton_2", "groupBox", "Создать новый скрипт"},
        {"nextButton", "page", "Далее"},
        {"cancelButton_1", "page", "Отмена"},
        {"tabWidget", "page_2", ""},
        {"cancelButton_2", "page_2", "Отмена"},
        {"backButton_1", "page_2", "Назад"},
        {"save_Button", "page_2", "Сохранить"},
        {"groupBox_2", "tab", "Что копируем"},
        {"label", "groupBox_2", "Введите имя задания:"},
        {"task_name", "groupBox_2", ""},
        {"list_files_and_dirs", "groupBox_2", ""},
        {"add_Button", "groupBox_2", "Добавить в список"},
        {"delete_Button", "groupBox_2", "Удалить из списка"},
        {"groupBox_5", "tab", "Куда копируем"},
        {"dest_Button", "groupBox_5", "Выбрать каталог"},
        {"dest_Edit", "groupBox_5", ""},
        {"create_add_dir", "groupBox_5", "Создать дополнительный подкаталог (по умолчанию dd.MM.yyyy)"},
        {"additional_dir", "groupBox_5", ""},
        {"clearDest", "groupBox_5", "Затереть содержимое результирующего каталога перед записью"},
        {"cmp_md5", "groupBox_5", "Сравнивать файлы по MD5"},
        {"groupBox_3", "tab_2", "Фильтры"},
        {"groupBox_4", "groupBox_3", "Файлы, каталоги, расширения"},
        {"listWidget", "groupBox_4", ""},
        {"add_ext", "groupBox_4", "Добавить расширение"},
        {"add_file", "groupBox_4", "Добавить файл"},
        {"add_dir", "groupBox_4", "Добавить каталог"},
        {"delete_from_list", "groupBox_4", "Удалить из списка"},
        {"include_filter", "groupBox_4", "Копировать только выбранное"},
        {"exclude_filter", "groupBox_4", "Исключить выбранное"},
        {"exDate", "groupBox_3", "Не копировать файлы с датой создания"},
        {"conditionCombo", "groupBox_3", "<|>|=|< сегодня - дней"},
        {"ex_Date_Copy", "groupBox_3", ""},
        {"exSize", "groupBox_3", "Не копировать файлы с размером"},
        {"conditionCombo_2", "groupBox_3", "<|>|="},
        {"ex_Size_Copy", "groupBox_3", ""},
        {"sizeCombo", "groupBox_3", "байт|килобайт|мегабайт|гигабайт"},
        {"noRecursive", "tab_2", "Копировать без вхождения в подкаталоги"},
        {"label_5", "tab_2", "Имя файла"},
        {"label_6", "tab_2", "Параметры"},
        {"label_7", "tab_2", "Каталог"},
        {"do_before", "tab_2", "Выполнить до"},
        {"execute_before", "tab_2", ""},
        {"execute_before_cmd", "tab_2", ""},
        {"execute_before_dir", "tab_2", ""},
        {"do_after", "tab_2", "Выполнить после"},
        {"execute_after", "tab_2", ""},
        {"execute_after_cmd", "tab_2", ""},
        {"execute_after_dir", "tab_2", ""},
        {"notRewrite", "tab_2", "Не перезаписывать имеющиеся файлы"},
        {"reWrite", "tab_2", "Перезаписать имеющиеся на получателе файлы в любом случае"},
        {"label_2", "page_3", "Введите имя задания:"},
        {"task_name_2", "page_3", ""},
        {"groupBox_6", "page_3", "Редактор"},
        {"cancelButton_3", "page_3", "Отмена"},
        {"backButton_2", "page_3", "Назад"},
        {"save_Button_2", "page_3", "Сохранить"},
        {"groupBox_7", "page_4", "Список заданий"},
        {"plan_items", "groupBox_7", ""},
        {"groupBox_8", "page_4", "Настройки планировщика"},
        {"enable_scheduler", "groupBox_8", "Включить/выключить выполнение данного задания"},
        {"groupBox_9", "groupBox_8", "Время запуска задания"},
        {"timeEdit", "groupBox_9", ""},
        {"dateEdit", "groupBox_9", ""},
        {"label_3", "groupBox_8", "Повторяемость задания:"},
        {"comboBox", "groupBox_8", "Один раз|Ежедневно|Ежемесячно|Ежегодно|Через определенное кол-во минут"},
        {"stackedWidget_2", "groupBox_8", ""},
        {"stale_days_label", "groupBox_8", "Сообщать, если нет успешного запуска, дней:"},
        {"stale_days", "groupBox_8", ""},
        {"Monday", "page_5", "Понедельник"},
        {"Tuesday", "page_5", "Вторник"},
        {"Wednesday", "page_5", "Среда"},
        {"Thursday", "page_5", "Четверг"},
        {"Friday", "page_5", "Пятница"},
        {"Saturday", "page_5", "Суббота"},
        {"Sunday", "page_5", "Воскресенье"},
        {"month_1", "page_6", "январь"},
        {"month_2", "page_6", "февраль"},
        {"month_3", "page_6", "март"},
        {"month_4", "page_6", "апрель"},
        {"month_5", "page_6", "май"},
        {"month_6", "page_6", "июнь"},
        {"month_7", "page_6", "июль"},
        {"month_8", "page_6", "август"},
        {"month_9", "page_6", "сентябрь"},
        {"month_10", "page_6", "октябрь"},
        {"month_11", "page_6", "ноябрь"},
        {"month_12", "page_6", "декабрь"},
        {"label_8", "page_7", "Повторять задание через каждые"},
        {"repeat_min", "page_7", ""},
        {"label_10", "page_7", "мин."},
        {"cancelButton_4", "page_4", "Отмена"},
        {"save_Button_3", "page_4", "Сохранить"},
        {"groupBox_10", "page_8", "Настройки программы"},
        {"groupBox_11", "groupBox_10", "Режим работы программы"},
        {"enable_concurrent_execution", "groupBox_11",
         "Время старта каждого задания задается индивидуально планировщиком заданий"},
        {"disable_concurrent_execution", "groupBox_11", "Время старта всех заданий задается одним общим планировщиком"},
        {"do_limited_threds", "groupBox_10", "Ограничить количество одновременно запускаемых заданий"},
        {"count_limited_threads", "groupBox_10", ""},
        {"doHide", "groupBox_10", "Скрыть основное окно программы при старте"},
        {"do_add_dir", "groupBox_10",
         "Создавать дополнительный подкаталог по имени источника копирования  в целевом каталоге"},
        {"comboBox_2", "groupBox_11", "Один раз|Ежедневно|Ежемесячно|Ежегодно|Через определенное кол-во минут"},
        {"groupBox_12", "groupBox_11", "Время запуска"},
        {"timeEdit_2", "groupBox_12", ""},
        {"dateEdit_2", "groupBox_12", ""},
        {"stackedWidget_3", "groupBox_11", ""},
        {"Monday_1", "page_9", "Понедельник"},
        {"Tuesday_1", "page_9", "Вторник"},
        {"Wednesday_1", "page_9", "Среда"},
        {"Thursday_1", "page_9", "Четверг"},
        {"Friday_1", "page_9", "Пятница"},
        {"Saturday_1", "page_9", "Суббота"},
        {"Sunday_1", "page_9", "Воскресенье"},
        {"month_1_1", "page_10", "январь"},
        {"month_1_2", "page_10", "февраль"},
        {"month_1_3", "page_10", "март"},
        {"month_1_4", "page_10", "апрель"},
        {"month_1_5", "page_10", "май"},
        {"month_1_6", "page_10", "июнь"},
        {"month_1_7", "page_10", "июль"},
        {"month_1_8", "page_10", "август"},
        {"month_1_9", "page_10", "сентябрь"},
        {"month_1_10", "page_10", "октябрь"},
        {"month_1_11", "page_10", "ноябрь"},
        {"month_1_12", "page_10", "декабрь"},
        {"label_9", "page_11", "Повторять задания через каждые"},
        {"repeat_min_2", "page_11", ""},
        {"label_11", "page_11", "мин."},
        {"autostart_planner", "groupBox_10", "Автозапуск планировщика при старте программы"},
        {"viewMessages", "groupBox_10", "Выводить события копирования на консоль"},
        {"ext_log", "groupBox_10", "Записывать в лог задания все события"},
        {"clear_log", "groupBox_10", "Перезаписывать лог задания при его старте"},
        {"stream_waiting", "groupBox_10", "Ждать завершения дочерних процессов"},
        {"copy_empty_dir", "groupBox_10", "Копировать пустые каталоги"},
        {"catch_up_missed", "groupBox_10",
         "Запускать пропущенные задания при старте программы и после пробуждения компьютера"},
        {"catch_up_delay_label", "groupBox_10", "Задержка перед запуском пропущенных заданий, мин:"},
        {"catch_up_delay", "groupBox_10", ""},
        {"no_start_on_battery", "groupBox_10", "Не запускать задания при работе от батареи"},
        {"cancelButton_5", "page_8", "Отмена"},
        {"save_Button_4", "page_8", "Сохранить"},
    };
    // The literals are UTF-8 bytes and are decoded explicitly, since most captions are Cyrillic.
    // The row is named after the widget, so a failure report says which one it was.
    for (const Row& row : rows)
        QTest::newRow(row.name) << QString::fromUtf8(row.name) << QString::fromUtf8(row.parent)
                                << QString::fromUtf8(row.caption);
}

// Reads the caption in the way that fits the widget's class and compares it with the row.
void TestTaskEditor::everyWidgetUnderItsNameAndCaption()
{
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(QString, caption);
    // Takes all matches, not just the first, so that a name used twice is caught. A lookup with
    // findChild would quietly return one of the two.
    const QList<QWidget*> found = m_editor->findChildren<QWidget*>(name);
    QCOMPARE(found.size(), 1);
    QWidget* w = found.first();
    // Asks for an ancestor because Qt puts containers of its own between a tab widget and its
    // pages, and layouts may add more levels.
    QVERIFY2(m_editor->findChild<QWidget*>(parentName)->isAncestorOf(w), qPrintable(parentName));
    // Stays empty for a class not handled below, which is what the table expects for line edits,
    // lists and spin boxes.
    QString shown;
    if (auto* box = qobject_cast<QGroupBox*>(w))
        shown = box->title();
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        shown = button->text();
    else if (auto* label = qobject_cast<QLabel*>(w))
        shown = !label->pixmap(Qt::ReturnByValue).isNull() ? QString() : label->text();
    else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // The rows are joined in order, so "<|>|=" checks number, text and order of the choices at
        // once. The order matters because saves send the row number.
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        shown = items.join(QLatin1Char('|'));
    }
    QCOMPARE(shown, caption);
    // An empty caption would also match a label that shows nothing at all, so the picture is
    // checked separately.
    if (name == QLatin1String("label_12"))
        QVERIFY(!qobject_cast<QLabel*>(w)->pixmap(Qt::ReturnByValue).isNull());
    // Laid out, not placed: every named widget sits in its parent's layout.
    QVERIFY(w->parentWidget()->layout());
}

void TestTaskEditor::nextFollowsTheChoice_data()
{
    QTest::addColumn<QString>("checked");
    QTest::addColumn<int>("page");
    // Pressing Next without a choice is expected to stay on page 0, and silently: the test also
    // wants no message box.
    QTest::newRow("no choice") << QString() << 0;
    QTest::newRow("copy") << QStringLiteral("radioButton") << 1;
    QTest::newRow("script") << QStringLiteral("radioButton_2") << 2;
}

void TestTaskEditor::nextFollowsTheChoice()
{
    QFETCH(QString, checked);
    QFETCH(int, page);
    // The name comes from the table as a QString, while child takes a plain literal, so the lookup
    // is done directly here.
    if (!checked.isEmpty())
        m_editor->findChild<QRadioButton*>(checked)->setChecked(true);
    child<QPushButton>("nextButton")->click();
    QCOMPARE(m_editor->currentPage(), page);
    QVERIFY(m_dialogs->shown.isEmpty());
}

// Goes the whole way a user would, from the first page through menus and pickers to Save, and then
// checks the signal field by field. The fields get values that differ from an untouched form where
// possible, so a swapped or forgotten argument shows.
void TestTaskEditor::newCopyTaskSendsEveryFieldInOrder()
{
    // Both signals are watched, so that a new task sent as an edit is noticed as well as one not
    // sent.
    QSignalSpy added(m_editor.get(), &add_my_task::add_and_update);
    QSignalSpy edited(m_editor.get(), &add_my_task::edit_and_update);
    child<QRadioButton>("radioButton")->setChecked(true);
    child<QPushButton>("nextButton")->click();
    // Both kinds of quotes have to reach the signal unchanged, neither escaped nor doubled.
    child<QLineEdit>("task_name")->setText(QStringLiteral("Архив 'x' \"y\""));
    // Two clicks on the same button follow, and each takes one menu choice and one list of picks:
    // first two files, then one folder. The three sources are expected in that order.
    m_dialogs->menuChoices << QStringLiteral("Добавить файлы") << QStringLiteral("Добавить каталог");
    m_dialogs->picks << QStringList{QStringLiteral("/home/u/a.txt"), QStringLiteral("/home/u/b")}
                     << QStringList{QStringLiteral("/var/lib/данные")};
    child<QPushButton>("add_Button")->click();
    child<QPushButton>("add_Button")->click();
    m_dialogs->picks << QStringList{QStringLiteral("/mnt/backup")};
    child<QPushButton>("dest_Button")->click();
    child<QCheckBox>("create_add_dir")->setChecked(true);
    child<QLineEdit>("additional_dir")->setText(QStringLiteral("yyyy-MM"));
    child<QCheckBox>("clearDest")->setChecked(true);
    child<QCheckBox>("cmp_md5")->setChecked(true);
    // Its partner reWrite stays clear, since the two exclude each other; the signal must carry 1
    // and 0.
    child<QCheckBox>("notRewrite")->setChecked(true);
    child<QCheckBox>("exDate")->setChecked(true);
    // Row 1 keeps the full date format, so the date set next is sent as 31.12.2025. Row 3 would
    // have cut it to two digits.
    child<QComboBox>("conditionCombo")->setCurrentIndex(1);
    child<QDateEdit>("ex_Date_Copy")->setDate(QDate(2025, 12, 31));
    child<QCheckBox>("exSize")->setChecked(true);
    child<QComboBox>("conditionCombo_2")->setCurrentIndex(2);
    child<QLineEdit>("ex_Size_Copy")->setText(QStringLiteral("9223372036854775807"));
    child<QComboBox>("sizeCombo")->setCurrentIndex(3);
    child<QCheckBox>("do_before")->setChecked(true);
    child<QLineEdit>("execute_before")->setText(QStringLiteral("/bin/b"));
    child<QLineEdit>("execute_before_cmd")->setText(QStringLiteral("-x"));
    child<QLineEdit>("execute_before_dir")->setText(QStringLiteral("/b"));
    // The command to run afterwards is filled in while its box do_after stays clear. The save is
    // expected to send the texts all the same, with DoAfter as 0.
    child<QLineEdit>("execute_after")->setText(QStringLiteral("/bin/a"));
    child<QLineEdit>("execute_after_cmd")->setText(QStringLiteral("-y"));
    child<QLineEdit>("execute_after_dir")->setText(QStringLiteral("/a"));
    child<QCheckBox>("noRecursive")->setChecked(true);
    // The menus and pickers used so far are in the record too. Emptying it leaves just what the
    // save shows.
    m_dialogs->shown.clear();
    save();

    QCOMPARE(edited.count(), 0);
    QCOMPARE(added.count(), 1);
    const QList<QVariant> a = added.first();
    // Checked before the fields are read, because indexing past the end of the list would stop the
    // test program.
    QCOMPARE(a.size(), int(FieldCount));
    QCOMPARE(a[Taskname].toString(), QStringLiteral("Архив 'x' \"y\""));
    QCOMPARE(
        a[Sources].toStringList(),
        (QStringList{QStringLiteral("/home/u/a.txt"), QStringLiteral("/home/u/b"), QStringLiteral("/var/lib/данные")}));
    QCOMPARE(a[Destdir].toString(), QStringLiteral("/mnt/backup"));
    QCOMPARE(a[CreateAddDir].toInt(), 1);
    QCOMPARE(a[NameAddDir].toString(), QStringLiteral("yyyy-MM"));
    QCOMPARE(a[Docleardest].toInt(), 1);
    QCOMPARE(a[Notrewrite].toInt(), 1);
    QCOMPARE(a[ReWrite].toInt(), 0);
    QCOMPARE(a[ExDate].toInt(), 1);
    QCOMPARE(a[ExDateCopy].toString(), QStringLiteral("31.12.2025"));
    QCOMPARE(a[Condition].toInt(), 1);
    QCOMPARE(rowsOf(a[Ext]), Rows());
    QCOMPARE(rowsOf(a[Files]), Rows());
    QCOMPARE(rowsOf(a[Dirs]), Rows());
    // Shows that a real two-column model was sent even when it has no rows, which the comparison
    // with Rows() can't tell from a missing one.
    QCOMPARE(a[Ext].value<QStandardItemModel*>()->columnCount(), 2);
    QCOMPARE(a[ExSize].toInt(), 1);
    QCOMPARE(a[Condition2].toInt(), 2);
    QCOMPARE(a[ExSizeCopy].toString(), QStringLiteral("9223372036854775807"));
    QCOMPARE(a[SizeCombo].toInt(), 3);
    QCOMPARE(a[DoBefore].toInt(), 1);
    QCOMPARE(a[ExecuteBefore].toString(), QStringLiteral("/bin/b"));
    QCOMPARE(a[ExecuteBeforeCmd].toString(), QStringLiteral("-x"));
    QCOMPARE(a[ExecuteBeforeDir].toString(), QStringLiteral("/b"));
    QCOMPARE(a[DoAfter].toInt(), 0);
    QCOMPARE(a[ExecuteAfter].toString(), QStringLiteral("/bin/a"));
    QCOMPARE(a[ExecuteAfterCmd].toString(), QStringLiteral("-y"));
    QCOMPARE(a[ExecuteAfterDir].toString(), QStringLiteral("/a"));
    QCOMPARE(a[CmpMd5].toInt(), 1);
    QCOMPARE(a[NoRecursive].toBool(), true);
    // toBool would also accept a number, so the stored type is checked as well: this argument is a
    // bool, unlike the other ticks, which are read as ints.
    QCOMPARE(a[NoRecursive].userType(), int(QMetaType::Bool));
    QCOMPARE(a[Index].toInt(), 1);

    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].title, QStringLiteral("Сохранение данных"));
    // The second sentence of the note and its bold warning belong to a new task saved with
    // clearDest ticked. The note for a plain edit in the next test is just one short sentence.
    QCOMPARE(m_dialogs->shown[0].text,
             QStringLiteral("Новое задание добавлено! Для включения выполнения настройте планировщик. "
                            "<p><b>Внимание ! Выбран режим 'Затереть содержимое результирующего каталога перед "
                            "записью'. Все содержимое целевого каталога будет очищено !</p></b>"));
    // The dialog stays where it was, in its mode.
    QCOMPARE(m_editor->currentPage(), 1);
    // Saving a new task doesn't turn the dialog into an editor of that task, so a further save
    // adds another one.
    QVERIFY(!m_editor->editMode());
}

// In edit mode the same form goes out through the other signal, with the id in front and the rest
// moved by one place.
void TestTaskEditor::editSendsTheTaskIdFirst()
{
    QSignalSpy added(m_editor.get(), &add_my_task::add_and_update);
    QSignalSpy edited(m_editor.get(), &add_my_task::edit_and_update);
    m_editor->setEditMode(true);
    // Larger than a signed 32-bit number can hold (2147483647). If the id passed through an int on
    // its way it would come out as -94967296.
    m_editor->setEditedTaskId(4200000000LL);
    fillMinimal();
    save();
    QCOMPARE(added.count(), 0);
    QCOMPARE(edited.count(), 1);
    const QList<QVariant> e = edited.first();
    QCOMPARE(e.size(), int(FieldCount) + 1);
    QCOMPARE(e[0].toLongLong(), 4200000000LL);
    // The field positions are those of the add signal, so each is moved by one to make room for
    // the id.
    QCOMPARE(e[1 + Taskname].toString(), QStringLiteral("Задание"));
    QCOMPARE(e[1 + Destdir].toString(), m_tmp->path() + QStringLiteral("/dst"));
    // The date was never touched and still goes out, with the day the clock gave when the dialog
    // was made.
    QCOMPARE(e[1 + ExDateCopy].toString(), QStringLiteral("14.03.2026"));
    QCOMPARE(e[1 + NoRecursive].toBool(), false);
    QCOMPARE(e[1 + Index].toInt(), 1);
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].text, QStringLiteral("Задание обновлено!"));
}

// Fills the filter list with two masks and a file and checks that they are sorted into separate
// models by kind, each with its own mark.
void TestTaskEditor::masksAndACopyOnlyFileGiveTheirModels()
{
    QSignalSpy added(m_editor.get(), &add_my_task::add_and_update);
    fillMinimal();
    m_dialogs->texts << QStringLiteral("*.doc") << QStringLiteral("*.bak");
    child<QPushButton>("add_ext")->click();
    child<QPushButton>("add_ext")->click();
    // Records what the input box held when it opened: "*.bak" both times, so the "*.doc" entered
    // first is not carried over.
    QCOMPARE(m_dialogs->inputHeld, (QStringList{QStringLiteral("*.bak"), QStringLiteral("*.bak")}));
    QCOMPARE(m_dialogs->inputLabels.first(), QStringLiteral("Введите маску файла:"));
    m_dialogs->picks << QStringList{QStringLiteral("/etc/файл.conf")};
    child<QPushButton>("add_file")->click();
    auto* list = child<QListWidget>("listWidget");
    QCOMPARE(list->count(), 3);
    // The new entry is current and the only one selected.
    QCOMPARE(list->currentItem()->text(), QStringLiteral("/etc/файл.conf"));
    QCOMPARE(list->selectedItems().size(), 1);
    // Marks what is selected, here only the file just added. The two masks keep no mark.
    child<QCheckBox>("include_filter")->click();
    m_dialogs->shown.clear();
    save();
    QCOMPARE(added.count(), 1);
    // The masks come in the order they were entered, both with mark 0; the file below carries 2,
    // the copy-only mark.
    QCOMPARE(rowsOf(added.first()[Ext]), (Rows{{QStringLiteral("*.doc"), 0}, {QStringLiteral("*.bak"), 0}}));
    QCOMPARE(rowsOf(added.first()[Files]), (Rows{{QStringLiteral("/etc/файл.conf"), 2}}));
    QCOMPARE(rowsOf(added.first()[Dirs]), Rows());
    QCOMPARE(added.first()[Files].value<QStandardItemModel*>()->columnCount(), 2);
}

// Follows one entry through its marks: 1 after exclude, 2 after include takes over, 0 when the
// last tick is removed. The folder needs no selecting, as a new entry is selected when it is
// added.
void TestTaskEditor::marksClearedWhenBothBoxesAreClear()
{
    QSignalSpy added(m_editor.get(), &add_my_task::add_and_update);
    fillMinimal();
    m_dialogs->picks << QStringList{QStringLiteral("/srv/d")};
    child<QPushButton>("add_dir")->click();
    auto* include = child<QCheckBox>("include_filter");
    auto* exclude = child<QCheckBox>("exclude_filter");
    // A click is used because it is what a user does: it toggles the box and also emits clicked,
    // which setChecked does not.
    exclude->click();
    QCOMPARE(filterItem(QStringLiteral("/srv/d"))->data(add_my_task::MarkRole).toInt(), 1);
    include->click();
    QVERIFY(!exclude->isChecked());
    QCOMPARE(filterItem(QStringLiteral("/srv/d"))->data(add_my_task::MarkRole).toInt(), 2);
    include->click();
    QVERIFY(!include->isChecked() && !exclude->isChecked());
    QCOMPARE(filterItem(QStringLiteral("/srv/d"))->data(add_my_task::MarkRole).toInt(), 0);
    save();
    // An unmarked entry is still sent, with 0, so it stays in the task's list.
    QCOMPARE(rowsOf(added.first()[Dirs]), (Rows{{QStringLiteral("/srv/d"), 0}}));
}

void TestTaskEditor::markingWithoutSelectionIsRefused()
{
    m_dialogs->texts << QStringLiteral("*.a");
    child<QPushButton>("add_ext")->click();
    auto* list = child<QListWidget>("listWidget");
    // Emptying the selection is what counts here. Qt keeps the current item through it, so a mark
    // set by current item instead of by selection would show up in the last check.
    list->clearSelection();
    m_dialogs->shown.clear();
    child<QCheckBox>("exclude_filter")->click();
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].title, QStringLiteral("Внимание!"));
    QCOMPARE(m_dialogs->shown[0].text, QStringLiteral("Не выбраны значения файлов, каталогов, расширений."));
    // Asks whether a mark was stored at all. A plain toInt would give 0 both for an entry never
    // marked and for one whose mark was cleared.
    QVERIFY(!list->item(0)->data(add_my_task::MarkRole).isValid());
}

// With row 3 chosen the date box serves as a box for a number of days, held as the last two digits
// of the year.
void TestTaskEditor::daysSentAsTwoDigits()
{
    QSignalSpy added(m_editor.get(), &add_my_task::add_and_update);
    fillMinimal();
    child<QComboBox>("conditionCombo")->setCurrentIndex(3);
    auto* date = child<QDateEdit>("ex_Date_Copy");
    // The format changes as soon as the row does, so the row has to be chosen before the value is
    // set and read.
    QCOMPARE(date->displayFormat(), QStringLiteral("yy"));
    // "07" becomes a date whose year ends in 07. The century is of no account, since the box shows
    // and the save sends just the two digits.
    date->setDate(QDate::fromString(QStringLiteral("07"), QStringLiteral("yy")));
    QCOMPARE(date->text(), QStringLiteral("07"));
    save();
    // The leading zero is part of what is sent: "07", not "7".
    QCOMPARE(added.first()[ExDateCopy].toString(), QStringLiteral("07"));
    QCOMPARE(added.first()[Condition].toInt(), 3);
    child<QComboBox>("conditionCombo")->setCurrentIndex(0);
    QCOMPARE(date->displayFormat(), QStringLiteral("dd.MM.yyyy"));
}

// The form keeps its content after a save, so pressing Save again sends the same task a second
// time, again as a new one.
void TestTaskEditor::twoSavesSendTwoSignals()
{
    QSignalSpy added(m_editor.get(), &add_my_task::add_and_update);
    fillMinimal();
    save();
    save();
    QCOMPARE(added.count(), 2);
    QCOMPARE(added[1][Taskname].toString(), QStringLiteral("Задание"));
    QVERIFY(!m_editor->editMode());
}

// Going back is expected to empty the form of a new task but to keep that of an edited one.
void TestTaskEditor::backKeepsOrEmptiesTheForm_data()
{
    QTest::addColumn<bool>("editing");
    QTest::newRow("new task") << false;
    QTest::newRow("edited task") << true;
}

// One set of checks serves both rows: each expected value is derived from the editing flag.
void TestTaskEditor::backKeepsOrEmptiesTheForm()
{
    QFETCH(bool, editing);
    m_editor->setEditMode(editing);
    fillMinimal();
    // These values differ from those of an empty form, so a control that the reset leaves out
    // would be seen.
    child<QCheckBox>("cmp_md5")->setChecked(true);
    child<QComboBox>("sizeCombo")->setCurrentIndex(2);
    child<QRadioButton>("radioButton")->setChecked(true);
    child<QPushButton>("backButton_1")->click();
    QCOMPARE(m_editor->currentPage(), 0);
    QCOMPARE(child<QLineEdit>("task_name")->text().isEmpty(), !editing);
    QCOMPARE(child<QListWidget>("list_files_and_dirs")->count(), editing ? 1 : 0);
    QCOMPARE(child<QCheckBox>("cmp_md5")->isChecked(), editing);
    QCOMPARE(child<QComboBox>("sizeCombo")->currentIndex(), editing ? 2 : 0);
    // The choice of the first page stays either way.
    QVERIFY(child<QRadioButton>("radioButton")->isChecked());
}

// Before a save the dialog asks through query_disable_write whether writing is allowed, and
// whoever listens answers by calling setWriteBlocked. The lambda plays that listener.
void TestTaskEditor::saveRefusedWhileWritingIsBlocked()
{
    QSignalSpy added(m_editor.get(), &add_my_task::add_and_update);
    QSignalSpy edited(m_editor.get(), &add_my_task::edit_and_update);
    int asked = 0;
    // Both objects live in the same thread, so the lambda runs inside the emit and the flag is set
    // before the save goes on.
    connect(m_editor.get(), &add_my_task::query_disable_write, this, [&] {
        ++asked;
        m_editor->setWriteBlocked(true);
    });
    fillMinimal();
    save();
    // The second save covers the edit path. The count of 2 shows that the question is put again
    // for each save, even while writing is already blocked.
    m_editor->setEditMode(true);
    save();
    QCOMPARE(asked, 2);
    QCOMPARE(added.count(), 0);
    QCOMPARE(edited.count(), 0);
    // The refusal itself brings up no box from the dialog.
    QVERIFY(m_dialogs->shown.isEmpty());
}

// There is no row for an empty name, because the dialog fills that in itself; the next test covers
// it.
void TestTaskEditor::missingFieldsAreRefused_data()
{
    QTest::addColumn<QString>("emptied");
    QTest::newRow("no sources") << QStringLiteral("sources");
    QTest::newRow("no destination") << QStringLiteral("dest_Edit");
}

void TestTaskEditor::missingFieldsAreRefused()
{
    QFETCH(QString, emptied);
    QSignalSpy added(m_editor.get(), &add_my_task::add_and_update);
    fillMinimal();
    // "sources" is a word of this table and not an object name. The other row holds the name of
    // the edit to empty.
    if (emptied == QLatin1String("sources"))
        child<QListWidget>("list_files_and_dirs")->clear();
    else
        m_editor->findChild<QLineEdit*>(emptied)->clear();
    save();
    QCOMPARE(added.count(), 0);
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].title, QStringLiteral("Внимание!"));
    QCOMPARE(m_dialogs->shown[0].text,
             QStringLiteral("Заполнены не все основные поля - имя задания, что копируем, куда копируем."));
}

// An empty name is replaced by the path of the first source, both in the signal and in the visible
// field.
void TestTaskEditor::emptyNameTakesTheFirstSource()
{
    QSignalSpy added(m_editor.get(), &add_my_task::add_and_update);
    fillMinimal();
    child<QLineEdit>("task_name")->clear();
    // With a second source in the list the test can tell the first from the last.
    child<QListWidget>("list_files_and_dirs")->addItem(QStringLiteral("/second"));
    save();
    const QString first = m_tmp->path() + QStringLiteral("/src");
    QCOMPARE(child<QLineEdit>("task_name")->text(), first);
    QCOMPARE(added.first()[Taskname].toString(), first);
}

// Source and destination are relative to the temporary folder. The last flag says whether one ends
// up inside the other once the paths are resolved and a dated sub-folder is counted.
void TestTaskEditor::nestedPathsAskOnce_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("dest");
    QTest::addColumn<bool>("addDir");
    QTest::addColumn<bool>("nested");
    QTest::newRow("destination inside the source") << "src"
                                                   << "src/backup" << false << true;
    QTest::newRow("source inside the destination") << "dst/inner"
                                                   << "dst" << false << true;
    // "src/../src/" names the same folder as "src", so comparing the texts alone would miss it.
    QTest::newRow("the same folder, written otherwise") << "src"
                                                        << "src/../src/" << false << true;
    // "link" points to "src", so "link/sub" really means "src/sub". That sub-folder doesn't exist
    // yet, so the part that does exist has to be resolved on its own.
    QTest::newRow("destination through a link into the source") << "src"
                                                                << "link/sub" << false << true;
    // The copy goes to a new folder inside "dst", which stands beside "dst/inner" and no longer
    // around it, so no question is due.
    QTest::newRow("source inside the destination, dated sub-folder") << "dst/inner"
                                                                     << "dst" << true << false;
    // Here the sub-folder doesn't help: whatever its name, it is created within "src", the very
    // folder being copied.
    QTest::newRow("destination inside the source, dated sub-folder") << "src"
                                                                     << "src" << true << true;
    // "srcdst" starts with the letters of "src" but is its neighbour. A comparison of path
    // beginnings has to include the separator.
    QTest::newRow("side by side") << "src"
                                  << "srcdst" << false << false;
}

// Saves each nested pair twice, answering Cancel and then Ok, and expects exactly one question
// each time. Only Ok lets the task through.
void TestTaskEditor::nestedPathsAskOnce()
{
    QFETCH(QString, source);
    QFETCH(QString, dest);
    QFETCH(bool, addDir);
    QFETCH(bool, nested);
    const QString root = m_tmp->path() + QLatin1Char('/');
    // The folders must really exist, because a link can be followed only on disk.
    QVERIFY(QDir().mkpath(root + QStringLiteral("src/backup")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("dst/inner")));
    QVERIFY(QFile::link(root + QStringLiteral("src"), root + QStringLiteral("link")));

    // Cancel comes first; the second pass shows that a refused save leaves the dialog able to
    // save.
    for (const bool answerOk : {false, true}) {
        // Made anew in each pass, so its count starts at 0.
        QSignalSpy added(m_editor.get(), &add_my_task::add_and_update);
        m_editor->resetForm();
        m_dialogs->shown.clear();
        fillMinimal();
        child<QListWidget>("list_files_and_dirs")->clear();
        // The first source is harmless and comes before the nested one. It shows that the check
        // goes on past the first entry and that the question doesn't name it.
        child<QListWidget>("list_files_and_dirs")->addItems({root + QStringLiteral("other"), root + source});
        child<QLineEdit>("dest_Edit")->setText(root + dest);
        child<QCheckBox>("create_add_dir")->setChecked(addDir);
        // Queued in the other case too, where no question should come; it is then still unused and
        // gets cleared below.
        m_dialogs->answers << (answerOk ? QMessageBox::Ok : QMessageBox::Cancel);
        save();
        const QList<RecordingDialogs::Shown> questions = m_dialogs->shownOf(QStringLiteral("question"));
        // Without a question the answer makes no difference, so one pass is enough and the test
        // ends here.
        if (!nested) {
            QVERIFY(questions.isEmpty());
            QCOMPARE(added.count(), 1);
            m_dialogs->answers.clear();
            return;
        }
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions[0].title, QStringLiteral("Внимание!"));
        const QString text = questions[0].text;
        // The first "Задание" is part of the message, the second is the name set by fillMinimal.
        QVERIFY2(text.startsWith(QStringLiteral("Задание Задание: источник ") + root + source), qPrintable(text));
        // Checked just as far as the temporary folder, so the test doesn't fix how the rest of the
        // destination is spelled, for example through the link.
        QVERIFY2(text.contains(QStringLiteral(" и каталог приемника ") + root), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("Такое задание будет завершаться с ошибкой при каждом запуске. "
                                              "Сохранить задание ?")),
                 qPrintable(text));
        QVERIFY(!text.contains(root + QStringLiteral("other")));
        QCOMPARE(added.count(), answerOk ? 1 : 0);
        // The note about a saved task follows only when the user agreed.
        QCOMPARE(m_dialogs->shownOf(QStringLiteral("information")).size(), answerOk ? 1 : 0);
    }
}

// The limit is 2^63 - 1. "One more" would still fit an unsigned 64-bit number, so it tells a
// signed limit from an unsigned one; twenty-five digits fit neither. An empty size counts as no
// size and passes.
void TestTaskEditor::sizeBeyond64BitsIsRefused_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("taken");
    QTest::newRow("largest") << QStringLiteral("9223372036854775807") << true;
    QTest::newRow("one more") << QStringLiteral("9223372036854775808") << false;
    QTest::newRow("twenty-five digits") << QStringLiteral("1234567890123456789012345") << false;
    QTest::newRow("empty") << QString() << true;
}

// The exSize box is not ticked here, so the number is checked whether or not the size filter is in
// use.
void TestTaskEditor::sizeBeyond64BitsIsRefused()
{
    QFETCH(QString, size);
    QFETCH(bool, taken);
    QSignalSpy added(m_editor.get(), &add_my_task::add_and_update);
    fillMinimal();
    // Set by code and not typed, so a limit on typing can't hide the check made at save time.
    child<QLineEdit>("ex_Size_Copy")->setText(size);
    save();
    // Called last, since a failed check inside a helper returns from the helper only, not from the
    // test.
    expectSaveRefusal(
        added, taken,
        QStringLiteral("Задание Задание: размер ") + size
            + QStringLiteral(" больше наибольшего допустимого 9223372036854775807, задание не сохранено."));
}

// "[" and "*.[ch" open a set of characters and never close it, so neither is a valid pattern.
void TestTaskEditor::maskThatIsNoPatternIsRefused_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<bool>("taken");
    QTest::newRow("a pattern") << QStringLiteral("*.doc") << true << true;
    QTest::newRow("an open bracket") << QStringLiteral("[") << true << false;
    QTest::newRow("an unclosed set") << QStringLiteral("*.[ch") << true << false;
    // A row without a mark takes no part in filtering.
    QTest::newRow("an open bracket, not marked") << QStringLiteral("[") << false << true;
}

void TestTaskEditor::maskThatIsNoPatternIsRefused()
{
    QFETCH(QString, mask);
    QFETCH(bool, marked);
    QFETCH(bool, taken);
    QSignalSpy added(m_editor.get(), &add_my_task::add_and_update);
    fillMinimal();
    m_dialogs->texts << mask;
    child<QPushButton>("add_ext")->click();
    // The mask just added is selected, so the click marks it. Without the click it stays unmarked.
    if (marked)
        child<QCheckBox>("include_filter")->click();
    // Removes what adding the mask recorded, because the helper expects exactly one box after the
    // save.
    m_dialogs->shown.clear();
    save();
    expectSaveRefusal(added, taken,
                      QStringLiteral("Задание Задание: маска \"") + mask
                          + QStringLiteral("\" не является шаблоном имени файла, задание не сохранено."));
}

// Shared by the size and mask tests. It expects the record to hold nothing from before the save,
// and the caller passes the full text of the refusal, which is compared only when the save should
// fail.
void TestTaskEditor::expectSaveRefusal(const QSignalSpy& added, bool taken, const QString& text)
{
    // A save that is taken shows only its own note; a refused one sends nothing and says why.
    QCOMPARE(added.count(), taken ? 1 : 0);
    QCOMPARE(m_dialogs->shown.size(), 1);
    if (!taken) {
        QCOMPARE(m_dialogs->shown[0].title, QStringLiteral("Внимание!"));
        QCOMPARE(m_dialogs->shown[0].text, text);
    }
}

// Follows the remembered folder from picker to picker: each step checks where the picker opened
// and what was remembered after it.
void TestTaskEditor::pickersAndTheLastFolder()
{
    auto* sources = child<QListWidget>("list_files_and_dirs");
    m_dialogs->menuChoices << QStringLiteral("Добавить файлы");
    m_dialogs->picks << QStringList{QStringLiteral("/data/один/a"), QStringLiteral("/other/b")};
    child<QPushButton>("add_Button")->click();
    // The menu is recorded before the picker it leads to, and its text is the list of entries
    // joined with "|".
    QCOMPARE(m_dialogs->shown[0].kind, QStringLiteral("menu"));
    QCOMPARE(m_dialogs->shown[0].text, QStringLiteral("Добавить файлы|Добавить каталог"));
    QCOMPARE(m_dialogs->shown[1].kind, QStringLiteral("files"));
    QCOMPARE(m_dialogs->shown[1].title, QStringLiteral("Что копируем ?"));
    // The folder of the first file picked is remembered; the second file, from "/other", doesn't
    // change it.
    QCOMPARE(m_editor->lastFolder(), QStringLiteral("/data/один"));

    m_dialogs->picks << QStringList{QStringLiteral("/srv/папка")};
    child<QPushButton>("add_dir")->click();
    QCOMPARE(m_dialogs->shown.last().kind, QStringLiteral("folder"));
    QCOMPARE(m_dialogs->shown.last().title, QStringLiteral("Выберите каталог"));
    // For a picker the recorded text is the folder it opens in, here the one remembered from the
    // files.
    QCOMPARE(m_dialogs->shown.last().text, QStringLiteral("/data/один"));
    // After picking a folder its parent is remembered, "/srv" for "/srv/папка", so the next picker
    // opens among its neighbours.
    QCOMPARE(m_editor->lastFolder(), QStringLiteral("/srv"));

    // A cancelled picker changes nothing.
    m_dialogs->menuChoices << QStringLiteral("Добавить каталог");
    // The menu has an answer but no picks are queued, and the recorder then behaves like a user
    // who cancels.
    child<QPushButton>("add_Button")->click();
    QCOMPARE(m_dialogs->shown.last().text, QStringLiteral("/srv"));
    QCOMPARE(sources->count(), 2);
    QCOMPARE(m_editor->lastFolder(), QStringLiteral("/srv"));

    // Double-click edits a source, even to an empty text; a cancel keeps it.
    m_dialogs->texts << QString();
    // The slot is called directly with the item, which spares the test from aiming a double-click
    // at a row on screen.
    m_editor->on_list_files_and_dirs_itemDoubleClicked(sources->item(0));
    QCOMPARE(sources->item(0)->text(), QStringLiteral("/data/один/a"));
    m_dialogs->texts << QStringLiteral("");
    m_editor->on_list_files_and_dirs_itemDoubleClicked(sources->item(0));
    QCOMPARE(m_dialogs->inputLabels.last(), QStringLiteral("Ввод нового значения:"));
    QCOMPARE(sources->item(0)->text(), QString());

    // Both rows are selected at once, which the list's extended selection allows, and one press
    // removes both.
    sources->item(0)->setSelected(true);
    sources->item(1)->setSelected(true);
    child<QPushButton>("delete_Button")->click();
    QCOMPARE(sources->count(), 0);

    m_dialogs->picks << QStringList{QStringLiteral("/куда")};
    child<QPushButton>("dest_Button")->click();
    QCOMPARE(m_dialogs->shown.last().title, QStringLiteral("Куда копируем ?"));
    // The destination picker is expected to open without the remembered "/srv".
    QCOMPARE(m_dialogs->shown.last().text, QString());
    QCOMPARE(child<QLineEdit>("dest_Edit")->text(), QStringLiteral("/куда"));
}

// The kind stored with an entry decides the label of the input box and whether the text is
// checked. The mask row holds both "*" and "|" without a warning, since a mask may contain them.
void TestTaskEditor::editedEntriesAreCheckedForForbiddenCharacters_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("warned");
    QTest::newRow("file with a star") << "file"
                                      << "/a/*.txt"
                                      << "Введите новое имя файла:" << true;
    QTest::newRow("empty folder") << "dir"
                                  << ""
                                  << "Введите каталог:" << true;
    QTest::newRow("plain folder") << "dir"
                                  << "/a/b c"
                                  << "Введите каталог:" << false;
    QTest::newRow("mask with a star") << "ext"
                                      << "*.x|y"
                                      << "Введите новое значение маски:" << false;
}

// Builds the entry by hand to control its kind without going through a picker.
void TestTaskEditor::editedEntriesAreCheckedForForbiddenCharacters()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, label);
    QFETCH(bool, warned);
    auto* item = new QListWidgetItem(QStringLiteral("old"));
    item->setData(add_my_task::KindRole, kind);
    // From here the list owns the item and deletes it together with itself.
    child<QListWidget>("listWidget")->addItem(item);
    m_dialogs->texts << text;
    m_editor->on_listWidget_itemDoubleClicked(item);
    QCOMPARE(m_dialogs->inputLabels, QStringList{label});
    QCOMPARE(m_dialogs->inputHeld, QStringList{QStringLiteral("old")});
    // The new text is taken in each case. The warning informs the user and doesn't undo the edit.
    QCOMPARE(item->text(), text);
    const QList<RecordingDialogs::Shown> boxes = m_dialogs->shownOf(QStringLiteral("information"));
    QCOMPARE(boxes.size(), warned ? 1 : 0);
    if (warned) {
        QCOMPARE(boxes[0].title, QStringLiteral("Информация"));
        QCOMPARE(boxes[0].text, QStringLiteral("В веденной строке найден запрещенный символ для имени файла."));
    }
}

// Each pair behaves like a choice of one or none: ticking one clears the other, and unticking
// doesn't tick the partner.
void TestTaskEditor::exclusivePairs()
{
    auto* notRewrite = child<QCheckBox>("notRewrite");
    auto* reWrite = child<QCheckBox>("reWrite");
    notRewrite->setChecked(true);
    // Set by code and without a click, so the rule has to hang on the change of state and not on
    // the mouse.
    reWrite->setChecked(true);
    QVERIFY(!notRewrite->isChecked());
    notRewrite->setChecked(true);
    QVERIFY(!reWrite->isChecked());
    notRewrite->setChecked(false);
    QVERIFY(!notRewrite->isChecked() && !reWrite->isChecked());
    auto* include = child<QCheckBox>("include_filter");
    auto* exclude = child<QCheckBox>("exclude_filter");
    include->setChecked(true);
    exclude->setChecked(true);
    QVERIFY(!include->isChecked());
}

// Checks that the two mark boxes follow the list: after a deletion they show the mark of the entry
// then selected.
void TestTaskEditor::deletingFiltersShowsTheTopMark()
{
    auto* list = child<QListWidget>("listWidget");
    m_dialogs->texts << QStringLiteral("*.b") << QStringLiteral("*.a");
    child<QPushButton>("add_ext")->click();
    // "*.b" is the selected entry at this point and gets the exclude mark. "*.a", added next, gets
    // none and becomes the selected one.
    child<QCheckBox>("exclude_filter")->click();
    child<QPushButton>("add_ext")->click();
    // The later entry stands in the first row, so after its deletion "*.b" moves up to row 0.
    QCOMPARE(list->item(0)->text(), QStringLiteral("*.a"));
    // "*.a" is selected; deleting it leaves "*.b", whose exclude mark shows.
    child<QCheckBox>("include_filter")->setChecked(false);
    child<QPushButton>("delete_from_list")->click();
    QCOMPARE(list->count(), 1);
    QVERIFY(list->item(0)->isSelected());
    QVERIFY(child<QCheckBox>("exclude_filter")->isChecked());
    // With the list empty there is no mark to show, so both boxes must be clear.
    child<QPushButton>("delete_from_list")->click();
    QCOMPARE(list->count(), 0);
    QVERIFY(!child<QCheckBox>("exclude_filter")->isChecked());
    QVERIFY(!child<QCheckBox>("include_filter")->isChecked());
}

// Each call takes one menu choice and one pick, and the differing file names show that each slot
// fills its own edit.
void TestTaskEditor::commandPickersFromTheirMenus()
{
    m_dialogs->menuChoices << QStringLiteral("Выбрать файл") << QStringLiteral("Выбрать файл");
    m_dialogs->picks << QStringList{QStringLiteral("/usr/bin/до")} << QStringList{QStringLiteral("/usr/bin/после")};
    // The slots are called directly, so no real context menu has to be opened; the position
    // doesn't matter to the result checked here.
    m_editor->on_execute_before_customContextMenuRequested(QPoint());
    m_editor->on_execute_after_customContextMenuRequested(QPoint());
    QCOMPARE(child<QLineEdit>("execute_before")->text(), QStringLiteral("/usr/bin/до"));
    QCOMPARE(child<QLineEdit>("execute_after")->text(), QStringLiteral("/usr/bin/после"));
    // The kind is "file" for a picker of a single file, as against "files" for the one that takes
    // several.
    QCOMPARE(m_dialogs->shownOf(QStringLiteral("file")).size(), 2);
    QCOMPARE(m_dialogs->shownOf(QStringLiteral("file"))[0].title, QStringLiteral("Выберите файл"));
    QCOMPARE(m_dialogs->shownOf(QStringLiteral("menu"))[0].text, QStringLiteral("Выбрать файл"));
}

// Closing always leaves edit mode in the case tried here, but only the schedule page is expected
// to send signals on the way out.
void TestTaskEditor::closingEndsEditMode()
{
    QSignalSpy asked(m_editor.get(), &add_my_task::query_disable_write);
    QSignalSpy refill(m_editor.get(), &add_my_task::update_fase);
    m_editor->setEditMode(true);
    m_editor->show();
    child<QPushButton>("cancelButton_1")->click();
    QVERIFY(!m_editor->isVisible());
    QVERIFY(!m_editor->editMode());
    // Closing from the first page asks nothing.
    QCOMPARE(asked.count(), 0);
    // From the schedule page a close asks first, then has the table refilled.
    m_editor->showPage(add_my_task::PlanPage);
    // The dialog was closed above and has to be visible again for the second close to count.
    m_editor->show();
    m_editor->close();
    QCOMPARE(asked.count(), 1);
    QCOMPARE(refill.count(), 1);
}

void TestTaskEditor::nothingClippedAtTheDefaultSize()
{
    // Run at QT_SCALE_FACTOR=1.25 as well (its own CTest entry): every caption fits at the size the dialog opens on
    // a screen that holds its whole pages. The test screen is smaller, so the pages would scroll at the size it
    // opens at there; TestEditorFits checks the small screens.
    m_editor->show();
    // Sizes are final only once the window is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_editor.get()));
    // Asks for the size the dialog would take on a very large screen, so the small test screen
    // doesn't limit it.
    m_editor->resize(m_editor->fittedSize(QSize(4000, 4000)));
    auto* tabs = child<QTabWidget>("tabWidget");
    const QList<QPair<int, int>> views
        = {{add_my_task::ChoicePage, 0}, {add_my_task::CopyPage, 0},     {add_my_task::CopyPage, 1},
           {add_my_task::PlanPage, 0},   {add_my_task::SettingsPage, 0}, {add_my_task::ScriptPage, 0}};
    for (const auto& view : views) {
        m_editor->showPage(view.first);
        // The number matters for the copy page only, which is why that page is listed twice; for
        // the others it just resets the tab.
        tabs->setCurrentIndex(view.second);
        // Lets the pending layout work run, so the sizes read below belong to the page just shown.
        QApplication::processEvents();
        QWidget* page = child<QStackedWidget>("stackedWidget")->currentWidget();
        const QList<QWidget*> widgets = page->findChildren<QWidget*>();
        int checked = 0;
        for (QWidget* w : widgets) {
            // Skips what lies on hidden tabs or inner pages, where sizes mean nothing, and looks
            // at buttons and labels, the widgets that carry a caption.
            if (!w->isVisibleTo(m_editor.get()) || !(qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w)))
                continue;
            ++checked;
            const QSize need = w->sizeHint();
            // The size hint is the room the whole caption needs in the current font and scale. On
            // failure the message gives name, actual size and needed size.
            QVERIFY2(w->width() >= need.width() && w->height() >= need.height(),
                     qPrintable(w->objectName()
                                + QStringLiteral(" %1x%2 < %3x%4")
                                      .arg(w->width())
                                      .arg(w->height())
                                      .arg(need.width())
                                      .arg(need.height())));
            // Nothing of it lies outside the dialog.
            const QRect inDialog(w->mapTo(m_editor.get(), QPoint(0, 0)), w->size());
            // The position is converted to the dialog's coordinates first, since a widget's own
            // geometry is relative to its parent.
            QVERIFY2(m_editor->rect().contains(inDialog), qPrintable(w->objectName()));
        }
        // Guards against a loop that passes because it found nothing to check.
        QVERIFY(checked >= 3);
    }
}

// Provides main with a QApplication, which widgets need, and runs the slots. The moc file is
// included after it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestTaskEditor)
#include "TestTaskEditor.moc"
