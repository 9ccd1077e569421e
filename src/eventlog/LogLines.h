#pragma once

#include <Qt>

class LogLineView;
class QByteArray;
class QStringList;

// The event viewer's list of log lines.
namespace LogLines {

// A row's data in this role is true when its line tells of a failure; such a line is marked by colour and icon.
constexpr int errorRole = Qt::UserRole + 1;

// Shows `lines` in place of the list's lines. Every row holds one line in the list's font, so the list takes one
// row's height for all of them instead of measuring thousands; its width is that of the longest line, so that the
// horizontal scroll still reaches the end of every line. Error lines are marked.
void show(LogLineView* list, const QStringList& lines);
// The same for a log's text as UTF-8 bytes, one line per "\n", which the list keeps as it is.
void show(LogLineView* list, const QByteArray& utf8);

} // namespace LogLines
