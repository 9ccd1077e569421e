#pragma once

#include "db/RunRecords.h"

#include <QString>
#include <QVector>

// A copy run that found no file in its sources, where earlier runs of the task copied files, most likely read a
// disk that went away or a folder that was emptied: it ends with errors. A run that finds nothing new in a source
// that still holds files is not affected.
namespace EmptySourceRule {

// Whether the rule turns a clean run with empty sources into one with errors, given the task's kept runs before it.
bool applies(bool sourceEmpty, const QVector<RunRecord>& earlierRuns);
// The log line that says why: "Задание <name>. Ошибка: источник пуст, ...".
QString line(const QString& taskName);
// Where the line goes in a copy run's log: before its two closing lines.
void insertLine(QStringList& lines, const QString& line);

} // namespace EmptySourceRule
