#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>

// Carries the console texts of running jobs to the thread the relay lives on in batches. A copy job that reports
// every file sends thousands of lines a second; a queued call per line woke the receiving thread for each, and a
// backlog of them was taken in one round of its event loop, holding the window. Jobs post directly; the relay wakes
// its thread once per batch and hands the texts on in their order, a bounded number per round.
class ConsoleRelay : public QObject
{
    Q_OBJECT

public:
    // The most texts handed on in one round of the event loop (about 10 ms of it), the rest in the next: more than
    // the console keeps, so that in a flood it can leave out the oldest before laying anything out.
    static constexpr int textsPerRound = 20000;

    explicit ConsoleRelay(QObject* parent = nullptr);

    // Safe from any thread: a line (handed on by `line`), a text without a line feed of its own (by `text`), or
    // the console's clearing (by `cleared`), each in its place among the others.
    void postLine(const QString& text);
    void postText(const QString& text);
    void postClear();
    // Hands on everything posted so far at once; on the relay's own thread (before a job's end is handled).
    void flush();
    // Hands on at most textsPerRound texts and schedules the rest.
    void deliverSome();

signals:
    void line(QString text);
    void text(QString text);
    void cleared();

private:
    enum class Kind
    {
        Line,
        Text,
        Clear
    };
    struct Posted
    {
        QString text;
        Kind kind;
    };
    void post(const QString& text, Kind kind);
    void deliver(int most);

    QMutex m_lock;
    QVector<Posted> m_posted;
    // A delivery is on its way: further posts do not wake the thread again.
    bool m_armed = false;
};
