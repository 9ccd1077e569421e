// Times two paths of the real main window over a data folder that bench_gui_data prepared:
//   - the task table's fill (fillTaskTable: the read of TASKS and the fill of the table, with the layout and the
//     paint that follow it), median of ROUNDS fills;
//   - the event viewer's opening on a task with a stored log, as the status button opens it (the viewer shown,
//     the log read and listed, the dialog drawn), median of ROUNDS openings;
//   - the read of every task's schedule and the work-out of its next start for the name tooltips, median of ROUNDS.
//   QT_QPA_PLATFORM=offscreen XDG_DATA_HOME=<folder> bench_gui_paths LOG_TASK_ID [ROUNDS]
// It prints one line per figure: "table_fill_ms <median> <rows>", "event_viewer_ms <median> <lines>" and
// "next_starts_ms <median> <rows>".
#include "eventlog/LogLineView.h"
#include "eventlog/get_my_status.h"
#include "mainwindow/NextStartWatch.h"
#include "mainwindow/TaskTableView.h"
#include "mainwindow/new_scheduller.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <cstdio>

namespace {

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// What a user waits for after the call: the deferred layout and the paint of the window.
void settle(QWidget* widget)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    widget->repaint();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_gui_paths LOG_TASK_ID [ROUNDS]\n");
        return 2;
    }
    const qint64 logTask = args.at(1).toLongLong();
    const int rounds = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 15;

    new_scheduller window;
    window.interfaceTimer()->stop();
    window.schedulerTimer()->stop();
    window.show();
    settle(&window);
    TaskTableView* table = window.taskTable();

    QVector<double> fills;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!window.fillTaskTable()) {
            std::fprintf(stderr, "the table fill failed\n");
            return 1;
        }
        settle(&window);
        fills.append(timer.nsecsElapsed() / 1e6);
    }
    std::printf("table_fill_ms %.1f %d\n", median(fills), table->rowCount());

    get_my_status* viewer = window.eventViewer();
    QVector<double> openings;
    int lines = 0;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        viewer->setTaskId(logTask);
        viewer->show();
        settle(viewer);
        openings.append(timer.nsecsElapsed() / 1e6);
        lines = viewer->messageList()->count();
        viewer->close();
        QCoreApplication::processEvents();
    }
    std::printf("event_viewer_ms %.1f %d\n", median(openings), lines);

    // The read of every schedule and the next start of each task, which follows each fill a moment later.
    NextStartWatch* starts = window.findChild<NextStartWatch*>();
    QVector<double> reloads;
    for (int i = 0; starts && i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        starts->reload();
        reloads.append(timer.nsecsElapsed() / 1e6);
    }
    std::printf("next_starts_ms %.1f %d\n", median(reloads), table->rowCount());
    std::fflush(stdout);
    return 0;
}
