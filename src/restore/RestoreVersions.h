#pragma once

#include "db/VersionRecords.h"

#include <QDateTime>
#include <QString>
#include <QVector>

// One thing a copy task's backup can be restored from: its destination as a whole, or one of its dated sub-folders.
struct RestoreVersion
{
    enum class Result
    {
        // The run that made it ended without errors.
        Clean,
        WithErrors,
        // The records do not know its run: the plain destination, or a folder made before runs were kept.
        Unknown
    };

    // Empty for the destination itself, else the dated folder's name.
    QString name;
    QString path;
    // When its run ended as the records know it, else when its name says it was made; invalid for the destination.
    QDateTime made;
    Result result = Result::Unknown;

    bool isDestination() const { return name.isEmpty(); }
    // "Каталог приемника" or the folder's name, with its date and the result of its run, as the version list shows it.
    QString label() const;
    static QString resultText(Result result);
};

namespace RestoreVersions {

// The dated folder format of a task: its own, or the one a run uses when the task gives none.
QString folderFormat(const QString& nameAddDir);

// The versions under `destination`: the destination itself first, then, for a task with dated sub-folders, each of
// its dated folders newest first, their run results taken from `stored`. False with `error` when the destination
// exists but cannot be listed.
bool list(const QString& destination, bool datedFolders, const QString& format, const QVector<StoredVersion>& stored,
          QVector<RestoreVersion>* versions, QString* error);

// The same for the stored task `taskId`, its run results read from the records.
bool read(qint64 taskId, const QString& destination, bool datedFolders, const QString& format,
          QVector<RestoreVersion>* versions, QString* error);

// The version named `name` (empty: the destination) in `versions`; -1 when there is none.
int indexOf(const QVector<RestoreVersion>& versions, const QString& name);

} // namespace RestoreVersions
