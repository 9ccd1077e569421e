// Times the event viewer's opening over the real main window and its embedded database, in a data folder of its own
// in a temporary home, on the offscreen platform:
//   - a task with 100 kept runs of 10,000 lines each;
//   - tasks whose one run logged 1, 10 and 50 MB (UTF-8, as the database keeps it).
// An opening is the viewer shown, its log read and listed and the dialog drawn, as the status button opens it; the
// figure is the median of ROUNDS openings. Memory is the private memory the opened viewer holds above the viewer
// holding nothing (after the allocator has given back what it freed), against the log's size, with the peak of
// resident memory during the opening beside it. Each figure is printed with its target and whether it is met, then the
// growth exponent of the opening time against the log's size.
//   QT_QPA_PLATFORM=offscreen bench_viewer [ROUNDS] [runs|sizes]   (the last argument keeps one of the two cases)
#include "app/AppPaths.h"
#include "app/InstallationCopy.h"
#include "db/CopyTaskParams.h"
#include "db/RunRecords.h"
#include "db/TaskRecords.h"
#include "db/TaskStatusLog.h"
#include "eventlog/LogLineView.h"
#include "eventlog/get_my_status.h"
#include "mainwindow/new_scheduller.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVector>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Private memory of the process in KiB (dirty private pages, as smaps counts them).
qint64 privateKib()
{
    QFile file(QStringLiteral("/proc/self/smaps_rollup"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 kib = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("Private_Dirty:") || line.startsWith("Private_Clean:"))
            kib += line.simplified().split(' ').value(1).toLongLong();
    }
    return kib;
}

// A copy job's lines, every 97th a failure, until their UTF-8 text reaches `bytes` or `count` lines are made.
QStringList copyLines(qint64 bytes, int count, int run)
{
    QStringList lines;
    qint64 size = 0;
    lines.append(
        QStringLiteral("Задание Большое Начало работы: 02.03.2026 08:%1:00").arg(run % 60, 2, 10, QLatin1Char('0')));
    for (int i = 0; (bytes <= 0 || size < bytes) && (count <= 0 || lines.size() < count - 1); ++i) {
        const QString folder
            = QStringLiteral("/home/user/Документы/Отчёты/раздел_%1").arg(i / 100, 3, 10, QLatin1Char('0'));
        const QString file = folder + QStringLiteral("/отчёт_%1.odt").arg(i, 6, 10, QLatin1Char('0'));
        const QString line = i % 97 == 96
            ? QString(QStringLiteral("Задание Большое. Невозможно прочитать ") + file
                      + QStringLiteral(" Отказано в доступе"))
            : QString(QStringLiteral("Копирование ") + file + QStringLiteral(" в /mnt/backup") + folder);
        size += line.toUtf8().size() + 1;
        lines.append(line);
    }
    lines.append(QStringLiteral("Задание Большое. Завершено с ошибками"));
    return lines;
}

qint64 addTask(const QString& name)
{
    QStandardItemModel ext, files, dirs;
    CopyTaskParams task;
    task.taskname = name;
    task.sourcefilesnames = QStringList{QStringLiteral("/home/user/Документы")};
    task.destdir = QStringLiteral("/mnt/backup");
    task.ext = &ext;
    task.files = &files;
    task.dirs = &dirs;
    QString error;
    TaskRecords records;
    const qint64 id = records.insertCopyTask(task, &error);
    if (id <= 0)
        std::fprintf(stderr, "task: %s\n", qPrintable(error));
    return id;
}

bool storeRun(qint64 id, const QStringList& lines, int run)
{
    QString error;
    RunCounts counts;
    counts.started = QDateTime(QDate(2026, 3, 2), QTime(8, 0)).addSecs(run * 3600);
    counts.ended = counts.started.addSecs(60 + run);
    counts.result = RunCounts::Result::WithErrors;
    counts.copied = lines.size();
    counts.replaced = 0;
    counts.skipped = 0;
    counts.failed = lines.size() / 97;
    counts.bytesWritten = qint64(lines.size()) * 4096;
    counts.foldersMade = 0;
    counts.removed = 0;
    if (!TaskStatusLog::write(id, lines, RunState::FinishedWithErrors, &error)
        || !RunRecords::store(id, counts, &error)) {
        std::fprintf(stderr, "run: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

void settle(QWidget* widget)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    widget->repaint();
}

// The process's resident and peak resident memory in KiB, from /proc/self/status.
qint64 statusKib(const char* field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.simplified().split(' ').value(1).toLongLong();
    }
    return -1;
}

// Starts a new peak of resident memory at the current figure.
void resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

struct Opening
{
    double ms = 0;
    qint64 heldKib = 0;
    qint64 peakKib = 0;
    int lines = 0;
    QString shown;
};

Opening open(new_scheduller& window, qint64 id, int rounds)
{
    get_my_status* viewer = window.eventViewer();
    QVector<double> times;
    Opening o;
    for (int i = 0; i < rounds; ++i) {
        viewer->messageList()->clear();
        QCoreApplication::processEvents();
        malloc_trim(0);
        const qint64 before = privateKib();
        const qint64 residentBefore = statusKib("VmRSS:");
        resetPeak();
        QElapsedTimer timer;
        timer.start();
        viewer->setTaskId(id);
        viewer->show();
        settle(viewer);
        times.append(timer.nsecsElapsed() / 1e6);
        o.peakKib = std::max(o.peakKib, statusKib("VmHWM:") - residentBefore);
        // What the viewer keeps, without the pages the allocator still has of what the read freed.
        malloc_trim(0);
        o.heldKib = std::max(o.heldKib, privateKib() - before);
        o.lines = viewer->messageList()->count();
        const QTreeWidgetItem* chosen = viewer->runList()->currentItem();
        o.shown = chosen ? chosen->text(0) : QString();
        viewer->close();
        QCoreApplication::processEvents();
    }
    viewer->messageList()->clear();
    o.ms = median(times);
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int rounds = app.arguments().size() > 1 ? std::max(1, app.arguments().at(1).toInt()) : 5;
    const QString only = app.arguments().value(2);

    const QString source = AppPaths::installationCopy();
    if (source.isEmpty()) {
        std::fprintf(stderr, "no installation copy found\n");
        return 1;
    }
    InstallationCopy::restore(source, home.path() + QStringLiteral("/Rendal"), [](const QString& target) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(target));
    });

    new_scheduller window;
    window.interfaceTimer()->stop();
    window.schedulerTimer()->stop();
    window.show();
    settle(&window);

    const qint64 many = only == QLatin1String("sizes") ? 0 : addTask(QStringLiteral("Сто запусков"));
    for (int run = 0; many > 0 && run < 100; ++run) {
        if (!storeRun(many, copyLines(0, 10000, run), run))
            return 1;
    }
    const Opening runs = many > 0 ? open(window, many, rounds) : Opening();
    if (many > 0)
        std::printf(
            "event viewer, 100 kept runs of 10,000 lines: open %.1f ms (%s shown, %d lines)   target <= 200 ms   %s\n",
            runs.ms, qPrintable(runs.shown), runs.lines, runs.ms <= 200 ? "met" : "MISSED");
    if (many > 0) {
        // For information: the click on the whole log, all hundred runs as one text.
        get_my_status* viewer = window.eventViewer();
        viewer->setTaskId(many);
        viewer->show();
        settle(viewer);
        QElapsedTimer timer;
        timer.start();
        viewer->runList()->setCurrentItem(viewer->runList()->topLevelItem(0));
        settle(viewer);
        std::printf("    (for information: the whole log of those runs after a click %.1f ms, %d lines)\n",
                    timer.nsecsElapsed() / 1e6, viewer->messageList()->count());
        viewer->close();
        viewer->messageList()->clear();
    }
    std::fflush(stdout);

    QVector<double> sizes;
    QVector<double> times;
    for (const int megabytes : {1, 10, 50}) {
        if (only == QLatin1String("runs"))
            return 0;
        const qint64 id = addTask(QStringLiteral("Журнал %1 МБ").arg(megabytes));
        if (id <= 0 || !storeRun(id, copyLines(qint64(megabytes) * 1024 * 1024, 0, 0), 0))
            return 1;
        const Opening o = open(window, id, rounds);
        const double held = o.heldKib / 1024.0;
        const double ratio = held / megabytes;
        std::printf("event viewer, one run of %2d MB (%d lines): open %.1f ms, holds %.1f MB (%.2f x the log), peak "
                    "+%.1f MB (%.2f x)   target <= 200 ms, <= 3 x   %s\n",
                    megabytes, o.lines, o.ms, held, ratio, o.peakKib / 1024.0, o.peakKib / 1024.0 / megabytes,
                    o.ms <= 200 && ratio <= 3 ? "met" : "MISSED");
        std::fflush(stdout);
        sizes.append(megabytes);
        times.append(o.ms);
        if (megabytes == 50) {
            // For information: showing only the error lines, which reads every line once.
            get_my_status* viewer = window.eventViewer();
            viewer->setTaskId(id);
            viewer->show();
            settle(viewer);
            QElapsedTimer timer;
            timer.start();
            viewer->errorsOnly()->setChecked(true);
            settle(viewer);
            std::printf("    (for information: only the error lines of the 50 MB run %.1f ms, %d lines)\n",
                        timer.nsecsElapsed() / 1e6, viewer->messageList()->count());
            viewer->errorsOnly()->setChecked(false);
            viewer->close();
            viewer->messageList()->clear();
        }
    }
    // The slope of log(time) against log(size), least squares over the measured sizes.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        const double x = std::log(sizes.at(i));
        const double y = std::log(std::max(times.at(i), 0.01));
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double n = sizes.size();
    const double exponent = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    std::printf("growth of the event viewer's opening time over 1 to 50 MB: exponent %.2f   target <= 1.10   %s\n",
                exponent, exponent <= 1.1 ? "met" : "MISSED");
    return 0;
}
