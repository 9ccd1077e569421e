/*
 * Takes the database from possibly missing to ready for use and gathers what the user should be
 * told. The order matters: creation comes before the open, and the completeness check before the
 * upgrade, so an incomplete schema is reported and not altered. A failed open or an incomplete
 * schema ends the sequence with a box, while a failed upgrade only adds a console line.
 */
#include "DatabaseStartUp.h"

#include "DatabaseCreator.h"
#include "DatabaseLink.h"
#include "SchemaUpgrade.h"

DatabaseStartUp::Report DatabaseStartUp::open(DatabaseLink& link)
{
    Report report;
    const QString created = link.createEmbeddedDatabaseIfMissing();
    if (!created.isEmpty())
        report.consoleLines.append(created);
    if (!link.open()) {
        const QSqlError error = link.lastError();
        report.box = true;
        report.boxTitle = error.driverText();
        report.boxText = error.databaseText();
        return report;
    }
    report.opened = true;
    // A database whose first creation was cut off opens, and then fails in every operation: it is named here,
    // once, and left as it is for the user to restore or remove.
    QString why;
    // Procedures that an upgrade adds are exempt here; otherwise an older database would be called
    // damaged before the upgrade below could run.
    if (!DatabaseCreator::hasCompleteSchema(link.database(), &why, SchemaUpgrade::allAddedProcedures())) {
        report.box = true;
        report.boxTitle = QStringLiteral("Внимание !");
        report.boxText = QStringLiteral("База данных ") + link.databasePath()
            + QStringLiteral(" повреждена или создана "
                             "не полностью. ")
            + why + QStringLiteral(". Файл оставлен без изменений.");
        // opened stays true here, so the caller gets both a box and an open connection.
        return report;
    }
    QStringList changes;
    switch (SchemaUpgrade::run(link.database(), &why, &changes)) {
    case SchemaUpgrade::Outcome::NothingToDo:
        break;
    case SchemaUpgrade::Outcome::Upgraded:
        report.consoleLines.append(QStringLiteral("База данных ") + link.databasePath() + QStringLiteral(" обновлена: ")
                                   + changes.join(QStringLiteral("; ")));
        break;
    case SchemaUpgrade::Outcome::Failed:
        report.consoleLines.append(QStringLiteral("Невозможно обновить базу данных ") + link.databasePath()
                                   + QStringLiteral(": ") + why);
        break;
    }
    return report;
}
