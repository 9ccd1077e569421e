#pragma once

#include "ExchangedTask.h"

#include <QString>
#include <QVector>

class QIODevice;
class QStandardItemModel;

// The XML task file: root TASKS, per task a TASK_DATA and a TASK_PLAN element, every value an element text.
namespace TaskFile {

// Writes the whole document; false when the device refused the writing.
bool write(QIODevice* device, const QVector<ExchangedTask>& tasks, QString* error);
// Reads and checks the whole document before anything is stored: false with the reader's description for a
// malformed or truncated file, a file of another kind, a document type declaration, a TASK_DATA or TASK_PLAN
// without its partner, or a value its field cannot hold. A field whose element a task lacks keeps the previous
// task's value, but for stale_days and the version rules after it (link_versions, keep_last, keep_daily,
// keep_weekly, keep_monthly): files made before them have none, and their tasks are not watched (0) and keep every
// version; for enable_scheduler, without which a task's schedule is off; and for machine, without which a task
// takes the computer its import gives it.
bool read(QIODevice* device, QVector<ExchangedTask>& tasks, QString* error);

// A model's rows (column 0 text, column 1 mark) from the first to the last; a null model gives none.
FilterEntries entriesOf(const QStandardItemModel* model);
// Replaces the model's rows by the entries, two columns, in the edit role.
void fillModel(QStandardItemModel* model, const FilterEntries& entries);

} // namespace TaskFile
