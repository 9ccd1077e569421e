#pragma once

#include "job/RunCounts.h"

#include <QColor>
#include <QString>

// The words and colours in which the event viewer and `rendal --list` tell what a run did.
namespace RunSummary {

QString resultText(RunCounts::Result result);
// The result's text colour and background, readable at 4.5:1; an invalid background keeps the view's own.
QColor resultColour(RunCounts::Result result);
QColor resultBackground(RunCounts::Result result);
// "1 204" with the program's digit grouping.
QString countText(qint64 count);
// "3,1 ГБ", "512 Б".
QString sizeText(qint64 bytes);
// "1 ч. 02 мин. 05 сек.", "0 мин. 07 сек."; empty when unknown.
QString durationText(qint64 seconds);
// "скопировано 1 204, заменено 17, пропущено 18 790, ошибок 2, записано 3,1 ГБ"; empty for a run that counted
// nothing.
QString countsText(const RunCounts& counts);
// Whether a log line tells of a failure, so that the viewer marks it.
bool isErrorLine(const QString& line);

} // namespace RunSummary
