/*
 * Checks the script extension that provides QDir, QFileInfo and qt.core by running real scripts
 * and comparing their console output, log and effects on disk. The plug-in folder and the
 * environment variables are set up once for the whole class, while every test function and data
 * row gets a fresh temporary folder. Small snippets come from a data table whose %S marker is
 * replaced by that folder just before the run. Two example scripts are loaded from the application
 * data, have their settings lines rewritten to point into the temporary folder, and then run in
 * full.
 */
#include "ScriptRunner.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <cstdlib>

using ScriptFixture::consoleOf;
using ScriptFixture::js;
using ScriptFixture::makeOlder;
using ScriptFixture::readFile;
using ScriptFixture::treeOf;
using ScriptFixture::writeFile;

class TestQtCoreExtension : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void importedWithoutFailureLine();
    void helpers_data();
    void helpers();
    void exampleCopyWithMasks();
    void exampleFreeSpace();

private:
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    // Runs `script` and answers its console lines, or its log when the run did not end cleanly.
    // An example script of the installation copy, decoded from CP1251, with its settings replaced.
    static QString example(const QString& name, const QVector<QPair<QString, QString>>& settings);

    // Shared by all tests: the plug-ins are installed into it once, in initTestCase().
    TestSupport::DataHome m_home;
    // Replaced in init(); destroying the previous object removes its folder with everything a test
    // left there.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Must succeed before any script runs, because the jobs find the plug-in through the library path
// added here.
void TestQtCoreExtension::initTestCase()
{
    // The plug-in comes from a data folder filled from the installation copy, as at a first start.
    QVERIFY(m_home.isValid());
    QVERIFY(TestSupport::installAppData(m_home.dataFolder()));
    QCoreApplication::addLibraryPath(m_home.dataFolder() + QStringLiteral("/plugins"));
    // Scripts run inside this process and so see its environment. The value is not ASCII, which
    // also tests its decoding; the second variable is removed in case the caller's environment has
    // it.
    qputenv("RENDAL_TEST_VARIABLE", "значение");
    qunsetenv("RENDAL_UNSET_VARIABLE");
}

void TestQtCoreExtension::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Returns an empty string when the file cannot be opened or a setting has no matching line.
// Callers check for that first, so a renamed setting fails the test instead of letting the script
// run with its original folders.
QString TestQtCoreExtension::example(const QString& name, const QVector<QPair<QString, QString>>& settings)
{
    QFile file(TestSupport::appDataFolder() + QStringLiteral("/Scripts/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString text = QTextCodec::codecForName("Windows-1251")->toUnicode(file.readAll());
    for (const auto& setting : settings) {
        // Matches one whole line of the form "var name = ...;", since the anchors work per line
        // and the dot does not cross a line break.
        const QRegularExpression line(QStringLiteral("^var %1 = .*;$").arg(setting.first),
                                      QRegularExpression::MultilineOption);
        if (!line.match(text).hasMatch())
            return QString();
        // Values are inserted as script source, so strings have to come through js() while numbers
        // go in bare: days with 7 gives "var days = 7;". Passing both arguments in one arg() call
        // keeps a percent sign in the value from being taken for a marker.
        text.replace(line, QStringLiteral("var %1 = %2;").arg(setting.first, setting.second));
    }
    return text;
}

void TestQtCoreExtension::importedWithoutFailureLine()
{
    ScriptRunner runner;
    // One line with the types of four names shows that both constructors and the nested qt.core
    // object exist in the script's global scope.
    QVERIFY(runner.run(QStringLiteral("engine.writeLn(typeof QDir + ' ' + typeof QFileInfo + ' ' + typeof qt.core"
                                      " + ' ' + typeof qt.core.formatDateTime);")));
    QCOMPARE(runner.console, QStringList{QStringLiteral("function function object function")});
    // Any additional log line, such as a report of a failed import, breaks this count.
    QCOMPARE(runner.log.size(), 2);
    QVERIFY(runner.log.at(0).startsWith(QStringLiteral("Начало работы скрипта в ")));
}

// The expected lists depend on the files that helpers() creates: a.txt, b.log, c.bin, Б.txt,
// .hidden and sub/old.txt. A file added there changes several rows here.
void TestQtCoreExtension::helpers_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("console");

    QTest::newRow("entryList with name filters")
        << QStringLiteral("engine.writeLn(new QDir(%S).entryList(['*.txt', '*.log']).join(','));")
        << QStringList{QStringLiteral("a.txt,b.log,Б.txt")};
    // The masks may also come as one text separated by semicolons, and QDir may be called without
    // new.
    QTest::newRow("entryList with a filter text")
        << QStringLiteral("engine.writeLn(QDir(%S).entryList('*.txt;*.bin').join(','));")
        << QStringList{QStringLiteral("a.txt,c.bin,Б.txt")};
    // Without arguments the four visible files and the folder sub are counted, which makes 5;
    // .hidden appears only when QDir.Hidden is asked for. A null filter means no name restriction.
    QTest::newRow("entryList of folders, files, all")
        << QStringLiteral("var d = new QDir(%S);\n"
                          "engine.writeLn(d.entryList(null, QDir.Dirs).join(','));\n"
                          "engine.writeLn(d.entryList('*', QDir.Files).join(','));\n"
                          "engine.writeLn(d.entryList().length + '');\n"
                          "engine.writeLn(d.entryList(null, QDir.Files | QDir.Hidden).join(','));")
        << QStringList{QStringLiteral("sub"), QStringLiteral("a.txt,b.log,c.bin,Б.txt"), QStringLiteral("5"),
                       QStringLiteral(".hidden,a.txt,b.log,c.bin,Б.txt")};
    // Masks ignore case by default, so *.TXT finds a.txt and Б.txt; with QDir.CaseSensitive it
    // finds neither.
    QTest::newRow("entryList case-sensitive")
        << QStringLiteral("engine.writeLn(new QDir(%S).entryList('*.TXT', QDir.Files | QDir.CaseSensitive).length"
                          " + ' ' + new QDir(%S).entryList('*.TXT', QDir.Files).length);")
        << QStringList{QStringLiteral("0 2")};
    // A missing folder gives an empty list and no exception. The marker becomes a quoted literal,
    // so the script can append to it with a plus sign.
    QTest::newRow("missing folder") << QStringLiteral("var d = new QDir(%S + '/нет');\n"
                                                      "engine.writeLn(d.exists() + ' ' + d.entryList().length);\n"
                                                      "engine.writeLn('' + new QDir(%S).exists());")
                                    << QStringList{QStringLiteral("false 0"), QStringLiteral("true")};
    // The size 5 is the length of "12345". A missing file answers with size 0 and an invalid date,
    // whose getTime() is NaN, instead of throwing.
    QTest::newRow("file information") << QStringLiteral(
        "var f = new QFileInfo(%S + '/a.txt');\n"
        "engine.writeLn([f.exists(), f.isFile(), f.isDir(), f.size(), f.fileName(), f.suffix()]"
        ".join(' '));\n"
        "var s = QFileInfo(%S + '/sub');\n"
        "engine.writeLn([s.exists(), s.isFile(), s.isDir()].join(' '));\n"
        "var m = new QFileInfo(%S + '/нет.txt');\n"
        "engine.writeLn([m.exists(), m.size(), isNaN(m.lastModified().getTime())].join(' '));")
                                      << QStringList{QStringLiteral("true true false 5 a.txt txt"),
                                                     QStringLiteral("true false true"), QStringLiteral("false 0 true")};
    // The three days must agree with the age that helpers() gives to sub/old.txt.
    QTest::newRow("modification time") << QStringLiteral("var d = new QFileInfo(%S + '/sub/old.txt').lastModified();\n"
                                                         "engine.writeLn(qt.core.formatDateTime(d, 'yyyy-MM-dd'));")
                                       << QStringList{
                                              QDate::currentDate().addDays(-3).toString(QStringLiteral("yyyy-MM-dd"))};
    // Script months count from 0, so month 1 with day 29 is 29 February of the leap year 2024, and
    // December is read back as 11. The day 31.02.2023 does not exist and has to give an invalid
    // date, not roll over into March.
    QTest::newRow("date-time formatting")
        << QStringLiteral("engine.writeLn(qt.core.formatDateTime(new Date(2024, 1, 29, 7, 5, 9), "
                          "'dd.MM.yyyy hh:mm:ss'));\n"
                          "var p = qt.core.parseDateTime('31.12.2023 23:59', 'dd.MM.yyyy hh:mm');\n"
                          "engine.writeLn(p.getFullYear() + ' ' + p.getMonth() + ' ' + p.getDate() + ' ' + "
                          "p.getHours());\n"
                          "engine.writeLn('' + isNaN(qt.core.parseDateTime('31.02.2023', 'dd.MM.yyyy').getTime()));")
        << QStringList{QStringLiteral("29.02.2024 07:05:09"), QStringLiteral("2023 11 31 23"), QStringLiteral("true")};
    // The error must reach the script as an ordinary exception that it can catch, so the run
    // itself still ends cleanly.
    QTest::newRow("formatting something that is no date")
        << QStringLiteral("try { qt.core.formatDateTime('вчера', 'yyyy'); } catch (e) { engine.writeLn(e.name); }")
        << QStringList{QStringLiteral("TypeError")};
    // An unset variable reads as an empty string unless a second argument supplies the fallback.
    QTest::newRow("environment variables")
        << QStringLiteral("engine.writeLn(qt.core.environmentVariable('RENDAL_TEST_VARIABLE'));\n"
                          "engine.writeLn('[' + qt.core.environmentVariable('RENDAL_UNSET_VARIABLE') + ']');\n"
                          "engine.writeLn(qt.core.environmentVariable('RENDAL_UNSET_VARIABLE', 'иначе'));\n"
                          "engine.writeLn(qt.core.environment()['RENDAL_TEST_VARIABLE']);")
        << QStringList{QStringLiteral("значение"), QStringLiteral("[]"), QStringLiteral("иначе"),
                       QStringLiteral("значение")};
}

void TestQtCoreExtension::helpers()
{
    QFETCH(QString, script);
    QFETCH(QStringList, console);
    QVERIFY(QDir().mkpath(path(QStringLiteral("sub"))));
    QVERIFY(writeFile(path(QStringLiteral("a.txt")), "12345"));
    QVERIFY(writeFile(path(QStringLiteral("b.log")), "b"));
    QVERIFY(writeFile(path(QStringLiteral("c.bin")), "c"));
    QVERIFY(writeFile(path(QStringLiteral("Б.txt")), "б"));
    QVERIFY(writeFile(path(QStringLiteral(".hidden")), "h"));
    QVERIFY(writeFile(path(QStringLiteral("sub/old.txt")), "old"));
    // Comes after the write, which would otherwise set the modification time back to now.
    QVERIFY(makeOlder(path(QStringLiteral("sub/old.txt")), 3));
    // Every %S in the script is replaced, as some rows use it more than once. If the script fails,
    // consoleOf() returns the log and the comparison prints it.
    QCOMPARE(consoleOf(QString(script).replace(QStringLiteral("%S"), js(m_dir->path()))), console);
}

// Runs the copy example against a target with three existing folders: one dated far in the past,
// one two days old and one whose name is no date. With days set to 7, only the first may
// disappear.
void TestQtCoreExtension::exampleCopyWithMasks()
{
    const QString source = path(QStringLiteral("Документы"));
    const QString target = path(QStringLiteral("копии"));
    QVERIFY(QDir().mkpath(source + QStringLiteral("/отчёты")));
    QVERIFY(writeFile(source + QStringLiteral("/план.odt"), "план"));
    QVERIFY(writeFile(source + QStringLiteral("/отчёты/итог.xls"), "итог"));
    // Matches neither mask, so it must be absent from the copy.
    QVERIFY(writeFile(source + QStringLiteral("/заметки.tmp"), "tmp"));
    const QString old = target + QStringLiteral("/2000-01-01");
    const QString recent
        = target + QLatin1Char('/') + QDate::currentDate().addDays(-2).toString(QStringLiteral("yyyy-MM-dd"));
    // The old copy holds a nested folder with a file, so removing it only works if the deletion is
    // recursive.
    QVERIFY(QDir().mkpath(old + QStringLiteral("/вложенная")));
    QVERIFY(writeFile(old + QStringLiteral("/вложенная/старый.odt"), "old"));
    QVERIFY(QDir().mkpath(recent));
    QVERIFY(writeFile(recent + QStringLiteral("/свежий.odt"), "recent"));
    QVERIFY(QDir().mkpath(target + QStringLiteral("/не дата")));

    const QString script = example(QStringLiteral("copy_with_masks.js"),
                                   {{QStringLiteral("source"), js(source)},
                                    {QStringLiteral("target"), js(target)},
                                    {QStringLiteral("masks"), js(QStringLiteral("*.odt;*.xls"))},
                                    {QStringLiteral("days"), QStringLiteral("7")}});
    QVERIFY(!script.isEmpty());
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // The order matters too: the copy is announced first, then the removal of the old one, then
    // the end.
    QCOMPARE(consoleOf(script),
             (QStringList{QStringLiteral("Копирование ") + source + QStringLiteral(" в ") + target + QLatin1Char('/')
                              + today,
                          QStringLiteral("Удалена старая копия 2000-01-01"), QStringLiteral("Готово")}));
    const QString recentName = QFileInfo(recent).fileName();
    // treeOf() sorts by character code: the dates come in calendar order, two days ago before
    // today, and the Cyrillic name follows the digits. The subfolder отчёты is recreated inside
    // the copy.
    QCOMPARE(treeOf(target),
             (QStringList{recentName + QLatin1Char('/'), recentName + QStringLiteral("/свежий.odt"),
                          today + QLatin1Char('/'), today + QStringLiteral("/отчёты/"),
                          today + QStringLiteral("/отчёты/итог.xls"), today + QStringLiteral("/план.odt"),
                          QStringLiteral("не дата/")}));
}

// Gives the example one existing and one missing folder, so both the measured line and the failure
// line appear in a single run.
void TestQtCoreExtension::exampleFreeSpace()
{
    const QString report = path(QStringLiteral("отчёт.log"));
    const QString script
        = example(QStringLiteral("free_space.js"),
                  {{QStringLiteral("folders"),
                    QStringLiteral("[%1, %2]").arg(js(m_dir->path()), js(path(QStringLiteral("нет"))))},
                   {QStringLiteral("minimumMb"), QStringLiteral("1000000000")},
                   {QStringLiteral("report"), js(report)}});
    QVERIFY(!script.isEmpty());
    // Uses the runner directly because consoleOf() returns only console lines, and this test also
    // needs the messages.
    ScriptRunner runner;
    QVERIFY(runner.run(script));
    QCOMPARE(runner.log.size(), 2);
    QCOMPARE(runner.console.size(), 2);
    // The amount of free space differs between machines, so only its form is checked. The path is
    // escaped because characters such as a dot would otherwise act as pattern syntax.
    const QRegularExpression freeLine(
        QStringLiteral("^Свободно на %1: (\\d+) МБ$").arg(QRegularExpression::escape(m_dir->path())));
    QVERIFY2(freeLine.match(runner.console.at(0)).hasMatch(), qPrintable(runner.console.at(0)));
    QCOMPARE(runner.console.at(1),
             QStringLiteral("Не удалось узнать свободное место для ") + path(QStringLiteral("нет")));
    // The threshold is above any disk, so the free folder is reported as short of space.
    QCOMPARE(runner.messages.size(), 1);
    QVERIFY(runner.messages.at(0).startsWith(QStringLiteral("Мало места на ") + m_dir->path() + QStringLiteral(": ")));
    // The report is written in CP1251 and must be decoded before comparing. Two newlines mean that
    // each of the two console lines was written once and terminated.
    const QString written = QTextCodec::codecForName("Windows-1251")->toUnicode(readFile(report));
    QCOMPARE(written.count(QLatin1Char('\n')), 2);
    QVERIFY(written.contains(runner.console.at(0)));
    QVERIFY(written.contains(runner.console.at(1)));
}

// Creates a QCoreApplication without a display, which is enough for the event processing that
// ScriptRunner waits with.
QTEST_GUILESS_MAIN(TestQtCoreExtension)
#include "TestQtCoreExtension.moc"
