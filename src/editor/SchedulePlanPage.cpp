/*
 * Shows one task's schedule in the widgets of a given form and sends it out again by signals. A
 * change of entry drives the flow: currentEntryChanged() stores what the widgets show for the
 * entry left, then loadSchedule() fills them for the new one, reading the days and the computer
 * after the schedule. Whether those two were read is remembered, the days by their field being
 * enabled and the computer by m_loadedMachine not being null, and store() withholds whichever was
 * not. Reading goes through functions that the owner of the page can replace.
 */
#include "SchedulePlanPage.h"

#include "ui_add_task.h"

#include "db/ScheduleRecords.h"
#include "db/TaskHealthRecords.h"
#include "desktop/Dialogs.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QMenu>

// The braces fill m_widgets by position; days run from Monday and months from month_1, the same
// order in which loadSchedule() and shownSchedule() list the record's fields.
SchedulePlanPage::SchedulePlanPage(QWidget* dialog, Ui::add_task& form)
    : m_dialog(dialog)
    , m_ui(form)
    , m_widgets{form.comboBox,
                form.stackedWidget_2,
                {form.Monday, form.Tuesday, form.Wednesday, form.Thursday, form.Friday, form.Saturday, form.Sunday},
                {form.month_1, form.month_2, form.month_3, form.month_4, form.month_5, form.month_6, form.month_7,
                 form.month_8, form.month_9, form.month_10, form.month_11, form.month_12},
                form.repeat_min,
                form.dateEdit,
                form.timeEdit}
    , m_readSchedule([](qint64 taskId, ScheduleParams& schedule, QString* error) {
        return ScheduleRecords().read(taskId, schedule, error);
    })
    , m_readStaleDays(&TaskHealthRecords::readStaleDays)
{
    // Set before any load, since a spin box cuts the value it is given to its maximum.
    m_ui.stale_days->setMaximum(TaskHealth::maxStaleDays);
    // The computer's row sits under the days; it stays hidden until the window gives the page its readers.
    m_machineLabel = new QLabel(QStringLiteral("Компьютер:"), dialog);
    m_machine = new QComboBox(dialog);
    m_machine->setObjectName(QStringLiteral("machine"));
    m_machine->setToolTip(QStringLiteral("Компьютер, на котором задание запускается по расписанию; любой "
                                         "компьютер — задание запускается на каждом"));
    m_machineLabel->setBuddy(m_machine);
    auto* row = new QHBoxLayout;
    row->addWidget(m_machineLabel);
    row->addWidget(m_machine, 1);
    // The row goes right below the days: if their layout is item 4 of the column, the row becomes
    // item 5.
    if (auto* column = qobject_cast<QBoxLayout*>(m_ui.stale_days_layout->parent()))
        column->insertLayout(column->indexOf(m_ui.stale_days_layout) + 1, row);
    m_machineLabel->hide();
    m_machine->hide();
}

void SchedulePlanPage::setMachineChoice(MachineReader reader, MachineNamesReader names)
{
    m_readMachine = std::move(reader);
    m_readMachineNames = std::move(names);
    // The reader alone decides whether the row shows; without a names reader the list offers every
    // computer and the task's own. Nothing is read here, so the row fills at the next
    // loadSchedule().
    const bool shown = bool(m_readMachine);
    m_machineLabel->setVisible(shown);
    m_machine->setVisible(shown);
}

QString SchedulePlanPage::anyMachineText()
{
    return QStringLiteral("любой компьютер");
}

void SchedulePlanPage::loadMachine(qint64 taskId)
{
    // Null first, so that each early return below leaves the computer marked as not read and
    // store() sends none.
    m_loadedMachine = QString();
    m_machine->clear();
    if (!m_readMachine)
        return;
    QString machine, error;
    QStringList names;
    const bool read
        = m_readMachine(taskId, &machine, &error) && (!m_readMachineNames || m_readMachineNames(names, &error));
    m_machine->setEnabled(read);
    m_machineLabel->setEnabled(read);
    if (!read)
        return;
    // The empty data is every computer; the task's own computer is offered even when no list names it.
    m_machine->addItem(anyMachineText(), QString());
    // Case is ignored here and in the search below: if pc1 was read and PC1 is listed, no second
    // entry appears and PC1 becomes current.
    if (!machine.isEmpty() && !names.contains(machine, Qt::CaseInsensitive))
        names << machine;
    for (const QString& name : names)
        m_machine->addItem(name, name);
    // Row 0 is every computer and stays current when the task has no computer of its own, so the
    // search starts at 1.
    int current = 0;
    for (int i = 1; i < m_machine->count(); ++i) {
        if (m_machine->itemData(i).toString().compare(machine, Qt::CaseInsensitive) == 0)
            current = i;
    }
    m_machine->setCurrentIndex(current);
    // Null is kept for a failed read, so a task without a computer gets an empty string that is
    // not null.
    m_loadedMachine = machine.isNull() ? QStringLiteral("") : machine;
}

QString SchedulePlanPage::shownMachine() const
{
    if (m_loadedMachine.isNull() || m_machine->currentIndex() < 0)
        return QString();
    const QString machine = m_machine->currentData().toString();
    return machine.isNull() ? QStringLiteral("") : machine;
}

void SchedulePlanPage::applyRepeatType(int index)
{
    m_widgets.applyRepeatType(index);
}

void SchedulePlanPage::setScheduleEnabled(bool on)
{
    for (QWidget* widget :
         std::initializer_list<QWidget*>{m_ui.label_3, m_ui.comboBox, m_ui.groupBox_9, m_ui.stackedWidget_2})
        widget->setEnabled(on);
}

void SchedulePlanPage::enableChanged(int state)
{
    const bool on = state == Qt::Checked;
    setScheduleEnabled(on);
    if (on)
        m_widgets.reapplyRepeatType();
}

void SchedulePlanPage::loadSchedule(qint64 taskId)
{
    ScheduleParams schedule;
    QString error;
    if (!m_readSchedule || !m_readSchedule(taskId, schedule, &error)) {
        Dialogs::instance().information(
            m_dialog, QStringLiteral("Внимание"),
            QStringLiteral("Ошибка выборки данных (Хранимая процедура GET_SCHEDULER_DATA)"));
        // With the days closed and the computer null, store() sends neither of them for this task.
        setStaleDaysRead(false);
        m_loadedMachine = QString();
        m_machine->setEnabled(false);
        return;
    }
    // Every field is shown, also of a disabled schedule, so that a later change of entry stores the task's own
    // values under it and never those of the task shown before.
    const bool enabled = schedule.enable_scheduler != 0;
    m_ui.enable_scheduler->setChecked(enabled);
    setScheduleEnabled(true);
    m_widgets.setRepeatType(schedule.repeat_type);
    const int days[] = {schedule.day_1, schedule.day_2, schedule.day_3, schedule.day_4,
                        schedule.day_5, schedule.day_6, schedule.day_7};
    const int months[] = {schedule.month_1, schedule.month_2,  schedule.month_3,  schedule.month_4,
                          schedule.month_5, schedule.month_6,  schedule.month_7,  schedule.month_8,
                          schedule.month_9, schedule.month_10, schedule.month_11, schedule.month_12};
    for (int i = 0; i < 7; ++i)
        m_widgets.days[i]->setChecked(days[i] != 0);
    for (int i = 0; i < 12; ++i)
        m_widgets.months[i]->setChecked(months[i] != 0);
    m_widgets.minutes->setValue(schedule.repeat_min);
    m_widgets.date->setDate(QDate::fromString(schedule.start_date, ScheduleWidgets::dateFormat));
    m_widgets.time->setTime(QTime::fromString(schedule.start_time, ScheduleWidgets::timeFormat));
    // The real state comes last, after the fields have been filled while enabled.
    setScheduleEnabled(enabled);
    loadStaleDays(taskId);
    loadMachine(taskId);
}

void SchedulePlanPage::loadStaleDays(qint64 taskId)
{
    // A field that could not be read is only closed, without a box of its own, so that no value of another task
    // is stored over the task's own.
    int days = 0;
    QString error;
    const bool read = m_readStaleDays && m_readStaleDays(taskId, &days, &error);
    m_ui.stale_days->setValue(read ? days : 0);
    setStaleDaysRead(read);
}

void SchedulePlanPage::setStaleDaysRead(bool read)
{
    m_ui.stale_days->setEnabled(read);
    m_ui.stale_days_label->setEnabled(read);
}

int SchedulePlanPage::shownStaleDays() const
{
    // The enabled state doubles as the mark of a successful read, so code that disables this
    // field, or a widget around it, also stops its value from being stored. Zero is a value like
    // any other; only -1 means unread.
    return m_ui.stale_days->isEnabled() ? m_ui.stale_days->value() : -1;
}

void SchedulePlanPage::store(qint64 taskId)
{
    emit scheduleToStore(shownSchedule(taskId));
    const int days = shownStaleDays();
    // save() passes 0 when no entry is current; days and computer are then held back, as they
    // belong to one task.
    if (days >= 0 && taskId > 0)
        emit staleDaysToStore(taskId, days);
    const QString machine = shownMachine();
    if (taskId > 0 && !machine.isNull() && machine != m_loadedMachine) {
        // Updated before the signal, so that saving the same choice again sends nothing.
        m_loadedMachine = machine;
        emit machineToStore(taskId, machine);
    }
}

ScheduleParams SchedulePlanPage::shownSchedule(qint64 taskId) const
{
    const ScheduleWidgets& w = m_widgets;
    auto on = [](const QCheckBox* box) { return box->isChecked() ? 1 : 0; };
    // Filled by position, so the order must match the fields of ScheduleParams. Disabled widgets
    // are read as well, which keeps the days and times of a schedule that is switched off.
    return {taskId,
            on(m_ui.enable_scheduler),
            w.combo->currentIndex(),
            on(w.days[0]),
            on(w.days[1]),
            on(w.days[2]),
            on(w.days[3]),
            on(w.days[4]),
            on(w.days[5]),
            on(w.days[6]),
            on(w.months[0]),
            on(w.months[1]),
            on(w.months[2]),
            on(w.months[3]),
            on(w.months[4]),
            on(w.months[5]),
            on(w.months[6]),
            on(w.months[7]),
            on(w.months[8]),
            on(w.months[9]),
            on(w.months[10]),
            on(w.months[11]),
            w.minutes->value(),
            w.dateText(),
            w.timeText()};
}

void SchedulePlanPage::currentEntryChanged(QListWidgetItem* current, QListWidgetItem* previous)
{
    // No current entry, as in an emptied list, stores and loads nothing.
    if (!current)
        return;
    // Storing must come first, because loadSchedule() overwrites the widgets it reads from.
    if (previous)
        store(previous->data(Qt::UserRole).toLongLong());
    loadSchedule(current->data(Qt::UserRole).toLongLong());
}

void SchedulePlanPage::showListMenu()
{
    QMenu menu(m_dialog);
    menu.addAction(QStringLiteral("Заменить параметры старта всех заданий текущими значениями"), this,
                   &SchedulePlanPage::replaceAll);
    Dialogs::instance().popupMenu(&menu, QCursor::pos());
}

void SchedulePlanPage::replaceAll()
{
    // Every task's schedule is overwritten, so the user confirms it once.
    if (Dialogs::instance().question(m_dialog, QStringLiteral("Внимание"),
                                     QStringLiteral("Заменить параметры старта всех заданий?"),
                                     QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // The id is 0, as the schedule is meant for no single task.
    emit replaceAllRequested(shownSchedule(0));
    Dialogs::instance().information(m_dialog, QStringLiteral("Сохранение данных"),
                                    QStringLiteral("Параметры заменены !"));
}

void SchedulePlanPage::save()
{
    const QListWidgetItem* item = m_ui.plan_items->currentItem();
    store(item ? item->data(Qt::UserRole).toLongLong() : 0);
    Dialogs::instance().information(m_dialog, QStringLiteral("Сохранение данных"),
                                    QStringLiteral("Настройки планировщика обновлены !"));
}
