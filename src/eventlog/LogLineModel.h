#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QIcon>
#include <QSize>
#include <QStringList>

#include <vector>

// The lines of one log as the event viewer lists them. The text is kept once, as the UTF-8 bytes the database gives,
// with the offset of each line; a line becomes a QString only when the view asks for it, so that a log of fifty
// megabytes costs little more than its bytes. Error lines are found as they are asked for and remembered; the
// filter of error lines reads every line once.
class LogLineModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit LogLineModel(QObject* parent = nullptr);

    // The log's text, split at every "\n" with empty parts kept, so at least one line.
    void setText(const QByteArray& utf8);
    void setLines(const QStringList& lines);
    // No line at all, as the list of a log cleared from the viewer.
    void clear();

    int lineCount() const { return m_starts.empty() ? 0 : int(m_starts.size()) - 1; }
    QString lineText(int line) const;
    bool isErrorLine(int line) const;
    // The line that row `row` shows.
    int lineAt(int row) const;
    // The lines, among all, with the most characters, longest first: the ones whose width the view measures.
    std::vector<int> longestLines(int count) const;

    void setErrorsOnly(bool only);
    bool errorsOnly() const { return m_errorsOnly; }
    // The size of every row; an invalid size lets the delegate measure a row itself.
    void setItemSize(const QSize& size) { m_itemSize = size; }
    void setErrorIcon(const QIcon& icon) { m_errorIcon = icon; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    enum Mark : unsigned char
    {
        Unknown,
        Clean,
        Error
    };

    void indexLines();
    void filter();
    int lineLength(int line) const { return m_starts[size_t(line) + 1] - m_starts[size_t(line)] - 1; }

    QByteArray m_text;
    // Where each line starts, and one more start past the end of the text.
    std::vector<int> m_starts;
    mutable std::vector<unsigned char> m_marks;
    std::vector<int> m_shown;
    bool m_errorsOnly = false;
    QSize m_itemSize;
    QIcon m_errorIcon;
};
