// The window's start-up as the program makes it (the engine preloaded, the core, new_scheduller shown), on the
// offscreen platform over the data folder of XDG_DATA_HOME, or the growth of that folder's task list.
//   bench_startup grow TASKS     adds copies of the newest task until the database holds TASKS tasks (one statement)
//   bench_startup START_NS       prints "shown_ms N private_kib K": the milliseconds from START_NS (CLOCK_REALTIME,
//                                taken by the caller before it started this process) until the window was first
//                                exposed, and after a settle of 3 seconds the process's Private_Dirty, then the
//                                Private_Dirty it had when the window was first exposed
#include "app/Startup.h"
#include "core/EngineCore.h"
#include "db/EnginePreload.h"
#include "mainwindow/new_scheduller.h"
#include "platform/Clock.h"
#include "platform/PowerEvents.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

qint64 realtimeNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 privateDirtyKib()
{
    QFile file(QStringLiteral("/proc/self/smaps_rollup"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 kib = 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("Private_Dirty:"))
            kib += line.mid(14).trimmed().split(' ').value(0).toLongLong();
    return kib;
}

int grow(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int tasks = app.arguments().value(2).toInt();
    Startup startup(Clock::system());
    startup.prepareDataFolder();
    startup.openSettings();
    startup.configureDatabase();
    for (const StartupMessage& m : startup.openDatabase())
        std::fprintf(stderr, "%s\n", qPrintable(m.text));
    int status = 0;
    {
        QSqlQuery query;
        if (!query.exec(QStringLiteral("SELECT COUNT(*), MAX(ID) FROM TASKS")) || !query.next()) {
            std::fprintf(stderr, "count: %s\n", qPrintable(query.lastError().text()));
            return 1;
        }
        const int have = query.value(0).toInt();
        const qint64 newest = query.value(1).toLongLong();
        query.clear();
        if (have < tasks
            && !query.exec(
                QStringLiteral(
                    "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN "
                    "INSERT INTO TASKS (NAME, TASK_TYPE, SOURCES, DESTDIR, ENABLE_SCHEDULER, REPEAT_TYPE, "
                    "START_TIME, LAST_RUN) SELECT 'Копия ' || LPAD(:I + %2, 6, '0') || ' — документы отдела', "
                    "TASK_TYPE, SOURCES, DESTDIR, IIF(MOD(:I, 10) = 9, 0, 1), REPEAT_TYPE, START_TIME, "
                    "LAST_RUN FROM TASKS WHERE ID = %3; I = I + 1; END END")
                    .arg(tasks - have)
                    .arg(have)
                    .arg(newest))) {
            std::fprintf(stderr, "grow: %s\n", qPrintable(query.lastError().text()));
            status = 1;
        }
        query.clear();
    }
    startup.database().closeAndRemove();
    return status;
}

// Notes the first exposure of the main window.
class ShownWatch : public QObject
{
public:
    qint64 shownNs = 0;
    qint64 shownKib = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (shownNs == 0 && (event->type() == QEvent::Expose || event->type() == QEvent::Paint)) {
            shownNs = realtimeNs();
            shownKib = privateDirtyKib();
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && qstrcmp(argv[1], "grow") == 0)
        return grow(argc, argv);
    const qint64 startNs = argc > 1 ? QByteArray(argv[1]).toLongLong() : realtimeNs();
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    EnginePreload preload;
    Startup::preloadEngine(preload);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    PowerEvents power(QDBusConnection::systemBus());
    EngineCore core(Clock::system(), &preload);
    core.attachPower(&power);
    new_scheduller window(core);
    ShownWatch watch;
    window.installEventFilter(&watch);
    window.show();
    QTimer settle;
    settle.setSingleShot(true);
    QObject::connect(&settle, &QTimer::timeout, [&] {
        if (watch.shownNs == 0) {
            std::fprintf(stderr, "the window was not shown\n");
            std::_Exit(1);
        }
        std::printf("shown_ms %.1f private_kib %lld shown_private_kib %lld\n", (watch.shownNs - startNs) / 1e6,
                    static_cast<long long>(privateDirtyKib()), static_cast<long long>(watch.shownKib));
        std::fflush(stdout);
        // The shut-down and its questions are not what is measured.
        std::_Exit(0);
    });
    settle.start(3000);
    return QApplication::exec();
}
