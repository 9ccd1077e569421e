// Runs a script file through a script job in a process of its own, so that tests can run it as an
// unprivileged user; prints the console lines and then the log lines, one per line, on standard output.
#include "scriptjob/ScriptWrapper.h"
#include "scriptjob/ThreadScript.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args.at(1) == QLatin1String("write-after")) {
        // A program that is still running when its caller could look too early.
        QThread::msleep(args.at(2).toULong());
        QFile out(args.at(3));
        return out.open(QIODevice::WriteOnly) && out.write("done") == 4 ? 0 : 1;
    }
    if (args.size() >= 2 && args.at(1) == QLatin1String("crash"))
        ::raise(SIGKILL); // a crash without a core file
    if (args.size() < 3 || args.at(1) != QLatin1String("run"))
        return 2;
    QFile file(args.at(2));
    if (!file.open(QIODevice::ReadOnly))
        return 3;
    const QString script = QString::fromUtf8(file.readAll());
    QCoreApplication::addLibraryPath(QStringLiteral(RENDAL_BUILD_DIR "/app_data/plugins"));
    QStringList console;
    ThreadScript job;
    QObject::connect(
        job.scriptWrapper(), &ScriptWrapper::WriteLnConsole, &job,
        [&console](const QString& text) { console.append(text); }, Qt::DirectConnection);
    job.setJob(script, 1);
    job.start();
    job.wait();
    for (const QString& line : qAsConst(console))
        std::printf("console:%s\n", line.toUtf8().constData());
    for (const QString& line : job.logLines())
        std::printf("log:%s\n", line.toUtf8().constData());
    return 0;
}
