#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QTextBrowser;

// What the console pane is told to show, taken in a batch at a time: a run that reports every file sends thousands of
// lines, and laying the document out once per line held the window for seconds. Texts are kept in their order and
// appended together a moment later; the pane keeps only its newest lines.
class ConsoleWriter : public QObject
{
    Q_OBJECT

public:
    // How long a text may wait for the ones after it before the pane shows it.
    static constexpr int batchDelayMs = 25;
    // The most lines laid out in one round of the event loop: about 30 ms of the window's time, so that a flood
    // of lines never keeps it from answering for longer.
    static constexpr int linesPerRound = 2000;

    ConsoleWriter(QTextBrowser* pane, int maxLines, QObject* parent = nullptr);

    // Appends `text` as it is, line feeds included.
    void write(const QString& text);
    // Empties the pane and drops what waits.
    void clear();
    // Takes in everything that waits now.
    void flush();
    // Takes in the oldest texts that wait, up to linesPerRound lines; what is left follows in the next round.
    void flushSome();
    bool hasPending() const { return !m_pending.isEmpty(); }

private:
    // Leaves out the oldest lines waiting when there are more than the pane keeps, emptying the pane.
    void dropWhatCannotStay();
    void append(const QString& text);

    QTextBrowser* m_pane;
    int m_maxLines;
    QString m_pending;
    int m_pendingLineFeeds = 0;
    QTimer m_timer;
};
