#pragma once

#include "copyjob/VersionPolicy.h"
#include "db/VersionRecords.h"

#include <QDateTime>
#include <QString>
#include <QVector>

// What the version rules as the editor shows them would do to the versions a task has made so far: the dated
// folders directly under its destination, read from the disk, with the clean marks of the records, split by
// Retention::kept into those that stay and those that go, as the pruning after a run splits them. It removes nothing.
class VersionPreview
{
public:
    // What the records know of the run a version holds.
    enum class Result
    {
        Clean,
        Failed,
        // No record: made before the records kept versions, or by a run that never reached its end.
        Unknown
    };

    struct Entry
    {
        QString name;
        QDateTime made;
        Result result = Result::Unknown;
    };

    // Lists `destination` for real folders (a link is no version) whose names are exactly what `format` makes of
    // some moment, so that a folder of the user's own is never among them. A destination that does not exist holds
    // no version; false with `error` when it cannot be listed.
    bool read(const QString& destination, const QString& format, const VersionPolicy& policy,
              const QVector<StoredVersion>& recorded, QString* error);

    // Newest first.
    const QVector<Entry>& kept() const { return m_kept; }
    const QVector<Entry>& removed() const { return m_removed; }
    // The box's text: the folder, the versions that stay and those that go, each with what its run ended in.
    QString text() const;

private:
    QString m_destination;
    bool m_prunes = false;
    QVector<Entry> m_kept;
    QVector<Entry> m_removed;
};
