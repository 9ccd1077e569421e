// Settings file, window-state files and connection settings, without a window.
#include "app/ProgramSettings.h"
#include "app/WindowStateFile.h"
#include "db/DatabaseLink.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

// Tests of the settings code run against real files in a temporary folder. QtTest calls init()
// before each test function and before each data row, so no case sees what an earlier one wrote.
// Most tests write through one settings object and read through another, or look at the raw bytes,
// so a value that only stayed in memory of the first object is not taken for a stored one.
class TestProgramSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void missingKeysGiveDefaults();
    void writeThenReadGivesEveryValue();
    void powerOptionsRoundTrip_data();
    void powerOptionsRoundTrip();
    void valuesAreStoredAsIntegersAndTexts();
    void datesInOtherFormatsAreInvalid_data();
    void datesInOtherFormatsAreInvalid();
    void cp1251TextsRoundTrip();
    void lastExportFolderRoundTrip();
    void settingsFileEncodings_data();
    void settingsFileEncodings();
    void windowStateFile_data();
    void windowStateFile();
    void windowStateFileRoundTrip();
    void driverDatabaseName_data();
    void driverDatabaseName();
    void titleNeverShowsPassword();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Built anew at each call from the current folder, so it may be used only after init() has
    // run, and a path kept from an earlier test names a removed folder.
    QString path() const { return m_dir->path() + QStringLiteral("/setup.ini"); }
};

void TestProgramSettings::init()
{
    // The assignment destroys the previous QTemporaryDir, which deletes its folder with everything
    // in it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Writes a file that has a [Main] group but no [MainSetup] at all and checks what read() then
// makes of each option.
void TestProgramSettings::missingKeysGiveDefaults()
{
    QFile f(path());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Main]\nHOST=\n");
    f.close();
    auto s = SettingsFile::open(path());
    const ProgramSettings p = SettingsFile::read(*s);
    QCOMPARE(p.autostart_planner, false);
    QCOMPARE(p.concurrent_execution, false);
    QCOMPARE(p.doHide, false);
    QCOMPARE(p.repeat, 0);
    QCOMPARE(p.count_limited_threads, 0);
    // The comparison covers the length too: a missing group must still give 7 days and 12 months,
    // not empty vectors that code indexing them would run past.
    QCOMPARE(p.days, QVector<bool>(7, false));
    QCOMPARE(p.months, QVector<bool>(12, false));
    // A missing date or time stays invalid, so callers can tell "never set" from a real moment.
    QVERIFY(!p.start_date.isValid());
    QVERIFY(!p.start_time.isValid());
    QVERIFY(!p.last_run.isValid());
    QCOMPARE(SettingsFile::headerWidth(*s, 1), 0);
    // A file from before the catch-up options behaves as before: nothing is caught up, battery does not matter.
    QCOMPARE(p.catch_up_missed, false);
    // A missing delay reads as 2, while a stored 0 stays 0 (the row "no delay" below). The two
    // cases must be kept apart, so a plain conversion of the missing key to a number would not do.
    QCOMPARE(p.catch_up_delay, 2);
    QCOMPARE(p.no_start_on_battery, false);
    // No export yet: the picker starts in the home folder.
    QCOMPARE(p.last_export_folder, QString());
}

// The first three columns are what is written; readDelay is the delay expected back, in the file
// as well as in the settings read.
void TestProgramSettings::powerOptionsRoundTrip_data()
{
    QTest::addColumn<int>("catchUp");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("battery");
    QTest::addColumn<int>("readDelay");
    QTest::newRow("all on") << 1 << 15 << 1 << 15;
    QTest::newRow("no delay") << 1 << 0 << 0 << 0;
    // The delay -5 must come back as 0. The test also compares the key itself with readDelay, so
    // the value has to be raised to 0 before it is stored, not only when it is read.
    QTest::newRow("a negative delay is none") << 0 << -5 << 1 << 0;
}

void TestProgramSettings::powerOptionsRoundTrip()
{
    QFETCH(int, catchUp);
    QFETCH(int, delay);
    QFETCH(int, battery);
    QFETCH(int, readDelay);
    {
        // The inner block ends this object's life before the file is opened again below.
        auto s = SettingsFile::open(path());
        // The power options are not part of SaveSetupValues; they have a write call of their own,
        // made here on top of a file that already holds the other options.
        SettingsFile::write(*s, SaveSetupValues());
        SettingsFile::writePowerSetup(*s, {catchUp, delay, battery});
    }
    auto s = SettingsFile::open(path());
    const ProgramSettings p = SettingsFile::read(*s);
    // The options go in as the integers 0 and 1 and come out as bool, hence the comparison with !=
    // 0.
    QCOMPARE(p.catch_up_missed, catchUp != 0);
    QCOMPARE(p.catch_up_delay, readDelay);
    QCOMPARE(p.no_start_on_battery, battery != 0);
    // The keys by their names, as other machines' files carry them.
    s->beginGroup(QStringLiteral("MainSetup"));
    QCOMPARE(s->value(QStringLiteral("catch_up_missed")).toInt(), catchUp);
    QCOMPARE(s->value(QStringLiteral("catch_up_delay")).toInt(), readDelay);
    QCOMPARE(s->value(QStringLiteral("no_start_on_battery")).toInt(), battery);
    s->endGroup();
}

// Sets the fields to values that can be told apart and reads them back. Two flags, viewMessages
// and stream_waiting, are 0 among others that are 1, so a reader that answered true for everything
// would fail.
void TestProgramSettings::writeThenReadGivesEveryValue()
{
    auto s = SettingsFile::open(path());
    SaveSetupValues v;
    v.autostart_planner = 1;
    v.concurrent_execution = 1;
    v.ext_log = 1;
    v.viewMessages = 0;
    v.currentIndex = 4;
    // Only the first and the last day are set, so key numbers that were off by one would move or
    // lose one of them.
    for (int d = 0; d < 7; ++d)
        v.days[d] = d == 0 || d == 6;
    // Indexes 1 and 11 are not symmetrical: read in reverse order they would come back as 10 and
    // 0, a mistake that the days above, set at both ends, could not show.
    for (int m = 0; m < 12; ++m)
        v.months[m] = m == 1 || m == 11;
    v.repeat_min_2 = 10080;
    // A leap day, which exists in 2028, so the text is valid only when it is taken as day, month,
    // year.
    v.dateEdit_2 = QStringLiteral("29.02.2028");
    // Hours and minutes only, with leading zeros; the time read back is 7:05 with zero seconds.
    v.timeEdit_2 = QStringLiteral("07:05");
    v.clear_log = 1;
    v.stream_waiting = 0;
    v.copy_empty_dir = 1;
    v.do_limited_threds = 1;
    v.count_limited_threads = 3;
    v.do_add_dir = 1;
    v.doHide = 1;
    SettingsFile::write(*s, v);
    // The last run is stored by its own call, so that it can be updated without writing the whole
    // set of options.
    SettingsFile::writeLastRun(*s, QDateTime(QDate(2026, 12, 21), QTime(8, 9, 10)));

    // A second object on the same file reads what the first one synced.
    auto again = SettingsFile::open(path());
    const ProgramSettings p = SettingsFile::read(*again);
    QVERIFY(p.autostart_planner);
    QVERIFY(p.concurrent_execution);
    QVERIFY(p.ext_log);
    QVERIFY(!p.viewMessages);
    // The number goes in as currentIndex and comes out as repeat, unchanged: 4 is written and 4 is
    // read.
    QCOMPARE(p.repeat, 4);
    QCOMPARE(p.days, (QVector<bool>{true, false, false, false, false, false, true}));
    QCOMPARE(p.months,
             (QVector<bool>{false, true, false, false, false, false, false, false, false, false, false, true}));
    QCOMPARE(p.repeat_min, 10080);
    QCOMPARE(p.start_date, QDate(2028, 2, 29));
    QCOMPARE(p.start_time, QTime(7, 5));
    QCOMPARE(p.last_run, QDateTime(QDate(2026, 12, 21), QTime(8, 9, 10)));
    QVERIFY(p.clear_log);
    QVERIFY(!p.stream_waiting);
    QVERIFY(p.copy_empty_dir);
    QVERIFY(p.do_limited_threds);
    QCOMPARE(p.count_limited_threads, 3);
    QCOMPARE(p.do_add_dir, 1);
    QVERIFY(p.doHide);
}

// Pins the text form of the keys in the file. Files already on users' machines hold these forms,
// so a change of format here would make their values unreadable.
void TestProgramSettings::valuesAreStoredAsIntegersAndTexts()
{
    auto s = SettingsFile::open(path());
    SaveSetupValues v;
    v.autostart_planner = 1;
    v.dateEdit_2 = QStringLiteral("01.03.2027");
    v.timeEdit_2 = QStringLiteral("23:59");
    SettingsFile::write(*s, v);
    SettingsFile::writeLastRun(*s, QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5)));
    // The settings object is still alive at this point, so the text is found only if both write
    // calls have already brought their values to the disk. QSettings left to itself would put that
    // off.
    QFile f(path());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.contains("[MainSetup]"));
    // The line end belongs to the check: it rules out "true", a quoted value or a longer number
    // such as 10.
    QVERIFY(text.contains("autostart_planner=1\n"));
    // Key numbers count from 1, so the last ones are day_7 and month_12. Days and months that were
    // never set are written as 0, not left out.
    QVERIFY(text.contains("day_7=0\n"));
    QVERIFY(text.contains("month_12=0\n"));
    QVERIFY(text.contains("start_date=01.03.2027\n"));
    QVERIFY(text.contains("start_time=23:59\n"));
    // Day, month, year, hour, minute and second, all joined by colons: 2 January 2027, 03:04:05
    // gives 02:01:2027:03:04:05. The parts that could be swapped all differ, so a wrong order
    // would show.
    QVERIFY(text.contains("last_run=02:01:2027:03:04:05\n"));
}

void TestProgramSettings::datesInOtherFormatsAreInvalid_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("lastRun");
    // The time fails here because of its seconds: the stored form has hours and minutes only.
    QTest::newRow("iso") << QStringLiteral("2026-12-21") << QStringLiteral("08:00:00")
                         << QStringLiteral("2026-12-21T08:00");
    QTest::newRow("slashes") << QStringLiteral("21/12/2026") << QStringLiteral("8 h")
                             << QStringLiteral("21.12.2026 08:00");
    // The layout is right in all three texts but the values do not exist: no 31 February, no hour
    // 25. Such text must not be rolled over to a nearby date.
    QTest::newRow("31st of February") << QStringLiteral("31.02.2026") << QStringLiteral("25:00")
                                      << QStringLiteral("31:02:2026:00:00:00");
}

void TestProgramSettings::datesInOtherFormatsAreInvalid()
{
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(QString, lastRun);
    {
        // The texts are set straight into the group, past the write calls of SettingsFile, as if
        // the file had been edited by hand.
        auto s = SettingsFile::open(path());
        s->beginGroup(QStringLiteral("MainSetup"));
        s->setValue(QStringLiteral("start_date"), date);
        s->setValue(QStringLiteral("start_time"), time);
        s->setValue(QStringLiteral("last_run"), lastRun);
        s->endGroup();
    }
    auto s = SettingsFile::open(path());
    const ProgramSettings p = SettingsFile::read(*s);
    // Wrong text ends in the same state as a missing key, an invalid value.
    QVERIFY(!p.start_date.isValid());
    QVERIFY(!p.start_time.isValid());
    QVERIFY(!p.last_run.isValid());
}

// Checks both directions for a file in the Windows Cyrillic code page: the name is decoded
// properly on reading, and its bytes are the same after an unrelated key has been written.
void TestProgramSettings::cp1251TextsRoundTrip()
{
    const QString name = QStringLiteral("/home/пользователь/Базы/RUZU.FDB");
    QTextCodec* cp1251 = QTextCodec::codecForName("CP1251");
    QFile f(path());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The bytes are written directly, so that the starting file does not depend on the code under
    // test.
    f.write(cp1251->fromUnicode(QStringLiteral("[Main]\nHOST=\nDatabaseName=") + name
                                + QStringLiteral("\nUserName=SYSDBA\nPassword=\n")));
    f.close();
    {
        auto s = SettingsFile::open(path());
        QCOMPARE(DatabaseLink::readSettings(*s).databaseName, name);
        // A write elsewhere in the file keeps the Cyrillic text in its code page.
        SettingsFile::writeLastRun(*s, QDateTime::currentDateTime());
    }
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // A write of one key rewrites the file, so the database name passes through the encoder
    // although nobody changed it.
    QVERIFY(bytes.contains(cp1251->fromUnicode(name)));
    // A Cyrillic letter takes one byte in CP1251 and two in UTF-8, so this fails if the name was
    // written as UTF-8.
    QVERIFY(!bytes.contains(name.toUtf8()));
}

void TestProgramSettings::lastExportFolderRoundTrip()
{
    // Blanks, an ampersand and angle brackets join the Cyrillic letters, since a user's folder may
    // have them all.
    const QString folder = QStringLiteral("/home/пользователь/Выгрузки & <копии>");
    const QDateTime lastRun(QDate(2026, 3, 4), QTime(5, 6, 7));
    {
        auto s = SettingsFile::open(path());
        // Stored before the folder, so that the check of last_run below shows whether the second
        // write disturbed it.
        SettingsFile::writeLastRun(*s, lastRun);
        SettingsFile::writeLastExportFolder(*s, folder);
    }
    auto s = SettingsFile::open(path());
    const ProgramSettings p = SettingsFile::read(*s);
    QCOMPARE(p.last_export_folder, folder);
    // The other keys of the group stay as they were.
    QCOMPARE(p.last_run, lastRun);
    s->beginGroup(QStringLiteral("MainSetup"));
    QCOMPARE(s->value(QStringLiteral("last_export_folder")).toString(), folder);
    s->endGroup();
    QFile f(path());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Looks for one word of the path only, which has no character that the file format might
    // escape.
    QVERIFY(f.readAll().contains(QTextCodec::codecForName("CP1251")->fromUnicode(QStringLiteral("пользователь"))));
}

void TestProgramSettings::settingsFileEncodings_data()
{
    const QString name = QStringLiteral("/home/пользователь/Базы/RUZU.FDB");
    QTextCodec* cp1251 = QTextCodec::codecForName("CP1251");
    // These two parts are plain ASCII and have the same bytes in CP1251 and UTF-8, so the database
    // name between them alone decides how the file is decoded. The key repeat comes after the name
    // and shows that reading went on past it.
    const QByteArray before = "[Main]\nHOST=\nDatabaseName=";
    const QByteArray after = "\nUserName=SYSDBA\nPassword=\n[MainSetup]\nrepeat=2\n";
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("databaseName");
    // In CP1251 these Cyrillic letters form byte sequences that UTF-8 does not allow, and that
    // tells the two encodings apart without any mark in the file.
    QTest::newRow("CP1251") << before + cp1251->fromUnicode(name) + after << name;
    QTest::newRow("UTF-8 from a Linux editor") << before + name.toUtf8() + after << name;
    // The mark stands in front of [Main], so it has to be skipped for the first group to be
    // recognised.
    QTest::newRow("UTF-8 with a byte-order mark") << "\xEF\xBB\xBF" + before + name.toUtf8() + after << name;
    QTest::newRow("UTF-8, Latin and symbols") << before + QStringLiteral("/srv/Sauvegarde été №2.FDB").toUtf8() + after
                                              << QStringLiteral("/srv/Sauvegarde été №2.FDB");
    // "Рё" alone would be valid UTF-8 ("и"); the rest of the file is not, so all of it stays CP1251.
    QTest::newRow("CP1251 with a UTF-8-like pair")
        << before + cp1251->fromUnicode(QStringLiteral("/db/Рёлка.FDB")) + after << QStringLiteral("/db/Рёлка.FDB");
    // With no byte above 127 both encodings give the same text, so the choice cannot matter.
    QTest::newRow("ASCII") << before + "/srv/RUZU.FDB" + after << QStringLiteral("/srv/RUZU.FDB");
}

void TestProgramSettings::settingsFileEncodings()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, databaseName);
    QTextCodec* cp1251 = QTextCodec::codecForName("CP1251");
    QFile f(path());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    {
        auto s = SettingsFile::open(path());
        QCOMPARE(DatabaseLink::readSettings(*s).databaseName, databaseName);
        QCOMPARE(SettingsFile::read(*s).repeat, 2);
        // Any write will do here; it makes the object save the file again.
        SettingsFile::writeLastRun(*s, QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5)));
        // The object goes on reading what it read, after its write too.
        QCOMPARE(DatabaseLink::readSettings(*s).databaseName, databaseName);
    }
    // Written back in CP1251, whatever it was read in.
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    QVERIFY(bytes.contains("last_run=02:01:2027:03:04:05"));
    QVERIFY(bytes.contains("DatabaseName=" + cp1251->fromUnicode(databaseName) + "\n"));
    // The mark must go when the file is saved, since it would announce UTF-8 for text that is now
    // in CP1251.
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    auto again = SettingsFile::open(path());
    QCOMPARE(DatabaseLink::readSettings(*again).databaseName, databaseName);
    QCOMPARE(SettingsFile::read(*again).repeat, 2);
}

// The file starts with one byte that gives the length of the geometry, then come the geometry and,
// up to the end of the file, the state. The rows cut this layout short at different places.
void TestProgramSettings::windowStateFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("hasLength");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QByteArray>("geometry");
    QTest::addColumn<QByteArray>("state");
    // An empty file can be opened but lacks even the length byte, so hasLength is false.
    QTest::newRow("zero bytes") << QByteArray("") << true << false << false << QByteArray() << QByteArray();
    // The length byte promises 3 bytes and none follow: hasLength is true, complete is false.
    QTest::newRow("length only") << QByteArray("\x03", 1) << true << true << false << QByteArray() << QByteArray();
    // Five bytes are announced and two are there. The two are still handed over as geometry, so
    // callers have to look at complete before using it. The literal is split because a and b are
    // hexadecimal digits and would otherwise become part of the \x escape.
    QTest::newRow("shorter than announced") << QByteArray("\x05"
                                                          "ab")
                                            << true << true << false << QByteArray("ab") << QByteArray();
    // The length 2 takes "ab" as geometry, and whatever is left, "STATE", is the state.
    QTest::newRow("geometry and state") << QByteArray("\x02"
                                                      "abSTATE")
                                        << true << true << true << QByteArray("ab") << QByteArray("STATE");
    // The state may be empty: complete speaks only of the announced geometry.
    QTest::newRow("geometry only") << QByteArray("\x01"
                                                 "g")
                                   << true << true << true << QByteArray("g") << QByteArray();
}

void TestProgramSettings::windowStateFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, opened);
    QFETCH(bool, hasLength);
    QFETCH(bool, complete);
    QFETCH(QByteArray, geometry);
    QFETCH(QByteArray, state);
    const QString file = m_dir->path() + QStringLiteral("/size.dat");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    const auto c = WindowStateFile::read(file);
    QCOMPARE(c.opened, opened);
    QCOMPARE(c.hasLength, hasLength);
    QCOMPARE(c.complete, complete);
    QCOMPARE(c.geometry, geometry);
    QCOMPARE(c.state, state);
}

void TestProgramSettings::windowStateFileRoundTrip()
{
    const QString file = m_dir->path() + QStringLiteral("/size.dat");
    // No file yet, the one case here in which opened is false.
    QVERIFY(!WindowStateFile::read(file).opened);
    const QByteArray geometry(66, 'g');
    const QByteArray state(150, 's');
    // An empty text means success; otherwise write() returns the error.
    QCOMPARE(WindowStateFile::write(file, geometry, state), QString());
    const auto c = WindowStateFile::read(file);
    QVERIFY(c.complete);
    QCOMPARE(c.geometry, geometry);
    QCOMPARE(c.state, state);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The length is a single byte, so this layout can announce at most 255 bytes of geometry.
    QCOMPARE(f.read(1), QByteArray(1, char(66)));
    // 217 bytes in all: the state has no length of its own and nothing follows it.
    QCOMPARE(f.size(), qint64(1 + 66 + 150));
    // A folder in the way cannot be written; the error text says why.
    QVERIFY(!WindowStateFile::write(m_dir->path(), geometry).isEmpty());
}

// An empty host means the embedded engine, which opens the file itself; a relative name is then
// taken from the data folder, /data in this test.
void TestProgramSettings::driverDatabaseName_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("embedded relative") << QString() << QStringLiteral("RUZU.FDB") << QStringLiteral("/data/RUZU.FDB");
    QTest::newRow("embedded sub-folder") << QString() << QStringLiteral("db/RUZU.FDB")
                                         << QStringLiteral("/data/db/RUZU.FDB");
    QTest::newRow("embedded absolute") << QString() << QStringLiteral("/srv/RUZU.FDB")
                                       << QStringLiteral("/srv/RUZU.FDB");
    // With a host the name is passed on as it is, because it is resolved on the server and not in
    // the local data folder.
    QTest::newRow("server path") << QStringLiteral("db.local") << QStringLiteral("RUZU.FDB")
                                 << QStringLiteral("RUZU.FDB");
    // An empty name stays empty and does not turn into the data folder itself.
    QTest::newRow("empty") << QString() << QString() << QString();
}

void TestProgramSettings::driverDatabaseName()
{
    QFETCH(QString, host);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(
        DatabaseLink::driverDatabaseName({host, name, QStringLiteral("SYSDBA"), QString()}, QStringLiteral("/data")),
        expected);
}

void TestProgramSettings::titleNeverShowsPassword()
{
    // The password is a text that occurs in none of the other fields, so finding it in a title
    // could only mean that it leaked.
    const ConnectionSettings s{QStringLiteral("10.0.0.5"), QStringLiteral("/db/RUZU.FDB"), QStringLiteral("SYSDBA"),
                               QStringLiteral("pa55-w0rd")};
    const QString start = DatabaseLink::title(DatabaseLink::startTitlePrefix(), s);
    QCOMPARE(start, QStringLiteral("Rendal (1.0) Сервер: 10.0.0.5, база: /db/RUZU.FDB"));
    // The second title is compared as a whole, which leaves no room for the password either.
    QCOMPARE(DatabaseLink::title(DatabaseLink::rebuiltTitlePrefix(), s),
             QStringLiteral("Резервное копирование. Сервер: 10.0.0.5, база: /db/RUZU.FDB"));
    QVERIFY(!start.contains(s.password));
}

// Runs with a QCoreApplication only, so no display is needed. The moc include below is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestProgramSettings)
#include "TestProgramSettings.moc"
