/*
 * Tests two pages of the add_my_task dialog, the schedule of one task and the common schedule in
 * the settings, by working their widgets and watching what comes out. Each test gets a fresh
 * editor whose schedule reader answers from the map m_stored, so selecting a plan row makes the
 * editor ask for a task id and fill its boxes. Saving, or leaving a row, must then emit a signal,
 * which a spy compares with an expected list of values. Boxes, menus and questions land in
 * RecordingDialogs, whose answers must be queued before the action that asks for them.
 */
#include "RecordingDialogs.h"
#include "TestClock.h"
#include "app/ProgramSettings.h"
#include "editor/add_my_task.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QtTest>

#include <memory>

namespace {

const char* const dayNames[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// Builds a schedule from bit masks: bit 0 of dayMask is day_1 and bit 0 of monthMask is month_1.
// With dayMask 0b1000010, bits 1 and 6 are set, so day_2 and day_7 become 1 and the other days 0.
// The field index is not set here; a test that compares a signal carrying it has to fill it in.
ScheduleParams scheduleOf(int enabled, int type, int dayMask, int monthMask, int minutes, const QString& date,
                          const QString& time)
{
    ScheduleParams s;
    s.enable_scheduler = enabled;
    s.repeat_type = type;
    int* days[] = {&s.day_1, &s.day_2, &s.day_3, &s.day_4, &s.day_5, &s.day_6, &s.day_7};
    int* months[] = {&s.month_1, &s.month_2, &s.month_3, &s.month_4,  &s.month_5,  &s.month_6,
                     &s.month_7, &s.month_8, &s.month_9, &s.month_10, &s.month_11, &s.month_12};
    for (int i = 0; i < 7; ++i)
        *days[i] = (dayMask >> i) & 1;
    for (int i = 0; i < 12; ++i)
        *months[i] = (monthMask >> i) & 1;
    s.repeat_min = minutes;
    s.start_date = date;
    s.start_time = time;
    return s;
}

// The arguments of setup_scheduler or replace_all_param for a schedule, in the signal's order.
QVariantList argumentsOf(const ScheduleParams& s, bool withIndex)
{
    // Gives 24 values, or 25 with the index in front: enabled flag, type, 7 days, 12 months,
    // minutes, date and time. A spy's entry is compared with the whole list, so a missing or
    // swapped value fails the test.
    QVariantList list;
    if (withIndex)
        list << s.index;
    list << s.enable_scheduler << s.repeat_type << s.day_1 << s.day_2 << s.day_3 << s.day_4 << s.day_5 << s.day_6
         << s.day_7 << s.month_1 << s.month_2 << s.month_3 << s.month_4 << s.month_5 << s.month_6 << s.month_7
         << s.month_8 << s.month_9 << s.month_10 << s.month_11 << s.month_12 << s.repeat_min << s.start_date
         << s.start_time;
    return list;
}

} // namespace

class TestSchedulePage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void repeatTypeTableOnBothPages_data();
    void repeatTypeTableOnBothPages();
    void otherIndexChangesNothing();
    void savingSendsEveryFieldInOrder();
    void savingRefusedWhileWritingIsBlocked();
    void changingEntryStoresThePreviousEntrysOwnValues();
    void disabledScheduleDisablesItsWidgets();
    void failedReadShowsItsBox();
    void replacingAllAsksFirst_data();
    void replacingAllAsksFirst();
    void settingsSentAsThirtyFourValues();
    void powerOptionsShownAndSent();
    void settingsWithIndividualSchedulesDisableTheCommonOne();

private:
    // Finds a widget of the editor by type and object name. A wrong name ends the program with
    // that name in the message, so callers use the result without checking for null. The widget
    // belongs to the editor and is gone after cleanup.
    template <typename T> T* child(const QString& name) const
    {
        T* w = m_editor->findChild<T*>(name);
        if (!w)
            qFatal("no widget %s", qPrintable(name));
        return w;
    }
    QCheckBox* box(const QString& name) const { return child<QCheckBox>(name); }
    void addPlanItem(const QString& name, qint64 taskId, const ScheduleParams& schedule);
    QListWidget* planItems() const { return child<QListWidget>(QStringLiteral("plan_items")); }

    std::unique_ptr<RecordingDialogs> m_dialogs;
    // The editor gets this clock as a plain pointer, so the clock has to live at least as long as
    // the editor does.
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<add_my_task> m_editor;
    QMap<qint64, ScheduleParams> m_stored;
    QList<qint64> m_reads;
};

void TestSchedulePage::init()
{
    m_dialogs = std::make_unique<RecordingDialogs>();
    m_clock = std::make_unique<TestClock>(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    m_editor = std::make_unique<add_my_task>(nullptr, m_clock.get());
    m_stored.clear();
    m_reads.clear();
    // The reader looks into m_stored when it is called, not when it is set, so schedules added
    // later by addPlanItem are found. The id is noted before the look-up, so m_reads holds failed
    // reads too.
    m_editor->setScheduleReader([this](qint64 taskId, ScheduleParams& schedule, QString* error) {
        m_reads << taskId;
        if (!m_stored.contains(taskId)) {
            *error = QStringLiteral("no row");
            return false;
        }
        schedule = m_stored.value(taskId);
        return true;
    });
    m_editor->switchToSchedulePage();
}

void TestSchedulePage::cleanup()
{
    // The editor goes first, while the dialogs object and the clock it was built with still exist.
    // The clock stays until the next init replaces it, when no editor is left to use it.
    m_editor.reset();
    m_dialogs.reset();
}

// Adds a plan row and the schedule that the reader returns for it. The schedule is stored first,
// so it is there as soon as the row can be selected. The task id travels in Qt::UserRole of the
// item, and the list takes ownership of the item in addItem.
void TestSchedulePage::addPlanItem(const QString& name, qint64 taskId, const ScheduleParams& schedule)
{
    m_stored.insert(taskId, schedule);
    auto* item = new QListWidgetItem(name);
    item->setData(Qt::UserRole, taskId);
    planItems()->addItem(item);
}

// Ten rows: five repeat types on each of the two pages, with the same expectations for both. A
// mask equal to the starting one means the boxes are left alone: monthly keeps the days at 5 and
// fills the months to 4095, while daily fills the days to 127 and keeps the months at 3.
void TestSchedulePage::repeatTypeTableOnBothPages_data()
{
    QTest::addColumn<bool>("settingsPage");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("stackPage");
    QTest::addColumn<bool>("stackEnabled");
    QTest::addColumn<int>("days"); // bit mask after the change; the boxes start as 0b0000101
    QTest::addColumn<int>("months"); // the boxes start as 0b000000000011
    QTest::addColumn<QString>("dateFormat");
    QTest::addColumn<bool>("dateEnabled");
    QTest::addColumn<bool>("timeEnabled");
    const QString plain = QStringLiteral("dd.MM.yyyy");
    // Only the dd of this format is replaced by a number, so 5 April 2027 reads as "по 05 числам";
    // the month and year stay in the widget's date though they are not shown.
    const QString monthly = QStringLiteral("по dd числам");
    for (bool settings : {false, true}) {
        const QString page = settings ? QStringLiteral("settings ") : QStringLiteral("schedule ");
        QTest::newRow(qPrintable(page + QStringLiteral("once")))
            << settings << 0 << 0 << false << 0 << 3 << plain << true << true;
        QTest::newRow(qPrintable(page + QStringLiteral("daily")))
            << settings << 1 << 0 << true << 127 << 3 << plain << false << true;
        QTest::newRow(qPrintable(page + QStringLiteral("monthly")))
            << settings << 2 << 1 << true << 5 << 4095 << monthly << true << true;
        QTest::newRow(qPrintable(page + QStringLiteral("yearly")))
            << settings << 3 << 0 << false << 0 << 3 << plain << true << true;
        QTest::newRow(qPrintable(page + QStringLiteral("minutes")))
            << settings << 4 << 2 << true << 0 << 3 << plain << false << false;
    }
}

void TestSchedulePage::repeatTypeTableOnBothPages()
{
    QFETCH(bool, settingsPage);
    QFETCH(int, index);
    QFETCH(int, stackPage);
    QFETCH(bool, stackEnabled);
    QFETCH(int, days);
    QFETCH(int, months);
    QFETCH(QString, dateFormat);
    QFETCH(bool, dateEnabled);
    QFETCH(bool, timeEnabled);

    // The pages hold matching widgets under different names. Day boxes differ by a suffix, but
    // month boxes have the page in the middle: the third month is month_3 on the schedule page and
    // month_1_3 on the settings page.
    const QString suffix = settingsPage ? QStringLiteral("_1") : QString();
    auto dayBox = [&](int i) { return box(QLatin1String(dayNames[i]) + suffix); };
    auto monthBox = [&](int i) {
        return box((settingsPage ? QStringLiteral("month_1_%1") : QStringLiteral("month_%1")).arg(i + 1));
    };
    auto* combo = child<QComboBox>(settingsPage ? QStringLiteral("comboBox_2") : QStringLiteral("comboBox"));
    auto* stack
        = child<QStackedWidget>(settingsPage ? QStringLiteral("stackedWidget_3") : QStringLiteral("stackedWidget_2"));
    auto* date = child<QDateEdit>(settingsPage ? QStringLiteral("dateEdit_2") : QStringLiteral("dateEdit"));
    auto* time = child<QTimeEdit>(settingsPage ? QStringLiteral("timeEdit_2") : QStringLiteral("timeEdit"));

    // A combo box signals only when its index changes. Going to -1 first makes the later choice a
    // real change for each type, including one that was already current.
    combo->setCurrentIndex(-1);
    // Monday and Wednesday are on (5 is 0b101), then January and February (3 is 0b11). Neither
    // group is full or empty, so cleared, filled and untouched boxes can be told apart afterwards.
    for (int i = 0; i < 7; ++i)
        dayBox(i)->setChecked((5 >> i) & 1);
    for (int i = 0; i < 12; ++i)
        monthBox(i)->setChecked((3 >> i) & 1);
    // Start from the opposite states so that each one is seen to be set.
    stack->setCurrentIndex(stackPage == 0 ? 1 : 0);
    stack->setEnabled(!stackEnabled);
    date->setEnabled(!dateEnabled);
    time->setEnabled(!timeEnabled);

    combo->setCurrentIndex(index);

    QCOMPARE(stack->currentIndex(), stackPage);
    QCOMPARE(stack->isEnabled(), stackEnabled);
    for (int i = 0; i < 7; ++i)
        QCOMPARE(dayBox(i)->isChecked(), bool((days >> i) & 1));
    for (int i = 0; i < 12; ++i)
        QCOMPARE(monthBox(i)->isChecked(), bool((months >> i) & 1));
    QCOMPARE(date->displayFormat(), dateFormat);
    // isEnabled() is true only when the parents are enabled too, so a row expecting true also
    // fails if the surrounding widgets are disabled.
    QCOMPARE(date->isEnabled(), dateEnabled);
    QCOMPARE(time->isEnabled(), timeEnabled);
}

void TestSchedulePage::otherIndexChangesNothing()
{
    auto* combo = child<QComboBox>(QStringLiteral("comboBox"));
    combo->setCurrentIndex(2);
    // Two changes by hand that applying a type again would undo: monthly would switch month_5 back
    // on, and once, yearly or minutes would clear Monday. Both must survive the step to -1, which
    // stands for no choice.
    box(QStringLiteral("month_5"))->setChecked(false);
    box(QStringLiteral("Monday"))->setChecked(true);
    combo->setCurrentIndex(-1);
    QCOMPARE(child<QStackedWidget>(QStringLiteral("stackedWidget_2"))->currentIndex(), 1);
    QVERIFY(!box(QStringLiteral("month_5"))->isChecked());
    QVERIFY(box(QStringLiteral("Monday"))->isChecked());
    QCOMPARE(child<QDateEdit>(QStringLiteral("dateEdit"))->displayFormat(), QStringLiteral("по dd числам"));
}

void TestSchedulePage::savingSendsEveryFieldInOrder()
{
    // Tuesday and Sunday, March, June and December: each position of the signal is told apart.
    ScheduleParams stored
        = scheduleOf(1, 3, 0b1000010, 0b100000100100, 45, QStringLiteral("05.04.2027"), QStringLiteral("07:30"));
    addPlanItem(QStringLiteral("Дом"), 17, stored);
    planItems()->setCurrentRow(0);
    QCOMPARE(m_reads, QList<qint64>{17});
    QVERIFY(m_dialogs->shown.isEmpty());

    QSignalSpy saved(m_editor.get(), &add_my_task::setup_scheduler);
    QSignalSpy refilled(m_editor.get(), &add_my_task::update_fase);
    child<QPushButton>(QStringLiteral("save_Button_3"))->click();

    QCOMPARE(saved.count(), 1);
    stored.index = 17;
    // The stored type is yearly, and choosing yearly by hand clears the day boxes. Tuesday and
    // Sunday are still expected here, so loading must put in the days after the type has been
    // applied.
    QCOMPARE(saved.first(), argumentsOf(stored, true));
    QCOMPARE(m_dialogs->shownOf(QStringLiteral("information")).size(), 1);
    QCOMPARE(m_dialogs->shown.last().title, QStringLiteral("Сохранение данных"));
    QCOMPARE(m_dialogs->shown.last().text, QStringLiteral("Настройки планировщика обновлены !"));
    QCOMPARE(refilled.count(), 1);

    // The user's changes after loading are what is sent: a monthly schedule with one month cleared.
    child<QComboBox>(QStringLiteral("comboBox"))->setCurrentIndex(2);
    box(QStringLiteral("month_2"))->setChecked(false);
    child<QSpinBox>(QStringLiteral("repeat_min"))->setValue(10080);
    child<QTimeEdit>(QStringLiteral("timeEdit"))->setTime(QTime(23, 5));
    child<QPushButton>(QStringLiteral("save_Button_3"))->click();
    QCOMPARE(saved.count(), 2);
    // Monthly switches all twelve months on, and clearing month_2 leaves 4095 - 2 = 4093, the mask
    // given here. The days remain as loaded, since monthly does not touch them. The date is still
    // sent in full as 05.04.2027 although the widget's monthly format shows only the day.
    ScheduleParams changed
        = scheduleOf(1, 2, 0b1000010, 0b111111111101, 10080, QStringLiteral("05.04.2027"), QStringLiteral("23:05"));
    changed.index = 17;
    QCOMPARE(saved.last(), argumentsOf(changed, true));
}

void TestSchedulePage::savingRefusedWhileWritingIsBlocked()
{
    addPlanItem(QStringLiteral("Дом"), 3,
                scheduleOf(1, 1, 127, 0, 5, QStringLiteral("01.01.2026"), QStringLiteral("12:00")));
    planItems()->setCurrentRow(0);
    // The editor emits query_disable_write before it saves, and the slot answers by calling
    // setWriteBlocked. Both objects live in one thread, so the connection is direct and the answer
    // is in place when the emit returns. The connection ends with the editor in cleanup.
    connect(m_editor.get(), &add_my_task::query_disable_write, this, [this] { m_editor->setWriteBlocked(true); });
    QSignalSpy saved(m_editor.get(), &add_my_task::setup_scheduler);
    QSignalSpy refilled(m_editor.get(), &add_my_task::update_fase);
    child<QPushButton>(QStringLiteral("save_Button_3"))->click();
    QCOMPARE(saved.count(), 0);
    QCOMPARE(refilled.count(), 0);
    QVERIFY(m_dialogs->shown.isEmpty());
}

// Leaving a row stores the schedule shown for it, under that row's id, without a press of the save
// button. Neighbouring schedules differ in enabled flag, type, days, months, minutes, date and
// time, so a value carried over from another row shows in the comparison.
void TestSchedulePage::changingEntryStoresThePreviousEntrysOwnValues()
{
    ScheduleParams first = scheduleOf(1, 1, 127, 0b11, 15, QStringLiteral("02.02.2026"), QStringLiteral("08:15"));
    ScheduleParams second
        = scheduleOf(0, 2, 0b0100000, 0b010101010101, 90, QStringLiteral("09.09.2026"), QStringLiteral("21:40"));
    ScheduleParams third = scheduleOf(1, 0, 0, 0, 1, QStringLiteral("31.12.2026"), QStringLiteral("00:01"));
    addPlanItem(QStringLiteral("Первое"), 1, first);
    addPlanItem(QStringLiteral("Второе"), 2, second);
    addPlanItem(QStringLiteral("Третье"), 3, third);
    // Writing blocked does not keep the change of entry from storing.
    connect(m_editor.get(), &add_my_task::query_disable_write, this, [this] { m_editor->setWriteBlocked(true); });
    QSignalSpy saved(m_editor.get(), &add_my_task::setup_scheduler);

    // No row was current before, so there is nothing to store and the first selection emits no
    // signal. Going from row 0 to row 1 then sends the values of task 1.
    planItems()->setCurrentRow(0);
    QCOMPARE(saved.count(), 0);
    planItems()->setCurrentRow(1);
    QCOMPARE(saved.count(), 1);
    first.index = 1;
    QCOMPARE(saved.last(), argumentsOf(first, true));

    // The disabled schedule shows its own values and is stored with them, not with those of the first task.
    QVERIFY(!box(QStringLiteral("enable_scheduler"))->isChecked());
    QCOMPARE(child<QTimeEdit>(QStringLiteral("timeEdit"))->time(), QTime(21, 40));
    planItems()->setCurrentRow(2);
    QCOMPARE(saved.count(), 2);
    second.index = 2;
    QCOMPARE(saved.last(), argumentsOf(second, true));
    QCOMPARE(m_reads, (QList<qint64>{1, 2, 3}));
}

void TestSchedulePage::disabledScheduleDisablesItsWidgets()
{
    // Type 4 by itself enables the stack, as the table test shows. Here the schedule is switched
    // off, and that must win over the type.
    addPlanItem(QStringLiteral("Первое"), 1,
                scheduleOf(0, 4, 0, 0, 30, QStringLiteral("02.02.2026"), QStringLiteral("08:15")));
    planItems()->setCurrentRow(0);
    const QStringList four = {QStringLiteral("label_3"), QStringLiteral("comboBox"), QStringLiteral("groupBox_9"),
                              QStringLiteral("stackedWidget_2")};
    for (const QString& name : four)
        QVERIFY2(!child<QWidget>(name)->isEnabled(), qPrintable(name));
    QCOMPARE(child<QSpinBox>(QStringLiteral("repeat_min"))->value(), 30);

    box(QStringLiteral("enable_scheduler"))->setChecked(true);
    for (const QString& name : {QStringLiteral("label_3"), QStringLiteral("comboBox"), QStringLiteral("groupBox_9")})
        QVERIFY2(child<QWidget>(name)->isEnabled(), qPrintable(name));
    // The minutes type is applied again: its page enabled, date and time not.
    QVERIFY(child<QWidget>(QStringLiteral("stackedWidget_2"))->isEnabled());
    QCOMPARE(child<QStackedWidget>(QStringLiteral("stackedWidget_2"))->currentIndex(), 2);
    QVERIFY(!child<QWidget>(QStringLiteral("timeEdit"))->isEnabled());

    box(QStringLiteral("enable_scheduler"))->setChecked(false);
    for (const QString& name : four)
        QVERIFY2(!child<QWidget>(name)->isEnabled(), qPrintable(name));
}

void TestSchedulePage::failedReadShowsItsBox()
{
    // The item is made by hand, without addPlanItem, so id 99 has no entry in m_stored and the
    // reader returns false. The 77 set below is a mark that must still be there after the failed
    // read.
    auto* item = new QListWidgetItem(QStringLiteral("Нет"));
    item->setData(Qt::UserRole, 99);
    planItems()->addItem(item);
    child<QSpinBox>(QStringLiteral("repeat_min"))->setValue(77);
    planItems()->setCurrentRow(0);
    QCOMPARE(m_dialogs->shownOf(QStringLiteral("information")).size(), 1);
    QCOMPARE(m_dialogs->shown.last().title, QStringLiteral("Внимание"));
    QCOMPARE(m_dialogs->shown.last().text,
             QStringLiteral("Ошибка выборки данных (Хранимая процедура GET_SCHEDULER_DATA)"));
    QCOMPARE(child<QSpinBox>(QStringLiteral("repeat_min"))->value(), 77);
}

void TestSchedulePage::replacingAllAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("emitted");
    QTest::newRow("yes") << int(QMessageBox::Yes) << 1;
    QTest::newRow("no") << int(QMessageBox::No) << 0;
}

void TestSchedulePage::replacingAllAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(int, emitted);
    ScheduleParams stored
        = scheduleOf(1, 2, 0b0010000, 0b000011110000, 60, QStringLiteral("11.11.2026"), QStringLiteral("11:11"));
    addPlanItem(QStringLiteral("Первое"), 8, stored);
    planItems()->setCurrentRow(0);
    // QOverload picks the form of replace_all_param with 24 parameters, 22 int and 2 QString. That
    // is the length of argumentsOf without the index, as no single task is addressed.
    QSignalSpy replaced(m_editor.get(),
                        QOverload<int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int,
                                  int, int, int, int, int, QString, QString>::of(&add_my_task::replace_all_param));
    QSignalSpy saved(m_editor.get(), &add_my_task::setup_scheduler);
    // Both answers are queued beforehand, because the menu and the question come up inside the
    // call below, before the test gets control back.
    m_dialogs->menuChoices.enqueue(QStringLiteral("Заменить параметры старта всех заданий текущими значениями"));
    m_dialogs->answers.enqueue(QMessageBox::StandardButton(answer));

    // The slot is invoked by its name, so the string must match the declaration exactly. A
    // mismatch calls nothing, and the menu count right after it stays 0.
    QMetaObject::invokeMethod(m_editor.get(), "on_plan_items_customContextMenuRequested", Q_ARG(QPoint, QPoint()));

    QCOMPARE(m_dialogs->shownOf(QStringLiteral("menu")).size(), 1);
    QCOMPARE(m_dialogs->shownOf(QStringLiteral("question")).size(), 1);
    QCOMPARE(replaced.count(), emitted);
    QCOMPARE(saved.count(), 0);
    const QList<RecordingDialogs::Shown> boxes = m_dialogs->shownOf(QStringLiteral("information"));
    QCOMPARE(boxes.size(), emitted);
    // After "no" both lists are empty, and first() must not be called on an empty list.
    if (emitted) {
        QCOMPARE(replaced.first(), argumentsOf(stored, false));
        QCOMPARE(boxes.first().title, QStringLiteral("Сохранение данных"));
        QCOMPARE(boxes.first().text, QStringLiteral("Параметры заменены !"));
    }
}

void TestSchedulePage::powerOptionsShownAndSent()
{
    ProgramSettings settings;
    settings.concurrent_execution = true;
    settings.catch_up_missed = true;
    settings.catch_up_delay = 7;
    settings.no_start_on_battery = false;
    m_editor->loadSettings(settings);
    QVERIFY(child<QCheckBox>(QStringLiteral("catch_up_missed"))->isChecked());
    QCOMPARE(child<QSpinBox>(QStringLiteral("catch_up_delay"))->value(), 7);
    QVERIFY(!child<QCheckBox>(QStringLiteral("no_start_on_battery"))->isChecked());
    QVERIFY(!child<QCheckBox>(QStringLiteral("catch_up_missed"))->toolTip().isEmpty());
    // Changed after loading, so the signal has to take its values from the widgets. The expected
    // {1, 0, 1} is catch_up_missed as loaded, the delay lowered from 7 to 0, and
    // no_start_on_battery switched on.
    child<QCheckBox>(QStringLiteral("no_start_on_battery"))->setChecked(true);
    child<QSpinBox>(QStringLiteral("catch_up_delay"))->setValue(0);
    QSignalSpy saved(m_editor.get(), &add_my_task::save_power_setup);
    child<QPushButton>(QStringLiteral("save_Button_4"))->click();
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.first(), (QVariantList{1, 0, 1}));
}

void TestSchedulePage::settingsSentAsThirtyFourValues()
{
    ProgramSettings settings;
    settings.autostart_planner = true;
    settings.concurrent_execution = false;
    settings.ext_log = false;
    settings.viewMessages = true;
    settings.repeat = 3;
    settings.days = {false, true, false, false, true, false, false};
    settings.months = {true, false, false, false, false, false, false, false, false, false, true, false};
    settings.repeat_min = 240;
    settings.start_date = QDate(2026, 7, 4);
    settings.start_time = QTime(6, 5);
    settings.clear_log = true;
    settings.stream_waiting = false;
    settings.copy_empty_dir = true;
    settings.do_limited_threds = true;
    settings.count_limited_threads = 6;
    settings.do_add_dir = 1;
    settings.doHide = false;
    m_editor->loadSettings(settings);
    QCOMPARE(m_editor->currentPage(), int(add_my_task::SettingsPage));
    QVERIFY(child<QRadioButton>(QStringLiteral("disable_concurrent_execution"))->isChecked());
    for (const char* name : {"label_4", "comboBox_2", "groupBox_12"})
        QVERIFY2(child<QWidget>(QLatin1String(name))->isEnabled(), name);
    // A yearly schedule has no page of boxes to change.
    QVERIFY(!child<QWidget>(QStringLiteral("stackedWidget_3"))->isEnabled());

    QSignalSpy saved(m_editor.get(), &add_my_task::save_setup);
    child<QPushButton>(QStringLiteral("save_Button_4"))->click();
    QCOMPARE(saved.count(), 1);
    // By position: 0 to 3 are the autostart, concurrent, log and message flags, 4 is the type, 5
    // to 11 are the days, 12 to 23 the months, 24 to 26 minutes, date and time, and 27 to 33 the
    // options from clear_log to doHide. Tuesday is thus at 6 and November at 22.
    const QVariantList expected = {1,
                                   0,
                                   0,
                                   1,
                                   3,
                                   0,
                                   1,
                                   0,
                                   0,
                                   1,
                                   0,
                                   0,
                                   1,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   1,
                                   0,
                                   240,
                                   QStringLiteral("04.07.2026"),
                                   QStringLiteral("06:05"),
                                   1,
                                   0,
                                   1,
                                   1,
                                   6,
                                   1,
                                   0};
    QCOMPARE(saved.first().size(), 34);
    QCOMPARE(saved.first(), expected);
    QCOMPARE(m_dialogs->shown.last().title, QStringLiteral("Сохранение данных"));
    QCOMPARE(
        m_dialogs->shown.last().text,
        QStringLiteral("Данные сохранены.<p><b>Перезапустите программу для применения обновленных настроек !</b></p>"));
}

void TestSchedulePage::settingsWithIndividualSchedulesDisableTheCommonOne()
{
    ProgramSettings settings;
    settings.concurrent_execution = true;
    settings.repeat = 4;
    settings.repeat_min = 500;
    m_editor->loadSettings(settings);
    QVERIFY(child<QRadioButton>(QStringLiteral("enable_concurrent_execution"))->isChecked());
    for (const char* name : {"label_4", "comboBox_2", "groupBox_12", "stackedWidget_3"})
        QVERIFY2(!child<QWidget>(QLatin1String(name))->isEnabled(), name);
    // The common schedule is not loaded in this mode.
    QVERIFY(child<QSpinBox>(QStringLiteral("repeat_min_2"))->value() != 500);

    QSignalSpy saved(m_editor.get(), &add_my_task::save_setup);
    child<QPushButton>(QStringLiteral("save_Button_4"))->click();
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.first().at(1).toInt(), 1);

    // Choosing the common schedule enables it and applies its type again.
    child<QComboBox>(QStringLiteral("comboBox_2"))->setCurrentIndex(1);
    // Switching over has to enable the widgets and then follow type 1, chosen just before: stack
    // enabled, date disabled. With a yearly type the stack would stay disabled, as
    // settingsSentAsThirtyFourValues shows.
    child<QRadioButton>(QStringLiteral("disable_concurrent_execution"))->setChecked(true);
    for (const char* name : {"label_4", "comboBox_2", "groupBox_12", "stackedWidget_3"})
        QVERIFY2(child<QWidget>(QLatin1String(name))->isEnabled(), name);
    QVERIFY(!child<QDateEdit>(QStringLiteral("dateEdit_2"))->isEnabled());
}

// Provides main with a QApplication, which the widgets need. The moc output is included below
// because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestSchedulePage)
#include "TestSchedulePage.moc"
