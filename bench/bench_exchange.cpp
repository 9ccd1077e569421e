// Times the export of every stored task into the XML task file and the import of such a file, on an embedded
// database in a temporary folder made fresh for each size. The tasks are imported first (copy tasks with each list
// kind, version rules and days without a clean end, every fifth a script), then all of them exported to a file. It
// prints milliseconds per task both ways for each size, the median of three runs, then the growth exponent of each
// against the task count.
//   bench_exchange [TASKS...]   (default 1000 10000)
#include "db/DatabaseCreator.h"
#include "db/DatabaseLink.h"
#include "db/EmbeddedFirebird.h"
#include "db/ScheduleRecords.h"
#include "db/TaskRecords.h"
#include "exchange/TaskExchange.h"
#include "exchange/TaskFile.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Builds the task wholly from its number, so a given index has the same content in every run and
// at every size. Number 6, for example, is a copy task (6 % 5 is 1) with its schedule off (even),
// 7 stale days (divisible by 3) and version rules (even); number 9 is a script with its schedule
// on.
ExchangedTask benchTask(int i)
{
    ExchangedTask task;
    // The ampersand and angle brackets are markup in XML, so each name has to be escaped on export
    // and restored on import.
    task.copy.taskname = QStringLiteral("Задание %1 & <копия>").arg(i);
    task.schedule.enable_scheduler = i % 2;
    task.schedule.repeat_type = 1;
    task.schedule.day_2 = task.schedule.day_5 = 1;
    task.schedule.start_date = QStringLiteral("01.01.2026");
    task.schedule.start_time = QStringLiteral("03:00");
    // Tasks 4, 9, 14 and so on leave here, before the paths, lists and version rules that only
    // copy tasks get. copy.index is 2 for them and 1 for copy tasks.
    if (i % 5 == 4) {
        task.isScript = true;
        task.copy.index = 2;
        task.script = QStringLiteral("var n = %1;\nengine.log(\"задание \" + n);\n").arg(i);
        return task;
    }
    task.copy.index = 1;
    task.copy.sourcefilesnames
        = QStringList{QStringLiteral("/home/юзер/данные/%1").arg(i), QStringLiteral("/srv/общие/%1").arg(i)};
    task.copy.destdir = QStringLiteral("/mnt/копии/%1").arg(i);
    task.copy.create_add_dir = 1;
    task.copy.name_add_dir = QStringLiteral("yyyy-MM-dd");
    task.ext = {{QStringLiteral("*.tmp"), QStringLiteral("1")},
                {QStringLiteral("*.bak"), QStringLiteral("0")},
                {QStringLiteral("*.~"), QStringLiteral("2")}};
    task.files = {{QStringLiteral("/home/юзер/данные/%1/большой.iso").arg(i), QStringLiteral("1")}};
    task.dirs = {{QStringLiteral("/home/юзер/данные/%1/кэш").arg(i), QStringLiteral("1")},
                 {QStringLiteral("/home/юзер/данные/%1/.git").arg(i), QStringLiteral("0")}};
    task.staleDays = i % 3 == 0 ? 7 : 0;
    if (i % 2 == 0) {
        task.versions.link_versions = true;
        task.versions.keep_last = 5;
        task.versions.keep_daily = 7;
    }
    return task;
}

// Milliseconds for the whole set of tasks; main divides by the count when it prints.
struct Figures
{
    double importMs = 0;
    double exportMs = 0;
};

// One run: creates a database, imports `count` tasks, exports them and reads the file back.
// Failures after the database is open only clear `ok`, so control still reaches the closing of the
// connection at the end.
bool measure(int count, Figures* figures)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/RUZU.FDB");
    QString error;
    if (!DatabaseCreator::create(QString(), path, QStringLiteral("SYSDBA"), QString(), &error)) {
        std::fprintf(stderr, "create: %s\n", qPrintable(error));
        return false;
    }
    {
        // No connection name is given, so this becomes the default connection, which the query
        // below uses too. The handle lives in its own block because Qt expects no copy of it to
        // remain when removeDatabase is called.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"));
        DatabaseLink::applySettings(db, {QString(), path, QStringLiteral("SYSDBA"), QString()});
        if (!db.open()) {
            std::fprintf(stderr, "open failed\n");
            return false;
        }
    }
    bool ok = true;
    {
        // This block ends the query and the record objects before the connection is closed and
        // removed.
        QVector<ExchangedTask> tasks;
        tasks.reserve(count);
        for (int i = 0; i < count; ++i)
            tasks.append(benchTask(i));
        TaskRecords records;
        ScheduleRecords schedules;
        TaskExchange exchange(records, schedules, Clock::system());

        // Started after the tasks are built, so their construction is not counted.
        QElapsedTimer timer;
        timer.start();
        bool stored = false;
        const QVector<TaskExchange::Report> reports = exchange.importTasks(tasks, &stored);
        figures->importMs = timer.nsecsElapsed() / 1e6;
        if (!stored || !reports.isEmpty()) {
            std::fprintf(stderr, "import failed: %s\n",
                         qPrintable(reports.isEmpty() ? QString() : reports.first().consoleLine));
            ok = false;
        }

        QVector<qint64> ids;
        {
            // Export works by stored ids, which are read back here between the two timed parts and
            // so count towards neither.
            QSqlQuery query;
            query.setForwardOnly(true);
            query.exec(QStringLiteral("SELECT ID FROM TASKS ORDER BY ID"));
            while (query.next())
                ids.append(query.value(0).toLongLong());
        }
        if (ids.size() != count) {
            std::fprintf(stderr, "%d tasks stored of %d\n", int(ids.size()), count);
            ok = false;
        }
        const QString file = dir.path() + QStringLiteral("/tasks.xml");
        QStringList lines;
        timer.restart();
        if (!exchange.saveToFile(file, ids, &lines, &error) || !lines.isEmpty()) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(lines.isEmpty() ? error : lines.first()));
            ok = false;
        }
        // Taken before the file is read back, so the check below is not part of the export time.
        figures->exportMs = timer.nsecsElapsed() / 1e6;

        // The file must hold every task again.
        QFile written(file);
        QVector<ExchangedTask> read;
        if (!written.open(QIODevice::ReadOnly) || !TaskFile::read(&written, read, &error) || read.size() != count) {
            std::fprintf(stderr, "the exported file does not hold the %d tasks: %s\n", count, qPrintable(error));
            ok = false;
        }
    }
    // The handle is a temporary that dies with this statement, leaving the name free to remove and
    // the next run able to add the default connection anew.
    QSqlDatabase::database().close();
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    return ok;
}

const int runs = 3;

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; with three
// values, index 3 / 2 = 1 is the middle one.
double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The k in time ~ count^k, from two points. From 1000 to 10000 tasks, a time ten times longer
// gives 1 (linear) and a hundred times longer gives 2 (quadratic). The counts must differ, since
// log(1) = 0 would be the divisor.
double exponent(double t1, double t2, int n1, int n2)
{
    return std::log(t2 / t1) / std::log(double(n2) / n1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QVector<int> sizes;
    // toInt gives 0 for text that is no number, so such arguments are skipped like zero and
    // negative ones.
    for (int i = 1; i < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]).toInt() > 0)
            sizes.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (sizes.isEmpty())
        sizes = {1000, 10000};
    // The growth line takes the first and last sizes as the smallest and largest.
    std::sort(sizes.begin(), sizes.end());
    // Declared in main so that the folder outlasts every measure call.
    QTemporaryDir engine;
    EmbeddedFirebird::prepare(engine.path());

    QVector<Figures> all;
    for (int count : qAsConst(sizes)) {
        // The median of a few runs, each on a new database, since other work on the machine shifts single runs.
        QVector<double> imports, exports;
        for (int run = 0; run < runs; ++run) {
            Figures one;
            if (!measure(count, &one))
                return 1;
            imports.append(one.importMs);
            exports.append(one.exportMs);
        }
        // The two medians are taken separately and may come from different runs.
        Figures figures{median(imports), median(exports)};
        all.append(figures);
        std::printf("exchange %6d tasks   import %8.1f ms  %.3f ms per task   export %8.1f ms  %.3f ms per task\n",
                    count, figures.importMs, figures.importMs / count, figures.exportMs, figures.exportMs / count);
        // Shows each size as soon as it is done, even when the output goes to a pipe or file.
        std::fflush(stdout);
    }
    if (all.size() > 1)
        std::printf("exchange growth over %d..%d tasks: exponent %.2f (import), %.2f (export)\n", sizes.first(),
                    sizes.last(), exponent(all.first().importMs, all.last().importMs, sizes.first(), sizes.last()),
                    exponent(all.first().exportMs, all.last().exportMs, sizes.first(), sizes.last()));
    return 0;
}
