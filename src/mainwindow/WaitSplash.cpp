/*
 * Centres a splash over a window and runs the pending events once, so that it is painted before
 * the caller blocks the thread.
 */
#include "WaitSplash.h"

#include <QApplication>

WaitSplash::WaitSplash(QWidget* over)
    : QSplashScreen(QPixmap(QStringLiteral(":/icons/loader.png")))
    , m_over(over)
{
}

void WaitSplash::showOver(const QString& message)
{
    QRect frame = geometry();
    frame.moveCenter(m_over->geometry().center());
    move(frame.topLeft());
    show();
    showMessage(message, Qt::AlignBottom | Qt::AlignHCenter, Qt::black);
    QApplication::processEvents();
}
