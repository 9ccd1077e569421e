#include "SplashWaitDisplay.h"

#include "WaitSplash.h"

#include <QWidget>

SplashWaitDisplay::SplashWaitDisplay(QWidget* over)
    : m_over(over)
{
}

SplashWaitDisplay::~SplashWaitDisplay() = default;

void SplashWaitDisplay::show(const QString& message)
{
    if (!m_splash)
        m_splash = std::make_unique<WaitSplash>(m_over);
    // Not showOver(): its event processing could hand the runner a job's removal while it walks its lists.
    QRect frame = m_splash->geometry();
    frame.moveCenter(m_over->geometry().center());
    m_splash->move(frame.topLeft());
    m_splash->show();
    m_splash->showMessage(message, Qt::AlignBottom | Qt::AlignHCenter, Qt::black);
    m_splash->repaint();
}

void SplashWaitDisplay::keepPainted()
{
    // repaint() paints at once, without the event loop that would also deliver clicks, ticks and job signals.
    if (m_splash && m_splash->isVisible()) {
        m_splash->repaint();
        ++m_paints;
    }
}

void SplashWaitDisplay::hide()
{
    if (m_splash)
        m_splash->hide();
}
