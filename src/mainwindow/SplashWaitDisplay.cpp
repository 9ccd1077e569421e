#include "SplashWaitDisplay.h"

#include "WaitSplash.h"

#include <QPainter>
#include <QPixmap>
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
    // QSplashScreen's own showMessage(), setPixmap() on a shown splash and repaint() take in every pending
    // event, which could hand the runner a job's removal, even its deletion, while it waits on that job. So the
    // message is drawn into the picture while the splash is hidden, and only QWidget's repaint() is used.
    m_splash->hide();
    QPixmap picture(QStringLiteral(":/icons/loader.png"));
    {
        QPainter painter(&picture);
        painter.setPen(Qt::black);
        painter.drawText(picture.rect().adjusted(5, 5, -5, -5), Qt::AlignBottom | Qt::AlignHCenter, message);
    }
    m_splash->setPixmap(picture);
    QRect frame = m_splash->geometry();
    frame.moveCenter(m_over->geometry().center());
    m_splash->move(frame.topLeft());
    m_splash->QWidget::show();
    m_splash->QWidget::repaint();
}

void SplashWaitDisplay::keepPainted()
{
    if (m_splash && m_splash->isVisible()) {
        m_splash->QWidget::repaint();
        ++m_paints;
    }
}

void SplashWaitDisplay::hide()
{
    if (m_splash)
        m_splash->hide();
}
