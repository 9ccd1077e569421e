#include "SchemaUpgrade.h"

#include "SchemaScript.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const QString runTable = QStringLiteral("TASK_LOG_RUNS");
const QString healthTable = QStringLiteral("TASK_HEALTH");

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

// The statements of the schema that name `table`, in script order.
QStringList statementsNaming(const QString& table)
{
    const QRegularExpression names = namesTable(table);
    QStringList found;
    for (const QString& statement : SchemaScript::statements(SchemaScript::taskDatabaseSchema())) {
        if (names.match(statement).hasMatch())
            found.append(statement);
    }
    return found;
}

// The steps that make `table` (unless it is there) and create or replace the procedures that use it.
QStringList stepsFor(const QString& table, bool hasTable)
{
    QStringList steps;
    for (const QString& statement : statementsNaming(table)) {
        if (createProcedure().match(statement).hasMatch()) {
            QString alter = statement;
            alter.replace(QRegularExpression(QStringLiteral("^\\s*CREATE\\s+PROCEDURE\\b"),
                                             QRegularExpression::CaseInsensitiveOption),
                          QStringLiteral("CREATE OR ALTER PROCEDURE"));
            steps.append(alter);
        } else if (!hasTable) {
            steps.append(statement);
        }
    }
    return steps;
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
    return runSteps(db, stepsFor(runTable, table), error) ? SchemaUpgrade::Outcome::Upgraded
                                                          : SchemaUpgrade::Outcome::Failed;
}

// The watch for tasks without a clean end: the table and each of its procedures.
SchemaUpgrade::Outcome upgradeTaskHealth(QSqlDatabase& db, QString* error)
{
    bool table = false;
    QSqlQuery present(db);
    if (!hasTable(db, healthTable, &table)
        || !present.exec(QStringLiteral("SELECT TRIM(RDB$PROCEDURE_NAME) FROM RDB$PROCEDURES"))) {
        if (error)
            *error = db.lastError().text();
        return SchemaUpgrade::Outcome::Failed;
    }
    QSet<QString> names;
    while (present.next())
        names.insert(present.value(0).toString().trimmed().toUpper());
    present.clear();
    bool complete = table;
    for (const QString& procedure : SchemaUpgrade::addedProcedures())
        complete = complete && names.contains(procedure);
    if (complete)
        return SchemaUpgrade::Outcome::NothingToDo;
    return runSteps(db, stepsFor(healthTable, table), error) ? SchemaUpgrade::Outcome::Upgraded
                                                             : SchemaUpgrade::Outcome::Failed;
}

} // namespace

QStringList SchemaUpgrade::addedProcedures()
{
    QStringList names;
    for (const QString& statement : statementsNaming(healthTable)) {
        const auto match = createProcedure().match(statement);
        if (match.hasMatch())
            names.append(match.captured(1).toUpper());
    }
    return names;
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
