#pragma once

#include <QRegularExpression>
#include <QString>
#include <QVector>

class QAbstractItemModel;

// A job's own copy of one filter list: per row the text (a mask, a file or a folder) and its mark.
class FilterTable
{
public:
    enum Mark
    {
        NoMark = 0,
        Exclude = 1,
        CopyOnly = 2
    };

    struct Row
    {
        QString text;
        int mark = NoMark;
        // The text read as a whole-name wildcard (`*`, `?`, `[...]`), case-sensitive.
        QRegularExpression wildcard;
    };

    FilterTable() = default;
    // Column 0 as text, column 1 as int, row by row; a null model gives an empty table.
    static FilterTable fromModel(const QAbstractItemModel* model);

    void append(const QString& text, int mark);
    // A mask that can select a name: not empty, and a wildcard pattern ("[" alone is none).
    static bool isValidMask(const QString& text);
    // True when a row that takes part in filtering (marked) is no valid mask; its text goes to *text.
    bool findInvalidMask(QString* text) const;
    const QVector<Row>& rows() const { return m_rows; }
    bool hasMark(int mark) const;
    bool isEmpty() const { return m_rows.isEmpty(); }

private:
    QVector<Row> m_rows;
};
