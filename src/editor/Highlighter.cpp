/*
 * Colours one text block at a time in four passes: words, strings, line comments, block comments.
 * A later pass overwrites the format of an earlier one on the same characters, so a keyword inside
 * a string or comment ends up green; the order of the calls in highlightBlock matters for that.
 * The block state is all that passes from one block to the next, and only the block comment pass
 * uses it.
 */
#include "Highlighter.h"

#include <QRegularExpression>

namespace {

const QString charsAfter = QStringLiteral("(. [,{");
const QString charsBefore = QStringLiteral(")([{. ],}");

} // namespace

Highlighter::Highlighter(QTextDocument* parent)
    : QSyntaxHighlighter(parent)
{
}

const QStringList& Highlighter::words()
{
    static const char* const names[] = {"NaN",         "abstract",      "boolean",     "break",
                                        "byte",        "case",          "catch",       "char",
                                        "class",       "const",         "constructor", "continue",
                                        "debugger",    "default",       "delete",      "do",
                                        "double",      "else",          "enum",        "export",
                                        "extends",     "false",         "final",       "finally",
                                        "float",       "for",           "function",    "goto",
                                        "if",          "implements",    "import",      "in",
                                        "instanceof",  "int",           "interface",   "long",
                                        "native",      "new",           "package",     "private",
                                        "protected",   "public",        "return",      "short",
                                        "static",      "super",         "switch",      "synchronized",
                                        "this",        "throw",         "throws",      "transient",
                                        "true",        "try",           "typeof",      "undefined",
                                        "var",         "void",          "volatile",    "while",
                                        "with",        "Infinity",      "engine",      "writeLn",
                                        "write",       "clearConsole",  "showMessage", "getFileDateTime",
                                        "writeToFile", "copyFile",      "copyDir",     "clearDir",
                                        "executeFile", "getLocation",   "pause",       "runFile",
                                        "deleteFile",  "GetDiskFreeSp", "GetDirSize"};
    // Built on the first call and shared from then on, since highlightBlock asks for the list with
    // every block.
    static const QStringList table = [] {
        QStringList list;
        for (const char* name : names)
            list << QLatin1String(name);
        return list;
    }();
    return table;
}

void Highlighter::highlightBlock(const QString& text)
{
    colourWords(text);
    colourStrings(text);
    colourLineComments(text);
    colourBlockComments(text);
}

void Highlighter::colourWords(const QString& text)
{
    for (const QString& word : words()) {
        const int n = word.size();
        // A hit counts when the word is the whole block, or when a character of charsAfter follows
        // it and the block start or a character of charsBefore precedes it. In "if (x)" the hit at
        // 0 is followed by a space and is coloured; the "if" inside "notify(" is followed by "y"
        // and is not.
        for (int p = text.indexOf(word); p >= 0; p = text.indexOf(word, p + n)) {
            bool coloured = text == word;
            if (!coloured && p + n < text.size() && charsAfter.contains(text.at(p + n)))
                coloured = p == 0 || charsBefore.contains(text.at(p - 1));
            if (coloured)
                setFormat(p, n, QColor(Qt::darkYellow));
        }
    }
}

void Highlighter::colourStrings(const QString& text)
{
    int open = text.indexOf(QLatin1Char('"'));
    while (open >= 0) {
        const int close = text.indexOf(QLatin1Char('"'), open + 1);
        if (close < 0)
            break;
        // The quotes keep their own colour. In a = "xy" they stand at 4 and 7, so two characters
        // from 5 are coloured; a quote without a partner ends the loop uncoloured.
        setFormat(open + 1, close - open - 1, QColor(Qt::darkGreen));
        open = text.indexOf(QLatin1Char('"'), close + 1);
    }
}

void Highlighter::colourLineComments(const QString& text)
{
    static const QRegularExpression lineComment(QStringLiteral("//[^\n]*"));
    auto matches = lineComment.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        setFormat(int(match.capturedStart()), int(match.capturedLength()), QColor(Qt::darkGreen));
    }
}

void Highlighter::colourBlockComments(const QString& text)
{
    static const QRegularExpression opening(QStringLiteral("/\\*"));
    static const QRegularExpression closing(QStringLiteral("\\*/"));
    // The state is set anew for every block, because a change of it makes QSyntaxHighlighter go on
    // to the next block. Without the reset, a comment that has since been closed would keep
    // colouring the text below it.
    setCurrentBlockState(0);
    int start = previousBlockState() == InComment ? 0 : int(text.indexOf(opening));
    while (start >= 0) {
        const QRegularExpressionMatch end = closing.match(text, start);
        int length;
        if (!end.hasMatch()) {
            setCurrentBlockState(InComment);
            length = text.size() - start;
        } else {
            length = int(end.capturedEnd()) - start;
        }
        setFormat(start, length, QColor(Qt::darkGreen));
        start = int(text.indexOf(opening, start + length));
    }
}
