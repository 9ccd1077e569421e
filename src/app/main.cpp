#include "app/AppPaths.h"
#include "app/TerminationSignals.h"
#include "mainwindow/new_scheduller.h"

#include <QApplication>
#include <QTranslator>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);

    QTranslator translator;
    if (translator.load(AppPaths::computeProgramDataFolder() + QStringLiteral("/qt_ru.qm")))
        QApplication::installTranslator(&translator);
    // The program lives on in the tray while its window is hidden; only the shut-down sequence ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    int code = 0;
    {
        new_scheduller window;
        // Installed after the window opened the database, whose engine sets handlers of its own.
        TerminationSignals termination;
        QObject::connect(&termination, &TerminationSignals::terminationRequested, &window, &new_scheduller::close_app);
        if (!window.startsHidden())
            window.show();
        code = QApplication::exec();
    }
    return code;
}
