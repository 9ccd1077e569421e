#pragma once

#include <QObject>

class QLabel;
class QMainWindow;
class QTableView;
class TaskTableModel;

// The status bar's line that tells where the current task's running job is (its file, files done, speed and time
// left, or a script's last console line), kept up to date as the job's activity reaches the task table.
class ActivityStatusLine : public QObject
{
    Q_OBJECT

public:
    ActivityStatusLine(QMainWindow* window, QTableView* table, TaskTableModel& tasks);

    // The window's line, made once its table shows the model.
    static ActivityStatusLine* attach(QMainWindow* window, QTableView* table, TaskTableModel& tasks);

    QLabel* label() const { return m_label; }
    // Shows the current row's activity now; an idle task leaves the line empty.
    void update();

private:
    QTableView* m_table;
    TaskTableModel& m_tasks;
    QLabel* m_label;
};
