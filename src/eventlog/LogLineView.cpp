#include "LogLineView.h"

#include "LogLineModel.h"

#include <QFontMetricsF>
#include <QItemSelectionModel>
#include <QStyle>
#include <QtMath>

#include <algorithm>
#include <vector>

namespace {

// The widths of the lines the view measures: those with the most characters, more than a log has lines of about
// the same length as its longest.
constexpr int measuredLines = 200;

} // namespace

LogLineView::LogLineView(QWidget* parent)
    : QListView(parent)
    , m_model(new LogLineModel(this))
{
    setUniformItemSizes(true);
    setModel(m_model);
    m_model->setErrorIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
}

void LogLineView::setText(const QByteArray& utf8)
{
    m_model->setItemSize(QSize());
    m_model->setText(utf8);
    measure();
}

void LogLineView::setLines(const QStringList& lines)
{
    m_model->setItemSize(QSize());
    m_model->setLines(lines);
    measure();
}

void LogLineView::clear()
{
    m_model->clear();
}

void LogLineView::measure()
{
    // Error lines carry a mark of their own, drawn no taller than a line so that every row keeps one height.
    const int lineHeight = fontMetrics().height();
    setIconSize(QSize(lineHeight, lineHeight));
    if (m_model->lineCount() == 0)
        return;
    // The delegate's size of a plain line gives the height of every row and the room drawn around its text.
    const QStyleOptionViewItem option = viewOptions();
    const QModelIndex sample = m_model->index(m_model->rowCount() - 1, 0);
    QSize measured(0, lineHeight);
    int around = 0;
    if (sample.isValid()) {
        measured = itemDelegate()->sizeHint(option, sample);
        const QString text = sample.data().toString();
        around = measured.width() - fontMetrics().horizontalAdvance(text);
        if (m_model->isErrorLine(m_model->lineAt(sample.row())))
            around -= lineHeight + style()->pixelMetric(QStyle::PM_FocusFrameHMargin) * 2 + 4;
    }
    // Shaping each line costs as much as the layout it replaces; the advances of its characters, each looked up
    // once, give its width closely enough (kerning only narrows a line, so no end is cut off).
    const QFontMetricsF exact(font());
    std::vector<qreal> advances(0x10000, -1);
    qreal widest = 0;
    bool anyError = false;
    for (const int line : m_model->longestLines(measuredLines)) {
        qreal width = 0;
        for (const QChar c : m_model->lineText(line)) {
            qreal& advance = advances[c.unicode()];
            if (advance < 0)
                advance = exact.horizontalAdvance(c);
            width += advance;
        }
        widest = std::max(widest, width);
        anyError = anyError || m_model->isErrorLine(line);
    }
    // Only the measured lines are looked at for errors here; the room of the mark is kept whenever one of them or
    // the sample has it, and otherwise a marked line is as wide as it is with its mark.
    if (anyError || (sample.isValid() && m_model->isErrorLine(m_model->lineAt(sample.row()))))
        widest += lineHeight + style()->pixelMetric(QStyle::PM_FocusFrameHMargin) * 2 + 4;
    m_model->setItemSize(QSize(qCeil(widest) + around, qMax(measured.height(), lineHeight)));
    // The view keeps the size it took from its last row; a new text is measured anew.
    doItemsLayout();
}

int LogLineView::lineCount() const
{
    return m_model->lineCount();
}

QString LogLineView::lineText(int line) const
{
    return m_model->lineText(line);
}

int LogLineView::count() const
{
    return m_model->rowCount();
}

QString LogLineView::rowText(int row) const
{
    return row >= 0 && row < count() ? m_model->lineText(m_model->lineAt(row)) : QString();
}

QStringList LogLineView::shownLines() const
{
    QStringList lines;
    lines.reserve(count());
    for (int row = 0; row < count(); ++row)
        lines.append(rowText(row));
    return lines;
}

QStringList LogLineView::selectedLines() const
{
    QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return shownLines();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex& index : rows)
        lines.append(rowText(index.row()));
    return lines;
}

void LogLineView::setErrorsOnly(bool only)
{
    m_model->setErrorsOnly(only);
}
