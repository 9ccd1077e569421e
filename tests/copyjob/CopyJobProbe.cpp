// Runs one copy job operation in its own process, so that tests can run it as an unprivileged user; prints
// the job's log lines, one per line, on standard output.
#include "copyjob/ThreadCopy.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString command = args.at(1);
    const bool copyEmptyDir = command == QLatin1String("tree-empty");
    ThreadCopy job;
    if (command == QLatin1String("run-clear") && args.size() >= 4) {
        // A whole job that clears its destination before it copies its one source.
        job.setTaskParams(QStringLiteral("Проба"), {args.at(2)}, args.at(3), 7, false, QString(), true, false, false,
                          false, QString(), 0, nullptr, nullptr, nullptr, false, 0, 0, 0, false, QString(), QString(),
                          QString(), false, QString(), QString(), QString(), false, false, false, false, false, false,
                          false);
        job.start();
        job.wait();
        for (const QString& line : job.logLines())
            std::printf("%s\n", line.toUtf8().constData());
        return 0;
    }
    job.setTaskParams(QStringLiteral("Проба"), {}, QString(), 7, false, QString(), false, false, false, false,
                      QString(), 0, nullptr, nullptr, nullptr, false, 0, 0, 0, false, QString(), QString(), QString(),
                      false, QString(), QString(), QString(), false, false, false, false, copyEmptyDir, false, false);
    if (command == QLatin1String("copy") && args.size() >= 4) {
        job.copySingleFile(args.at(2), args.at(3));
    } else if (command == QLatin1String("list")) {
        const QStringList names = job.listFiles(args.at(2));
        for (const QString& n : names)
            std::printf("name:%s\n", n.toUtf8().constData());
    } else if ((command == QLatin1String("tree") || copyEmptyDir) && args.size() >= 4) {
        job.copyTree(args.at(2), args.at(3));
    } else if (command == QLatin1String("size")) {
        std::printf("size:%lld\n", static_cast<long long>(job.pathSize(args.at(2))));
    } else if (command == QLatin1String("clear")) {
        job.clearTree(args.at(2));
    } else if (command == QLatin1String("remove")) {
        job.unlockingRemove(args.at(2));
    } else {
        return 2;
    }
    for (const QString& line : job.logLines())
        std::printf("%s\n", line.toUtf8().constData());
    return 0;
}
