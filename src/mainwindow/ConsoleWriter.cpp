#include "ConsoleWriter.h"

#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include <utility>

ConsoleWriter::ConsoleWriter(QTextBrowser* pane, int maxLines, QObject* parent)
    : QObject(parent)
    , m_pane(pane)
    , m_maxLines(maxLines)
{
    // One block more than the lines: the line feed of the last line opens an empty block.
    m_pane->document()->setMaximumBlockCount(maxLines + 1);
    m_timer.setSingleShot(true);
    m_timer.setInterval(batchDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &ConsoleWriter::flush);
}

void ConsoleWriter::write(const QString& text)
{
    if (text.isEmpty())
        return;
    m_pending += text;
    m_pendingLineFeeds += text.count(QLatin1Char('\n'));
    if (!m_timer.isActive())
        m_timer.start();
}

void ConsoleWriter::clear()
{
    m_timer.stop();
    m_pending.clear();
    m_pendingLineFeeds = 0;
    m_pane->clear();
}

void ConsoleWriter::flush()
{
    m_timer.stop();
    if (m_pending.isEmpty())
        return;
    QString text = std::exchange(m_pending, QString());
    const int lineFeeds = std::exchange(m_pendingLineFeeds, 0);
    if (lineFeeds > m_maxLines) {
        // The pane would drop everything it holds and the oldest of these lines at once: they are left out before
        // they are laid out. The cut lies after the line feed that ends the last line to go.
        int cut = text.size();
        for (int found = 0; found <= m_maxLines; ++found)
            cut = text.lastIndexOf(QLatin1Char('\n'), cut - 1);
        text.remove(0, cut + 1);
        m_pane->clear();
    }
    QTextCursor end(m_pane->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    m_pane->moveCursor(QTextCursor::End);
}
