/*
 * Runs scripts as jobs through ScriptRunner and checks what comes out of them: console texts, log
 * lines, status changes and files on the disk. Tests that let a script finish call run(); those
 * that stop one midway call start(), wait for proof that the script is at work, then call
 * requestStop() and waitForEnd(). A normal run logs a start line first and a duration line last,
 * with an error or stop line between them, so the checks go by the size of the log and by
 * position. The temporary folder is new for each test and its paths enter the script text through
 * js(). The plug-in search path belongs to the whole process, so cleanup() puts it back after the
 * test that changes it.
 */
#include "ScriptRunner.h"

#include "TestClock.h"

#include "scheduler/JobList.h"
#include "scriptjob/ScriptWrapper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using ScriptFixture::js;

namespace {

// RENDAL_BUILD_DIR must be a string literal, since it is joined with the rest at compile time.
// Adding and removing the library path must use the same text, hence one constant.
const QString pluginFolder = QStringLiteral(RENDAL_BUILD_DIR "/app_data/plugins");
// Digits are matched by shape only because these runs use the real time; durationLine() checks
// exact values with a fixed clock.
const QRegularExpression
    startLine(QStringLiteral("^Начало работы скрипта в \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"));
// The hours may have more than two digits, as they are not folded into days.
const QRegularExpression durationPattern(QStringLiteral("^Время работы скрипта: \\d+ час\\., \\d+ мин\\., \\d+ сек\\. "
                                                        "Завершен: \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"));
const QString stopLine = QStringLiteral("Скрипт принудительно остановлен");

} // namespace

// Qt Test finds the tests as private slots and feeds each one from the slot of the same name
// ending in _data, if there is one. It calls init() and cleanup() around every data row too, so
// rows share no files.
class TestThreadScript : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void plainRunLog();
    void scriptErrors_data();
    void scriptErrors();
    void quitInScriptKeepsRunning();
    void seenAsTaskJob();
    void stopDuringLargeCopy();
    void stopEndsWaiting_data();
    void stopEndsWaiting();
    void stopAfterTheLogWasSent();
    void stopBeforeStart();
    void durationLine_data();
    void durationLine();
    void missingExtension_data();
    void missingExtension();
    void megabyteScript();
    void cyrillicText();
    void outputSignals();
    void consoleNamesTheTask_data();
    void consoleNamesTheTask();
    void hostObjectHidesQObjectMembers();

private:
    // Usable only between init() and cleanup(), while m_dir is set.
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestThreadScript::initTestCase()
{
    // The application object already exists here, made by the main function at the end of the
    // file.
    QCoreApplication::addLibraryPath(pluginFolder);
}

void TestThreadScript::init()
{
    // Assigning a new folder also deletes the previous one if it is still there.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestThreadScript::cleanup()
{
    // A held program of a failed test ends instead of outliving it.
    ScriptFixture::writeFile(path(QStringLiteral("release")), "");
    m_dir.reset();
    // Restores the path after missingExtension() even when that test failed halfway. Adding a path
    // that is already listed changes nothing.
    QCoreApplication::addLibraryPath(pluginFolder);
}

// The reference for a clean run: two log lines, one status with its flag false, and the log sent
// once. The other tests differ from this by the extra lines or statuses they expect.
void TestThreadScript::plainRunLog()
{
    ScriptRunner runner;
    QVERIFY(runner.run(QStringLiteral("var a = 2 + 3; engine.writeLn('a=' + a);")));
    QCOMPARE(runner.console, QStringList{QStringLiteral("a=5")});
    QCOMPARE(runner.log.size(), 2);
    QVERIFY2(startLine.match(runner.log.at(0)).hasMatch(), qPrintable(runner.log.at(0)));
    QVERIFY2(durationPattern.match(runner.log.at(1)).hasMatch(), qPrintable(runner.log.at(1)));
    QCOMPARE(runner.statuses.size(), 1);
    QCOMPARE(runner.statuses.at(0), qMakePair(QStringLiteral("Работа"), false));
    QCOMPARE(runner.logsSent, 1);
    // The job keeps its own list of lines besides the ones it sends out, and both must agree.
    QCOMPARE(runner.job().logLines(), runner.log);
}

// Uses the job through its TaskJob base, the way JobList sees it. The endless script cannot end by
// itself, so the job is certain to be running when it is looked up.
void TestThreadScript::seenAsTaskJob()
{
    ScriptRunner runner;
    const QList<TaskJob*> jobs{&runner.job()};
    runner.start(QStringLiteral("while (true) {}"));
    // The first log line shows that the job's thread has begun; before that the lookup could come
    // too early.
    QTRY_COMPARE_WITH_TIMEOUT(jobs.first()->logLines().size(), 1, 30000);
    // The cast gives both sides the same type, which QCOMPARE requires. Looking for 78 next must
    // find nothing, so the lookup goes by the number and not just by the running state.
    QCOMPARE(JobList::runningJob(jobs, 77), static_cast<TaskJob*>(&runner.job()));
    QVERIFY(!JobList::runningJob(jobs, 78));
    runner.job().requestStop();
    QVERIFY(runner.waitForEnd());
    QVERIFY(!JobList::anyRunning(jobs));
    QCOMPARE(jobs.first()->logLines(), runner.log);
    QCOMPARE(jobs.first()->logLines().at(1), stopLine);
}

// The message column is the beginning of the error text after its fixed prefix. Each backtrace
// entry only has to occur somewhere in the error line.
void TestThreadScript::scriptErrors_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("backtrace");

    // The text cannot be parsed, so no function is ever entered and no frames are expected.
    QTest::newRow("syntax error") << QStringLiteral("var a = 1;\nvar b = ;\n") << QStringLiteral("SyntaxError")
                                  << QStringList();
    QTest::newRow("exception in a nested function")
        << QStringLiteral("function inner(x) {\n"
                          "    if (x > 1)\n"
                          "        throw new Error('сбой ' + x);\n"
                          "}\n"
                          "function outer() {\n"
                          "    inner(2);\n"
                          "}\n"
                          "engine.writeLn('до');\n"
                          "outer();\n"
                          "engine.writeLn('после');\n")
        << QStringLiteral("Error: сбой 2")
        << QStringList{QStringLiteral("inner(x = 2) at 3"), QStringLiteral("outer() at 6"),
                       QStringLiteral("<global>() at 9")};
    QTest::newRow("unknown name") << QStringLiteral("\n\nnoSuchFunction();\n")
                                  << QStringLiteral("ReferenceError: Can't find variable: noSuchFunction")
                                  << QStringList{QStringLiteral("<global>() at 3")};
}

void TestThreadScript::scriptErrors()
{
    QFETCH(QString, script);
    QFETCH(QString, message);
    QFETCH(QStringList, backtrace);

    ScriptRunner runner;
    QVERIFY(runner.run(script));
    // Start line, error line, duration line: a failed script still gets its duration.
    QCOMPARE(runner.log.size(), 3);
    QVERIFY(startLine.match(runner.log.at(0)).hasMatch());
    const QString error = runner.log.at(1);
    QVERIFY2(error.startsWith(QStringLiteral("Ошибка выполнения скрипта: ") + message), qPrintable(error));
    for (const QString& frame : backtrace)
        QVERIFY2(error.contains(frame), qPrintable(error));
    QVERIFY(durationPattern.match(runner.log.at(2)).hasMatch());
    QCOMPARE(runner.statuses.size(), 2);
    // A failure adds a second status with an empty text and the flag set to true.
    QCOMPARE(runner.statuses.at(1), qMakePair(QString(), true));
    // The statement after the throwing call must not run. For the rows without that text the check
    // holds trivially.
    QVERIFY(!runner.console.contains(QStringLiteral("после")));
}

// engine.quit() does not end the script: the statements after it still run, but the copy calls
// answer with an interruption text and the folder size comes out as 0. The log has no stop line,
// so quitting from the script is kept apart from a stop requested from outside.
void TestThreadScript::quitInScriptKeepsRunning()
{
    // Gives the folder three bytes of content, so that a size of 0 cannot be the true size.
    QVERIFY(ScriptFixture::writeFile(path(QStringLiteral("a.txt")), "abc"));
    ScriptRunner runner;
    // The three paths are passed in one arg() call, which replaces all the markers in a single
    // pass; a percent sign inside a path is then not taken for a marker.
    QVERIFY(
        runner.run(QStringLiteral("engine.quit();\n"
                                  "engine.writeLn(engine.copyFile(%1, %2));\n"
                                  "engine.writeLn(engine.copyDir(%3, %2, ''));\n"
                                  "engine.writeLn('' + engine.GetDirSize(%3));\n"
                                  "engine.writeLn('конец');\n")
                       .arg(js(path(QStringLiteral("a.txt"))), js(path(QStringLiteral("out"))), js(m_dir->path()))));
    QCOMPARE(runner.console,
             (QStringList{QStringLiteral("Скрипт прерван"), QStringLiteral("Скрипт прерван"), QStringLiteral("0"),
                          QStringLiteral("конец")}));
    QCOMPARE(runner.log.size(), 2);
    QVERIFY(!runner.log.contains(stopLine));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("out"))));
    QCOMPARE(runner.statuses.size(), 1);
}

// Stops a copy midway and checks that the earlier file at the target keeps its bytes, that no
// temporary file stays behind and that the log shows a stop, not an error.
void TestThreadScript::stopDuringLargeCopy()
{
    const QString source = path(QStringLiteral("big.bin"));
    const QString target = path(QStringLiteral("dst"));
    QVERIFY(QDir().mkpath(target));
    // Large enough that the copy is still going when the stop comes, cheap to make. Reserved, not written: a file
    // with holes is copied as its few data stretches and ends before any stop.
    if (!ScriptFixture::makeAllocatedFile(source, qint64(4) << 30))
        QSKIP("this file system cannot reserve space for a large file");
    const QString dest = target + QStringLiteral("/big.bin");
    // An older copy is put in place first, so the test can tell an untouched target from a damaged
    // or deleted one.
    QVERIFY(ScriptFixture::writeFile(dest, "старая копия"));

    ScriptRunner runner;
    runner.start(QStringLiteral("engine.writeLn(engine.copyFile(%1, %2));\nengine.writeLn('после');\n")
                     .arg(js(source), js(target)));
    // The copy is under way once its hidden temporary file has content.
    bool copying = false;
    // Polls for at most 200000 rounds of 200 microseconds, about 40 seconds of sleep, and gives up
    // early if the job has already ended.
    for (int i = 0; i < 200000 && !copying && !runner.stopped; ++i) {
        // The temporary name starts with a dot, so it is listed only with the Hidden filter.
        const QStringList names = QDir(target).entryList(QDir::Files | QDir::Hidden);
        for (const QString& n : names) {
            if (n.startsWith(QStringLiteral(".big.bin.")) && QFileInfo(target + QLatin1Char('/') + n).size() > 0)
                copying = true;
        }
        if (!copying)
            QThread::usleep(200);
    }
    // Without this a copy that ended too early would let the test go on without having stopped
    // anything.
    QVERIFY(copying);
    runner.job().requestStop();
    QVERIFY(runner.waitForEnd());

    // The script may still use the answer before the engine takes in the abort at its next check.
    QVERIFY(runner.console.size() <= 2);
    // An empty console is accepted, as the abort may come before the script prints the answer. If
    // there is output, its first line must be the stop message of the copy and not a success.
    if (!runner.console.isEmpty())
        QCOMPARE(runner.console.first(),
                 QStringLiteral("Задание остановлено во время записи файла. Сбойный файл удален: ") + dest);
    QCOMPARE(runner.log.size(), 3);
    QVERIFY(startLine.match(runner.log.at(0)).hasMatch());
    QCOMPARE(runner.log.at(1), stopLine);
    QVERIFY(durationPattern.match(runner.log.at(2)).hasMatch());
    // Only the status from the start: unlike a script error, a stop adds no failure status.
    QCOMPARE(runner.statuses.size(), 1);
    QCOMPARE(ScriptFixture::readFile(dest), QStringLiteral("старая копия").toUtf8());
    // Hidden files are included, so a leftover temporary file would appear as a second name.
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("big.bin")});
}

// Every script prints a first word before it loops or waits, which tells the test when to send the
// stop. Where a second word follows the wait, it must never appear.
void TestThreadScript::stopEndsWaiting_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("endless loop") << QStringLiteral("engine.writeLn('до');\nvar i = 0;\nwhile (true) { ++i; }\n");
    QTest::newRow("endless empty loop") << QStringLiteral("engine.writeLn('до');\nfor (;;) {}\n");
    // 600000 ms is ten minutes, so a pause that was not cut short would be noticed as a missing
    // end of the run.
    QTest::newRow("pause of ten minutes")
        << QStringLiteral("engine.writeLn('до');\nengine.pause(600000);\nengine.writeLn('после');\n");
    QTest::newRow("pauses in a loop") << QStringLiteral("engine.writeLn('до');\nfor (;;) { engine.pause(1000); }\n");
    // %P is a program that runs until the test releases it.
    QTest::newRow("executeFile waiting for a program")
        << QStringLiteral("engine.writeLn('до');\nengine.writeLn(engine.executeFile(%P, '', '', true));\n"
                          "engine.writeLn('после');\n");
    QTest::newRow("runFile waiting for a program")
        << QStringLiteral("engine.writeLn('до');\nengine.writeLn(engine.runFile(%P, '', '', true));\n"
                          "engine.writeLn('после');\n");
}

// Stops a script that would otherwise loop or wait, and expects the first printed word, the stop
// line and the duration line. For the rows with a program it then proves that the program outlives
// the job and is reaped later.
void TestThreadScript::stopEndsWaiting()
{
    QFETCH(QString, script);
    const QString held = path(QStringLiteral("held.sh"));
    const QString pidFile = path(QStringLiteral("pid"));
    const QString ended = path(QStringLiteral("ended"));
    const bool startsProgram = script.contains(QStringLiteral("%P"));
    if (startsProgram) {
        // The program writes its process number to a temporary name and renames it, so the pid
        // file is complete as soon as it exists. It then waits for the release file, at most 6000
        // times 0.05 s or about five minutes, so it cannot stay forever if the test dies. Creating
        // the last file marks its regular end.
        const QString body = QStringLiteral("#!/bin/sh\necho $$ > '%1.tmp'; mv '%1.tmp' '%1'\n"
                                            "i=0; while [ ! -e '%2' ] && [ $i -lt 6000 ]; do sleep 0.05; "
                                            "i=$((i+1)); done\ntouch '%3'\n")
                                 .arg(pidFile, path(QStringLiteral("release")), ended);
        QVERIFY(ScriptFixture::writeFile(held, body.toUtf8()));
        // The program is started directly by its path, so it needs the execute permission.
        QVERIFY(QFile::setPermissions(held, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        script.replace(QStringLiteral("%P"), js(held));
    }
    ScriptRunner runner;
    runner.start(script);
    // A stop sent before this point could end the job before the script ran at all, which is the
    // case of stopBeforeStart().
    QVERIFY(runner.waitForConsole(QStringLiteral("до")));
    // The first word is printed before the program starts, so the pid file is the proof that the
    // script has reached the waiting call.
    if (startsProgram)
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 20000);
    runner.job().requestStop();
    QVERIFY(runner.waitForEnd());
    // Neither the answer of the waiting call nor the word after it was printed.
    QCOMPARE(runner.console, QStringList{QStringLiteral("до")});
    QCOMPARE(runner.log.size(), 3);
    QCOMPARE(runner.log.at(1), stopLine);
    QVERIFY(durationPattern.match(runner.log.at(2)).hasMatch());
    QCOMPARE(runner.statuses.size(), 1);
    if (!startsProgram)
        return;
    // The job stopped waiting; the program it started runs on and is reaped when it ends.
    const QString proc = QStringLiteral("/proc/") + QString::fromUtf8(ScriptFixture::readFile(pidFile)).trimmed();
    // These two checks must come before the release file is written: the program has not finished
    // and its process still exists.
    QVERIFY(!QFile::exists(ended));
    QVERIFY(QFileInfo::exists(proc));
    QVERIFY(ScriptFixture::writeFile(path(QStringLiteral("release")), ""));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ended), 20000);
    // An ended process keeps its entry in /proc until its parent collects it, so the entry going
    // away shows that it was reaped.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(proc), 20000);
}

// A stop that comes after the end is added to the job's own lines, which grow from 2 to 3, but the
// log already sent is neither changed nor sent again.
void TestThreadScript::stopAfterTheLogWasSent()
{
    ScriptRunner runner;
    QVERIFY(runner.run(QStringLiteral("engine.writeLn('x');")));
    QCOMPARE(runner.log.size(), 2);
    runner.job().requestStop();
    // Delivers whatever the late stop may have queued, so that a second sending would be counted
    // below.
    QCoreApplication::processEvents();
    QCOMPARE(runner.logsSent, 1);
    QCOMPARE(runner.log.size(), 2);
    QCOMPARE(runner.job().logLines().size(), 3);
    QCOMPARE(runner.job().logLines().last(), stopLine);
}

// The stop is requested first and the job is run afterwards. The log still has its three lines,
// but the stop line now precedes the start line.
void TestThreadScript::stopBeforeStart()
{
    const QString source = path(QStringLiteral("a.txt"));
    QVERIFY(ScriptFixture::writeFile(source, "abc"));
    ScriptRunner runner;
    runner.job().requestStop();
    QVERIFY(runner.run(QStringLiteral("engine.writeLn('начало');\nengine.writeLn(engine.copyFile(%1, %2));\n")
                           .arg(js(source), js(path(QStringLiteral("copy.txt"))))));
    // A job stopped before its thread ran does not run its script at all.
    QCOMPARE(runner.console, QStringList());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("copy.txt"))));
    QCOMPARE(runner.log.size(), 3);
    QCOMPARE(runner.log.at(0), stopLine);
    QVERIFY(startLine.match(runner.log.at(1)).hasMatch());
    QVERIFY(durationPattern.match(runner.log.at(2)).hasMatch());
    QCOMPARE(runner.statuses.size(), 1);
    // Starting the job must not clear a stop requested earlier; the flag is still set after the
    // run.
    QVERIFY(runner.job().scriptWrapper()->isStopFlagSet());
}

// The seconds are cut, not rounded: 999 ms gives 0 s and 59999 ms gives 59 s. In the second row
// 3725 s and 999 ms make 1 h 2 min 5 s, and a full day stays 24 hours.
void TestThreadScript::durationLine_data()
{
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<QString>("numbers");
    QTest::newRow("under a second") << qint64(999) << QStringLiteral("0 час., 0 мин., 0 сек.");
    QTest::newRow("1 h 2 min 5 s") << qint64((3600 + 120 + 5) * 1000 + 999) << QStringLiteral("1 час., 2 мин., 5 сек.");
    QTest::newRow("59 s") << qint64(59999) << QStringLiteral("0 час., 0 мин., 59 сек.");
    QTest::newRow("one day") << qint64(86400000) << QStringLiteral("24 час., 0 мин., 0 сек.");
}

void TestThreadScript::durationLine()
{
    QFETCH(qint64, elapsed);
    QFETCH(QString, numbers);
    // The run time is read at the start and at the end, so a step of `elapsed` per read makes the run last that long.
    const TestClock clock(QDateTime(QDate(2024, 2, 1), QTime(3, 4, 5)), elapsed);
    // The runner gets a pointer to the clock, so the clock is declared first and destroyed last.
    ScriptRunner runner(&clock);
    QVERIFY(runner.run(QStringLiteral("engine.writeLn('ok');")));
    // Start and end show the same moment because the clock's date stands still; only its elapsed
    // time moves on.
    QCOMPARE(runner.log,
             (QStringList{QStringLiteral("Начало работы скрипта в 01.02.2024 03:04:05"),
                          QStringLiteral("Время работы скрипта: ") + numbers
                              + QStringLiteral(" Завершен: 01.02.2024 03:04:05")}));
}

// An empty console column means that no output is expected at all.
void TestThreadScript::missingExtension_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("console");
    QTest::addColumn<bool>("failed");
    QTest::newRow("script without the extension")
        << QStringLiteral("engine.writeLn('работает');") << QStringLiteral("работает") << false;
    QTest::newRow("script that needs it")
        << QStringLiteral("engine.writeLn(new QDir('/').exists());") << QString() << true;
}

// The missing plug-in is reported but does not prevent the run; only a script that uses one of its
// classes fails.
void TestThreadScript::missingExtension()
{
    QFETCH(QString, script);
    QFETCH(QString, console);
    QFETCH(bool, failed);
    // A data folder without the plug-in: only Qt's own plug-in folders are searched.
    QCoreApplication::removeLibraryPath(pluginFolder);
    ScriptRunner runner;
    QVERIFY(runner.run(script));
    // The loading error is logged before the start line, so the positions below are one higher
    // than in other runs.
    QCOMPARE(runner.log.at(0), QStringLiteral("Ошибка загрузки плагина qtscript_core.dll"));
    QVERIFY(startLine.match(runner.log.at(1)).hasMatch());
    QCOMPARE(runner.console, console.isEmpty() ? QStringList() : QStringList{console});
    // Loading error, start and duration make 3 lines; a script error between the last two makes 4.
    QCOMPARE(runner.log.size(), failed ? 4 : 3);
    if (failed)
        QVERIFY2(runner.log.at(2).startsWith(QStringLiteral("Ошибка выполнения скрипта: ReferenceError")),
                 qPrintable(runner.log.at(2)));
    QCOMPARE(runner.statuses.size(), failed ? 2 : 1);
}

// Runs a script of over a million characters and compares its sum with one computed here, so a
// text cut short or damaged would give another total.
void TestThreadScript::megabyteScript()
{
    QString script;
    int count = 0;
    while (script.size() < 1024 * 1024) {
        // The line break inside the text is needed: the comment would otherwise swallow the next
        // statement.
        script += QStringLiteral("total += %1; // строка с комментарием, чтобы текст был длиннее\n").arg(count % 7);
        ++count;
    }
    qint64 expected = 0;
    // Repeats the terms the script adds. Seven lines give 0 + 1 + ... + 6 = 21, so 15 lines would
    // give 42.
    for (int i = 0; i < count; ++i)
        expected += i % 7;
    // The declaration goes in front once the length is reached, so it is not part of count.
    script = QStringLiteral("var total = 0;\n") + script + QStringLiteral("engine.writeLn('' + total);\n");
    ScriptRunner runner;
    QVERIFY(runner.run(script));
    QCOMPARE(runner.console, QStringList{QString::number(expected)});
    QCOMPARE(runner.log.size(), 2);
}

// Takes non-ASCII text through the console, through a file name and into a file.
void TestThreadScript::cyrillicText()
{
    const QString file = path(QStringLiteral("журнал.txt"));
    ScriptRunner runner;
    QVERIFY(runner.run(QStringLiteral("var t = 'Резервная копия готова: ёЁ №';\n"
                                      "engine.writeLn(t);\n"
                                      "engine.write('без перевода строки');\n"
                                      "engine.writeLn('' + engine.writeToFile(%1, t));\n"
                                      "engine.writeLn('' + engine.writeToFile(%1, 'вторая'));\n")
                           .arg(js(file))));
    QCOMPARE(
        runner.console,
        (QStringList{QStringLiteral("Резервная копия готова: ёЁ №"), QStringLiteral("true"), QStringLiteral("true")}));
    // write() output arrives apart from the writeLn() lines, so it must not show up in the console
    // list.
    QCOMPARE(runner.written, QStringList{QStringLiteral("без перевода строки")});
    QTextCodec* cp1251 = QTextCodec::codecForName("Windows-1251");
    // The file holds Windows-1251 bytes, each text is followed by a line break, and the second
    // call appended to the first.
    QCOMPARE(ScriptFixture::readFile(file),
             cp1251->fromUnicode(QStringLiteral("Резервная копия готова: ёЁ №\nвторая\n")));
}

void TestThreadScript::outputSignals()
{
    ScriptRunner runner;
    QVERIFY(
        runner.run(QStringLiteral("engine.clearConsole();\nengine.showMessage('Готово');\nengine.clearConsole();")));
    // Both clears are counted, so two calls are not merged into one.
    QCOMPARE(runner.clears, 2);
    QCOMPARE(runner.messages, QStringList{QStringLiteral("Готово")});
}

// The lines column holds what writeLn() delivers and the written column what write() delivers. The
// name belongs only to the piece that begins a line.
void TestThreadScript::consoleNamesTheTask_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("written");
    const QString name = QStringLiteral("Ночная");
    QTest::newRow("a line") << name << QStringLiteral("engine.writeLn('готово');")
                            << QStringList{QStringLiteral("Ночная: готово")} << QStringList();
    // Pieces of one line name the task once, at the line's start, and a line break inside a text starts a new one.
    QTest::newRow("pieces of a line")
        << name
        << QStringLiteral("engine.write('раз, ');\nengine.write('два');\nengine.writeLn(', три');\n"
                          "engine.write('четыре\\nпять');\nengine.writeLn('');\nengine.writeLn('шесть');")
        << QStringList{QStringLiteral(", три"), QString(), QStringLiteral("Ночная: шесть")}
        << QStringList{QStringLiteral("Ночная: раз, "), QStringLiteral("два"),
                       QStringLiteral("Ночная: четыре\nНочная: пять")};
    // Clearing ends the open line, so the next text is named again although no line break was
    // written.
    QTest::newRow("after a clear") << name
                                   << QStringLiteral("engine.write('а');\nengine.clearConsole();\nengine.writeLn('б');")
                                   << QStringList{QStringLiteral("Ночная: б")}
                                   << QStringList{QStringLiteral("Ночная: а")};
    // The editor's step-by-step run names no task.
    QTest::newRow("no name") << QString() << QStringLiteral("engine.write('а');\nengine.writeLn('б');")
                             << QStringList{QStringLiteral("б")} << QStringList{QStringLiteral("а")};
}

void TestThreadScript::consoleNamesTheTask()
{
    QFETCH(QString, name);
    QFETCH(QString, script);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, written);
    ScriptRunner runner;
    // The name has to be set before the run, as the first output may already need it.
    runner.job().scriptWrapper()->setConsoleName(name);
    QVERIFY(runner.run(script));
    // The two kinds of output are collected in separate lists, so their order relative to each
    // other is not checked.
    QCOMPARE(runner.console, lines);
    QCOMPARE(runner.written, written);
}

// Qt Script shows the slots and properties of a wrapped QObject unless told not to, and a script
// that could call deleteLater() might destroy the object it runs on. typeof gives "undefined" for
// a missing member instead of throwing, and copyFile proves that the object itself is there.
void TestThreadScript::hostObjectHidesQObjectMembers()
{
    ScriptRunner runner;
    QVERIFY(runner.run(QStringLiteral("engine.writeLn(typeof engine.deleteLater + ' ' + typeof engine.objectName"
                                      " + ' ' + typeof engine.copyFile);")));
    QCOMPARE(runner.console, QStringList{QStringLiteral("undefined undefined function")});
}

// Makes a QCoreApplication without a GUI, so the tests need no display. The moc file is included
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestThreadScript)
#include "TestThreadScript.moc"
