// Times one scheduler tick in per-task mode over 1000 tasks of which none is due: the cost the GUI thread pays
// every 5 seconds. Prints the median and the worst of 20 ticks.
//   bench_tick [TASKS]           an embedded database in a temporary folder
//   bench_tick [TASKS] --server  the Firebird server on 127.0.0.1, with a database made for the run and removed
//                                after it; the SYSDBA password comes from ISC_PASSWORD or the server's file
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
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <cstdio>

namespace {

// The environment variable wins over the server's file. An empty answer means that no password was
// found, and main then stops a server run before it touches a database.
QString serverPassword()
{
    const QString given = qEnvironmentVariable("ISC_PASSWORD");
    if (!given.isEmpty())
        return given;
    QFile file(QStringLiteral("/etc/firebird/3.0/SYSDBA.password"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The quotes are optional and the capture ends at a quote or a line feed, so
    // ISC_PASSWORD="abc" and ISC_PASSWORD=abc both give abc.
    const auto match = QRegularExpression(QStringLiteral("ISC_PASSWORD=\"?([^\"\\n]*)\"?"))
                           .match(QString::fromUtf8(file.readAll()));
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool server = args.contains(QStringLiteral("--server"));
    int tasks = 1000;
    // toInt gives 0 for text that is not a number, so --server and the like are passed over. Of
    // several positive numbers the last one counts.
    for (int i = 1; i < args.size(); ++i)
        if (args.at(i).toInt() > 0)
            tasks = args.at(i).toInt();
    QTemporaryDir engine;
    QTemporaryDir dir;
    QString host;
    QString password;
    QString path = dir.path() + QStringLiteral("/RUZU.FDB");
    if (server) {
        host = QStringLiteral("127.0.0.1");
        password = serverPassword();
        // The process id in the name keeps two runs at the same time from using one file.
        path = QStringLiteral("/var/lib/firebird/3.0/data/rendal-bench-%1.fdb").arg(app.applicationPid());
        if (password.isEmpty()) {
            std::fprintf(stderr, "no SYSDBA password: set ISC_PASSWORD\n");
            return 1;
        }
    } else {
        EmbeddedFirebird::prepare(engine.path());
    }
    QString error;
    if (!DatabaseCreator::create(host, path, QStringLiteral("SYSDBA"), password, &error)) {
        std::fprintf(stderr, "create: %s\n", qPrintable(error));
        return 1;
    }
    // The server's file is made for this run only.
    struct RemoveServerFile
    {
        QString path;
        // Runs on every return from here on, early errors included. In embedded mode the path is
        // empty and nothing is done here, since the database lies in the temporary folder, which
        // goes with its own object.
        ~RemoveServerFile()
        {
            if (!path.isEmpty())
                QFile::remove(path);
        }
    } removeServerFile{server ? path : QString()};
    {
        // No connection name is given, so this becomes the default connection, the one closed at
        // the end. The block drops the local handle once the connection is open.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"));
        DatabaseLink::applySettings(db, {host, path, QStringLiteral("SYSDBA"), password});
        if (!db.open()) {
            std::fprintf(stderr, "open failed\n");
            return 1;
        }
    }
    QVector<qint64> ids;
    // One set of empty models serves every task. The tasks hold bare pointers to them, so they are
    // declared outside the loop.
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
        // The chain stops at the first failure: a schedule is written only for a positive id, and
        // a last run is stamped only on a schedule that was written.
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
    // These functions take the place of the main window's table: row i is the i-th inserted task.
    // They hold ids by reference, so ids is declared before the runner and must outlive it.
    around.rowCount = [&ids] { return ids.size(); };
    around.taskIdAt = [&ids](int row) { return ids.at(row); };
    around.taskName = [](qint64) { return QString(); };
    around.editorOpen = [] { return false; };
    runner.setSurroundings(around);
    QTimer scheduler;
    // 3600 * 1000 ms is one hour, so the timer is active but does not come due between the ticks,
    // which are called directly below.
    scheduler.start(3600 * 1000);
    runner.setSchedulerTimer(&scheduler);
    // Counts the jobs that the ticks start. Anything above 0 means that some task was due, so the
    // figures are not those of an idle tick and the exit code is 1.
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
    // With 20 sorted values the median is the one at index 10, the upper of the two middle ones,
    // and the last is the worst.
    std::printf("one scheduler tick over %d tasks (none due, %s): median %.1f ms, worst %.1f ms, started %d\n",
                tasks, server ? "server on 127.0.0.1" : "embedded", ms.at(ms.size() / 2), ms.last(), started);
    std::fflush(stdout);
    {
        // The handle must be gone before removeDatabase, or Qt warns that the connection is still
        // in use; hence the block. The server's file is deleted later still, when main's locals
        // are destroyed.
        QSqlDatabase db = QSqlDatabase::database();
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    return started == 0 ? 0 : 1;
}
