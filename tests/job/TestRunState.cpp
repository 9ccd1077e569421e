// The run-state table and the status and log records that use it, on a fresh embedded database per test.
#include "TestSupport.h"
#include "db/TaskStatusLog.h"
#include "job/Contrast.h"
#include "job/RunState.h"

#include <QPalette>

#include <QtTest>

// Pins down how a run state maps to its text, colour and stored code, and how that mapping carries
// through the task log and the contrast rules. Each test is a pair: the function ending in _data
// fills rows, and its partner fetches them by column name, so a column and its QFETCH must agree
// in name and type. Declaring the metatype lets RunState travel in such a column. QtTest calls
// init and cleanup around every row, not just every function, so a row may damage its database
// without touching the next one. The pure colour and text tests pay for that database too, though
// they don't read it.
Q_DECLARE_METATYPE(RunState)

class TestRunState : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void table_data();
    void table();
    void otherTexts_data();
    void otherTexts();
    void reported_data();
    void reported();
    void finished_data();
    void finished();
    void storedTextsMatchTheTable_data();
    void storedTextsMatchTheTable();
    void failureTexts_data();
    void failureTexts();
    void contrastRatio_data();
    void contrastRatio();
    void statusTextReadableOnItsColour_data();
    void statusTextReadableOnItsColour();
    void readableColours_data();
    void readableColours();

private:
    // Held by pointer so that each row can get a new folder; resetting it deletes the folder along
    // with the database inside.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs once, ahead of the first init, because the engine has to be set up before a database is
// created or opened.
void TestRunState::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
}

// A failed check here makes QtTest skip the test function for that row, so the tests can rely on
// an open default database.
void TestRunState::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString path = m_dir->path() + QStringLiteral("/RUZU.FDB");
    // createDatabase reports by text: an empty string is success, and anything else is shown by
    // the failed comparison.
    QCOMPARE(TestSupport::createDatabase(path), QString());
    QVERIFY(TestSupport::openDefault(path));
}

void TestRunState::cleanup()
{
    // The connection is closed before the folder goes, so that the database file is not deleted
    // under an open connection.
    TestSupport::closeDefault();
    m_dir.reset();
}

void TestRunState::table_data()
{
    QTest::addColumn<RunState>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour"); // invalid: the view's own colour
    QTest::addColumn<QVariant>("code"); // null: WRITETASKSTATUS keeps the stored status
    // A typed null: isNull() is true, yet toInt() would give 0, which is also the code of
    // FinishedWithoutErrors.
    const QVariant none(QVariant::Int);
    QTest::newRow("none") << RunState::None << QString() << QColor() << QVariant(3);
    QTest::newRow("running") << RunState::Running << QStringLiteral("Работа") << QColor(Qt::darkGreen) << none;
    QTest::newRow("running with errors") << RunState::RunningWithErrors << QStringLiteral("Работа, возникли ошибки")
                                         << QColor(Qt::red) << none;
    QTest::newRow("finished") << RunState::FinishedWithoutErrors << QStringLiteral("Завершено без ошибок") << QColor()
                              << QVariant(0);
    QTest::newRow("finished with errors")
        << RunState::FinishedWithErrors << QStringLiteral("Завершено с ошибками") << QColor(Qt::yellow) << QVariant(2);
    QTest::newRow("other") << RunState::Other << QString() << QColor() << none;
}

void TestRunState::table()
{
    QFETCH(RunState, state);
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    QFETCH(QVariant, code);
    QCOMPARE(RunStates::text(state), text);
    QCOMPARE(RunStates::colour(state), colour);
    // Nullness is compared on its own because the numbers can't show it: a null code and the real
    // code 0 both convert to 0. The values are compared only when a code is expected.
    QCOMPARE(RunStates::statusCode(state).isNull(), code.isNull());
    if (!code.isNull())
        QCOMPARE(RunStates::statusCode(state).toInt(), code.toInt());
    // Other is left out because its text is empty, like that of None, and an empty text reads back
    // as None. For the remaining five states the text leads back to the same state.
    if (state != RunState::Other)
        QCOMPARE(RunStates::fromText(text), state);
}

// Near misses that must not be recognised, as matching is exact in blanks, case and length. The
// last row begins with the whole text of Running, so a prefix match would wrongly accept it.
void TestRunState::otherTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("blank after") << QStringLiteral("Работа ");
    QTest::newRow("blank before") << QStringLiteral(" Завершено с ошибками");
    QTest::newRow("other case") << QStringLiteral("работа");
    QTest::newRow("part") << QStringLiteral("Работа, возникли");
}

void TestRunState::otherTexts()
{
    QFETCH(QString, text);
    QCOMPARE(RunStates::fromText(text), RunState::Other);
    QVERIFY(!RunStates::colour(RunStates::fromText(text)).isValid());
}

// The error flag outranks the text: with it set, both the start text and an empty one give
// RunningWithErrors. Without it only the exact start text gives Running. An empty report is Other
// here, whereas fromText reads an empty text as None.
void TestRunState::reported_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("error");
    QTest::addColumn<RunState>("state");
    QTest::newRow("start") << QStringLiteral("Работа") << false << RunState::Running;
    QTest::newRow("error with the start text") << QStringLiteral("Работа") << true << RunState::RunningWithErrors;
    QTest::newRow("error without a text") << QString() << true << RunState::RunningWithErrors;
    QTest::newRow("start text with a blank") << QStringLiteral("Работа ") << false << RunState::Other;
    QTest::newRow("a finished text") << QStringLiteral("Завершено без ошибок") << false << RunState::Other;
    QTest::newRow("empty") << QString() << false << RunState::Other;
}

void TestRunState::reported()
{
    QFETCH(QString, status);
    QFETCH(bool, error);
    QFETCH(RunState, state);
    QCOMPARE(RunStates::reported(status, error), state);
}

// Of these rows only Running ends without errors. A run that never reported its start, or one
// finished already, ends with errors, so finishing twice does not keep a clean result.
void TestRunState::finished_data()
{
    QTest::addColumn<RunState>("current");
    QTest::addColumn<RunState>("after");
    QTest::newRow("running") << RunState::Running << RunState::FinishedWithoutErrors;
    QTest::newRow("running with errors") << RunState::RunningWithErrors << RunState::FinishedWithErrors;
    QTest::newRow("no state") << RunState::None << RunState::FinishedWithErrors;
    QTest::newRow("other text") << RunState::Other << RunState::FinishedWithErrors;
    QTest::newRow("finished before") << RunState::FinishedWithoutErrors << RunState::FinishedWithErrors;
}

void TestRunState::finished()
{
    QFETCH(RunState, current);
    QFETCH(RunState, after);
    QCOMPARE(RunStates::finished(current), after);
}

void TestRunState::storedTextsMatchTheTable_data()
{
    QTest::addColumn<RunState>("state");
    QTest::newRow("finished") << RunState::FinishedWithoutErrors;
    QTest::newRow("finished with errors") << RunState::FinishedWithErrors;
    QTest::newRow("other keeps the status") << RunState::Other;
}

void TestRunState::storedTextsMatchTheTable()
{
    QFETCH(RunState, state);
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("t"));
    // A stored status to keep or replace.
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {id, QStringLiteral("old"), 2}));
    // Semicolon, both kinds of quotes, non-Latin letters and an empty middle line: all must come
    // back unchanged and as separate entries, so neither quoting nor splitting may lose anything.
    const QStringList lines{QStringLiteral("первая; 'x'"), QString(), QStringLiteral("\"третья\"")};
    QString error;
    QVERIFY(TaskStatusLog::write(id, lines, state, &error));
    QCOMPARE(error, QString());
    // Other has a null code, so the 2 stored above stays and reads as finished with errors.
    // FinishedWithoutErrors has code 0 and replaces that 2.
    QCOMPARE(TestSupport::storedStatus(id),
             state == RunState::Other ? RunStates::text(RunState::FinishedWithErrors) : RunStates::text(state));
    QStringList read;
    QVERIFY(TaskStatusLog::read(id, read, &error));
    // The stored log holds the earlier run before this one.
    QCOMPARE(read, QStringList{QStringLiteral("old")} + lines);

    // Clearing the errors leaves the text of no state and no log.
    QVERIFY(TaskStatusLog::clearErrors(id, &error));
    QCOMPARE(TestSupport::storedStatus(id), RunStates::text(RunState::None));
    QCOMPARE(TestSupport::storedLog(id), QString());
    QCOMPARE(error, QString());
}

// Each row names the procedure to remove and the call that then has to fail. Two calls depend on
// WRITETASKSTATUS but report different texts, so the message belongs to the operation, not to the
// procedure.
void TestRunState::failureTexts_data()
{
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("error"); // %1 stands for the TaskId
    QTest::newRow("write") << QStringLiteral("WRITETASKSTATUS") << QStringLiteral("write")
                           << QStringLiteral("Ошибка записи логов задания ID: %1 Хранимая процедура WRITETASKSTATUS");
    QTest::newRow("clear errors") << QStringLiteral("WRITETASKSTATUS") << QStringLiteral("clearErrors")
                                  << QStringLiteral(
                                         "Ошибка записи состояния задания ID: %1 Хранимая процедура WRITETASKSTATUS");
    QTest::newRow("clear log") << QStringLiteral("CLEARLOG") << QStringLiteral("clearLog")
                               << QStringLiteral(
                                      "Ошибка удаления сообщений задания ID: %1 Хранимая процедура CLEARLOG");
    QTest::newRow("read") << QStringLiteral("GETTASKSTATUS") << QStringLiteral("read")
                          << QStringLiteral("Ошибка выборки статуса задания (Хранимая процедура GETTASKSTATUS)");
    QTest::newRow("clear all") << QStringLiteral("CLEAR_ALL_TASKS_STATUS") << QStringLiteral("clearAll")
                               << QStringLiteral(
                                      "Ошибка очистки логов заданий. Хранимая процедура CLEAR_ALL_TASKS_STATUS");
}

void TestRunState::failureTexts()
{
    QFETCH(QString, procedure);
    QFETCH(QString, operation);
    QFETCH(QString, error);
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("t"));
    // Stored before the drop, since in two of the rows the procedure used here is the one removed.
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {id, QStringLiteral("log"), 2}));
    // Dropping the procedure provokes a genuine database error; the next row starts with a new
    // database that has it again.
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE ") + procedure), QString());
    QString got;
    // Filled beforehand to show that a failed read leaves the caller's list as it was.
    QStringList lines{QStringLiteral("kept")};
    // Starts as true, so only a call that returns false can satisfy the check below.
    bool ok = true;
    if (operation == QLatin1String("write"))
        ok = TaskStatusLog::write(id, {QStringLiteral("new")}, RunState::FinishedWithoutErrors, &got);
    else if (operation == QLatin1String("clearErrors"))
        ok = TaskStatusLog::clearErrors(id, &got);
    else if (operation == QLatin1String("clearLog"))
        ok = TaskStatusLog::clearLog(id, &got);
    else if (operation == QLatin1String("read"))
        ok = TaskStatusLog::read(id, lines, &got);
    else
        ok = TaskStatusLog::clearAll(&got);
    QVERIFY(!ok);
    // The TaskId is filled in only where the text has a place for it, because QString::arg warns
    // when there is no marker to replace.
    QCOMPARE(got, error.contains(QLatin1String("%1")) ? error.arg(id) : error);
    QCOMPARE(lines, QStringList{QStringLiteral("kept")});
    // Nothing changed.
    QCOMPARE(TestSupport::storedStatus(id), QStringLiteral("Завершено с ошибками"));
    if (procedure != QLatin1String("GETTASKSTATUS")) // the stored log is read through it
        QCOMPARE(TestSupport::storedLog(id), QStringLiteral("log"));
}

void TestRunState::contrastRatio_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");
    // Figures the WCAG 2 formula gives, as contrast checkers print them.
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    // Equal colours give the lowest possible ratio, 1. The highest is black on white: (1 + 0.05) /
    // (0 + 0.05) = 21.
    QTest::newRow("the same colour") << QColor(120, 30, 200) << QColor(120, 30, 200) << 1.0;
    QTest::newRow("#767676 on white, the lightest grey that passes")
        << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
    QTest::newRow("#777777 on white fails") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
    QTest::newRow("white on dark green") << QColor(Qt::white) << QColor(Qt::darkGreen) << 5.14;
    QTest::newRow("light grey on white, the old dimmed name") << QColor(Qt::lightGray) << QColor(Qt::white) << 1.82;
}

void TestRunState::contrastRatio()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    // The expected figures are rounded to two decimals, hence the tolerance of 0.01.
    QVERIFY2(qAbs(Contrast::ratio(a, b) - ratio) < 0.01, qPrintable(QString::number(Contrast::ratio(a, b))));
    // The order of the arguments must not matter, so callers may pass text and background either
    // way round.
    QCOMPARE(Contrast::ratio(a, b), Contrast::ratio(b, a));
}

void TestRunState::statusTextReadableOnItsColour_data()
{
    QTest::addColumn<RunState>("state");
    QTest::addColumn<bool>("stale");
    for (const RunState state : {RunState::None, RunState::Running, RunState::RunningWithErrors,
                                 RunState::FinishedWithoutErrors, RunState::FinishedWithErrors, RunState::Other}) {
        for (const bool stale : {false, true}) {
            // States without a text get a placeholder, as the row name would otherwise be empty.
            const QString name
                = (RunStates::text(state).isEmpty() ? QStringLiteral("<no text>") : RunStates::text(state))
                + (stale ? QStringLiteral(", stale") : QString());
            QTest::newRow(qPrintable(name)) << state << stale;
        }
    }
}

void TestRunState::statusTextReadableOnItsColour()
{
    QFETCH(RunState, state);
    QFETCH(bool, stale);
    // The same stale flag goes to both calls, because the text colour has to suit the fill
    // actually shown.
    const QColor fill = RunStates::colour(state, stale);
    const QColor text = RunStates::textColour(state, stale);
    // A cell with a colour of its own has a text colour of its own; one without keeps the palette's for both.
    QCOMPARE(text.isValid(), fill.isValid());
    // An invalid fill means the view paints its own colours, so there is no pair to measure.
    if (fill.isValid())
        QVERIFY2(Contrast::ratio(text, fill) >= Contrast::minimumRatio,
                 qPrintable(QString::number(Contrast::ratio(text, fill))));
}

void TestRunState::readableColours_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QColor>("background");
    QTest::newRow("light grey on white") << QColor(Qt::lightGray) << QColor(Qt::white);
    QTest::newRow("dark grey on a dark base") << QColor(90, 90, 90) << QColor(35, 35, 35);
    QTest::newRow("dark green under a black text") << QColor(0, 110, 0) << QColor(Qt::black);
    // The tight case: against the grey 118, white reaches about 4.54 and black about 4.62, so
    // nearly the full way to either end is needed.
    QTest::newRow("mid grey on mid grey") << QColor(128, 128, 128) << QColor(118, 118, 118);
    QTest::newRow("readable already") << QColor(Qt::black) << QColor(Qt::yellow);
}

void TestRunState::readableColours()
{
    QFETCH(QColor, colour);
    QFETCH(QColor, background);
    const QColor readable = Contrast::readableOn(colour, background);
    QVERIFY2(Contrast::ratio(readable, background) >= Contrast::minimumRatio, qPrintable(readable.name()));
    // A colour that already reaches the minimum must come back untouched. Black on yellow, at
    // about 19.6, takes this branch.
    if (Contrast::ratio(colour, background) >= Contrast::minimumRatio)
        QCOMPARE(readable, colour);

    // The dimmed text of a palette whose disabled text is barely visible is readable, and still not the text.
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::Base, background);
    // Plain black would be lost on the dark rows, with a ratio of 1 on black and about 1.3 on the
    // grey 35, so the normal text is fitted to the background first.
    palette.setColor(QPalette::Active, QPalette::Text, Contrast::readableOn(QColor(Qt::black), background, 12));
    // The row's colour now serves as the disabled text, so the faded text is tried on the same
    // hard pairs.
    palette.setColor(QPalette::Disabled, QPalette::Text, colour);
    const QColor faded = Contrast::fadedText(palette);
    QVERIFY2(Contrast::ratio(faded, background) >= Contrast::minimumRatio, qPrintable(faded.name()));
}

QTEST_MAIN(TestRunState)
#include "TestRunState.moc"
