#pragma once

class QListWidget;
class QStringList;

// The event viewer's list of log lines.
namespace LogLines {

// Shows `lines` in place of the list's items, one line per item. Every item holds one line in the list's font, so
// the list takes one item's height for all of them instead of measuring thousands; its width is that of the
// longest line, so that the horizontal scroll still reaches the end of every line.
void show(QListWidget* list, const QStringList& lines);

} // namespace LogLines
