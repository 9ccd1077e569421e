#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

class Clock;

// The log of one job run, shared by the copy and the script job: its lines, written on the job thread and read
// from the GUI thread under one lock, and the time stamps and run time taken from the job's clock.
class JobLog
{
public:
    JobLog();
    JobLog(const JobLog&) = delete;
    JobLog& operator=(const JobLog&) = delete;

    // The clock of the time stamps and the run time; null gives back the system clock. Set it before the run.
    void setClock(const Clock* clock);
    const Clock& clock() const { return *m_clock; }

    void append(const QString& line);
    // How many lines there are, and `lines` put in before the line at `at` (at most size()).
    int size() const;
    void insert(int at, const QStringList& lines);
    // A copy of the lines so far.
    QStringList lines() const;

    // The clock's date and time as "dd.MM.yyyy hh:mm:ss".
    QString timeStamp() const;
    // Marks the start of the run; elapsedMs() counts from here.
    void startRun();
    qint64 elapsedMs() const;

    // "h час., m мин., s сек." for a run time in milliseconds, the seconds cut off.
    static QString durationText(qint64 milliseconds);
    // A line of the task's own: "Задание " + the task name + `suffix`.
    static QString taskLine(const QString& taskName, const QString& suffix);

private:
    mutable QMutex m_lock;
    QStringList m_lines;
    const Clock* m_clock;
    // Read and written on the job thread only.
    qint64 m_runStartMs = 0;
};
