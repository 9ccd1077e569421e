#include "FirstPaintCall.h"

#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

void FirstPaintCall::after(QWidget* widget, std::function<void()> call)
{
    new FirstPaintCall(widget, std::move(call));
}

FirstPaintCall::FirstPaintCall(QWidget* widget, std::function<void()> call)
    : QObject(widget)
    , m_widget(widget)
    , m_call(std::move(call))
{
    widget->installEventFilter(this);
    // Queued to the widget itself, so that a show() right after its construction is seen and a round of the
    // widget's own posted calls makes it.
    QPointer<FirstPaintCall> self(this);
    QMetaObject::invokeMethod(
        widget,
        [self] {
            if (self)
                self->checkVisible();
        },
        Qt::QueuedConnection);
}

void FirstPaintCall::checkVisible()
{
    if (!m_widget->isVisible())
        fire();
}

bool FirstPaintCall::eventFilter(QObject* watched, QEvent* event)
{
    // After the paint has reached the screen: the call waits for the next round of the event loop.
    if (watched == m_widget && event->type() == QEvent::Paint && !m_fired)
        QTimer::singleShot(0, this, &FirstPaintCall::fire);
    return QObject::eventFilter(watched, event);
}

void FirstPaintCall::fire()
{
    if (m_fired)
        return;
    m_fired = true;
    m_widget->removeEventFilter(this);
    const std::function<void()> call = std::move(m_call);
    deleteLater();
    call();
}
