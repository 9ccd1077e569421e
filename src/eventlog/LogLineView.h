#pragma once

#include <QListView>
#include <QStringList>

class LogLineModel;

// The event viewer's list of log lines: a list view over a LogLineModel in which every row has one size, the
// height of a line and the width of the widest one, so that the view lays out a million lines without asking for
// any of them.
class LogLineView : public QListView
{
    Q_OBJECT

public:
    explicit LogLineView(QWidget* parent = nullptr);

    LogLineModel* lineModel() const { return m_model; }
    // Shows the log's text (UTF-8, one line per "\n") or the lines in place of what the list showed.
    void setText(const QByteArray& utf8);
    void setLines(const QStringList& lines);
    void clear();

    // Every line of the log, whatever the filter shows.
    int lineCount() const;
    QString lineText(int line) const;
    // The rows the list shows: all lines, or the error lines only.
    int count() const;
    QString rowText(int row) const;
    QStringList shownLines() const;
    // The lines of the selected rows in their order, all shown lines when none is selected.
    QStringList selectedLines() const;
    void setErrorsOnly(bool only);

private:
    void measure();

    LogLineModel* m_model;
};
