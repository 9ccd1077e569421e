// Times the main window's console under a flood of job lines, as a copy job with "log all events" sends them: LINES
// lines (20,000 by default) posted from another thread into the runner's console relay, as a job's directly
// connected WriteLnConsole posts them, and carried on by the core to the window. The window runs over a data folder
// of its own in a temporary home, on the offscreen platform.
//   QT_QPA_PLATFORM=offscreen bench_console [LINES] [ROUNDS] [batched|per_line]
// Two floods: "burst", every line posted before the event loop takes any in (a job that outran the window), and
// "stream", the lines posted in 100 slices 10 ms apart (a job that copies small files). For each it prints
//   <way>_<flood> gui_cpu_ms <median> longest_stall_ms <median> lines <LINES>
// gui_cpu_ms is the CPU time of the GUI thread from the first line posted until the pane shows the last one;
// longest_stall_ms the longest single round of the event loop meanwhile, which is how long the window stops
// answering. "batched" is the console as it is; "per_line" lays the pane out after every line, as the console did
// before it took lines in batches (one round only: it takes a minute).
#include "app/AppPaths.h"
#include "app/InstallationCopy.h"
#include "core/EngineCore.h"
#include "mainwindow/new_scheduller.h"
#include "scheduler/ConsoleRelay.h"
#include "scheduler/TaskRunner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>

namespace {

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

double threadCpuMs()
{
    timespec t = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

QString line(int i)
{
    return QStringLiteral("Копирование /home/user/Документы/Отчёты/раздел_%1/отчёт_%2.odt в /mnt/backup")
        .arg(i / 100, 3, 10, QLatin1Char('0'))
        .arg(i, 6, 10, QLatin1Char('0'));
}

struct Figures
{
    double cpuMs = 0;
    double stallMs = 0;
};

Figures flood(new_scheduller& window, int lines, bool perLine, bool stream)
{
    window.clearMyConsole();
    QCoreApplication::processEvents();
    QTextBrowser* pane = window.findChild<QTextBrowser*>(QStringLiteral("Outtext"));
    EngineCore* core = &window.core();
    QMetaObject::Connection eachLine;
    if (perLine)
        eachLine = QObject::connect(core, &EngineCore::consoleLine, &window, [&window] { window.console(); });
    const QString last = line(lines - 1);
    Figures figures;
    const double cpuStart = threadCpuMs();
    ConsoleRelay* relay = &core->runner().consoleRelay();
    std::thread job([relay, lines, stream] {
        const int slices = stream ? 100 : 1;
        for (int s = 0; s < slices; ++s) {
            for (int i = s * lines / slices; i < (s + 1) * lines / slices; ++i)
                relay->postLine(line(i));
            if (stream)
                QThread::msleep(10);
        }
    });
    if (!stream)
        job.join();
    while (pane->document()->lastBlock().previous().text() != last) {
        QElapsedTimer round;
        round.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        figures.stallMs = std::max(figures.stallMs, round.nsecsElapsed() / 1e6);
        // An idle round waits a moment instead of spinning, so that the CPU time counts the work alone.
        if (round.nsecsElapsed() < 100000)
            QThread::usleep(200);
    }
    figures.cpuMs = threadCpuMs() - cpuStart;
    if (job.joinable())
        job.join();
    QObject::disconnect(eachLine);
    return figures;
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
    const QStringList args = app.arguments();
    const int lines = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 20000;
    const int rounds = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 5;
    const QString only = args.value(3);

    // The data folder as a first start restores it, made before the window so that no box waits for a click.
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
    QCoreApplication::processEvents();

    for (const bool perLine : {false, true}) {
        if (!only.isEmpty() && only != QLatin1String(perLine ? "per_line" : "batched"))
            continue;
        for (const bool stream : {false, true}) {
            QVector<double> cpu;
            QVector<double> stall;
            for (int i = 0; i < (perLine ? 1 : rounds); ++i) {
                const Figures f = flood(window, lines, perLine, stream);
                cpu.append(f.cpuMs);
                stall.append(f.stallMs);
            }
            std::printf("%s_%s gui_cpu_ms %.1f longest_stall_ms %.1f lines %d\n", perLine ? "per_line" : "batched",
                        stream ? "stream" : "burst", median(cpu), median(stall), lines);
            std::fflush(stdout);
        }
    }
    return 0;
}
