#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>

class NextStartWatch;
class new_scheduller;

// The tray icon's tooltip: the program, then what runs now or, with the scheduler on, when the next start comes,
// then the stale tasks. It is brought up to date whenever a job starts or ends, the starts or the stale tasks
// change, and at every interface tick.
class TrayStatus : public QObject
{
    Q_OBJECT

public:
    // What the tooltip says.
    struct Content
    {
        QStringList running;
        bool schedulerOn = false;
        QDateTime nextStart;
        QString nextTask;
        QStringList stale;
    };

    // The running names shown before the rest are left out.
    static constexpr int shownNames = 3;

    TrayStatus(new_scheduller* window, NextStartWatch* starts);
    // The window's tray status and its next-start watch, once the window's runner exists.
    static TrayStatus* attach(new_scheduller* window);

    static QString toolTip(const Content& content);
    // What the window shows now.
    Content content() const;
    NextStartWatch* starts() const { return m_starts; }

    // Sets the tooltip afresh.
    void refresh();

private:
    new_scheduller* m_window;
    NextStartWatch* m_starts;
};
