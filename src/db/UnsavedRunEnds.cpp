#include "UnsavedRunEnds.h"

#include "TaskStatusLog.h"

bool UnsavedRunEnds::store(qint64 taskId, const QStringList& lines, RunState state, QString* error)
{
    m_ends.append({taskId, lines, state});
    return flush(error);
}

bool UnsavedRunEnds::flush(QString* error)
{
    while (!m_ends.isEmpty()) {
        const End& end = m_ends.first();
        if (!TaskStatusLog::write(end.taskId, end.lines, end.state, error))
            return false;
        m_ends.removeFirst();
    }
    return true;
}
