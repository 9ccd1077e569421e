/*
 * Hands a log, as lines or as UTF-8 bytes, to the list view's setters.
 */
#include "LogLines.h"

#include "LogLineView.h"

#include <QByteArray>
#include <QStringList>

namespace LogLines {

void show(LogLineView* list, const QStringList& lines)
{
    list->setLines(lines);
}

void show(LogLineView* list, const QByteArray& utf8)
{
    list->setText(utf8);
}

} // namespace LogLines
