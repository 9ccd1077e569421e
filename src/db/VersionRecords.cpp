/*
 * Carries a task's version rules and its list of dated folders between the program's structs and
 * four stored procedures. Parameters and columns are matched by position, so the order of the
 * bound values and the column numbers have to follow the procedures. Both reads build their result
 * in a local value and hand it over at the end, which leaves the caller's object untouched when
 * the statement fails. The two name filters work on a list already read and need no database.
 */
#include "VersionRecords.h"

#include "Sql.h"

#include <QSqlQuery>

namespace VersionRecords {

bool writeRules(qint64 taskId, const VersionPolicy& policy, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("SET_VERSION_RULES"), 6),
                  {taskId, policy.link_versions ? 1 : 0, policy.keep_last, policy.keep_daily, policy.keep_weekly,
                   policy.keep_monthly}))
        return Sql::failed(error,
                           Sql::procedureError(QStringLiteral("записи данных"), QStringLiteral("SET_VERSION_RULES")));
    query.clear();
    return true;
}

bool readRules(qint64 taskId, VersionPolicy* policy, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_VERSION_RULES"), 1), {taskId}))
        return Sql::failed(error,
                           Sql::procedureError(QStringLiteral("выборки данных"), QStringLiteral("GET_VERSION_RULES")));
    // A task without a row gets this default-constructed policy, not whatever the caller's object
    // held before.
    VersionPolicy read;
    if (query.first()) {
        read.link_versions = Sql::int32(query, 0) != 0;
        read.keep_last = Sql::int32(query, 1);
        read.keep_daily = Sql::int32(query, 2);
        read.keep_weekly = Sql::int32(query, 3);
        read.keep_monthly = Sql::int32(query, 4);
    }
    query.clear();
    *policy = read;
    return true;
}

bool storeVersion(qint64 taskId, const QString& folder, const QDateTime& madeAt, bool clean, QString* error)
{
    // Answers true because a retry could not help: a false would make UnsavedRunEnds keep the
    // run's end and fail on the same name at every flush. A name of 255 UTF-16 units still goes
    // through, one of 256 does not.
    if (folder.isEmpty() || folder.size() > maxFolderName)
        return true;
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("STORE_TASK_VERSION"), 4),
                  {taskId, folder, madeAt, clean ? 1 : 0}))
        return Sql::failed(error,
                           Sql::procedureError(QStringLiteral("записи данных"), QStringLiteral("STORE_TASK_VERSION")));
    query.clear();
    return true;
}

bool readVersions(qint64 taskId, QVector<StoredVersion>* versions, QString* error)
{
    QSqlQuery query;
    query.setForwardOnly(true);
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_TASK_VERSIONS"), 1), {taskId}))
        return Sql::failed(error,
                           Sql::procedureError(QStringLiteral("выборки данных"), QStringLiteral("GET_TASK_VERSIONS")));
    QVector<StoredVersion> read;
    while (query.next())
        read.append({Sql::rawText(query, 0), query.value(1).toDateTime(), Sql::int32(query, 2) != 0});
    query.clear();
    *versions = read;
    return true;
}

// Keeps the order of `versions`. Together with failedNames it splits the list in two, each entry
// landing in exactly one of them by its `clean` mark.
QStringList cleanNames(const QVector<StoredVersion>& versions)
{
    QStringList names;
    for (const StoredVersion& version : versions) {
        if (version.clean)
            names.append(version.folder);
    }
    return names;
}

QStringList failedNames(const QVector<StoredVersion>& versions)
{
    QStringList names;
    for (const StoredVersion& version : versions) {
        if (!version.clean)
            names.append(version.folder);
    }
    return names;
}

} // namespace VersionRecords
