#include "app/AppPaths.h"
#include "app/FileNameLocale.h"
#include "app/QtTranslation.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "app/TerminationSignals.h"
#include "core/EngineCore.h"
#include "db/EnginePreload.h"
#include "desktop/Dialogs.h"
#include "headless/HeadlessMain.h"
#include "mainwindow/ServiceTakeover.h"
#include "mainwindow/new_scheduller.h"
#include "platform/Clock.h"
#include "platform/PowerEvents.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QTextCodec>

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char* argv[])
{
    // No window of the program draws with OpenGL. Without this, the first window on X loads the GL driver (with a
    // software renderer, a compiler as well), which costs tens of milliseconds and megabytes before it is shown.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    // Qt takes the locale from the environment here, once, and the application object then leaves it alone: the
    // threads started below never see it change. The file names' character set is settled before the engine
    // loads, and Qt's codec for them is taken afresh from it.
    QTextCodec::codecForLocale();
    FileNameLocale::useUtf8FileNames();
    QTextCodec::setCodecForLocale(nullptr);
    // Before the engine loads; see TerminationSignals.
    TerminationSignals::installHandler();
    // Any argument makes a command line without a display or a window; the window itself takes no options.
    if (argc > 1)
        return HeadlessMain::run(argc, argv);
    // The engine loads while the application object connects to the display (see EnginePreload). A socket of a
    // running program means this start most likely only brings that one forward, and opens no database.
    EnginePreload preload;
    if (!QFileInfo::exists(SingleInstance::socketPath()))
        Startup::preloadEngine(preload);
    // Fontconfig reads its configuration and font caches when the window first lays out text, about 4 ms; a thread
    // does it meanwhile too.
    std::thread fonts([] { FcInit(); });
    QApplication app(argc, argv);
    fonts.join();
    // A request while the window is still being built ends every event loop, so that a box the start-up opened
    // does not wait for a click; later boxes of the start-up return at once, and the shut-down runs as soon as the
    // main loop starts.
    TerminationSignals termination;
    const QMetaObject::Connection duringStartUp
        = QObject::connect(&termination, &TerminationSignals::terminationRequested, [] { QCoreApplication::exit(0); });

    // A second start of the same user's program brings the running window forward and ends here, before it would
    // open the same database and run the same schedule.
    SingleInstance instance;
    bool answered = false;
    QString instanceError;
    if (!instance.claim(&answered, &instanceError)) {
        if (!instanceError.isEmpty()) {
            // Without the socket the program still works; only a second start would not find it.
            std::fprintf(stderr, "%s\n", instanceError.toLocal8Bit().constData());
        } else if (instance.runningRole() == SingleInstance::Role::Service) {
            // The scheduler runs as a service: it hands over to the window when the user wants it so. Its data folder
            // is there, so Qt's own buttons are Russian from this first box on.
            QtTranslation::install(AppPaths::computeProgramDataFolder());
            QString message;
            const ServiceTakeover::Outcome outcome = ServiceTakeover::run(instance, &message);
            if (outcome != ServiceTakeover::Outcome::TakenOver) {
                if (termination.wasRequested())
                    return 0;
                std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
                if (outcome == ServiceTakeover::Outcome::Declined)
                    return 0;
                Dialogs::instance().warning(nullptr, QStringLiteral("Rendal"), message);
                return 1;
            }
        } else {
            const QString line = answered ? QStringLiteral("Rendal уже запущен: его окно выведено на передний план")
                                          : QStringLiteral("Rendal уже запущен");
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
            return 0;
        }
    }

    // The program lives on in the tray while its window is hidden; only the shut-down sequence ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    int code = 0;
    {
        // The engine first, then its face; the window goes before the core it shows, and the core before the power
        // events it follows.
        PowerEvents power(QDBusConnection::systemBus());
        EngineCore core(Clock::system(), &preload);
        core.attachPower(&power);
        new_scheduller window(core);
        termination.claim();
        QObject::disconnect(duringStartUp);
        QObject::connect(&termination, &TerminationSignals::terminationRequested, &window, &new_scheduller::close_app);
        QObject::connect(&instance, &SingleInstance::raiseRequested, &window, &new_scheduller::restoremywindow);
        // A request during start-up (while a box of the constructor was open, say) is carried out now.
        if (termination.wasRequested())
            QMetaObject::invokeMethod(&window, &new_scheduller::close_app, Qt::QueuedConnection);
        if (!window.startsHidden())
            window.show();
        code = QApplication::exec();
    }
    // Everything of ours is saved by now. An engine that shut itself down on the signal has unloaded its code,
    // and running the exit handlers it registered would crash the program on its way out.
    if (termination.receivedBeforeClaim()) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
