#pragma once

#include "db/RunRecords.h"

#include <QDialog>
#include <QVector>

#include <functional>
#include <memory>

class LogLineView;
class QCheckBox;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace QtCharts {
class QChartView;
}

namespace Ui {
class get_status;
}

// The event viewer: shows one task's log a line per item, its kept runs newest first above it with a chart of their
// durations and bytes. The main window fills the list with the whole log (or a running job's lines); choosing a run
// shows that run's lines, which the viewer reads itself, one run at a time.
class get_my_status : public QDialog
{
    Q_OBJECT

public:
    explicit get_my_status(QWidget* parent = nullptr);
    ~get_my_status() override;

    qint64 taskId() const { return m_taskId; }
    void setTaskId(qint64 taskId) { m_taskId = taskId; }
    // Tells whether a task's job runs now: its lines are then in the whole log, which the viewer opens on.
    void setRunningTest(std::function<bool(qint64 taskId)> test) { m_isRunning = std::move(test); }
    LogLineView* messageList() const;
    // The kept runs, newest first, below the entry of the whole log.
    QTreeWidget* runList() const;
    QCheckBox* errorsOnly() const;
    QtCharts::QChartView* runChart() const;
    // The runs as last read.
    const QVector<RunRecord>& runs() const { return m_runs; }
    // Shows the lines of the run at `index` in runs(), or the whole log again for -1. Opening the viewer chooses the
    // newest run, or the whole log for a task that runs or has no kept run.
    void chooseRun(int index);
    // The entries of the list's context menu; the caller owns the menu.
    QMenu* createContextMenu();
    // The selected lines (all shown lines when none is selected), one a line, as the copy puts them on the clipboard.
    QString selectedText() const;

signals:
    void viewLog(qint64 taskId);
    void doClsErr(qint64 taskId);

public slots:
    void on_messageList_customContextMenuRequested(const QPoint& pos);
    void clsErr();
    void update();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildRunViews();
    // Reads the task's runs and fills the run list and the chart; the whole log stays chosen.
    void readRuns();
    // Chooses the newest run, or the whole log where asked, where no run is kept or where the task runs.
    void chooseFirst(bool whole);
    void fillChart();
    void applyFilter();
    void copySelection();

    std::unique_ptr<Ui::get_status> m_ui;
    qint64 m_taskId = 0;
    QString m_dataFolder;
    QTreeWidget* m_runList = nullptr;
    QCheckBox* m_errorsOnly = nullptr;
    QtCharts::QChartView* m_chart = nullptr;
    QVector<RunRecord> m_runs;
    std::function<bool(qint64)> m_isRunning;
    // The task whose lines are shown, and whether they are its whole log.
    qint64 m_shownTask = 0;
    bool m_wholeChosen = true;
};
