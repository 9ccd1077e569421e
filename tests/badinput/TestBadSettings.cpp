// The real program started over garbled settings and window files: it starts, ends normally on request, and the
// user's database and tasks are still there afterwards.
#include "ProgramRun.h"
#include "TestSupport.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTextCodec>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The installed setup.ini with every value of every key replaced by `value`; `keepMain` leaves the connection
// group as it is, so that the program still finds its database.
QByteArray everyValue(const QByteArray& installed, const QByteArray& value, bool keepMain)
{
    QByteArray out;
    bool inMain = false;
    for (const QByteArray& line : installed.split('\n')) {
        if (line.startsWith('['))
            inMain = line == "[Main]";
        const int equals = line.indexOf('=');
        if (equals < 0 || (keepMain && inMain))
            out += line + '\n';
        else
            out += line.left(equals + 1) + value + '\n';
    }
    return out;
}

struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity& o) const { return device == o.device && inode == o.inode; }
};

Identity identityOf(const QString& path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino};
}

} // namespace

class TestBadSettings : public QObject
{
    Q_OBJECT

private slots:
    void programOutlivesBadFiles_data();
    void programOutlivesBadFiles();
};

void TestBadSettings::programOutlivesBadFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    const QByteArray installed = TestSupport::readFile(TestSupport::appDataFolder() + QStringLiteral("/setup.ini"));
    QVERIFY(installed.startsWith("[Main]"));
    QTextCodec* cp1251 = QTextCodec::codecForName("CP1251");
    const QString cyrillic = QStringLiteral("Задание «копия» №1");

    QTest::newRow("setup.ini of random bytes") << QStringLiteral("setup.ini") << TestSupport::randomBytes(1, 8192);
    QTest::newRow("setup.ini: connection group, then random bytes")
        << QStringLiteral("setup.ini")
        << QByteArray(installed.left(installed.indexOf("[MainSetup]")) + TestSupport::randomBytes(2, 4096));
    QTest::newRow("setup.ini: huge numbers in every key")
        << QStringLiteral("setup.ini") << everyValue(installed, "99999999999999999999999", true);
    QTest::newRow("setup.ini: the largest int in every key")
        << QStringLiteral("setup.ini") << everyValue(installed, "2147483647", true);
    QTest::newRow("setup.ini: the smallest int in every key")
        << QStringLiteral("setup.ini") << everyValue(installed, "-2147483648", true);
    // Qt writes a settings file in a code page one character at a time through the codec, about a microsecond
    // each: a megabyte in every key would make each save take many seconds, so one key holds the megabyte.
    QTest::newRow("setup.ini: a kilobyte in every key")
        << QStringLiteral("setup.ini") << everyValue(installed, QByteArray(1024, '7'), true);
    QTest::newRow("setup.ini: a megabyte in one key")
        << QStringLiteral("setup.ini")
        << QByteArray(installed).replace("repeat_min=60", "repeat_min=" + QByteArray(1024 * 1024, '7'));
    QTest::newRow("setup.ini: text in every key, connection too")
        << QStringLiteral("setup.ini") << everyValue(installed, "abc, def", false);
    QTest::newRow("setup.ini: serialised variants in every key")
        << QStringLiteral("setup.ini")
        << everyValue(installed, QByteArray("@Variant(\\0\\0\\0\\x7f\\xff\\xff\\xff\\xff\\0\\0\\0\\x4)"), true);
    QTest::newRow("setup.ini: byte arrays and rectangles in every key")
        << QStringLiteral("setup.ini") << everyValue(installed, "@Rect(1 2 99999999999 -5)", true);
    QTest::newRow("setup.ini: CP1251 text in every key")
        << QStringLiteral("setup.ini") << everyValue(installed, cp1251->fromUnicode(cyrillic), true);
    QTest::newRow("setup.ini: UTF-8 text in every key")
        << QStringLiteral("setup.ini") << everyValue(installed, cyrillic.toUtf8(), true);
    QTest::newRow("size.dat of random bytes") << QStringLiteral("size.dat") << TestSupport::randomBytes(3, 3000);
    QTest::newRow("size.dat: full length byte, random rest")
        << QStringLiteral("size.dat") << QByteArray("\xff" + TestSupport::randomBytes(4, 255 + 900));
    QTest::newRow("size_err.dat of random bytes")
        << QStringLiteral("size_err.dat") << TestSupport::randomBytes(5, 3000);
}

void TestBadSettings::programOutlivesBadFiles()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    ProgramRun run;
    QVERIFY(run.isValid());
    QVERIFY(run.openRecords());
    const qint64 task = TestSupport::addCopyTask(QStringLiteral("сохранить"), 0);
    QVERIFY(task > 0);
    run.closeRecords();
    const Identity database = identityOf(run.databasePath());
    QVERIFY(database.inode != 0);
    QVERIFY(TestSupport::writeFile(run.dataFolder() + QLatin1Char('/') + file, content));

    QVERIFY2(run.start(false), qPrintable(run.errorOutput()));
    // Everything the files hold is read by the start-up: the program has got over it once it answers from its main
    // loop, or from the box its start-up shows about what it read.
    QVERIFY2(run.waitUntilAnsweredOrEnded(), qPrintable(run.errorOutput()));
    QVERIFY2(run.process().state() == QProcess::Running, qPrintable(run.errorOutput()));
    QVERIFY2(run.stop(), qPrintable(run.errorOutput()));
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process().exitCode(), 0);

    QVERIFY(identityOf(run.databasePath()) == database);
    const QString status = run.storedStatus(task);
    QVERIFY2(status != QLatin1String("<no row>") && status != QLatin1String("<failed>")
                 && status != QLatin1String("<database not opened>"),
             qPrintable(status));
    // What the program saved at its end is a settings file it can read again.
    QVERIFY(QFile::exists(run.setupPath()));
}

QTEST_GUILESS_MAIN(TestBadSettings)
#include "TestBadSettings.moc"
