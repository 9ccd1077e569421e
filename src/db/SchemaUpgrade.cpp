/*
 * Checks whether the run table exists and whether the stored source of WRITETASKSTATUS mentions
 * it; if both hold, nothing is changed. Otherwise it picks the statements that name the table out
 * of the built-in schema, turns procedure creation into CREATE OR ALTER, and executes them in
 * script order. A table that is already there is kept, and only the procedures are renewed.
 */
#include "SchemaUpgrade.h"

#include "SchemaScript.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const QString runTable = QStringLiteral("TASK_LOG_RUNS");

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

} // namespace

SchemaUpgrade::Outcome SchemaUpgrade::run(QSqlDatabase& db, QString* error)
{
    QVariant table;
    QVariant source;
    if (!singleValue(db, QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?"), runTable,
                     &table)
        || !singleValue(db,
                        QStringLiteral("SELECT RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = ?"),
                        QStringLiteral("WRITETASKSTATUS"), &source)) {
        if (error)
            *error = db.lastError().text();
        return Outcome::Failed;
    }
    const bool hasTable = table.toInt() > 0;
    // The source is a text blob and can arrive as bytes, which are decoded as UTF-8 here.
    const QString writer
        = source.type() == QVariant::ByteArray ? QString::fromUtf8(source.toByteArray()) : source.toString();
    if (hasTable && writer.contains(runTable, Qt::CaseInsensitive))
        return Outcome::NothingToDo;

    // The statements of the schema that make the run table and the procedures that use it, in script order.
    static const QRegularExpression createProcedure(QStringLiteral("^\\s*CREATE\\s+PROCEDURE\\b"),
                                                    QRegularExpression::CaseInsensitiveOption);
    // The word boundaries keep out longer names: an underscore or letter right after the name
    // prevents a match.
    static const QRegularExpression namesRunTable(QStringLiteral("\\b") + runTable + QStringLiteral("\\b"),
                                                  QRegularExpression::CaseInsensitiveOption);
    QStringList steps;
    for (const QString& statement : SchemaScript::statements(SchemaScript::taskDatabaseSchema())) {
        if (!namesRunTable.match(statement).hasMatch())
            continue;
        if (createProcedure.match(statement).hasMatch()) {
            QString alter = statement;
            alter.replace(createProcedure, QStringLiteral("CREATE OR ALTER PROCEDURE"));
            steps.append(alter);
        } else if (!hasTable) {
            // Statements other than procedures, such as the one creating the table, run only while
            // the table is missing, since creating it twice would fail.
            steps.append(statement);
        }
    }
    for (const QString& step : steps) {
        QSqlQuery query(db);
        if (!query.exec(step)) {
            if (error)
                *error = query.lastError().text() + QStringLiteral(" — ") + step.left(80);
            // Stops at the first failing step, because later ones may need what it should have
            // made.
            return Outcome::Failed;
        }
    }
    return Outcome::Upgraded;
}
