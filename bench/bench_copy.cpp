// Times the copy engine on files prepared by copy_bench.sh; prints the seconds of the operation alone on
// stderr (the script times the whole process, as it does for cp, rsync and md5sum).
#include "copyjob/ThreadCopy.h"
#include "platform/NativeFile.h"
#include "platform/NativeFileSystem.h"
#include "scheduler/ProgressRelay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTextStream>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

void configure(ThreadCopy& job, bool reWrite, bool cmpMd5)
{
    job.setTaskParams(QStringLiteral("bench"), {}, QString(), 1, false, QString(), false, false, reWrite, false,
                      QString(), 0, nullptr, nullptr, nullptr, false, 0, 0, 0, false, QString(), QString(), QString(),
                      false, QString(), QString(), QString(), cmpMd5, false, false, false, false, false, false);
}

// A whole task with one folder source, as the runner starts it.
void configureTask(ThreadCopy& job, const QString& source, const QString& target)
{
    job.setTaskParams(QStringLiteral("bench"), {source}, target, 1, false, QString(), false, false, false, false,
                      QString(), 0, nullptr, nullptr, nullptr, false, 0, 0, 0, false, QString(), QString(), QString(),
                      false, QString(), QString(), QString(), false, false, false, false, false, false, false);
}

// The two ways a chunk can move, without the job around them, to choose between them.
bool rawCopy(const QString& source, const QString& target, bool kernel)
{
    static char buffer[ThreadCopy::chunkSize];
    NativeFile in = NativeFile::openForReading(source);
    NativeFile out = NativeFile::createForWriting(target);
    if (!in.isOpen() || !out.isOpen())
        return false;
    for (;;) {
        qint64 n = 0;
        if (kernel) {
            n = out.copyFrom(in, ThreadCopy::chunkSize);
        } else {
            n = in.read(buffer, ThreadCopy::chunkSize);
            if (n > 0 && !out.writeAll(buffer, n, nullptr))
                return false;
        }
        if (n < 0)
            return false;
        if (n == 0)
            return out.close();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: bench_copy file|file-quiet|tree|task|md5|raw-buffer|raw-kernel <a> <b>\n");
        return 2;
    }
    const QString mode = args.at(1);
    const QString a = args.at(2);
    const QString b = args.at(3);

    ThreadCopy job;
    if (mode == QLatin1String("task"))
        configureTask(job, a, b);
    else
        configure(job, mode.startsWith(QLatin1String("file")), true);
    job.setByteTotal(1);
    std::atomic<qint64> percentSignals{0};
    qint64 deliveries = 0;
    // Percent signals reach this thread through the relay, as they reach the main window's table.
    ProgressRelay relay;
    relay.follow(&job);
    QObject::connect(&job, &ThreadCopy::setPercent, [&](qint64, double) { ++percentSignals; });
    QObject::connect(&relay, &ProgressRelay::progress, [&](qint64, double) { ++deliveries; });

    bool ok = true;
    QElapsedTimer timer;
    timer.start();
    std::thread worker([&] {
        if (mode == QLatin1String("file") || mode == QLatin1String("file-quiet")) {
            NativeFileSystem::Status st;
            // Without a byte total no percent signal is sent, which shows what the signals cost.
            if (mode == QLatin1String("file") && NativeFileSystem::status(a, &st))
                job.setByteTotal(st.size);
            else
                job.setByteTotal(0);
            job.copySingleFile(a, b);
        } else if (mode == QLatin1String("tree")) {
            job.copyTree(a, b);
        } else if (mode == QLatin1String("task")) {
            // The run sequence on the job's own thread: start line, count, copy, closing lines.
            job.start();
            job.wait();
        } else if (mode == QLatin1String("md5")) {
            ok = job.filesEqualByMd5(a, b);
        } else if (mode == QLatin1String("raw-buffer") || mode == QLatin1String("raw-kernel")) {
            ok = rawCopy(a, b, mode == QLatin1String("raw-kernel"));
        } else {
            ok = false;
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();
    QCoreApplication::processEvents();
    QStringList log = job.logLines();
    for (const QString& line : log)
        std::fprintf(stderr, "%s\n", qPrintable(line));
    // A task always logs its start line and its two closing lines; anything more is a failure.
    if (mode == QLatin1String("task"))
        log = log.mid(1, log.size() - 3);
    std::fprintf(stderr, "%s: %.3f s, %lld percent signals, %lld handed to the display%s\n", qPrintable(mode),
                 timer.nsecsElapsed() / 1e9, static_cast<long long>(percentSignals.load()),
                 static_cast<long long>(deliveries), ok && log.isEmpty() ? "" : " (FAILED)");
    return ok && log.isEmpty() ? 0 : 1;
}
