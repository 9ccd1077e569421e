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
    connect(&m_timer, &QTimer::timeout, this, &ConsoleWriter::flushSome);
}

void ConsoleWriter::write(const QString& text)
{
    if (text.isEmpty())
        return;
    m_pending += text;
    m_pendingLineFeeds += text.count(QLatin1Char('\n'));
    if (!m_timer.isActive())
        m_timer.start(batchDelayMs);
}

void ConsoleWriter::clear()
{
    m_timer.stop();
    m_pending.clear();
    m_pendingLineFeeds = 0;
    m_pane->clear();
}

void ConsoleWriter::dropWhatCannotStay()
{
    if (m_pendingLineFeeds <= m_maxLines)
        return;
    // The pane would drop everything it holds and the oldest of these lines at once: they are left out before they
    // are laid out. The cut lies after the line feed that ends the last line to go.
    int cut = m_pending.size();
    for (int found = 0; found <= m_maxLines; ++found)
        cut = m_pending.lastIndexOf(QLatin1Char('\n'), cut - 1);
    m_pending.remove(0, cut + 1);
    m_pendingLineFeeds = m_maxLines;
    m_pane->clear();
}

void ConsoleWriter::append(const QString& text)
{
    QTextCursor end(m_pane->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    m_pane->moveCursor(QTextCursor::End);
}

void ConsoleWriter::flush()
{
    m_timer.stop();
    if (m_pending.isEmpty())
        return;
    dropWhatCannotStay();
    m_pendingLineFeeds = 0;
    append(std::exchange(m_pending, QString()));
}

void ConsoleWriter::flushSome()
{
    m_timer.stop();
    if (m_pending.isEmpty())
        return;
    dropWhatCannotStay();
    if (m_pendingLineFeeds <= linesPerRound) {
        flush();
        return;
    }
    int cut = -1;
    for (int found = 0; found < linesPerRound; ++found)
        cut = m_pending.indexOf(QLatin1Char('\n'), cut + 1);
    append(m_pending.left(cut + 1));
    m_pending.remove(0, cut + 1);
    m_pendingLineFeeds -= linesPerRound;
    // The rest follows once the window has taken its other events.
    m_timer.start(0);
}
