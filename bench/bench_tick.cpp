// Times one scheduler tick in per-task mode over 1000 tasks of which none is due, on an embedded database in
// a temporary folder: the cost the GUI thread pays every 5 seconds. Prints the median and the worst of 20 ticks.
#include "app/ProgramSettings.h"
#include "db/CopyTaskParams.h"
#include "db/DatabaseCreator.h"
#include "db/DatabaseLink.h"
#include "db/EmbeddedFirebird.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"
#include "db/TaskRecords.h"
#include "platform/Clock.h"
#include "scheduler/DatabaseRunnerRecords.h"
#include "scheduler/ProgressRelay.h"
#include "scheduler/TaskRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int tasks = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    QTemporaryDir engine;
    QTemporaryDir dir;
    EmbeddedFirebird::prepare(engine.path());
    const QString path = dir.path() + QStringLiteral("/RUZU.FDB");
    QString error;
    if (!DatabaseCreator::create(QString(), path, QStringLiteral("SYSDBA"), QString(), &error)) {
        std::fprintf(stderr, "create: %s\n", qPrintable(error));
        return 1;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"));
        DatabaseLink::applySettings(db, {QString(), path, QStringLiteral("SYSDBA"), QString()});
        if (!db.open()) {
            std::fprintf(stderr, "open failed\n");
            return 1;
        }
    }
    QVector<qint64> ids;
    QStandardItemModel ext, files, dirs;
    for (int i = 0; i < tasks; ++i) {
        CopyTaskParams task;
        task.taskname = QStringLiteral("Задание %1").arg(i);
        task.sourcefilesnames = QStringList{dir.path() + QStringLiteral("/src")};
        task.destdir = dir.path() + QStringLiteral("/dst");
        task.ext = &ext;
        task.files = &files;
        task.dirs = &dirs;
        const qint64 id = TaskRecords().insertCopyTask(task, &error);
        // Daily without a weekday: enabled, read at every tick, never due.
        ScheduleParams s;
        s.index = id;
        s.enable_scheduler = 1;
        s.repeat_type = 1;
        s.start_time = QStringLiteral("03:00");
        if (id <= 0 || !ScheduleRecords().write(s, &error)
            || !ScheduleRecords().stampLastRun(id, Clock::system().currentDateTime(), &error)) {
            std::fprintf(stderr, "task: %s\n", qPrintable(error));
            return 1;
        }
        ids.append(id);
    }

    ProgramSettings settings;
    settings.concurrent_execution = true;
    ProgressRelay relay;
    DatabaseRunnerRecords records;
    TaskRunner runner(records, settings, relay, Clock::system());
    TaskRunner::Surroundings around;
    around.rowCount = [&ids] { return ids.size(); };
    around.taskIdAt = [&ids](int row) { return ids.at(row); };
    around.taskName = [](qint64) { return QString(); };
    around.editorOpen = [] { return false; };
    runner.setSurroundings(around);
    QTimer scheduler;
    scheduler.start(3600 * 1000);
    runner.setSchedulerTimer(&scheduler);
    int started = 0;
    QObject::connect(&runner, &TaskRunner::jobStarted, [&started] { ++started; });

    QVector<double> ms;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer timer;
        timer.start();
        runner.tick();
        ms.append(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("one scheduler tick over %d tasks (none due, embedded): median %.1f ms, worst %.1f ms, started %d\n",
                tasks, ms.at(ms.size() / 2), ms.last(), started);
    std::fflush(stdout);
    {
        QSqlDatabase db = QSqlDatabase::database();
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    return started == 0 ? 0 : 1;
}
