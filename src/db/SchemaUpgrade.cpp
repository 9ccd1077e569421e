#include "SchemaUpgrade.h"

#include "SchemaScript.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

const QString runTable = QStringLiteral("TASK_LOG_RUNS");
const QString healthTable = QStringLiteral("TASK_HEALTH");
// The notes of changed schedules with their sequence and triggers, named by either.
const QStringList& planChangeNames()
{
    static const QStringList names{QStringLiteral("TASK_PLAN_CHANGES"), QStringLiteral("TASK_PLAN_COMMITS")};
    return names;
}
const QString runRecordTable = QStringLiteral("TASK_RUN_RECORDS");

// The run records' procedure that reads only the log table, added with them.
const QStringList& runRecordProcedures()
{
    static const QStringList procedures{QStringLiteral("GET_RUN_LOG")};
    return procedures;
}

const QStringList& versionTables()
{
    static const QStringList tables{QStringLiteral("TASK_VERSION_RULES"), QStringLiteral("TASK_VERSIONS")};
    return tables;
}

// The machines of tasks, the names seen and the claims of runs, with the sequence that counts the machines' changes.
const QStringList& machineTables()
{
    static const QStringList tables{QStringLiteral("TASK_MACHINES"), QStringLiteral("TASK_MACHINES_SEEN"),
                                    QStringLiteral("TASK_CLAIMS")};
    return tables;
}
const QString machineEdits = QStringLiteral("TASK_MACHINE_EDITS");

// The filter lists' entries, moved from a table whose 8000-character column made every insert fill a record of 32 KB
// to one whose column of 4096 bytes holds any path; the procedures that read or write them keep their parameters.
const QString listTable = QStringLiteral("TASK_LIST_ITEMS");
const int listEntryLength = 4096;

// Procedures over the tables every database has, added alone.
const QStringList& ownProcedures()
{
    static const QStringList procedures{QStringLiteral("SET_TASK_PERCENT")};
    return procedures;
}

// Answers false only when the statement fails. No row is a success with a null value, so a missing
// procedure later reads as an empty source and leads to the upgrade.
bool singleValue(QSqlDatabase& db, const QString& statement, const QString& name, QVariant* value)
{
    QSqlQuery query(db);
    if (!query.prepare(statement))
        return false;
    query.bindValue(0, name);
    if (!query.exec())
        return false;
    *value = query.next() ? query.value(0) : QVariant();
    return true;
}

// The first column of the first row of `statement`, invalid when there is no row.
bool firstValue(QSqlDatabase& db, const QString& statement, QVariant* value, QString* error)
{
    QSqlQuery query(db);
    if (!query.exec(statement)) {
        if (error)
            *error = query.lastError().text();
        return false;
    }
    *value = query.next() ? query.value(0) : QVariant();
    return true;
}

const QRegularExpression& createProcedure()
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*CREATE\\s+PROCEDURE\\s+(\\w+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

QRegularExpression namesTable(const QString& table)
{
    return QRegularExpression(QStringLiteral("\\b") + table + QStringLiteral("\\b"),
                              QRegularExpression::CaseInsensitiveOption);
}

// The statements of the schema that name any of `tables`, in script order.
QStringList statementsNaming(const QStringList& tables)
{
    QVector<QRegularExpression> names;
    for (const QString& table : tables)
        names.append(namesTable(table));
    QStringList found;
    for (const QString& statement : SchemaScript::statements(SchemaScript::taskDatabaseSchema())) {
        for (const QRegularExpression& name : qAsConst(names)) {
            if (name.match(statement).hasMatch()) {
                found.append(statement);
                break;
            }
        }
    }
    return found;
}

// The steps that make each of `tables` not in `present` and create or replace the procedures that use any of them.
QStringList stepsFor(const QStringList& tables, const QSet<QString>& present)
{
    QStringList steps;
    for (const QString& statement : statementsNaming(tables)) {
        if (createProcedure().match(statement).hasMatch()) {
            QString alter = statement;
            alter.replace(QRegularExpression(QStringLiteral("^\\s*CREATE\\s+PROCEDURE\\b"),
                                             QRegularExpression::CaseInsensitiveOption),
                          QStringLiteral("CREATE OR ALTER PROCEDURE"));
            steps.append(alter);
            continue;
        }
        // A table's own statements (the table, its indexes) name no other table of the part.
        for (const QString& table : tables) {
            if (!present.contains(table) && namesTable(table).match(statement).hasMatch()) {
                steps.append(statement);
                break;
            }
        }
    }
    return steps;
}

QStringList stepsFor(const QString& table, bool hasTable)
{
    return stepsFor(QStringList{table}, hasTable ? QSet<QString>{table} : QSet<QString>{});
}

QStringList proceduresOf(const QStringList& tables)
{
    QStringList names;
    for (const QString& statement : statementsNaming(tables)) {
        const auto match = createProcedure().match(statement);
        if (match.hasMatch())
            names.append(match.captured(1).toUpper());
    }
    return names;
}

bool runSteps(QSqlDatabase& db, const QStringList& steps, QString* error)
{
    for (const QString& step : steps) {
        QSqlQuery query(db);
        if (!query.exec(step)) {
            if (error)
                *error = query.lastError().text() + QStringLiteral(" — ") + step.left(80);
            return false;
        }
    }
    return true;
}

bool hasTable(QSqlDatabase& db, const QString& table, bool* has)
{
    QVariant count;
    if (!singleValue(db, QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?"), table,
                     &count))
        return false;
    *has = count.toInt() > 0;
    return true;
}

// The log kept as one row per run: the table, and a WRITETASKSTATUS that writes into it.
SchemaUpgrade::Outcome upgradeLogRuns(QSqlDatabase& db, QString* error)
{
    bool table = false;
    QVariant source;
    if (!hasTable(db, runTable, &table)
        || !singleValue(db,
                        QStringLiteral("SELECT RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = ?"),
                        QStringLiteral("WRITETASKSTATUS"), &source)) {
        if (error)
            *error = db.lastError().text();
        return SchemaUpgrade::Outcome::Failed;
    }
    const QString writer
        = source.type() == QVariant::ByteArray ? QString::fromUtf8(source.toByteArray()) : source.toString();
    if (table && writer.contains(runTable, Qt::CaseInsensitive))
        return SchemaUpgrade::Outcome::NothingToDo;
    // The run records name the log table too, but come as a part of their own, after it.
    QStringList steps = stepsFor(runTable, table);
    steps.erase(std::remove_if(steps.begin(), steps.end(),
                               [](const QString& step) { return namesTable(runRecordTable).match(step).hasMatch(); }),
                steps.end());
    return runSteps(db, steps, error) ? SchemaUpgrade::Outcome::Upgraded : SchemaUpgrade::Outcome::Failed;
}

// A part made of new tables and the procedures that use them: each table that is missing and each procedure.
SchemaUpgrade::Outcome upgradeTables(QSqlDatabase& db, const QStringList& tables, QString* error)
{
    QSet<QString> present;
    for (const QString& table : tables) {
        bool has = false;
        if (!hasTable(db, table, &has)) {
            if (error)
                *error = db.lastError().text();
            return SchemaUpgrade::Outcome::Failed;
        }
        if (has)
            present.insert(table);
    }
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT TRIM(RDB$PROCEDURE_NAME) FROM RDB$PROCEDURES"))) {
        if (error)
            *error = db.lastError().text();
        return SchemaUpgrade::Outcome::Failed;
    }
    QSet<QString> names;
    while (query.next())
        names.insert(query.value(0).toString().trimmed().toUpper());
    query.clear();
    bool complete = present.size() == tables.size();
    for (const QString& procedure : proceduresOf(tables))
        complete = complete && names.contains(procedure);
    if (complete)
        return SchemaUpgrade::Outcome::NothingToDo;
    return runSteps(db, stepsFor(tables, present), error) ? SchemaUpgrade::Outcome::Upgraded
                                                          : SchemaUpgrade::Outcome::Failed;
}

// The watch for tasks without a clean end: the table and each of its procedures.
SchemaUpgrade::Outcome upgradeTaskHealth(QSqlDatabase& db, QString* error)
{
    return upgradeTables(db, {healthTable}, error);
}

// The version rules of copy tasks with a dated sub-folder and the versions their runs made.
SchemaUpgrade::Outcome upgradeVersions(QSqlDatabase& db, QString* error)
{
    return upgradeTables(db, versionTables(), error);
}

// The procedures of `names` that the database lacks, each made from its statement in the schema.
SchemaUpgrade::Outcome upgradeProcedures(QSqlDatabase& db, const QStringList& names, QString* error)
{
    QStringList steps;
    for (const QString& statement : SchemaScript::statements(SchemaScript::taskDatabaseSchema())) {
        const auto match = createProcedure().match(statement);
        if (!match.hasMatch() || !names.contains(match.captured(1).toUpper()))
            continue;
        QVariant count;
        if (!singleValue(db, QStringLiteral("SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = ?"),
                         match.captured(1).toUpper(), &count)) {
            if (error)
                *error = db.lastError().text();
            return SchemaUpgrade::Outcome::Failed;
        }
        if (count.toInt() == 0)
            steps.append(statement);
    }
    if (steps.isEmpty())
        return SchemaUpgrade::Outcome::NothingToDo;
    return runSteps(db, steps, error) ? SchemaUpgrade::Outcome::Upgraded : SchemaUpgrade::Outcome::Failed;
}

// The percent of each task's last run, kept in the task's row.
SchemaUpgrade::Outcome upgradeKeptPercent(QSqlDatabase& db, QString* error)
{
    return upgradeProcedures(db, ownProcedures(), error);
}

// What each kept run did, beside its log row, and the reads of the runs one by one.
SchemaUpgrade::Outcome upgradeRunRecords(QSqlDatabase& db, QString* error)
{
    const SchemaUpgrade::Outcome tables = upgradeTables(db, {runRecordTable}, error);
    if (tables == SchemaUpgrade::Outcome::Failed)
        return tables;
    const SchemaUpgrade::Outcome procedures = upgradeProcedures(db, runRecordProcedures(), error);
    if (procedures == SchemaUpgrade::Outcome::NothingToDo)
        return tables;
    return procedures;
}

// The notes of which tasks' schedules changed, which let a scheduler read only those: the table, its sequence and the
// triggers that fill it, made together when the table is missing.
SchemaUpgrade::Outcome upgradePlanChanges(QSqlDatabase& db, QString* error)
{
    bool table = false;
    if (!hasTable(db, planChangeNames().first(), &table)) {
        if (error)
            *error = db.lastError().text();
        return SchemaUpgrade::Outcome::Failed;
    }
    if (table)
        return SchemaUpgrade::Outcome::NothingToDo;
    return runSteps(db, statementsNaming(planChangeNames()), error) ? SchemaUpgrade::Outcome::Upgraded
                                                                    : SchemaUpgrade::Outcome::Failed;
}

// Which computer runs which task, and the claims that let one run of a task at a time happen across them.
SchemaUpgrade::Outcome upgradeMachines(QSqlDatabase& db, QString* error)
{
    QVariant count;
    if (!singleValue(db, QStringLiteral("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = ?"),
                     machineEdits, &count)) {
        if (error)
            *error = db.lastError().text();
        return SchemaUpgrade::Outcome::Failed;
    }
    bool made = false;
    if (count.toInt() == 0) {
        // The procedures use the sequence, so it comes first.
        if (!runSteps(db,
                      statementsNaming({machineEdits})
                          .filter(QRegularExpression(QStringLiteral("^\\s*CREATE\\s+SEQUENCE"),
                                                     QRegularExpression::CaseInsensitiveOption)),
                      error))
            return SchemaUpgrade::Outcome::Failed;
        made = true;
    }
    const SchemaUpgrade::Outcome tables = upgradeTables(db, machineTables(), error);
    if (tables == SchemaUpgrade::Outcome::NothingToDo && made)
        return SchemaUpgrade::Outcome::Upgraded;
    return tables;
}

// The procedures of the filter lists as the schema has them, each as a step that replaces the database's own.
QStringList listProcedureSteps()
{
    const QStringList names{listTable, QStringLiteral("WRITE_LIST_ENTRY")};
    return stepsFor(names, QSet<QString>(names.cbegin(), names.cend()));
}

QString textOf(const QVariant& value)
{
    return value.type() == QVariant::ByteArray ? QString::fromUtf8(value.toByteArray()) : value.toString();
}

// Runs `steps` in the transaction already begun and commits them together, so that the entries move and the
// procedures follow them at once; on failure nothing of them stays.
bool commitAfter(QSqlDatabase& db, const QStringList& steps, QString* error)
{
    if (!runSteps(db, steps, error)) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        if (error)
            *error = db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}

bool runTogether(QSqlDatabase& db, const QStringList& steps, QString* error)
{
    if (!db.transaction()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    return commitAfter(db, steps, error);
}

// The entries of the filter lists in the table with the shorter column, in their order. A database holding an entry
// longer than that column (which no path can be) keeps its old table and procedures, and the refusal names the task,
// so that nothing is cut. The old table stays, empty: a program of an earlier version may still hold a statement it
// compiled before the move, and what that writes there is read with the list and moved at the next start.
SchemaUpgrade::Outcome upgradeListItems(QSqlDatabase& db, QString* error)
{
    auto failed = [&db, error] {
        if (error)
            *error = db.lastError().text();
        return SchemaUpgrade::Outcome::Failed;
    };
    QVariant source;
    if (!singleValue(db, QStringLiteral("SELECT RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = ?"),
                     QStringLiteral("READ_LIST_ENTRIES"), &source))
        return failed();
    if (namesTable(listTable).match(textOf(source)).hasMatch()) {
        // Entries written through the old procedures after the move follow the ones already there.
        QVariant any;
        if (!firstValue(db, QStringLiteral("SELECT FIRST 1 KIND FROM TASK_LIST_ENTRIES"), &any, error))
            return SchemaUpgrade::Outcome::Failed;
        if (!any.isValid())
            return SchemaUpgrade::Outcome::NothingToDo;
        const QStringList follow{QStringLiteral("INSERT INTO TASK_LIST_ITEMS (TASK_ID, KIND, ENTRY, MARK) SELECT "
                                                "TASK_ID, KIND, ENTRY, MARK FROM TASK_LIST_ENTRIES ORDER BY POS"),
                                 QStringLiteral("DELETE FROM TASK_LIST_ENTRIES")};
        return runTogether(db, follow, error) ? SchemaUpgrade::Outcome::NothingToDo : SchemaUpgrade::Outcome::Failed;
    }
    const QString length = QString::number(listEntryLength);
    QVariant longer;
    if (!firstValue(db,
                    QStringLiteral("SELECT FIRST 1 T.NAME FROM TASK_LIST_ENTRIES L JOIN TASKS T ON T.ID = L.TASK_ID "
                                   "WHERE OCTET_LENGTH(L.ENTRY) > ")
                        + length + QStringLiteral(" ORDER BY L.POS"),
                    &longer, error))
        return SchemaUpgrade::Outcome::Failed;
    if (longer.isValid()) {
        if (error)
            *error = QStringLiteral("списки фильтров оставлены в прежнем виде: в списке задания «") + textOf(longer)
                + QStringLiteral("» есть строка длиннее ") + length + QStringLiteral(" байт");
        return SchemaUpgrade::Outcome::Failed;
    }
    bool hasNew = false;
    if (!hasTable(db, listTable, &hasNew))
        return failed();
    if (!hasNew) {
        QStringList table = statementsNaming({listTable});
        table.erase(std::remove_if(table.begin(), table.end(),
                                   [](const QString& step) { return createProcedure().match(step).hasMatch(); }),
                    table.end());
        if (!runSteps(db, table, error))
            return SchemaUpgrade::Outcome::Failed;
    }
    // The moved entries keep their positions, and so their order; the new table numbers its own after them. The last
    // position is read in the move's own transaction, so that no entry it moves lies beyond it.
    if (!db.transaction())
        return failed();
    QVariant last;
    if (!firstValue(db, QStringLiteral("SELECT MAX(POS) FROM TASK_LIST_ENTRIES"), &last, error)) {
        db.rollback();
        return SchemaUpgrade::Outcome::Failed;
    }
    const QStringList move{
        QStringLiteral("DELETE FROM TASK_LIST_ITEMS"),
        QStringLiteral(
            "INSERT INTO TASK_LIST_ITEMS (POS, TASK_ID, KIND, ENTRY, MARK) SELECT POS, TASK_ID, KIND, ENTRY, "
            "MARK FROM TASK_LIST_ENTRIES"),
        QStringLiteral("DELETE FROM TASK_LIST_ENTRIES"),
        QStringLiteral("ALTER TABLE TASK_LIST_ITEMS ALTER POS RESTART WITH ") + QString::number(last.toLongLong() + 1)};
    return commitAfter(db, move + listProcedureSteps(), error) ? SchemaUpgrade::Outcome::Upgraded
                                                               : SchemaUpgrade::Outcome::Failed;
}

} // namespace

QStringList SchemaUpgrade::addedProcedures()
{
    return proceduresOf({healthTable});
}

QStringList SchemaUpgrade::allAddedProcedures()
{
    return addedProcedures() + proceduresOf(versionTables()) + ownProcedures() + proceduresOf({runRecordTable})
        + runRecordProcedures() + proceduresOf(machineTables());
}

SchemaUpgrade::Outcome SchemaUpgrade::run(QSqlDatabase& db, QString* error, QStringList* changes)
{
    const struct
    {
        Outcome (*upgrade)(QSqlDatabase&, QString*);
        const char* change;
    } parts[] = {
        {upgradeLogRuns, "журнал задания хранит последние 100 запусков"},
        {upgradeTaskHealth, "задание можно отметить, если у него долго нет успешного запуска"},
        {upgradeVersions, "версии в подкаталогах по дате хранятся по правилам задания"},
        {upgradeKeptPercent, "процент выполнения последнего запуска сохраняется"},
        {upgradePlanChanges, "планировщик читает только изменённые расписания"},
        {upgradeRunRecords, "для каждого запуска хранятся его итог и счётчики"},
        {upgradeMachines, "задания закрепляются за компьютерами, а запуск задания занимает его для всех компьютеров"},
        // Last, since a database that keeps its old lists fails here and the parts before it still apply.
        {upgradeListItems, "строки списков фильтров хранятся в поле на 4096 байт, и задания записываются быстрее"},
    };
    Outcome outcome = Outcome::NothingToDo;
    for (const auto& part : parts) {
        switch (part.upgrade(db, error)) {
        case Outcome::Failed:
            return Outcome::Failed;
        case Outcome::Upgraded:
            outcome = Outcome::Upgraded;
            if (changes)
                changes->append(QString::fromUtf8(part.change));
            break;
        case Outcome::NothingToDo:
            break;
        }
    }
    return outcome;
}
