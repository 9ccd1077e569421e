/*
 * Decides whether ending the program needs a question, builds its text and buttons, and turns the
 * chosen button into an Answer. ask ties these together, and its indexes depend on the order in
 * buttons.
 */
#include "QuitQuestion.h"

#include "desktop/Dialogs.h"

namespace QuitQuestion {

bool needed(bool schedulerOn, const QStringList& running)
{
    return schedulerOn || !running.isEmpty();
}

QString title()
{
    return QStringLiteral("Выход");
}

QString text(bool schedulerOn, const QStringList& running, bool tray)
{
    QStringList parts;
    // The outer quotation marks come from the surrounding text and the inner ones from the
    // separator, so names A and B read «A», «B». With nothing running no line is added.
    if (running.size() == 1)
        parts << QStringLiteral("Выполняется задание «") + running.first()
                + QStringLiteral("». При выходе из программы оно будет остановлено.");
    else if (running.size() > 1)
        parts << QStringLiteral("Выполняются задания «") + running.join(QStringLiteral("», «"))
                + QStringLiteral("». При выходе из программы они будут остановлены.");
    if (schedulerOn)
        parts << QStringLiteral(
            "Планировщик заданий включён: после выхода задания по расписанию выполняться не будут.");
    parts << (tray ? QStringLiteral("Выйти из программы или свернуть её в трей ?")
                   : QStringLiteral("Выйти из программы ?"));
    return parts.join(QLatin1Char('\n'));
}

QStringList buttons(bool tray)
{
    if (tray)
        return {QStringLiteral("Выйти"), QStringLiteral("Свернуть в трей"), QStringLiteral("Отмена")};
    return {QStringLiteral("Выйти"), QStringLiteral("Отмена")};
}

Answer ask(QWidget* parent, bool schedulerOn, const QStringList& running, bool tray)
{
    if (!needed(schedulerOn, running))
        return Answer::Quit;
    const int chosen = Dialogs::instance().choose(parent, title(), text(schedulerOn, running, tray), buttons(tray));
    if (chosen == 0)
        return Answer::Quit;
    // Index 1 means hiding only with a tray; without one it is the cancel button. Every result
    // other than these two cancels, so the program ends only on an explicit choice.
    if (tray && chosen == 1)
        return Answer::Hide;
    return Answer::Cancel;
}

} // namespace QuitQuestion
