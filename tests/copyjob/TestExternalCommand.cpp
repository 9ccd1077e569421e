/*
 * Checks how a copy job starts an outside program before or after copying: macro expansion,
 * argument splitting, working folder, failed starts, inherited descriptors and waiting. Most tests
 * take a ProgramLauncher from a LaunchRecord, call run() on it directly and compare the recorded
 * lines and error count with what a small shell script wrote to a file. The last three run a whole
 * ThreadCopy in its own thread. There the script and the test signal each other through marker
 * files: the script announces itself with one file and goes on once the file "release" appears.
 */
#include "CopyJobFixture.h"
#include "TestClock.h"

#include <atomic>

#include "copyjob/ProgramLauncher.h"
#include "copyjob/ThreadCopy.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>

using namespace CopyJobFixture;

// Moment needs its metatype because startFailures_data() uses it as a column type.
Q_DECLARE_METATYPE(CopyJobOptions)
Q_DECLARE_METATYPE(ProgramLauncher::Moment)

namespace {

// Hour, minute and second have one digit each, so the expected 09_05_03 also shows that the macro
// pads with zeros.
QDateTime fixedNow()
{
    return QDateTime(QDate(2026, 12, 20), QTime(9, 5, 3));
}

// Stands at fixedNow().
const TestClock fixedClock(fixedNow());
// What a launcher reported, as the copy job of the task "Тест" logs it.
struct LaunchRecord
{
    QStringList lines;
    // Counts only what arrives through the two failure callbacks. Plain log lines and task lines
    // leave it alone.
    int errors = 0;
    std::atomic_bool stop{false};

    // The callbacks hold this record and the launcher gets the address of its stop flag, so the
    // record has to outlive the launcher and must not be moved or copied meanwhile.
    ProgramLauncher launcher(const QString& destination, const Clock& clock = fixedClock)
    {
        // The return type is spelled out because with Qt's string builder switched on, the sum
        // would be an expression that refers to temporaries already gone when the caller reads it.
        const auto taskLine = [](const QString& suffix) -> QString { return QStringLiteral("Задание Тест") + suffix; };
        JobReporting reporting;
        reporting.log = [this](const QString& line) { lines.append(line); };
        reporting.taskLine = [this, taskLine](const QString& suffix) { lines.append(taskLine(suffix)); };
        reporting.failure = [this, taskLine](const QString& suffix) {
            ++errors;
            lines.append(taskLine(suffix));
        };
        // Differs from failure only in that the line comes before the count. Both leave one line
        // and one error here, so these tests do not tell the two apart.
        reporting.failureAfterLine = [this, taskLine](const QString& suffix) {
            lines.append(taskLine(suffix));
            ++errors;
        };
        return ProgramLauncher(destination, clock, &stop, reporting);
    }
};

} // namespace

// Each test row works in a temporary folder of its own. Scripts lie in bin, and their output goes
// beside bin, src and dst, not into them. That way a listing of bin or dst shows stray files at
// once.
class TestExternalCommand : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void macros_data();
    void macros();
    void macroValuesReadPerOccurrence();
    void arguments_data();
    void arguments();
    void workingFolder_data();
    void workingFolder();
    void programNamesWithShellCharacters_data();
    void programNamesWithShellCharacters();
    void startFailures_data();
    void startFailures();
    void nothingToStart_data();
    void nothingToStart();
    void programEndingAtOnceCountsAsEnded();
    void programInheritsOnlyStandardChannels_data();
    void programInheritsOnlyStandardChannels();
    void waitingHoldsTheCopy();
    void withoutWaitingTheCopyGoesOn();
    void stopEndsTheWait();

private:
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    QString expand(QString text) const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

// The one-byte src/a.txt serves three ends: the file to copy, a program that cannot be executed,
// and the file held open in the descriptor test.
void TestExternalCommand::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(path(QStringLiteral("dst"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("bin"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("src"))));
    QVERIFY(writeFile(path(QStringLiteral("src/a.txt")), "a"));
}

void TestExternalCommand::cleanup()
{
    // Held programs of a failed test end instead of outliving it.
    writeFile(path(QStringLiteral("release")), "");
    m_dir.reset();
}

// Qt Test calls a _data() function before init(), when m_dir does not exist yet. The rows
// therefore write <T> for the temporary folder, and the test puts the real path in here.
QString TestExternalCommand::expand(QString text) const
{
    text.replace(QStringLiteral("<T>"), m_dir->path());
    return text;
}

void TestExternalCommand::macros_data()
{
    QTest::addColumn<QString>("destdir");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // The doubled backslash is a single one in the text. It stays as it is and is not turned into
    // a slash.
    QTest::newRow("folder, backslash, date, extension")
        << QStringLiteral("/backup/x") << QStringLiteral("<-dir>\\<-date>.zip")
        << QStringLiteral("/backup/x\\20.12.2026.zip");
    QTest::newRow("two dates after a long folder")
        << QStringLiteral("/a/rather/long/destination/folder") << QStringLiteral("<-dir>/<-date>_<-date>")
        << QStringLiteral("/a/rather/long/destination/folder/20.12.2026_20.12.2026");
    QTest::newRow("time") << QStringLiteral("/d") << QStringLiteral("t=<-time>") << QStringLiteral("t=09_05_03");
    // Nothing separates the values: 09_05_03, 20.12.2026, /d, /d and 20.12.2026 follow each other
    // directly.
    QTest::newRow("all three twice") << QStringLiteral("/d") << QStringLiteral("<-time><-date><-dir><-dir><-date>")
                                     << QStringLiteral("09_05_0320.12.2026/d/d20.12.2026");
    QTest::newRow("no macro") << QStringLiteral("/d") << QStringLiteral("-a -b") << QStringLiteral("-a -b");
    QTest::newRow("letter case counts") << QStringLiteral("/d") << QStringLiteral("<-DIR> <-Date>")
                                        << QStringLiteral("<-DIR> <-Date>");
    QTest::newRow("unknown macro") << QStringLiteral("/d") << QStringLiteral("<-user>") << QStringLiteral("<-user>");
    QTest::newRow("empty") << QStringLiteral("/d") << QString() << QString();
    // The destination itself contains the macro's text. If an inserted value were searched again,
    // each replacement would bring in another <-dir> and the expansion would never end.
    QTest::newRow("search goes on after the inserted value")
        << QStringLiteral("/b/<-dir>") << QStringLiteral("<-dir>+<-dir>") << QStringLiteral("/b/<-dir>+/b/<-dir>");
}

void TestExternalCommand::macros()
{
    QFETCH(QString, destdir);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    LaunchRecord record;
    QCOMPARE(record.launcher(destdir).expandMacros(text), expected);
}

// This clock moves on by one second with each read, so three macros give the seconds 03, 04 and 05
// and three reads are counted. A launcher that read the time once for the whole text would give 03
// three times.
void TestExternalCommand::macroValuesReadPerOccurrence()
{
    LaunchRecord record;
    const TestClock clock(fixedNow(), 0, 1);
    const ProgramLauncher launcher = record.launcher(QString(), clock);
    QCOMPARE(launcher.expandMacros(QStringLiteral("<-time> <-time> <-time>")),
             QStringLiteral("09_05_03 09_05_04 09_05_05"));
    QCOMPARE(clock.dateTimeReads(), 3);
}

// The script prints each argument in brackets, so empty arguments and blanks at the ends stay
// visible. The destination is given relative to the temporary folder, and arguments() adds the
// path.
void TestExternalCommand::arguments_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("received");

    const QString dst = QStringLiteral("dst");
    QTest::newRow("folder, backslash, date, extension")
        << dst << QStringLiteral("<-dir>\\<-date>.txt") << QStringList{QStringLiteral("[<T>/dst\\20.12.2026.txt]")};
    QTest::newRow("two date macros") << dst << QStringLiteral("<-date> <-date>")
                                     << QStringList{QStringLiteral("[20.12.2026]"), QStringLiteral("[20.12.2026]")};
    // Each blank separates, so two in a row enclose an empty argument: one, nothing, two.
    QTest::newRow("two blanks") << dst << QStringLiteral("one  two")
                                << QStringList{QStringLiteral("[one]"), QStringLiteral("[]"), QStringLiteral("[two]")};
    // The empty text is a case of its own. Split like the others it would give one empty argument,
    // yet the program has to receive none.
    QTest::newRow("empty text: no argument") << dst << QString() << QStringList();
    QTest::newRow("one blank: two empty arguments")
        << dst << QStringLiteral(" ") << QStringList{QStringLiteral("[]"), QStringLiteral("[]")};
    // The text is split before the macros are expanded. It has two blanks and so gives three
    // arguments, and the blanks inside the destination's name split nothing.
    QTest::newRow("destination with blanks stays one argument")
        << QStringLiteral("копии  за день") << QStringLiteral("-o <-dir>/<-date>.tar <-dir>")
        << QStringList{QStringLiteral("[-o]"), QStringLiteral("[<T>/копии  за день/20.12.2026.tar]"),
                       QStringLiteral("[<T>/копии  за день]")};
    QTest::newRow("quotes mean nothing") << dst << QStringLiteral("\"a b\"")
                                         << QStringList{QStringLiteral("[\"a]"), QStringLiteral("[b\"]")};
    // Only the two blanks count here. The dollar sign, semicolon, backticks, pipe and redirection
    // reach the program as plain characters.
    QTest::newRow("no shell") << dst << QStringLiteral("$HOME;touch x `id`|>y")
                              << QStringList{QStringLiteral("[$HOME;touch]"), QStringLiteral("[x]"),
                                             QStringLiteral("[`id`|>y]")};
    QTest::newRow("Cyrillic") << dst << QStringLiteral("архив <-time>")
                              << QStringList{QStringLiteral("[архив]"), QStringLiteral("[09_05_03]")};
    // A destination's name reaches the program whole and literal, whatever a shell would make of it.
    const QStringList shellNames{QStringLiteral("it's \"quoted\""),    QStringLiteral("a;touch pwned"),
                                 QStringLiteral("$(touch pwned)"),     QStringLiteral("`touch pwned`"),
                                 QStringLiteral("x|y>z&w <in"),        QStringLiteral("*?[a]~ $HOME ${PATH}"),
                                 QStringLiteral("  blanks  around  "), QStringLiteral("back\\slash \\$")};
    for (const QString& name : shellNames)
        QTest::newRow(qPrintable(QStringLiteral("destination ") + name))
            << name << QStringLiteral("<-dir>") << QStringList{QStringLiteral("[<T>/") + name + QLatin1Char(']')};
}

void TestExternalCommand::arguments()
{
    QFETCH(QString, destination);
    QFETCH(QString, parameters);
    QFETCH(QStringList, received);
    const QString script = path(QStringLiteral("bin/args.sh"));
    const QString out = path(QStringLiteral("args.out"));
    // The script first writes the number of arguments, then appends one line for each. With no
    // arguments the file holds just 0, which shows that the program did run.
    QVERIFY(writeScript(script,
                        QStringLiteral("printf '%s\\n' \"$#\" > '") + out
                            + QStringLiteral("'; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '") + out
                            + QStringLiteral("'")));
    LaunchRecord record;
    ExternalProgram after{true, script, parameters, QString()};
    // Of the two flags, the first makes run() wait, so the output is complete when it is read
    // below. The second asks for the line that announces the start.
    QVERIFY(record.launcher(path(destination)).run(ProgramLauncher::Moment::After, &after, true, true));
    QCOMPARE(record.errors, 0);
    QStringList expected{QString::number(received.size())};
    for (const QString& r : received)
        expected.append(expand(r));
    // Skipping empty parts drops only what follows the last line break. An empty argument was
    // printed as [] and is kept.
    QCOMPARE(QString::fromUtf8(readFile(out)).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    // The folder text is empty, so the script's own folder is the working folder. Any "touch
    // pwned" carried out by a shell would have left a file there.
    QCOMPARE(entriesOf(path(QStringLiteral("bin"))), QStringList{QStringLiteral("args.sh")});
    // The log shows the expanded text, the arguments joined by the blanks they were split at.
    QStringList shown;
    // Takes off the brackets, so [one], [] and [two] joined by single blanks give back the text
    // with its two blanks.
    for (const QString& r : received)
        shown.append(expand(r).mid(1, expand(r).size() - 2));
    const QString expanded = shown.join(QLatin1Char(' '));
    // run() writes the expanded text back into the structure it was given.
    QCOMPARE(after.parameters, expanded);
    QCOMPARE(record.lines,
             QStringList{QStringLiteral("Запуск внешнего приложения ") + script
                         + QStringLiteral(". Параметры командной строки: ") + expanded + QStringLiteral(", каталог ")
                         + path(QStringLiteral("bin"))});
}

// Each name is that of a real script file. A shell given such a name unquoted would split it or
// run a part of it.
void TestExternalCommand::programNamesWithShellCharacters_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("quotes") << QStringLiteral("prog 'q' \"d\".sh");
    QTest::newRow("semicolon") << QStringLiteral("prog;touch pwned.sh");
    QTest::newRow("command substitution") << QStringLiteral("prog$(touch pwned).sh");
    QTest::newRow("backticks") << QStringLiteral("prog`touch pwned`.sh");
    QTest::newRow("pipes and redirections") << QStringLiteral("prog | cat > pwned &.sh");
    QTest::newRow("blanks only") << QStringLiteral("my  prog .sh");
}

void TestExternalCommand::programNamesWithShellCharacters()
{
    QFETCH(QString, name);
    const QString program = path(QStringLiteral("bin/") + name);
    const QString out = path(QStringLiteral("args.out"));
    QVERIFY(writeScript(
        program, QStringLiteral("for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '") + out + QStringLiteral("'")));
    LaunchRecord record;
    ExternalProgram before{true, program, QStringLiteral("<-dir>"), QString()};
    // Here the program runs before the copy, while arguments() starts it after. Both moments
    // announce the start with the same words.
    QVERIFY(record.launcher(path(QStringLiteral("dst"))).run(ProgramLauncher::Moment::Before, &before, true, true));
    QCOMPARE(record.errors, 0);
    QCOMPARE(QString::fromUtf8(readFile(out)),
             QStringLiteral("[") + path(QStringLiteral("dst")) + QStringLiteral("]\n"));
    // Nothing but the program itself in its folder, which is the working folder: no shell ran any part of its name.
    QCOMPARE(entriesOf(path(QStringLiteral("bin"))), QStringList{name});
    QCOMPARE(record.lines,
             QStringList{QStringLiteral("Запуск внешнего приложения ") + program
                         + QStringLiteral(". Параметры командной строки: ") + path(QStringLiteral("dst"))
                         + QStringLiteral(", каталог ") + path(QStringLiteral("bin"))});
}

void TestExternalCommand::workingFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty: the program's folder") << QString() << QStringLiteral("<T>/bin");
    QTest::newRow("the destination macro") << QStringLiteral("<-dir>") << QStringLiteral("<T>/dst");
    QTest::newRow("destination and date") << QStringLiteral("<-dir>/<-date>") << QStringLiteral("<T>/dst/20.12.2026");
    QTest::newRow("plain folder") << QStringLiteral("<T>/src") << QStringLiteral("<T>/src");
}

void TestExternalCommand::workingFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    // The folder named by destination and date has to exist beforehand, because a missing working
    // folder makes the start fail, as startFailures() shows.
    QVERIFY(QDir().mkpath(path(QStringLiteral("dst/20.12.2026"))));
    const QString script = path(QStringLiteral("bin/pwd.sh"));
    const QString out = path(QStringLiteral("pwd.out"));
    QVERIFY(writeScript(script, QStringLiteral("pwd > '") + out + QStringLiteral("'")));
    LaunchRecord record;
    // expand() replaces only <T>. The macros stay in the text and are left to the launcher.
    ExternalProgram before{true, script, QString(), expand(folder)};
    // With the last flag off, a start that succeeds leaves no line at all, which is checked at the
    // end.
    QVERIFY(record.launcher(path(QStringLiteral("dst"))).run(ProgramLauncher::Moment::Before, &before, true, false));
    QCOMPARE(QString::fromUtf8(readFile(out)).trimmed(), expand(expected));
    // The expanded folder replaces the job's own copy for the rest of the run.
    QCOMPARE(before.folder, expand(expected));
    QVERIFY(record.lines.isEmpty());
}

void TestExternalCommand::startFailures_data()
{
    QTest::addColumn<ProgramLauncher::Moment>("which");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("waiting");
    QTest::addColumn<QString>("line");

    const QString before = QStringLiteral("Задание Тест. Невозможно запустить до копирования задачу ");
    const QString after = QStringLiteral("Задание Тест. Невозможно запустить после копирования задачу ");
    // Each failure is tried with and without waiting, as both must give the same line and count.
    // The suffix keeps the row names apart.
    for (bool waiting : {false, true}) {
        const QByteArray w = waiting ? " (waiting)" : "";
        QTest::newRow(QByteArray("missing program before" + w).constData())
            << ProgramLauncher::Moment::Before << QStringLiteral("<T>/bin/none") << QString() << waiting
            << before + QStringLiteral("<T>/bin/none");
        QTest::newRow(QByteArray("missing program after" + w).constData())
            << ProgramLauncher::Moment::After << QStringLiteral("<T>/bin/none") << QString() << waiting
            << after + QStringLiteral("<T>/bin/none");
        // The file exists but has no execute permission, so a check for existence alone would not
        // catch this row.
        QTest::newRow(QByteArray("not executable" + w).constData())
            << ProgramLauncher::Moment::Before << QStringLiteral("<T>/src/a.txt") << QString() << waiting
            << before + QStringLiteral("<T>/src/a.txt");
        QTest::newRow(QByteArray("name not in PATH" + w).constData())
            << ProgramLauncher::Moment::After << QStringLiteral("rendal-no-such-program") << QString() << waiting
            << after + QStringLiteral("rendal-no-such-program");
        // The program itself could start here. The line still names the program and not the
        // missing folder.
        QTest::newRow(QByteArray("working folder missing" + w).constData())
            << ProgramLauncher::Moment::Before << QStringLiteral("/bin/true") << QStringLiteral("<-dir>/none")
            << waiting << before + QStringLiteral("/bin/true");
    }
}

void TestExternalCommand::startFailures()
{
    QFETCH(ProgramLauncher::Moment, which);
    QFETCH(QString, program);
    QFETCH(QString, folder);
    QFETCH(bool, waiting);
    QFETCH(QString, line);
    LaunchRecord record;
    ExternalProgram command{true, expand(program), QString(), folder};
    // A program that does not start never ends the job.
    QVERIFY(record.launcher(path(QStringLiteral("dst"))).run(which, &command, waiting, false));
    // Exactly one line and one error are expected. The line must come even though the flag for
    // announcing a start is off.
    QCOMPARE(record.lines, QStringList{expand(line)});
    QCOMPARE(record.errors, 1);
}

void TestExternalCommand::nothingToStart_data()
{
    QTest::addColumn<bool>("switchOn");
    QTest::addColumn<bool>("programGiven");

    QTest::newRow("switch off") << false << true;
    QTest::newRow("switch on, no program") << true << false;
}

// The script would leave a marker file if it ever ran. Both flags are on, so the empty log shows
// that nothing was announced either, and run() still returns true, which lets the job go on.
void TestExternalCommand::nothingToStart()
{
    QFETCH(bool, switchOn);
    QFETCH(bool, programGiven);
    const QString script = path(QStringLiteral("bin/mark.sh"));
    QVERIFY(writeScript(script, QStringLiteral("touch '") + path(QStringLiteral("marker")) + QStringLiteral("'")));
    for (ProgramLauncher::Moment which : {ProgramLauncher::Moment::Before, ProgramLauncher::Moment::After}) {
        LaunchRecord record;
        ExternalProgram command{switchOn, programGiven ? script : QString(), QString(), QString()};
        QVERIFY(record.launcher(path(QStringLiteral("dst"))).run(which, &command, true, true));
        QVERIFY(record.lines.isEmpty());
        QCOMPARE(record.errors, 0);
    }
    // Checked after both moments, so one marker would betray a start in either of them.
    QVERIFY(!QFile::exists(path(QStringLiteral("marker"))));
}

void TestExternalCommand::programInheritsOnlyStandardChannels_data()
{
    QTest::addColumn<bool>("waiting");
    QTest::newRow("waited for") << true;
    QTest::newRow("not waited for") << false;
}

void TestExternalCommand::programInheritsOnlyStandardChannels()
{
    QFETCH(bool, waiting);
    // A file of ours opened without close-on-exec, as the database engine opens its files.
    const int ours = ::open(QFile::encodeName(path(QStringLiteral("src/a.txt"))).constData(), O_RDONLY);
    // Rules out a failed open and also the numbers 0 to 2, which the program is meant to have.
    // Otherwise the two checks at the end could contradict each other.
    QVERIFY(ours > 2);
    const QString script = path(QStringLiteral("bin/fds.sh"));
    const QString out = path(QStringLiteral("fds.out"));
    // The shell lists the descriptors it was started with before it opens anything itself.
    QVERIFY(writeScript(script,
                        QStringLiteral("ls /proc/$$/fd > '") + out + QStringLiteral(".tmp'; mv '") + out
                            + QStringLiteral(".tmp' '") + out + QStringLiteral("'")));
    LaunchRecord record;
    ExternalProgram before{true, script, QString(), QString()};
    QVERIFY(record.launcher(path(QStringLiteral("dst"))).run(ProgramLauncher::Moment::Before, &before, waiting, false));
    // Without waiting, run() returns before the script is done. The script writes under another
    // name and renames the file at the end, so once it exists its list is complete.
    QTRY_VERIFY(QFile::exists(out));
    ::close(ours);
    const QStringList fds = QString::fromUtf8(readFile(out)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(!fds.contains(QString::number(ours)), qPrintable(fds.join(QLatin1Char(' '))));
    QVERIFY(fds.contains(QStringLiteral("0")) && fds.contains(QStringLiteral("1"))
            && fds.contains(QStringLiteral("2")));
}

// A program may be over before the launcher begins to wait for it. That must count as a normal end
// and not as a failed start, and the repeated starts give this timing many chances to occur.
void TestExternalCommand::programEndingAtOnceCountsAsEnded()
{
    const QString script = path(QStringLiteral("bin/quick.sh"));
    QVERIFY(writeScript(script, QStringLiteral("exit 3")));
    // The three cover a full path, a name looked up in PATH and a script. The last two end with a
    // nonzero status, which is not an error for the job.
    for (const QString& program : {QStringLiteral("/bin/true"), QStringLiteral("false"), script}) {
        for (int i = 0; i < 20; ++i) {
            LaunchRecord record;
            ExternalProgram before{true, program, QString(), QString()};
            QVERIFY(record.launcher(path(QStringLiteral("dst")))
                        .run(ProgramLauncher::Moment::Before, &before, true, false));
            QVERIFY2(record.lines.isEmpty(), qPrintable(record.lines.join(QLatin1Char('\n'))));
            QCOMPARE(record.errors, 0);
        }
    }
    // Every waited-for child has been reaped.
    QCOMPARE(::waitpid(-1, nullptr, WNOHANG), -1);
    // With a child still running, waitpid() would have returned 0, and with an unreaped one its
    // id. ECHILD says that the process has no children left at all.
    QCOMPARE(errno, ECHILD);
}

void TestExternalCommand::waitingHoldsTheCopy()
{
    const QString script = path(QStringLiteral("bin/slow.sh"));
    // The script waits for "release" for at most 600 rounds of 0.05 seconds, about 30 seconds, so
    // it ends by itself if the test breaks off. Its last step lists the destination as it was
    // before it ended.
    QVERIFY(writeScript(script,
                        expand(QStringLiteral("touch '<T>/started'\n"
                                              "i=0; while [ ! -e '<T>/release' ] && [ $i -lt 600 ]; do "
                                              "sleep 0.05; i=$((i+1)); done\n"
                                              "ls -A '<T>/dst' > '<T>/seen'"))));
    ThreadCopy job;
    job.setOptions(options([&](CopyJobOptions& o) {
        o.sourcefilesnames = QStringList{path(QStringLiteral("src"))};
        o.destdir = path(QStringLiteral("dst"));
        o.do_before = true;
        o.execute_before = script;
        o.stream_waiting = true;
    }));
    // The spy is connected directly, so a signal sent from the job's thread is already recorded
    // when wait() returns, without an event loop having to run.
    QSignalSpy log(&job, &ThreadCopy::save_thread_log);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path(QStringLiteral("started"))), 20000);
    // The job cannot end while the program before the copy still runs.
    QVERIFY(!job.wait(300));
    QVERIFY(!QFile::exists(path(QStringLiteral("dst/a.txt"))));
    QVERIFY(writeFile(path(QStringLiteral("release")), ""));
    QVERIFY(job.wait(30000));
    // An empty list means that the destination held nothing when the program ended, so the copying
    // came after it.
    QCOMPARE(readFile(path(QStringLiteral("seen"))), QByteArray());
    QCOMPARE(readFile(path(QStringLiteral("dst/a.txt"))), QByteArray("a"));
    QCOMPARE(log.count(), 1);
    // Three lines, as many as in the test without waiting: the wait adds nothing to the log.
    QCOMPARE(log.at(0).at(1).toStringList().size(), 3);
}

void TestExternalCommand::withoutWaitingTheCopyGoesOn()
{
    const QString script = path(QStringLiteral("bin/slow.sh"));
    // Field 6 of the process's stat file is its session id. Counting fields at blanks works
    // because the script's name, which is field 2, contains none.
    QVERIFY(writeScript(
        script,
        expand(QStringLiteral("awk '{print $6}' /proc/$$/stat > '<T>/session.tmp'; mv '<T>/session.tmp' '<T>/session'\n"
                              "i=0; while [ ! -e '<T>/release' ] && [ $i -lt 600 ]; do "
                              "sleep 0.05; i=$((i+1)); done\n"
                              "touch '<T>/ended'"))));
    {
        // The job lives in a block of its own, so it is destroyed while the script is still held.
        // The checks after the block show that the program outlives it.
        ThreadCopy job;
        job.setOptions(options([&](CopyJobOptions& o) {
            o.sourcefilesnames = QStringList{path(QStringLiteral("src"))};
            o.destdir = path(QStringLiteral("dst"));
            o.do_before = true;
            // stream_waiting is not set here. That is the only difference from the options used in
            // waitingHoldsTheCopy().
            o.execute_before = script;
        }));
        job.start();
        QVERIFY(job.wait(30000));
        QCOMPARE(readFile(path(QStringLiteral("dst/a.txt"))), QByteArray("a"));
        QCOMPARE(job.logLines().size(), 3);
    }
    // The job object is gone and the program still runs, in a session of its own.
    // The file appears whole, and only once the program runs; the test's own session may be 0 where the
    // machine's first process never made one, so an unwritten file must not read as a number.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path(QStringLiteral("session"))), 20000);
    bool isNumber = false;
    const qint64 session = readFile(path(QStringLiteral("session"))).trimmed().toLongLong(&isNumber);
    QVERIFY(isNumber);
    QVERIFY(session > 0);
    // "release" has not been written yet, so the script must still be in its loop. If "ended" were
    // there, the checks on a running program would prove nothing.
    QVERIFY(!QFile::exists(path(QStringLiteral("ended"))));
    QVERIFY(session != qint64(::getsid(0)));
    QVERIFY(writeFile(path(QStringLiteral("release")), ""));
    // The script makes this file just before it exits. A direct child would at that moment still
    // be running or unreaped, and waitpid() would return 0 or its id instead of -1.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path(QStringLiteral("ended"))), 20000);
    // A program that is not waited for is not left behind as a zombie child of the job's process.
    QCOMPARE(::waitpid(-1, nullptr, WNOHANG), -1);
    QCOMPARE(errno, ECHILD);
}

void TestExternalCommand::stopEndsTheWait()
{
    const QString script = path(QStringLiteral("bin/slow.sh"));
    // The loop lasts up to 6000 rounds of 0.05 seconds, about 300 seconds. That is longer than the
    // 120 seconds allowed for the job below, so a job that ends in time cannot have waited for the
    // script's own end.
    QVERIFY(writeScript(script,
                        expand(QStringLiteral("echo $$ > '<T>/pid.tmp'; mv '<T>/pid.tmp' '<T>/pid'\n"
                                              "i=0; while [ ! -e '<T>/release' ] && [ $i -lt 6000 ]; do "
                                              "sleep 0.05; i=$((i+1)); done\n"
                                              "touch '<T>/ended'"))));
    ThreadCopy job;
    job.setOptions(options([&](CopyJobOptions& o) {
        o.sourcefilesnames = QStringList{path(QStringLiteral("src"))};
        o.destdir = path(QStringLiteral("dst"));
        o.do_before = true;
        o.execute_before = script;
        o.stream_waiting = true;
    }));
    QSignalSpy status(&job, &ThreadCopy::setTaskStatus);
    job.start();
    // The stop is requested only once the script has written its process id, so it reaches the job
    // while the program runs. The renaming makes the id appear whole.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path(QStringLiteral("pid"))), 20000);
    const QString pid = QString::fromUtf8(readFile(path(QStringLiteral("pid")))).trimmed();
    QVERIFY(!pid.isEmpty());
    job.requestStop();
    QVERIFY(job.wait(120000));
    // The job ended while the program it had waited for still ran; the stopped job copied nothing.
    QVERIFY(!QFile::exists(path(QStringLiteral("ended"))));
    // The process id is still listed and "ended" is missing, so the stop ended the wait and left
    // the program alone.
    QVERIFY(QFileInfo::exists(QStringLiteral("/proc/") + pid));
    QCOMPARE(entriesOf(path(QStringLiteral("dst"))), QStringList());
    const QStringList log = job.logLines();
    // The usual three lines and two more: the attempt to stop and the interrupted wait. They stand
    // directly after the first line.
    QCOMPARE(log.size(), 5);
    QCOMPARE(log.at(1), QStringLiteral("Задание Тест попытка принудительного останова"));
    QCOMPARE(log.at(2),
             QStringLiteral("Задание Тест. Ожидание завершения прервано остановом, задача продолжает работу ")
                 + script);
    // The interrupted wait is logged but not reported as an error.
    QCOMPARE(errorReports(status), 0);
    // Lets the script leave its loop now, not after its 300 seconds. The job object still exists
    // while the test waits for the process to disappear.
    QVERIFY(writeFile(path(QStringLiteral("release")), ""));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path(QStringLiteral("ended"))), 20000);
    // The program that was no longer waited for is still reaped when it ends, not left as a zombie.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/") + pid), 20000);
}

QTEST_GUILESS_MAIN(TestExternalCommand)
#include "TestExternalCommand.moc"
