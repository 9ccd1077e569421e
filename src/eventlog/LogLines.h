#pragma once

#include <Qt>

class QListWidget;
class QStringList;

// The event viewer's list of log lines.
namespace LogLines {

// An item's data in this role is true when its line tells of a failure; such a line is marked by colour and icon.
constexpr int errorRole = Qt::UserRole + 1;

// Shows `lines` in place of the list's items, one line per item. Every item holds one line in the list's font, so
// the list takes one item's height for all of them instead of measuring thousands; its width is that of the
// longest line, so that the horizontal scroll still reaches the end of every line. Error lines are marked.
void show(QListWidget* list, const QStringList& lines);

} // namespace LogLines
