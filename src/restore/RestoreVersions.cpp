/*
 * Builds the list of places a restore can read from by joining what lies on disk with what the
 * records know. The folders found decide which versions exist; a record just adds the result and
 * the end time to the folder of the same name. read() fetches the records and hands them to
 * list(), which puts the destination first, and indexOf() finds an entry by name.
 */
#include "restore/RestoreVersions.h"

#include "copyjob/VersionListing.h"

#include <QDir>
#include <QHash>

#include <algorithm>

QString RestoreVersion::resultText(Result result)
{
    switch (result) {
    case Result::Clean:
        return QStringLiteral("Завершено без ошибок");
    case Result::WithErrors:
        return QStringLiteral("Завершено с ошибками");
    case Result::Unknown:
        break;
    }
    return QStringLiteral("результат неизвестен");
}

QString RestoreVersion::label() const
{
    // The destination has neither a run nor a date of its own, so it is shown by path alone.
    if (isDestination())
        return QStringLiteral("Каталог приемника целиком: ") + QDir::toNativeSeparators(path);
    QString text = name;
    if (made.isValid())
        text += QStringLiteral(" — ") + made.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    return text + QStringLiteral(" (") + resultText(result) + QLatin1Char(')');
}

namespace RestoreVersions {

QString folderFormat(const QString& nameAddDir)
{
    return nameAddDir.isEmpty() ? QStringLiteral("dd.MM.yyyy") : nameAddDir;
}

// The destination is added before anything can fail, so `versions` still holds it when the listing
// returns false.
bool list(const QString& destination, bool datedFolders, const QString& format, const QVector<StoredVersion>& stored,
          QVector<RestoreVersion>* versions, QString* error)
{
    versions->clear();
    RestoreVersion whole;
    whole.path = destination;
    versions->append(whole);
    if (!datedFolders)
        return true;
    QVector<VersionFolder> folders;
    if (!VersionListing::read(destination, format, &folders, error))
        return false;
    QHash<QString, StoredVersion> known;
    // A later record for the same folder replaces an earlier one. Records whose folder is gone are
    // never looked up and so add no version.
    for (const StoredVersion& version : stored)
        known.insert(version.folder, version);
    QVector<RestoreVersion> dated;
    for (const VersionFolder& folder : qAsConst(folders)) {
        RestoreVersion version;
        version.name = folder.name;
        version.path = destination + QLatin1Char('/') + folder.name;
        version.made = folder.made;
        const auto record = known.constFind(folder.name);
        // Without a record the version keeps the date from its folder and the result Unknown.
        if (record != known.cend()) {
            version.result = record->clean ? RestoreVersion::Result::Clean : RestoreVersion::Result::WithErrors;
            if (record->madeAt.isValid())
                version.made = record->madeAt;
        }
        dated.append(version);
    }
    // Newest first: the version a user looks for is most often the last one; equal times keep the name order.
    std::stable_sort(dated.begin(), dated.end(), [](const RestoreVersion& a, const RestoreVersion& b) {
        // Equal times fall back to the name in descending order, "b" before "a".
        if (a.made != b.made)
            return a.made > b.made;
        return a.name > b.name;
    });
    versions->append(dated);
    return true;
}

bool read(qint64 taskId, const QString& destination, bool datedFolders, const QString& format,
          QVector<RestoreVersion>* versions, QString* error)
{
    // Without dated folders the records are not read, so a failure there cannot hide the plain
    // destination.
    QVector<StoredVersion> stored;
    if (datedFolders && !VersionRecords::readVersions(taskId, &stored, error))
        return false;
    return list(destination, datedFolders, format, stored, versions, error);
}

int indexOf(const QVector<RestoreVersion>& versions, const QString& name)
{
    // An empty name matches the destination, the one entry whose name is left unset.
    for (int i = 0; i < versions.size(); ++i) {
        if (versions.at(i).name == name)
            return i;
    }
    return -1;
}

} // namespace RestoreVersions
