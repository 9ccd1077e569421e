#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QComboBox;
class QSettings;
class QWidget;
class TaskTableModel;
class TaskTableView;
class new_scheduller;

// The window's view of the computers that share its database: the machine of every task in the table, the filter
// between this computer's tasks and all of them, and the status and percent of the tasks another computer runs now,
// read from the database once a second. On a database only this computer opens there is nothing of it.
class FleetView : public QObject
{
    Q_OBJECT

public:
    FleetView(TaskTableModel& tasks, TaskTableView* table, int claimExpirySeconds, QObject* parent = nullptr);

    // The window's fleet view, or null on a database that no other computer shares: the machine column, the filter
    // in the toolbar, the question before another computer's task runs here, and the reading timer.
    static FleetView* attach(new_scheduller* window);

    // One reading: the tasks' machines when any changed since the last, and the runs of the other computers.
    void refresh();
    // Shows only this computer's tasks (true) or every one, remembered in `settings` when it is given.
    void setOnlyThisMachine(bool only);
    QComboBox* filter() const { return m_filter; }
    const QTimer& timer() const { return m_timer; }

    // The filter's choices in the order of the combo box, and its tooltip.
    static QString thisMachineText();
    static QString allMachinesText();
    static QString filterToolTip();
    // The question before "run now" starts a task given to another computer; true runs it here.
    static bool confirmRunHere(QWidget* parent, const QString& taskName, const QString& machine);
    static QString runHereQuestion(const QString& taskName, const QString& machine);
    // The settings key that keeps the filter: "this" or "all".
    static QString settingsKey();
    static bool readOnlyThisMachine(QSettings& settings);

signals:
    // A reading failed, once per new failure text.
    void consoleLine(const QString& text);

private:
    void makeFilter(QWidget* parent, QSettings* settings);
    void report(const QString& error);

    TaskTableModel& m_tasks;
    TaskTableView* m_table;
    int m_claimExpiry;
    // The machines' change counter last read; -1 before the first reading.
    qint64 m_edits = -1;
    QString m_lastError;
    QTimer m_timer;
    QComboBox* m_filter = nullptr;
};
