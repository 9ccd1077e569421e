// Prepares the program's data folder for the GUI benchmarks the way the program itself would find it after some
// use: the installation copy restored, the default embedded database made by start-up, and TASKS copy tasks with a
// daily schedule (every tenth switched off, so the table shows dimmed names too). With --log BYTES the first task
// also holds a stored log of that many bytes of copy lines, written as a finished run writes it.
//   XDG_DATA_HOME=<folder> bench_gui_data APP_DATA [TASKS] [--log BYTES]
// APP_DATA is the installation copy (build-bench/app_data). The task ids go to standard output, one a line, first
// the one holding the log.
#include "app/InstallationCopy.h"
#include "app/Startup.h"
#include "db/CopyTaskParams.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"
#include "db/TaskRecords.h"
#include "db/TaskStatusLog.h"
#include "job/RunState.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QStandardItemModel>

#include <cstdio>

namespace {

// Lines like those a copy job logs, until their stored text (UTF-8, joined by line feeds) reaches `bytes`.
QStringList copyLog(qint64 bytes)
{
    QStringList lines;
    qint64 size = 0;
    for (int i = 0; size < bytes; ++i) {
        const QString folder
            = QStringLiteral("/home/user/Документы/Отчёты/раздел_%1").arg(i / 100, 3, 10, QLatin1Char('0'));
        const QString line = QStringLiteral("Копирование ") + folder
            + QStringLiteral("/отчёт_%1.odt").arg(i, 6, 10, QLatin1Char('0')) + QStringLiteral(" в /mnt/backup")
            + folder;
        size += line.toUtf8().size() + 1;
        lines.append(line);
    }
    return lines;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_gui_data APP_DATA [TASKS] [--log BYTES]\n");
        return 2;
    }
    const QString appData = args.at(1);
    int tasks = 1000;
    qint64 logBytes = 0;
    for (int i = 2; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--log") && i + 1 < args.size())
            logBytes = args.at(++i).toLongLong();
        else if (args.at(i).toInt() > 0)
            tasks = args.at(i).toInt();
    }

    Startup startup(Clock::system());
    startup.prepareDataFolder();
    bool copied = true;
    InstallationCopy::restore(appData, startup.dataFolder(), [&copied](const QString& target) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(target));
        copied = false;
    });
    if (!copied || !InstallationCopy::firstMissing(startup.dataFolder()).isEmpty()) {
        std::fprintf(stderr, "the installation copy %s is incomplete\n", qPrintable(appData));
        return 1;
    }
    startup.openSettings();
    startup.configureDatabase();
    for (const StartupMessage& m : startup.openDatabase())
        std::fprintf(stderr, "%s\n", qPrintable(m.text));
    if (!QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen()) {
        std::fprintf(stderr, "the database did not open\n");
        return 1;
    }

    QString error;
    QStandardItemModel ext, files, dirs;
    TaskRecords records;
    ScheduleRecords schedules;
    for (int i = 0; i < tasks; ++i) {
        CopyTaskParams task;
        task.taskname = QStringLiteral("Копия %1 — документы отдела").arg(i, 4, 10, QLatin1Char('0'));
        task.sourcefilesnames = QStringList{QStringLiteral("/home/user/Документы/%1").arg(i)};
        task.destdir = QStringLiteral("/mnt/backup/%1").arg(i);
        task.ext = &ext;
        task.files = &files;
        task.dirs = &dirs;
        const qint64 id = records.insertCopyTask(task, &error);
        ScheduleParams s;
        s.index = id;
        s.enable_scheduler = i % 10 == 9 ? 0 : 1;
        s.repeat_type = 1;
        s.start_time = QStringLiteral("03:00");
        if (id <= 0 || !schedules.write(s, &error)) {
            std::fprintf(stderr, "task: %s\n", qPrintable(error));
            return 1;
        }
        if (i == 0 && logBytes > 0
            && !TaskStatusLog::write(id, copyLog(logBytes), RunState::FinishedWithoutErrors, &error)) {
            std::fprintf(stderr, "log: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("%lld\n", static_cast<long long>(id));
    }
    startup.database().closeAndRemove();
    return 0;
}
