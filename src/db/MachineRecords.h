#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

class QSqlDatabase;

// A claim of a task's run as the database keeps it (TASK_CLAIMS).
struct TaskClaim
{
    qint64 taskId = 0;
    QString machine;
    qint64 processId = 0;
    QDateTime claimedAt;
    QDateTime heartbeat;
    // The heartbeat is at most the expiry old: the claimant is taken to run the task still.
    bool live = false;
};

// What CLAIM_TASK answered.
struct ClaimOutcome
{
    bool won = false;
    // A claim whose heartbeat had stopped was taken over; the holder fields name it.
    bool takenOver = false;
    // The claim that keeps the task when it was not won, or the one taken over.
    QString holderMachine;
    qint64 holderProcess = 0;
    QDateTime holderHeartbeat;
};

// Which computer runs which task on a database several computers share, the machine names seen there, and the claims
// that let one run of a task happen at a time across them, through their procedures on the default connection. A
// failing operation answers false with the text that reports it; a task that is gone stores nothing.
namespace MachineRecords {

// How long a claim whose heartbeat stopped keeps its task, when the settings do not say (claim_expiry_seconds).
constexpr int defaultClaimExpirySeconds = 180;
// The longest machine name the records keep.
constexpr int maxMachineName = 255;

// The host name, which names this computer when the settings do not (machine_name).
QString hostName();
// Whether two machine names name the same computer: compared without case and surrounding blanks.
bool sameMachine(const QString& a, const QString& b);
// Whether a task given to `taskMachine` runs on `thisMachine`: a task without a machine runs everywhere.
bool runsOn(const QString& taskMachine, const QString& thisMachine);
// Whether `db` is opened on a server that several computers may share: only there do tasks get a machine and runs a
// claim. A database that the embedded engine opens (no host) belongs to the one computer that holds the file.
bool isShared(const QSqlDatabase& db);
// The same for the default connection.
bool isShared();

// SET_TASK_MACHINE; an empty name gives the task back to every computer.
bool setTaskMachine(qint64 taskId, const QString& machine, QString* error);
// GET_TASK_MACHINE: empty for a task that runs wherever the program runs.
bool taskMachine(qint64 taskId, QString* machine, QString* error);
// GET_TASK_MACHINES: every task that has a machine, and the number of the latest change of any (see readEdits).
bool readTaskMachines(QHash<qint64, QString>& machines, qint64* edits, QString* error);
// The number of the latest change of any task's machine; it grows with each SET_TASK_MACHINE.
bool readEdits(qint64* edits, QString* error);

// NOTE_MACHINE: this computer opened the database at `when`.
bool noteMachine(const QString& machine, const QDateTime& when, QString* error);
// GET_MACHINES: every name that opened the database or that a task is given to, sorted, each once.
bool machineNames(QStringList& names, QString* error);

// CLAIM_TASK in one statement: the claim is won when the task has none, when this process holds it already, or when
// the one there stopped beating more than `expirySeconds` ago; two claimants at once never both win.
bool claimTask(qint64 taskId, const QString& machine, qint64 processId, int expirySeconds, ClaimOutcome* outcome,
               QString* error);
// BEAT_TASK_CLAIMS: renews the heartbeat of every claim of this process.
bool beatClaims(const QString& machine, qint64 processId, QString* error);
// RELEASE_TASK_CLAIM: lets the claim go when this process still holds it.
bool releaseClaim(qint64 taskId, const QString& machine, qint64 processId, QString* error);
// GET_TASK_CLAIMS: every claim, each live or not by `expirySeconds`.
bool readClaims(int expirySeconds, QVector<TaskClaim>& claims, QString* error);

} // namespace MachineRecords
