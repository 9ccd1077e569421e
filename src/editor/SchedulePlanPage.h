#pragma once

#include "ScheduleWidgets.h"
#include "db/ScheduleParams.h"

#include <QObject>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QListWidgetItem;
class QWidget;

namespace Ui {
class add_task;
}

// The task editor's schedule page: the list of tasks and the schedule of the current one, with the days the task
// may go without a clean end. A schedule is sent to be stored when the user saves it and when another entry
// becomes current, so that a change is never lost; the days go with it, by a signal of their own.
class SchedulePlanPage : public QObject
{
    Q_OBJECT

public:
    // Reads one task's schedule; the window gives its own records, tests their own.
    using ScheduleReader = std::function<bool(qint64 taskId, ScheduleParams& schedule, QString* error)>;

    // Works on the widgets of the schedule page of `form`, already set up on `dialog`.
    SchedulePlanPage(QWidget* dialog, Ui::add_task& form);

    void setScheduleReader(ScheduleReader reader) { m_readSchedule = std::move(reader); }
    // Reads the days a task may go without a clean end.
    using StaleDaysReader = std::function<bool(qint64 taskId, int* days, QString* error)>;
    void setStaleDaysReader(StaleDaysReader reader) { m_readStaleDays = std::move(reader); }
    // Reads the computer a task is given to, and the names of the computers to choose from; with them the page shows
    // the task's computer, on a database several computers share, and without them nothing of it.
    using MachineReader = std::function<bool(qint64 taskId, QString* machine, QString* error)>;
    using MachineNamesReader = std::function<bool(QStringList& names, QString* error)>;
    void setMachineChoice(MachineReader reader, MachineNamesReader names);
    QComboBox* machineField() const { return m_machine; }
    // The computer the page shows for the task, empty for every computer; null when it was not read.
    QString shownMachine() const;
    static QString anyMachineText();
    // The days the page shows now; -1 when they could not be read, so that nothing is stored over them.
    int shownStaleDays() const;
    // The schedule the page shows now, for the TaskId given.
    ScheduleParams shownSchedule(qint64 taskId) const;
    // Shows a task's stored schedule; a failed read is said in a box and leaves the page as it was.
    void loadSchedule(qint64 taskId);

    // The page's slots, which the dialog forwards to.
    void applyRepeatType(int index);
    void enableChanged(int state);
    void currentEntryChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void showListMenu();
    // Asks once, then gives every task the schedule shown.
    void replaceAll();
    // Stores the schedule of the current entry and says so.
    void save();

signals:
    void scheduleToStore(const ScheduleParams& schedule);
    // Right after the task's scheduleToStore, unless the days could not be read.
    void staleDaysToStore(qint64 taskId, int days);
    // Right after the days, when the computer shown differs from the task's own.
    void machineToStore(qint64 taskId, const QString& machine);
    void replaceAllRequested(const ScheduleParams& schedule);

private:
    void setScheduleEnabled(bool on);
    void loadStaleDays(qint64 taskId);
    void loadMachine(qint64 taskId);
    void setStaleDaysRead(bool read);
    void store(qint64 taskId);

    QWidget* m_dialog;
    Ui::add_task& m_ui;
    ScheduleWidgets m_widgets;
    ScheduleReader m_readSchedule;
    StaleDaysReader m_readStaleDays;
    MachineReader m_readMachine;
    MachineNamesReader m_readMachineNames;
    QLabel* m_machineLabel = nullptr;
    QComboBox* m_machine = nullptr;
    // The task's computer as read, null when it could not be.
    QString m_loadedMachine;
};
