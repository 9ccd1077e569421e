#include "LogLineModel.h"

#include "LogLines.h"
#include "job/RunSummary.h"

#include <QColor>

#include <algorithm>
#include <cstring>
#include <numeric>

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
    m_starts.shrink_to_fit();
    m_marks.assign(m_starts.size(), Unknown);
}

int LogLineModel::lineLength(int line) const
{
    const int end = line + 1 < lineCount() ? m_starts[size_t(line) + 1] - 1 : m_text.size();
    return end - m_starts[size_t(line)];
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
    unsigned char& mark = m_marks[size_t(line)];
    if (mark == Unknown)
        mark = RunSummary::isErrorLine(lineText(line)) ? Error : Clean;
    return mark == Error;
}

int LogLineModel::lineAt(int row) const
{
    return m_errorsOnly ? m_shown.at(size_t(row)) : row;
}

std::vector<int> LogLineModel::longestLines(int count) const
{
    // A line has no more characters than bytes, so the lines are visited longest in bytes first, a batch at a time,
    // until no line left can have more characters than the shortest of the ones kept.
    std::vector<int> order(m_starts.size());
    std::iota(order.begin(), order.end(), 0);
    const auto longer = [this](int a, int b) { return lineLength(a) > lineLength(b); };
    std::vector<std::pair<int, int>> kept; // characters, line
    const auto characters = [this](int line) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(m_text.constData()) + m_starts[size_t(line)];
        const int length = lineLength(line);
        int n = 0;
        for (int i = 0; i < length; ++i)
            n += (p[i] & 0xC0) != 0x80;
        return n;
    };
    const size_t batch = size_t(std::max(count, 1)) * 4;
    for (size_t from = 0; from < order.size();) {
        const size_t to = std::min(order.size(), from + batch);
        std::nth_element(order.begin() + long(from), order.begin() + long(to) - 1, order.end(), longer);
        std::sort(order.begin() + long(from), order.begin() + long(to), longer);
        bool done = false;
        for (size_t i = from; i < to; ++i) {
            const int line = order[i];
            if (int(kept.size()) >= count && lineLength(line) <= kept.back().first) {
                done = true;
                break;
            }
            kept.emplace_back(characters(line), line);
            std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            if (int(kept.size()) > count)
                kept.pop_back();
        }
        if (done)
            break;
        from = to;
    }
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
