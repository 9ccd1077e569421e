/*
 * Copies a two-column model into rows of text, mark and compiled wildcard, so later changes of the
 * model do not reach the filter. Every row enters through append, which also stores a pattern that
 * failed to compile; findInvalidMask tells of it afterwards.
 */
#include "copyjob/FilterTable.h"

#include <QAbstractItemModel>

FilterTable FilterTable::fromModel(const QAbstractItemModel* model)
{
    FilterTable table;
    if (!model)
        return table;
    // A mark that does not convert to a number reads as 0, which is NoMark.
    for (int row = 0; row < model->rowCount(); ++row)
        table.append(model->index(row, 0).data().toString(), model->index(row, 1).data().toInt());
    return table;
}

void FilterTable::append(const QString& text, int mark)
{
    Row row;
    row.text = text;
    row.mark = mark;
    // Compiled once here, because the masks are tested against every file the job meets.
    row.wildcard.setPattern(QRegularExpression::anchoredPattern(QRegularExpression::wildcardToRegularExpression(text)));
    row.wildcard.optimize();
    m_rows.append(row);
}

bool FilterTable::hasMark(int mark) const
{
    for (const Row& r : m_rows) {
        if (r.mark == mark)
            return true;
    }
    return false;
}

bool FilterTable::isValidMask(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QRegularExpression::wildcardToRegularExpression(text)));
    return pattern.isValid();
}

bool FilterTable::findInvalidMask(QString* text) const
{
    for (const Row& r : m_rows) {
        // An empty text still compiles to a valid pattern, so it is tested apart.
        if (r.mark != NoMark && (r.text.isEmpty() || !r.wildcard.isValid())) {
            *text = r.text;
            return true;
        }
    }
    return false;
}
