#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Runs a call once the widget has been painted for the first time, so that work which waits for the disk does not
// hold the first sight of the window; a widget that is not visible when the event loop comes round (started hidden
// in the tray, or never shown) gets the call in that round instead.
class FirstPaintCall : public QObject
{
    Q_OBJECT

public:
    static void after(QWidget* widget, std::function<void()> call);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FirstPaintCall(QWidget* widget, std::function<void()> call);
    void checkVisible();
    void fire();

    QWidget* m_widget;
    std::function<void()> m_call;
    bool m_fired = false;
};
