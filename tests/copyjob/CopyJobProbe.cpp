// Runs one copy job operation in its own process, so that tests can run it as an unprivileged user; prints
// the job's log lines, one per line, on standard output.
#include "copyjob/CopyJobOptions.h"
#include "copyjob/DestinationClearing.h"
#include "copyjob/ThreadCopy.h"

#include <QCoreApplication>
#include <QStringList>

#include <atomic>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString command = args.at(1);
    const bool copyEmptyDir = command == QLatin1String("tree-empty");
    CopyJobOptions probe;
    probe.taskname = QStringLiteral("Проба");
    probe.taskId = 7;
    ThreadCopy job;
    if (command == QLatin1String("run-clear") && args.size() >= 4) {
        // A whole job that clears its destination before it copies its one source (none for an empty text).
        const QStringList sources = args.at(2).isEmpty() ? QStringList() : QStringList{args.at(2)};
        CopyJobOptions options = probe;
        options.sourcefilesnames = sources;
        options.destdir = args.at(3);
        options.docleardest = true;
        job.setOptions(options);
        job.start();
        job.wait();
        for (const QString& line : job.logLines())
            std::printf("%s\n", line.toUtf8().constData());
        return 0;
    }
    // "copy-keep" copies as a task that never overwrites an existing file.
    const bool keep = command == QLatin1String("copy-keep");
    probe.notrewrite = keep;
    probe.copy_empty_dir = copyEmptyDir;
    job.setOptions(probe);
    // Clearing is a part of its own; its lines are the ones the job would log for the same task.
    QStringList clearingLines;
    std::atomic_bool stop{false};
    JobReporting reporting;
    const auto taskLine = [](const QString& suffix) -> QString { return QStringLiteral("Задание Проба") + suffix; };
    reporting.log = [&clearingLines](const QString& line) { clearingLines.append(line); };
    reporting.taskLine = [&](const QString& suffix) { clearingLines.append(taskLine(suffix)); };
    reporting.failure = reporting.taskLine;
    reporting.failureAfterLine = reporting.taskLine;
    DestinationClearing clearing(&stop, reporting);
    if ((command == QLatin1String("copy") || keep) && args.size() >= 4) {
        job.copySingleFile(args.at(2), args.at(3));
    } else if (command == QLatin1String("list")) {
        const QStringList names = clearing.listFiles(args.at(2));
        for (const QString& n : names)
            std::printf("name:%s\n", n.toUtf8().constData());
    } else if ((command == QLatin1String("tree") || copyEmptyDir) && args.size() >= 4) {
        job.copyTree(args.at(2), args.at(3));
    } else if (command == QLatin1String("size")) {
        std::printf("size:%lld\n", static_cast<long long>(job.pathSize(args.at(2))));
    } else if (command == QLatin1String("clear")) {
        clearing.clearTree(args.at(2));
    } else if (command == QLatin1String("remove")) {
        clearing.unlockingRemove(args.at(2));
    } else {
        return 2;
    }
    for (const QString& line : job.logLines() + clearingLines)
        std::printf("%s\n", line.toUtf8().constData());
    return 0;
}
