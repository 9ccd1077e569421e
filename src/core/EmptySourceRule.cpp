/*
 * Decides from a task's earlier runs whether an empty source is an error, and words and places the
 * log line for it.
 */
#include "core/EmptySourceRule.h"

#include "platform/JobLog.h"

namespace EmptySourceRule {

bool applies(bool sourceEmpty, const QVector<RunRecord>& earlierRuns)
{
    if (!sourceEmpty)
        return false;
    for (const RunRecord& run : earlierRuns) {
        // One earlier run with a copied or replaced file is enough; runs without counts are passed
        // over.
        if (run.recorded && run.counts.counted() && run.counts.copied + run.counts.replaced > 0)
            return true;
    }
    return false;
}

QString line(const QString& taskName)
{
    return JobLog::taskLine(taskName,
                            QStringLiteral(". Ошибка: источник пуст, ни одного файла не найдено, хотя "
                                           "прежние запуски задания копировали файлы"));
}

void insertLine(QStringList& lines, const QString& line)
{
    // With 10 lines the new one goes to index 8; with fewer than two it goes first.
    lines.insert(qMax(0, lines.size() - 2), line);
}

} // namespace EmptySourceRule
