/*
 * Moves scheduling from a running service to the window in a fixed order: ask the user, request
 * the handover, wait for the release, then claim. Each step runs only if the one before succeeded,
 * and each outcome but TakenOver leaves its reason in *message, which must not be null.
 */
#include "mainwindow/ServiceTakeover.h"

#include "app/SingleInstance.h"
#include "desktop/Dialogs.h"

#include <cstdio>

QString ServiceTakeover::questionTitle()
{
    return QStringLiteral("Rendal");
}

QString ServiceTakeover::questionText()
{
    return QStringLiteral(
        "Планировщик Rendal уже работает как служба (rendal --service). Один пользователь может "
        "запустить только один планировщик.\n\nПередать планирование окну программы? Служба больше не "
        "будет запускать задания и завершится, когда закончатся выполняемые сейчас задания; окно "
        "откроется после этого.");
}

ServiceTakeover::Outcome ServiceTakeover::run(SingleInstance& instance, QString* message, int timeoutMs)
{
    const QMessageBox::StandardButton answer
        = Dialogs::instance().question(nullptr, questionTitle(), questionText(), QMessageBox::Yes | QMessageBox::No);
    // Anything but Yes declines, before the service has been asked for anything.
    if (answer != QMessageBox::Yes) {
        *message = QStringLiteral("Rendal уже работает как служба: окно программы не открыто");
        return Outcome::Declined;
    }
    QString error;
    if (!instance.requestHandover(&error)) {
        *message = error;
        return Outcome::Failed;
    }
    // The wait below can last many minutes with no window open, so the terminal is told
    // beforehand.
    std::fprintf(stderr, "%s\n",
                 QStringLiteral("Служба Rendal завершает выполняемые задания; окно откроется после этого")
                     .toLocal8Bit()
                     .constData());
    if (!instance.waitForRelease(timeoutMs)) {
        // Whole units, rounded down: the default limit reads as 30 minutes, 90000 ms as 1 minute
        // and 45000 ms as 45 seconds.
        const QString waited = timeoutMs >= 60000 ? QString::number(timeoutMs / 60000) + QStringLiteral(" мин.")
                                                  : QString::number(timeoutMs / 1000) + QStringLiteral(" с");
        *message = QStringLiteral("Служба Rendal не освободила планировщик за ") + waited
            + QStringLiteral(": окно программы не открыто. Служба завершится после своих заданий; запустите программу "
                             "ещё раз позже.");
        return Outcome::Failed;
    }
    bool answered = false;
    // A release alone does not make the window the scheduler, since another start can claim first;
    // a failed claim with no error text is reported as that case.
    if (instance.claim(&answered, &error))
        return Outcome::TakenOver;
    *message = error.isEmpty() ? QStringLiteral("Сразу после службы запустился другой планировщик Rendal: окно "
                                                "программы не открыто")
                               : error;
    return Outcome::Failed;
}
