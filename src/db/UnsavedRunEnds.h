#pragma once

#include "RunState.h"

#include <QList>
#include <QString>
#include <QStringList>

// The ends of runs (status and log) that could not be stored while the database was away, kept in the order the
// runs ended until the connection is back, so that a run at night loses neither when the server restarts.
class UnsavedRunEnds
{
public:
    // Stores the end of a run, after trying the ends kept before it again; when that fails, keeps it (at most the
    // newest 100) and answers false with the error.
    bool store(qint64 taskId, const QStringList& lines, RunState state, QString* error);
    // Stores the kept ends in order; those that fail stay, and the first failure's error is answered.
    bool flush(QString* error);
    bool isEmpty() const { return m_ends.isEmpty(); }
    // The console line that says an end was kept; a task without a name is named by its TaskId.
    static QString keptLine(qint64 taskId, const QString& taskName);

private:
    struct End
    {
        qint64 taskId;
        QStringList lines;
        RunState state;
    };
    QList<End> m_ends;
};
