/*
 * Turns each question about task machines, computers seen and run claims into a statement on the
 * default connection and copies its answer into plain values. No state is kept here: programs on
 * different computers meet only through the database's rows. A claim is taken by claimTask, kept
 * alive by beatClaims and ended by releaseClaim, and the three must be given the same machine and
 * process number to mean the same claim. Lists are built in a local container and handed over at
 * the end, so a failed read leaves the caller's container as it was.
 */
#include "MachineRecords.h"

#include "Sql.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QThread>

#include <algorithm>

namespace MachineRecords {

namespace {

QString reading(const QString& procedure)
{
    return Sql::procedureError(QStringLiteral("выборки данных"), procedure);
}

QString writing(const QString& procedure)
{
    return Sql::procedureError(QStringLiteral("записи данных"), procedure);
}

// Every machine name sent to a procedure passes through here, so beatClaims and releaseClaim send
// exactly the spelling that claimTask stored. Trimming comes before the cut so that leading blanks
// take none of the 255 characters.
QString kept(const QString& machine)
{
    return machine.trimmed().left(maxMachineName);
}

} // namespace

QString hostName()
{
    return QSysInfo::machineHostName();
}

// " PC-1 " and "pc-1" are the same machine. Two blank names also compare equal.
bool sameMachine(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// The blank test is needed beside sameMachine, which would answer false for a task without a
// machine on "PC-1".
bool runsOn(const QString& taskMachine, const QString& thisMachine)
{
    return taskMachine.trimmed().isEmpty() || sameMachine(taskMachine, thisMachine);
}

// Looks only at the connection's settings, so it also answers for a closed connection; an invalid
// one counts as not shared.
bool isShared(const QSqlDatabase& db)
{
    return db.isValid() && !db.hostName().trimmed().isEmpty();
}

bool isShared()
{
    // The false keeps database() from opening a closed connection merely to answer this.
    return isShared(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false));
}

bool setTaskMachine(qint64 taskId, const QString& machine, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("SET_TASK_MACHINE"), 2), {taskId, kept(machine)}))
        return Sql::failed(error, writing(QStringLiteral("SET_TASK_MACHINE")));
    query.clear();
    return true;
}

// A task without a row answers true with an empty name, which runsOn then takes as running
// everywhere.
bool taskMachine(qint64 taskId, QString* machine, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_TASK_MACHINE"), 1), {taskId}))
        return Sql::failed(error, reading(QStringLiteral("GET_TASK_MACHINE")));
    *machine = query.first() ? Sql::text(query, 0) : QString();
    query.clear();
    return true;
}

bool readTaskMachines(QHash<qint64, QString>& machines, qint64* edits, QString* error)
{
    QSqlQuery query;
    query.setForwardOnly(true);
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_TASK_MACHINES"), 0)))
        return Sql::failed(error, reading(QStringLiteral("GET_TASK_MACHINES")));
    QHash<qint64, QString> read;
    bool numbered = false;
    while (query.next()) {
        read.insert(Sql::int64(query, 0), Sql::text(query, 1));
        // The change number is taken from the first row alone. With a null edits neither this nor
        // the separate read below happens.
        if (edits && !numbered) {
            *edits = Sql::int64(query, 2);
            numbered = true;
        }
    }
    query.clear();
    // With no row the number comes by itself.
    if (edits && !numbered && !readEdits(edits, error))
        return false;
    // Reached only when the number, if asked for, is known too, so a failed readEdits leaves the
    // caller's map unchanged.
    machines = read;
    return true;
}

bool readEdits(qint64* edits, QString* error)
{
    QSqlQuery query;
    // A step of 0 reads the generator without advancing it; RDB$DATABASE serves as a table of one
    // row.
    if (!Sql::run(query, QStringLiteral("SELECT GEN_ID(TASK_MACHINE_EDITS, 0) FROM RDB$DATABASE")) || !query.first())
        return Sql::failed(error, reading(QStringLiteral("GET_TASK_MACHINES")));
    *edits = Sql::int64(query, 0);
    query.clear();
    return true;
}

bool noteMachine(const QString& machine, const QDateTime& when, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("NOTE_MACHINE"), 2), {kept(machine), when}))
        return Sql::failed(error, writing(QStringLiteral("NOTE_MACHINE")));
    query.clear();
    return true;
}

bool machineNames(QStringList& names, QString* error)
{
    QSqlQuery query;
    query.setForwardOnly(true);
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_MACHINES"), 0)))
        return Sql::failed(error, reading(QStringLiteral("GET_MACHINES")));
    QStringList read;
    while (query.next()) {
        const QString name = Sql::text(query, 0);
        // Names that differ only in case name one computer.
        bool known = false;
        // Each name is compared with those already kept, so the first spelling stays: "PC-1"
        // followed by "pc-1" lists only "PC-1".
        for (const QString& other : qAsConst(read))
            known = known || sameMachine(other, name);
        if (!known && !name.isEmpty())
            read.append(name);
    }
    query.clear();
    names = read;
    return true;
}

// The return value says whether the database answered, not whether the task was won: a refused
// claim returns true with outcome->won false. The outcome is written only when true is returned.
bool claimTask(qint64 taskId, const QString& machine, qint64 processId, int expirySeconds, ClaimOutcome* outcome,
               QString* error)
{
    ClaimOutcome read;
    {
        QSqlQuery query;
        if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("CLAIM_TASK"), 4),
                      {taskId, kept(machine), processId, qMax(0, expirySeconds)}))
            return Sql::failed(error, writing(QStringLiteral("CLAIM_TASK")));
        if (query.first()) {
            read.won = Sql::int32(query, 0) != 0;
            read.takenOver = Sql::int32(query, 1) != 0;
            read.holderMachine = Sql::text(query, 2);
            read.holderProcess = Sql::int64(query, 3);
            read.holderHeartbeat = query.value(4).toDateTime();
        }
        // The procedure writes in the transaction of its query, which commits only when the query is cleared: the
        // claim is the database's, and other computers see it, from here on.
        query.clear();
    }
    // Lost to a claim made at the same moment, whose row its transaction has not committed yet: the holder is read
    // once that commit is seen, for a few moments at most, so that the refusal can name it.
    for (int tries = 0; !read.won && read.holderMachine.isEmpty() && tries < 20; ++tries) {
        QVector<TaskClaim> claims;
        // A failure here only ends the wait. The claim itself was already answered, so the refusal
        // is still returned, just without a holder's name.
        if (!readClaims(qMax(0, expirySeconds), claims, nullptr))
            break;
        const auto holder = std::find_if(claims.cbegin(), claims.cend(),
                                         [taskId](const TaskClaim& claim) { return claim.taskId == taskId; });
        if (holder != claims.cend()) {
            read.holderMachine = holder->machine;
            read.holderProcess = holder->processId;
            read.holderHeartbeat = holder->heartbeat;
            break;
        }
        // Twenty rounds of 25 ms make at most about half a second of sleep, besides the reads, and
        // it blocks the calling thread.
        QThread::msleep(25);
    }
    *outcome = read;
    return true;
}

// Machine and process are sent together because process numbers are unique only within one
// computer.
bool beatClaims(const QString& machine, qint64 processId, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("BEAT_TASK_CLAIMS"), 2), {kept(machine), processId}))
        return Sql::failed(error, writing(QStringLiteral("BEAT_TASK_CLAIMS")));
    query.clear();
    return true;
}

bool releaseClaim(qint64 taskId, const QString& machine, qint64 processId, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("RELEASE_TASK_CLAIM"), 3),
                  {taskId, kept(machine), processId}))
        return Sql::failed(error, writing(QStringLiteral("RELEASE_TASK_CLAIM")));
    query.clear();
    return true;
}

// Expired claims are listed too. The procedure decides in column 5 whether a claim is live, so
// this computer's clock is not consulted here; a negative expiry is sent as 0.
bool readClaims(int expirySeconds, QVector<TaskClaim>& claims, QString* error)
{
    QSqlQuery query;
    query.setForwardOnly(true);
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_TASK_CLAIMS"), 1), {qMax(0, expirySeconds)}))
        return Sql::failed(error, reading(QStringLiteral("GET_TASK_CLAIMS")));
    QVector<TaskClaim> read;
    while (query.next()) {
        TaskClaim claim;
        claim.taskId = Sql::int64(query, 0);
        claim.machine = Sql::text(query, 1);
        claim.processId = Sql::int64(query, 2);
        claim.claimedAt = query.value(3).toDateTime();
        claim.heartbeat = query.value(4).toDateTime();
        claim.live = Sql::int32(query, 5) != 0;
        read.append(claim);
    }
    query.clear();
    claims = read;
    return true;
}

} // namespace MachineRecords
