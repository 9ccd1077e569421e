/*
 * Serves the lines of one log to a list view straight from its UTF-8 bytes. Loading text rebuilds
 * the line offsets, then the rows of the error filter, inside one model reset; this order matters
 * because the filter walks the lines by those offsets. Views pass row numbers, which are turned
 * into line numbers before text or marks are looked up. Whether a line is an error is worked out
 * on first need and kept until the next load.
 */
#include "LogLineModel.h"

#include "LogLines.h"
#include "job/RunSummary.h"

#include <QColor>

#include <algorithm>
#include <cstring>

LogLineModel::LogLineModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void LogLineModel::setText(const QByteArray& utf8)
{
    beginResetModel();
    m_text = utf8;
    indexLines();
    filter();
    endResetModel();
}

void LogLineModel::setLines(const QStringList& lines)
{
    setText(lines.join(QLatin1Char('\n')).toUtf8());
}

void LogLineModel::clear()
{
    // Empty offsets make the line count 0, whereas loading an empty text still gives one empty
    // line. The error filter setting survives.
    beginResetModel();
    m_text.clear();
    m_starts.clear();
    m_marks.clear();
    m_shown.clear();
    endResetModel();
}

void LogLineModel::indexLines()
{
    m_starts.clear();
    m_starts.reserve(size_t(m_text.size() / 64 + 1));
    const char* begin = m_text.constData();
    const char* end = begin + m_text.size();
    m_starts.push_back(0);
    for (const char* p = begin; p < end;) {
        const void* found = std::memchr(p, '\n', size_t(end - p));
        if (!found)
            break;
        p = static_cast<const char*>(found) + 1;
        m_starts.push_back(int(p - begin));
    }
    // One start past the end, as if the text ended with a line feed, so that every line ends where the next starts.
    m_starts.push_back(m_text.size() + 1);
    m_starts.shrink_to_fit();
    m_marks.assign(m_starts.size() - 1, Unknown);
}

QString LogLineModel::lineText(int line) const
{
    if (line < 0 || line >= lineCount())
        return QString();
    return QString::fromUtf8(m_text.constData() + m_starts[size_t(line)], lineLength(line));
}

bool LogLineModel::isErrorLine(int line) const
{
    if (line < 0 || line >= lineCount())
        return false;
    // A reference, so that the verdict is stored even from this const method; the marks are
    // mutable for that.
    unsigned char& mark = m_marks[size_t(line)];
    if (mark == Unknown)
        mark = RunSummary::isErrorLine(lineText(line)) ? Error : Clean;
    return mark == Error;
}

int LogLineModel::lineAt(int row) const
{
    // With the filter off, rows and lines are the same numbers and the row is not checked here.
    return m_errorsOnly ? m_shown.at(size_t(row)) : row;
}

std::vector<int> LogLineModel::longestLines(int count) const
{
    // One pass counts each line's characters (every byte that does not continue a UTF-8 sequence); a heap keeps the
    // longest lines seen, the shortest of them on top.
    const auto* text = reinterpret_cast<const unsigned char*>(m_text.constData());
    std::vector<std::pair<int, int>> kept; // characters, line
    kept.reserve(size_t(std::max(count, 0)) + 1);
    const auto more = [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first > b.first; };
    for (int line = 0; line < lineCount(); ++line) {
        const int start = m_starts[size_t(line)];
        const int length = lineLength(line);
        // A line never has more characters than bytes, so one with too few bytes is passed over
        // without counting.
        if (int(kept.size()) >= count && length <= kept.front().first)
            continue;
        int characters = 0;
        // "é" is the bytes C3 A9; A9 has the top bits 10 and is not counted, which leaves one
        // character.
        for (int i = 0; i < length; ++i)
            characters += (text[start + i] & 0xC0) != 0x80;
        if (int(kept.size()) < count) {
            kept.emplace_back(characters, line);
            std::push_heap(kept.begin(), kept.end(), more);
        } else if (characters > kept.front().first) {
            // Moves the shortest kept line to the back, where the new one overwrites it before the
            // heap is restored. On a tie the earlier line stays.
            std::pop_heap(kept.begin(), kept.end(), more);
            kept.back() = {characters, line};
            std::push_heap(kept.begin(), kept.end(), more);
        }
    }
    std::sort(kept.begin(), kept.end(), more);
    std::vector<int> lines;
    lines.reserve(kept.size());
    for (const auto& k : kept)
        lines.push_back(k.second);
    return lines;
}

void LogLineModel::setErrorsOnly(bool only)
{
    if (only == m_errorsOnly)
        return;
    beginResetModel();
    m_errorsOnly = only;
    filter();
    endResetModel();
}

void LogLineModel::filter()
{
    // With the filter off the list stays empty, and the row count comes from the lines instead.
    m_shown.clear();
    if (!m_errorsOnly)
        return;
    for (int line = 0; line < lineCount(); ++line) {
        if (isErrorLine(line))
            m_shown.push_back(line);
    }
}

int LogLineModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return m_errorsOnly ? int(m_shown.size()) : lineCount();
}

QVariant LogLineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const int line = lineAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return lineText(line);
    case Qt::SizeHintRole:
        return m_itemSize.isValid() ? QVariant(m_itemSize) : QVariant();
    case Qt::ForegroundRole:
        return isErrorLine(line) ? QVariant(QColor(170, 0, 0)) : QVariant();
    case Qt::DecorationRole:
        return isErrorLine(line) ? QVariant(m_errorIcon) : QVariant();
    case LogLines::errorRole:
        return isErrorLine(line);
    default:
        return QVariant();
    }
}
