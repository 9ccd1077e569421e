// Times one scheduler tick in per-task mode over tasks of which none is due: the cost the GUI thread pays every 5
// seconds. For each size it prints the median and the worst of 20 ticks over a kept plan, then for information the
// first tick (which reads every task) and a tick after one task's schedule changed; at the end the growth exponent
// of the median against the number of tasks. A second line per size gives the ticks whose read goes to the
// background (the first, one after every task's last run was stamped as "run all" does, one after 500 schedules
// changed in one commit): the time the GUI thread spent on the tick itself and on taking the plan in with the pass
// put off, and how long it took until the plan was in.
//   bench_tick [TASKS...]           an embedded database in a temporary folder (default 1000)
//   bench_tick [TASKS...] --server  the Firebird server on 127.0.0.1, with a database made for the run and removed
//                                   after it; the SYSDBA password comes from ISC_PASSWORD or the server's file
//   --in-place                      every read on the GUI thread, as before reads went to the background
// The sizes grow one database: the tasks past the first 1000 are added by one statement each size, as rows of the
// same kind, schedule and last run.
#include "app/ProgramSettings.h"
#include "db/CopyTaskParams.h"
#include "db/DatabaseCreator.h"
#include "db/DatabaseLink.h"
#include "db/EmbeddedFirebird.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"
#include "db/TaskRecords.h"
#include "job/TimeText.h"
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

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

QString serverPassword()
{
    const QString given = qEnvironmentVariable("ISC_PASSWORD");
    if (!given.isEmpty())
        return given;
    QFile file(QStringLiteral("/etc/firebird/3.0/SYSDBA.password"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const auto match
        = QRegularExpression(QStringLiteral("ISC_PASSWORD=\"?([^\"\\n]*)\"?")).match(QString::fromUtf8(file.readAll()));
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool server = args.contains(QStringLiteral("--server"));
    const bool inPlace = args.contains(QStringLiteral("--in-place"));
    QVector<int> sizes;
    for (int i = 1; i < args.size(); ++i)
        if (args.at(i).toInt() > 0)
            sizes.append(args.at(i).toInt());
    if (sizes.isEmpty())
        sizes.append(1000);
    std::sort(sizes.begin(), sizes.end());
    QTemporaryDir engine;
    QTemporaryDir dir;
    QString host;
    QString password;
    QString path = dir.path() + QStringLiteral("/RUZU.FDB");
    if (server) {
        host = QStringLiteral("127.0.0.1");
        password = serverPassword();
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
        ~RemoveServerFile()
        {
            if (!path.isEmpty())
                QFile::remove(path);
        }
    } removeServerFile{server ? path : QString()};
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"));
        DatabaseLink::applySettings(db, {host, path, QStringLiteral("SYSDBA"), password});
        if (!db.open()) {
            std::fprintf(stderr, "open failed\n");
            return 1;
        }
    }
    QVector<qint64> ids;
    QStandardItemModel ext, files, dirs;
    const QString lastRun = Clock::system().currentDateTime().toString(QLatin1String(TimeText::LastRunFormat));
    // The first tasks as the editor stores them, with their lists; the rest copied from the last of them.
    const int stored = std::min(sizes.first(), 1000);
    for (int i = 0; i < stored; ++i) {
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

    QVector<double> medians;
    bool allQuiet = true;
    for (int tasks : qAsConst(sizes)) {
        if (ids.size() < tasks) {
            QSqlQuery grow;
            const QString statement
                = QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN "
                                 "INSERT INTO TASKS (NAME, TASK_TYPE, SOURCES, DESTDIR, ENABLE_SCHEDULER, REPEAT_TYPE, "
                                 "START_TIME, LAST_RUN) SELECT NAME || ' ' || :I, TASK_TYPE, SOURCES, DESTDIR, "
                                 "ENABLE_SCHEDULER, REPEAT_TYPE, START_TIME, '%2' FROM TASKS WHERE ID = %3; "
                                 "I = I + 1; END END")
                      .arg(tasks - ids.size())
                      .arg(lastRun)
                      .arg(ids.last());
            if (!grow.exec(statement) || !grow.exec(QStringLiteral("SELECT ID FROM TASKS ORDER BY ID"))) {
                std::fprintf(stderr, "grow: %s\n", qPrintable(grow.lastError().text()));
                return 1;
            }
            ids.clear();
            while (grow.next())
                ids.append(grow.value(0).toLongLong());
            grow.clear();
        }

        ProgramSettings settings;
        settings.concurrent_execution = true;
        ProgressRelay relay;
        DatabaseRunnerRecords records;
        if (inPlace)
            records.plan().setBackgroundFrom(std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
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

        // The GUI thread's time on the pass put off, which runs when the background read has ended.
        double arrivalMs = 0;
        records.setPlanArrival([&runner, &arrivalMs] {
            QElapsedTimer timer;
            timer.start();
            runner.planArrived();
            arrivalMs += timer.nsecsElapsed() / 1e6;
        });
        const auto timedTick = [&runner] {
            QElapsedTimer timer;
            timer.start();
            runner.tick();
            return timer.nsecsElapsed() / 1e6;
        };
        // A tick whose read may go to the background: its own time, the GUI thread's time until the plan is in, and
        // the time until then.
        struct Background
        {
            double tickMs = 0;
            double guiMs = 0;
            double inMs = 0;
        };
        const auto backgroundTick = [&] {
            Background b;
            arrivalMs = 0;
            QElapsedTimer until;
            until.start();
            b.tickMs = timedTick();
            while (runner.isPassPutOff() || records.plan().isReading())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            b.inMs = until.nsecsElapsed() / 1e6;
            b.guiMs = b.tickMs + arrivalMs;
            return b;
        };
        const Background firstTick = backgroundTick();
        const double first = firstTick.guiMs;
        QVector<double> ms;
        for (int i = 0; i < 20; ++i)
            ms.append(timedTick());
        // One task's schedule saved, as the editor does: the next tick reads that task again.
        ScheduleParams changed;
        changed.index = ids.at(ids.size() / 2);
        changed.enable_scheduler = 1;
        changed.repeat_type = 1;
        changed.start_time = QStringLiteral("04:00");
        if (!ScheduleRecords().write(changed, &error)) {
            std::fprintf(stderr, "change: %s\n", qPrintable(error));
            return 1;
        }
        const double afterChange = timedTick();
        // Every task's last run stamped in one commit, as "run all" does.
        if (!ScheduleRecords().stampLastRun(-1, Clock::system().currentDateTime(), &error)) {
            std::fprintf(stderr, "stamp: %s\n", qPrintable(error));
            return 1;
        }
        const Background afterStamp = backgroundTick();
        // 500 schedules changed in one commit: few enough to be read by name. Each size sets another time, so that
        // the rows do change.
        {
            QSqlQuery bulk;
            if (!bulk.exec(QStringLiteral("UPDATE TASKS SET START_TIME = '05:%1' WHERE ID IN (SELECT FIRST 500 ID FROM "
                                          "TASKS ORDER BY ID)")
                               .arg(medians.size(), 2, 10, QLatin1Char('0')))) {
                std::fprintf(stderr, "bulk: %s\n", qPrintable(bulk.lastError().text()));
                return 1;
            }
        }
        const Background afterBulk = backgroundTick();
        std::sort(ms.begin(), ms.end());
        const double median = ms.at(ms.size() / 2);
        medians.append(median);
        std::printf("one scheduler tick over %d tasks (none due, %s): median %.2f ms, worst %.2f ms, started %d"
                    "   (first tick %.1f ms, after one schedule changed %.2f ms)\n",
                    tasks, server ? "server on 127.0.0.1" : "embedded", median, ms.last(), started, first, afterChange);
        std::printf("    ticks that read many tasks over %d tasks (%s): GUI thread / until the plan is in: first tick "
                    "%.2f (tick %.2f) / %.1f ms, after every last run stamped %.2f (tick %.2f) / %.1f ms, after 500 "
                    "schedules changed %.2f (tick %.2f) / %.1f ms\n",
                    tasks, server ? "server on 127.0.0.1" : "embedded", firstTick.guiMs, firstTick.tickMs,
                    firstTick.inMs, afterStamp.guiMs, afterStamp.tickMs, afterStamp.inMs, afterBulk.guiMs,
                    afterBulk.tickMs, afterBulk.inMs);
        std::fflush(stdout);
        allQuiet = allQuiet && started == 0;
    }
    if (sizes.size() > 1) {
        // The slope of log(time) against log(size), by least squares over the sizes measured.
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        const int n = sizes.size();
        for (int i = 0; i < n; ++i) {
            const double x = std::log(double(sizes.at(i)));
            const double y = std::log(std::max(medians.at(i), 1e-3));
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
        const double exponent = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        std::printf("growth of the tick's median over %d to %d tasks (%s): exponent %.2f\n", sizes.first(),
                    sizes.last(), server ? "server on 127.0.0.1" : "embedded", exponent);
    }
    {
        QSqlDatabase db = QSqlDatabase::database();
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    return allQuiet ? 0 : 1;
}
