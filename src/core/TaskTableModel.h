#pragma once

#include "db/TaskHealth.h"
#include "db/TaskKind.h"
#include "db/TaskList.h"
#include "job/JobActivity.h"
#include "job/RunState.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QVector>

#include <functional>

// The task list as every face shows it: the rows TaskList reads (hidden id, name, status, percent, kind, schedule
// flag), ordered by name as the table always showed them, with what running jobs reported laid over the stored
// status. Rows are found by TaskId through a hash, so no caller reads ids or states back from a view's cells. Beside
// its cells each row knows whether its task has gone too long without a clean end, for the day it was last told.
class TaskTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        IdColumn = 0,
        NameColumn = 1,
        StatusColumn = 2,
        PercentColumn = 3,
        KindColumn = 4,
        ScheduleColumn = 5,
        // Only on a database several computers share (setMachineColumn): the computer the task is given to.
        MachineColumn = 6
    };

    // Roles of every cell of a row beside the display: whether the task is stale, and the time of its last clean
    // end (invalid without one). The name and status cells of a stale task say since when in their tooltip; the name
    // cell's tooltip says besides when the task starts next, or that its schedule is off.
    enum Role
    {
        StaleRole = Qt::UserRole + 1,
        LastCleanEndRole
    };

    explicit TaskTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The status button writes its text back when it closes; only the status column takes it.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // A view's sort by a column: numbers as numbers, texts as the locale orders them, equal cells as they were.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Shows `content` in place of the rows, sorted by name; the states of running tasks stay laid over it.
    void setContent(const TaskListContent& content);

    // The row of the task, or -1.
    int rowOf(qint64 taskId) const;
    // The TaskId of the row, 0 outside the rows.
    qint64 taskIdAt(int row) const;
    // The task's name, empty for a task without a row.
    QString nameOf(qint64 taskId) const;
    TaskKind kindOf(qint64 taskId) const;
    bool scheduleOn(qint64 taskId) const;
    // The status text the task's row shows.
    QString statusText(qint64 taskId) const;

    // What the task's running job reported: kept while the run lasts, so that a refill of the rows cannot wipe it.
    void setReportedState(qint64 taskId, RunState state);
    // The reported state (None when the job reported nothing yet), which ends with the run.
    RunState takeReportedState(qint64 taskId);
    bool hasReportedState(qint64 taskId) const { return m_reported.contains(taskId); }
    // The state the row shows: the reported one while a run lasts, else the stored status's state.
    RunState shownState(qint64 taskId) const;
    // Sets the status the row shows (a finished run's state, cleared errors) until the next refill.
    void setShownState(qint64 taskId, RunState state);
    void setPercent(qint64 taskId, int percent);
    // The percent the row shows, -1 for a task without a row.
    int percentOf(qint64 taskId) const;
    // Where the task's running job is; its status and percent cells tell it in their tooltips until it is cleared.
    void setActivity(const JobActivity& activity);
    void clearActivity(qint64 taskId);
    // The status bar's line of the task's running job; empty when it told nothing.
    QString activityLine(qint64 taskId) const;

    // The day the stale flags are worked out for; a refill keeps it. Answers whether any row's flag changed.
    bool setStaleDay(const QDate& today);
    QDate staleDay() const { return m_staleDay; }
    // A clean end of the task at `when`, which clears its stale flag until the watch runs out again.
    void setLastCleanEnd(qint64 taskId, const QDateTime& when);
    bool isStale(qint64 taskId) const;
    // The stale tasks in row order.
    QVector<qint64> staleTaskIds() const;
    // What the tooltips say of a stale task; empty for one that is not.
    QString staleText(qint64 taskId) const;

    // When each row's task starts next by the scheduler (`startOf` answers null for a task whose start is not known,
    // an invalid time means no start is left), and whether the scheduler is on; the name cells' tooltips say it.
    void setNextStarts(const std::function<const QDateTime*(int row, qint64 taskId)>& startOf, bool schedulerOn);
    // The same for one task, leaving the others and the switch as they are.
    void setNextStart(qint64 taskId, bool known, const QDateTime& next);
    // Invalid when not known or none is left.
    QDateTime nextStart(qint64 taskId) const;
    // The tooltip's line of the next start: "Следующий запуск: 21.12.2026 10:30", with "(планировщик выключен)"
    // after it while the scheduler is off, or the line saying no start is left.
    static QString nextStartLine(const QDateTime& next, bool schedulerOn);
    static QString scheduleOffText();

    // Whether the rows have the machine column after the six of the list; switching it resets the model.
    void setMachineColumn(bool shown);
    bool hasMachineColumn() const { return m_machineColumn; }
    // The name of the computer the program runs on, which tells this computer's tasks from the others'.
    void setThisMachine(const QString& machine) { m_thisMachine = machine; }
    QString thisMachine() const { return m_thisMachine; }
    // Every task's computer, a task missing from `machines` having none; kept over refills of the rows.
    void setMachines(const QHash<qint64, QString>& machines);
    // Empty for a task that runs on every computer.
    QString machineOf(qint64 taskId) const;
    // Whether the task runs on this computer: its own tasks and those given to no computer.
    bool runsHere(qint64 taskId) const;
    // Another computer runs the task now: its row shows the status and percent that computer stored, and says which
    // computer it is; `machine` empty ends that.
    void setRunningElsewhere(qint64 taskId, const QString& machine, const QString& status, int percent);
    // The computer that runs the task now, empty when none other does.
    QString runningElsewhere(qint64 taskId) const { return m_elsewhere.value(taskId); }
    QList<qint64> tasksRunningElsewhere() const { return m_elsewhere.keys(); }
    static QString anyMachineText();
    static QString runningElsewhereText(const QString& machine);

private:
    struct Row
    {
        TaskListCells cells;
        bool scheduleOff = false;
        TaskHealth health;
        bool stale = false;
        bool nextStartKnown = false;
        QDateTime nextStart;
    };
    QVariant toolTip(const Row& row, int column) const;
    // Works out the row's flag for the stale day; answers whether it changed.
    bool updateStale(int row);
    void staleChanged(int row);
    void reindex();
    void sortRows(int column, Qt::SortOrder order);
    void cellChanged(int row, int column);
    // The columns the list read, and the machine column after them when it is shown.
    int shownColumns() const;
    QVariant cellValue(const Row& row, int column) const;

    int m_columns = 0;
    QVector<Row> m_rows;
    // Each row's TaskId and row, ordered by TaskId and then row: half the memory of a hash at fifty thousand rows.
    QVector<QPair<qint64, int>> m_rowOfTask;
    QHash<qint64, RunState> m_reported;
    QDate m_staleDay;
    bool m_schedulerOn = false;
    QHash<qint64, JobActivity> m_activity;
    void activityChanged(qint64 taskId);
    bool m_machineColumn = false;
    QString m_thisMachine;
    QHash<qint64, QString> m_machines;
    QHash<qint64, QString> m_elsewhere;
};
