/*
 * Checks how a list of arguments becomes an action, its task names, its file and its error text,
 * and that the help text keeps up with the options and exit codes. Qt Test calls the data function
 * first and then runs the parsing test once for each row of its table. A row with an empty error
 * text describes a valid command line, and its other results are compared exactly; a row with a
 * text describes a rejected one. The help check stands apart and uses no table.
 */
#include "headless/CommandLine.h"

#include <QtTest>

// The table keeps its cells by metatype, so the enum has to be known as one before it can be a
// column type and be fetched back.
Q_DECLARE_METATYPE(CommandLine::Action)

// The options of the program without its window, as the command line gives them.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void helpNamesEveryOptionAndExitCode();
};

// Qt Test pairs this with parse() by the _data suffix, so the two must be renamed together.
void TestCommandLine::parse_data()
{
    using Action = CommandLine::Action;
    // Each row streams its values in the order of these columns, and the types must match: a plain
    // literal would not do for a QString column.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("tasks");
    QTest::addColumn<QString>("file");
    // A part of the message for an invalid command line, empty for a valid one.
    QTest::addColumn<QString>("error");

    const QStringList none;
    QTest::newRow("--list") << QStringList{QStringLiteral("--list")} << Action::List << none << QString() << QString();
    QTest::newRow("--service") << QStringList{QStringLiteral("--service")} << Action::Service << none << QString()
                               << QString();
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << Action::Help << none << QString() << QString();
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << Action::Help << none << QString() << QString();
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << Action::Version << none << QString()
                               << QString();
    QTest::newRow("--run with an id and a name")
        << QStringList{QStringLiteral("--run"), QStringLiteral("12"), QStringLiteral("Ночная копия")} << Action::Run
        << QStringList{QStringLiteral("12"), QStringLiteral("Ночная копия")} << QString() << QString();
    // After the bare -- everything is a task name, even --list, which would otherwise be a second
    // action. The separator itself does not show up among the tasks.
    QTest::newRow("--run, a name with a dash after --")
        << QStringList{QStringLiteral("--run"), QStringLiteral("--"), QStringLiteral("-копия"),
                       QStringLiteral("--list")}
        << Action::Run << QStringList{QStringLiteral("-копия"), QStringLiteral("--list")} << QString() << QString();
    QTest::newRow("--import FILE") << QStringList{QStringLiteral("--import"), QStringLiteral("/tmp/задания.xml")}
                                   << Action::Import << none << QStringLiteral("/tmp/задания.xml") << QString();
    QTest::newRow("--export FILE: every task") << QStringList{QStringLiteral("--export"), QStringLiteral("out.xml")}
                                               << Action::Export << none << QStringLiteral("out.xml") << QString();
    QTest::newRow("--export FILE ID NAME")
        << QStringList{QStringLiteral("--export"), QStringLiteral("out.xml"), QStringLiteral("3"),
                       QStringLiteral("Скрипт")}
        << Action::Export << QStringList{QStringLiteral("3"), QStringLiteral("Скрипт")} << QStringLiteral("out.xml")
        << QString();

    // From here on the rows are invalid. Their tasks and file cells only fill the columns, since
    // parse() does not compare them for such rows.
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--lsit")} << Action::Invalid << none << QString()
                                    << QStringLiteral("Неизвестный параметр «--lsit»");
    // --run takes a list of values, but a word with a leading dash is still read as an option
    // unless -- comes before it.
    QTest::newRow("unknown option after an action")
        << QStringList{QStringLiteral("--run"), QStringLiteral("1"), QStringLiteral("-x")} << Action::Invalid << none
        << QString() << QStringLiteral("Неизвестный параметр «-x»");
    // A Qt GUI application object would take -platform out of the arguments itself; here the
    // parser gets the raw list and has to refuse it.
    QTest::newRow("Qt's own option") << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")}
                                     << Action::Invalid << none << QString()
                                     << QStringLiteral("Неизвестный параметр «-platform»");
    QTest::newRow("--run without a task") << QStringList{QStringLiteral("--run")} << Action::Invalid << none
                                          << QString() << QStringLiteral("хотя бы одного задания");
    QTest::newRow("--import without a file") << QStringList{QStringLiteral("--import")} << Action::Invalid << none
                                             << QString() << QStringLiteral("укажите файл");
    QTest::newRow("--import with two files")
        << QStringList{QStringLiteral("--import"), QStringLiteral("a.xml"), QStringLiteral("b.xml")} << Action::Invalid
        << none << QString() << QStringLiteral("только один файл");
    // An empty file name counts as a value that was given, so the message differs from the one for
    // a missing file.
    QTest::newRow("--import with an empty name")
        << QStringList{QStringLiteral("--import"), QString()} << Action::Invalid << none << QString()
        << QStringLiteral("не может быть пустым");
    QTest::newRow("--export without a file") << QStringList{QStringLiteral("--export")} << Action::Invalid << none
                                             << QString() << QStringLiteral("укажите файл");
    QTest::newRow("--list with a value") << QStringList{QStringLiteral("--list"), QStringLiteral("5")}
                                         << Action::Invalid << none << QString()
                                         << QStringLiteral("не принимает значений");
    QTest::newRow("--service with a value")
        << QStringList{QStringLiteral("--service"), QStringLiteral("now")} << Action::Invalid << none << QString()
        << QStringLiteral("не принимает значений");
    // The message names both actions, in the order they were given here.
    QTest::newRow("two actions") << QStringList{QStringLiteral("--list"), QStringLiteral("--service")}
                                 << Action::Invalid << none << QString()
                                 << QStringLiteral("--list и --service нельзя указать вместе");
    QTest::newRow("a value without an action") << QStringList{QStringLiteral("12")} << Action::Invalid << none
                                               << QString() << QStringLiteral("Лишний аргумент «12»");
    // The separator is neither a value nor an action, so the complaint is about the missing action
    // and not about an extra argument.
    QTest::newRow("only --") << QStringList{QStringLiteral("--")} << Action::Invalid << none << QString()
                             << QStringLiteral("Не указано действие");
}

void TestCommandLine::parse()
{
    // QFETCH finds a column by the variable's name and type, so both must agree with parse_data().
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(QStringList, tasks);
    QFETCH(QString, file);
    QFETCH(QString, error);
    const CommandLine line = CommandLine::parse(arguments);
    QCOMPARE(line.action, action);
    if (error.isEmpty()) {
        QCOMPARE(line.error, QString());
        QCOMPARE(line.tasks, tasks);
        QCOMPARE(line.file, file);
    } else {
        // Only a fragment is looked for, so the wording around it may change without breaking the
        // row.
        QVERIFY2(line.error.contains(error), qPrintable(line.error));
    }
}

void TestCommandLine::helpNamesEveryOptionAndExitCode()
{
    const QString help = CommandLine::helpText();
    for (const char* option : {"--list", "--run", "--service", "--import", "--export", "--help", "--version"})
        QVERIFY2(help.contains(QLatin1String(option)), option);
    // The spaces around the number keep a code from matching inside a longer one: "  1 " is not
    // found in "  12 ". They also tie the help to a layout with at least two spaces before each
    // code and one after it.
    for (int code : {CommandLine::exitSuccess, CommandLine::exitFailure, CommandLine::exitBadInput,
                     CommandLine::exitInterrupted, CommandLine::exitTerminated})
        QVERIFY2(help.contains(QStringLiteral("  ") + QString::number(code) + QStringLiteral(" ")),
                 qPrintable(QString::number(code)));
}

// No application object is created, so what is tested here must work without one.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "TestCommandLine.moc"
