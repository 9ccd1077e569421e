/*
 * Checks how a schema script is cut into the statements that can be sent to the database one at a
 * time. The table-driven test feeds small scripts to SchemaScript::statements and compares the
 * pieces, covering changed terminators, quoted texts, comments and a missing last terminator. The
 * second test runs the built-in task database schema through the same splitter and looks for a
 * CREATE PROCEDURE statement for each name on its list. No database is opened, so the SQL is
 * compared as text and not executed.
 */
#include "db/SchemaScript.h"

#include <QtTest>

class TestSchemaScript : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void compiledSchemaHasEveryProcedure();
};

void TestSchemaScript::split_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("statements");

    QTest::newRow("plain") << QStringLiteral("CREATE TABLE A (X INT);\nCREATE TABLE B (Y INT);")
                           << QStringList{QStringLiteral("CREATE TABLE A (X INT)"), QStringLiteral("CREATE TABLE B (Y INT)")};
    // The commit is recognised in lower case and left out of the result.
    QTest::newRow("commit dropped") << QStringLiteral("CREATE TABLE A (X INT); commit;")
                                    << QStringList{QStringLiteral("CREATE TABLE A (X INT)")};
    // SET TERM makes ^ the terminator, so the two semicolons in the body do not cut it. The second
    // SET TERM brings the semicolon back for the SELECT. Neither SET TERM line is a statement of
    // its own.
    QTest::newRow("set term keeps inner semicolons")
        << QStringLiteral("SET TERM ^ ;\nCREATE PROCEDURE P AS BEGIN X = 1; Y = 2; END^\nSET TERM ; ^\nSELECT 1 FROM R;")
        << QStringList{QStringLiteral("CREATE PROCEDURE P AS BEGIN X = 1; Y = 2; END"), QStringLiteral("SELECT 1 FROM R")};
    // Two semicolons stand inside the quoted text, and the doubled quote does not end it. Losing
    // track at that quote would cut the INSERT in two.
    QTest::newRow("terminator inside a text") << QStringLiteral("INSERT INTO T VALUES ('a;b''c;');")
                                              << QStringList{QStringLiteral("INSERT INTO T VALUES ('a;b''c;')")};
    QTest::newRow("comments") << QStringLiteral("/* one; two */ SELECT 1 FROM R; -- three;\nSELECT 2 FROM R;")
                              << QStringList{QStringLiteral("SELECT 1 FROM R"), QStringLiteral("SELECT 2 FROM R")};
    QTest::newRow("last statement without terminator") << QStringLiteral("SELECT 1 FROM R")
                                                       << QStringList{QStringLiteral("SELECT 1 FROM R")};
}

void TestSchemaScript::split()
{
    QFETCH(QString, script);
    QFETCH(QStringList, statements);
    QStringList got = SchemaScript::statements(script);
    // Runs of white space become one blank on both sides, so a row compares the words of a
    // statement and not its line breaks.
    for (QString& s : got)
        s = s.simplified();
    for (QString& s : statements)
        s = s.simplified();
    QCOMPARE(got, statements);
}

void TestSchemaScript::compiledSchemaHasEveryProcedure()
{
    const QStringList statements = SchemaScript::statements(SchemaScript::taskDatabaseSchema());
    const QStringList procedures{
        QStringLiteral("INSERT_NEW_RECORD"), QStringLiteral("UPDATE_DATA"),      QStringLiteral("GET_DATA"),
        QStringLiteral("ADD_EXTENSIONS"),    QStringLiteral("ADD_FILES"),        QStringLiteral("ADD_DIRS"),
        QStringLiteral("GET_EXT"),           QStringLiteral("GET_FILES"),        QStringLiteral("GET_DIRS"),
        QStringLiteral("INSERT_NEW_SCRIPT"), QStringLiteral("EDIT_SCRIPT"),      QStringLiteral("GET_SCRIPT"),
        QStringLiteral("GET_TASK_TYPE"),     QStringLiteral("DEL_REC"),          QStringLiteral("SETUP_SCHEDULER"),
        QStringLiteral("REPLACE_ALL_PARAM"), QStringLiteral("GET_SCHEDULER_DATA"), QStringLiteral("SET_LAST_RUN_TIME"),
        QStringLiteral("GET_PLAN_ITEM"),     QStringLiteral("WRITETASKSTATUS"),  QStringLiteral("GETTASKSTATUS"),
        QStringLiteral("CLEARLOG"),          QStringLiteral("CLEAR_ALL_TASKS_STATUS"), QStringLiteral("GET_FIELD_TYPE")};
    for (const QString& p : procedures) {
        const QString head = QStringLiteral("CREATE PROCEDURE ") + p;
        const bool found = std::any_of(statements.begin(), statements.end(), [&](const QString& s) {
            // The name must be followed by a blank, a line break or a parenthesis. A bare prefix
            // match would let a longer name, such as GET_EXTRA for GET_EXT, count as the one
            // looked for.
            return s.startsWith(head + QLatin1Char(' ')) || s.startsWith(head + QLatin1Char('\n'))
                || s.startsWith(head + QLatin1Char('('));
        });
        QVERIFY2(found, qPrintable(p));
    }
}

QTEST_GUILESS_MAIN(TestSchemaScript)
#include "TestSchemaScript.moc"
