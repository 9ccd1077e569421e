/*
 * Runs one stored procedure per call to write, empty or read a task's status, log and percent.
 * Writes of status and log meet in one helper, which joins the lines and binds them with a status
 * code; the reads take the log from the first column of the first row, as lines or as bytes. Each
 * public function returns through Sql::failed with a text naming the procedure when its statement
 * fails. UnsavedRunEnds relies on that answer: a false from write or writePercent makes it keep
 * the run's end and try again.
 */
#include "TaskStatusLog.h"

#include "Sql.h"

#include <QSqlQuery>

namespace TaskStatusLog {

namespace {

// `what` follows "Ошибка " and so stands in the genitive: "записи логов" for task 7 gives "Ошибка
// записи логов задания ID: 7 Хранимая процедура WRITETASKSTATUS".
QString taskFailure(const QString& what, qint64 taskId, const QString& procedure)
{
    return QStringLiteral("Ошибка ") + what + QStringLiteral(" задания ID: ") + QString::number(taskId)
        + QStringLiteral(" Хранимая процедура ") + procedure;
}

// Answers false without a report, since write and clearErrors word the failure of the same
// procedure differently.
bool writeStatus(qint64 taskId, const QStringList& lines, const QVariant& statusCode)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("WRITETASKSTATUS"), 3),
                  {taskId, lines.join(QLatin1Char('\n')), statusCode}))
        return false;
    query.clear();
    return true;
}

} // namespace

bool write(qint64 taskId, const QStringList& lines, RunState state, QString* error)
{
    if (!writeStatus(taskId, lines, RunStates::statusCode(state)))
        return Sql::failed(error,
                           taskFailure(QStringLiteral("записи логов"), taskId, QStringLiteral("WRITETASKSTATUS")));
    return true;
}

bool clearErrors(qint64 taskId, QString* error)
{
    if (!writeStatus(taskId, QStringList(), RunStates::statusCode(RunState::None)))
        return Sql::failed(error,
                           taskFailure(QStringLiteral("записи состояния"), taskId, QStringLiteral("WRITETASKSTATUS")));
    return true;
}

bool clearLog(qint64 taskId, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("CLEARLOG"), 1), {taskId}))
        return Sql::failed(error,
                           taskFailure(QStringLiteral("удаления сообщений"), taskId, QStringLiteral("CLEARLOG")));
    query.clear();
    return true;
}

bool read(qint64 taskId, QStringList& lines, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GETTASKSTATUS"), 1), {taskId}))
        return Sql::failed(error, QStringLiteral("Ошибка выборки статуса задания (Хранимая процедура GETTASKSTATUS)"));
    // No row and an empty log both read as one empty line.
    query.first();
    // The newline is the only separator, so an entry that held one itself comes back as two:
    // {"a\nb", "c"} is stored as "a\nb\nc" and read as three lines.
    lines = Sql::text(query, 0).split(QLatin1Char('\n'));
    query.clear();
    return true;
}

bool readText(qint64 taskId, QByteArray& utf8, QString* error)
{
    QSqlQuery query;
    // Has to be set before the statement runs; the row is read once, so nothing needs to be cached
    // for going back.
    query.setForwardOnly(true);
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GETTASKSTATUS"), 1), {taskId}))
        return Sql::failed(error, QStringLiteral("Ошибка выборки статуса задания (Хранимая процедура GETTASKSTATUS)"));
    query.next();
    utf8 = Sql::utf8Text(query, 0);
    query.clear();
    // The driver grows the blob's bytes as it reads them; what it reserved beyond them goes back.
    utf8.squeeze();
    return true;
}

// The percent is bound as it comes, with no range check; UnsavedRunEnds leaves the call out for
// -1, a run without a percent.
bool writePercent(qint64 taskId, int percent, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("SET_TASK_PERCENT"), 2), {taskId, percent}))
        return Sql::failed(
            error,
            taskFailure(QStringLiteral("записи процента выполнения"), taskId, QStringLiteral("SET_TASK_PERCENT")));
    query.clear();
    return true;
}

bool clearAll(QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("CLEAR_ALL_TASKS_STATUS"), 0)))
        return Sql::failed(error,
                           QStringLiteral("Ошибка очистки логов заданий. Хранимая процедура CLEAR_ALL_TASKS_STATUS"));
    query.clear();
    return true;
}

} // namespace TaskStatusLog
