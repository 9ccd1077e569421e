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

    ConsoleWriter(QTextBrowser* pane, int maxLines, QObject* parent = nullptr);

    // Appends `text` as it is, line feeds included.
    void write(const QString& text);
    // Empties the pane and drops what waits.
    void clear();
    // Takes in what waits now.
    void flush();
    bool hasPending() const { return !m_pending.isEmpty(); }

private:
    QTextBrowser* m_pane;
    int m_maxLines;
    QString m_pending;
    int m_pendingLineFeeds = 0;
    QTimer m_timer;
};
