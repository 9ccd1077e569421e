#pragma once

#include <QStringList>
#include <QSyntaxHighlighter>

// Colours script keywords and host calls, double-quoted strings, line comments and block comments.
class Highlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    // Block state: the block ends inside an open block comment.
    static constexpr int InComment = 1;

    explicit Highlighter(QTextDocument* parent);
    static const QStringList& words();

protected:
    void highlightBlock(const QString& text) override;

private:
    void colourWords(const QString& text);
    void colourStrings(const QString& text);
    void colourLineComments(const QString& text);
    void colourBlockComments(const QString& text);
};
