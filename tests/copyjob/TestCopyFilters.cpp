/*
 * Checks each decision of CopyFilters against the answer written in a data row. The _data slots
 * build the rows, and the slot of the same name then runs once per row: it fills the tables or
 * sets one rule, asks, and compares. The list tests write a filter row as a short string with two
 * bars, which is split and sent to one of three tables. Every row gets its own temporary folder,
 * because some exclusions of files depend on what exists on disk. The date rows count back from
 * the current day, so they do not grow stale.
 */
#include "copyjob/CopyFilters.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The copy job's filters as pure decisions: the three lists with their marks, the date rule and the size rule.
class TestCopyFilters : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each data row, so a row never meets the
    // folder of another one.
    void init();
    void cleanup();
    void filters_data();
    void filters();
    void folderFilters_data();
    void folderFilters();
    void dateRule_data();
    void dateRule();
    void sizeRule_data();
    void sizeRule();

private:
    QString src() const { return m_dir->path() + QStringLiteral("/src"); }
    // The rows are built before init() has made the folder, so they carry <SRCDIR> and the path is
    // put in only when the test runs. The text is taken by value, which leaves the fetched row
    // unchanged.
    QString expand(QString text) const { return text.replace(QStringLiteral("<SRCDIR>"), src()); }

    // Owns the folder of the current row. It is null outside init() and cleanup(), so src() and
    // expand() may be called only between them.
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

// Puts one row into the table its list name selects; a name other than "ext" or "files" means the
// folder table. The row "ext|*.txt|1" arrives as list "ext", text "*.txt" and mark 1.
void addRow(const QString& list, const QString& text, int mark, FilterTable* ext, FilterTable* files, FilterTable* dirs)
{
    FilterTable* table = list == QLatin1String("ext") ? ext : list == QLatin1String("files") ? files : dirs;
    table->append(text, mark);
}

// Noon keeps the time well away from midnight, so the file date falls clearly on the intended day.
QDateTime noonOf(int daysAgo)
{
    return QDateTime(QDate::currentDate().addDays(-daysAgo), QTime(12, 0));
}

// Writes a day in the form the date rule is given. With 5 on 20 March the result is 15 March as
// "15.03." and the four-digit year.
QString day(int daysAgo)
{
    return QDate::currentDate().addDays(-daysAgo).toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace

void TestCopyFilters::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Only src is created. The folder src/none stays missing, which the rows about folders that do
    // not exist rely on.
    QVERIFY(QDir().mkpath(src()));
}

void TestCopyFilters::cleanup()
{
    // Destroying the QTemporaryDir also removes the folder and its contents from disk.
    m_dir.reset();
}

void TestCopyFilters::filters_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("excluded");
    QTest::addColumn<bool>("included");
    // rows: "<list>|<text>|<mark>"; <SRCDIR> is an existing folder, <SRCDIR>/none is not.
    QTest::newRow("no rows") << QStringLiteral("<SRCDIR>/a.txt") << QStringList() << false << true;
    // Exclusion and inclusion are separate answers. A row with mark 1 excludes the file but does
    // not narrow what is included, so both values are true.
    QTest::newRow("mask exclude") << QStringLiteral("<SRCDIR>/a.txt") << QStringList{QStringLiteral("ext|*.txt|1")}
                                  << true << true;
    // A row with mark 2 limits copying to what it matches. The mask *.txt fits only the front of
    // a.txt.bak, so the file is left out without being excluded.
    QTest::newRow("mask on the whole name only")
        << QStringLiteral("<SRCDIR>/a.txt.bak") << QStringList{QStringLiteral("ext|*.txt|2")} << false << false;
    QTest::newRow("bracket set") << QStringLiteral("<SRCDIR>/a1.log") << QStringList{QStringLiteral("ext|a[0-9].log|2")}
                                 << false << true;
    // The same path carries both marks, and each mark answers its own question.
    QTest::newRow("file path exact") << QStringLiteral("<SRCDIR>/a.txt")
                                     << QStringList{QStringLiteral("files|<SRCDIR>/a.txt|1"),
                                                    QStringLiteral("files|<SRCDIR>/a.txt|2")}
                                     << true << true;
    QTest::newRow("file path case-sensitive")
        << QStringLiteral("<SRCDIR>/a.txt") << QStringList{QStringLiteral("files|<SRCDIR>/A.txt|1")} << false << true;
    QTest::newRow("folder exclude") << QStringLiteral("<SRCDIR>/a.txt")
                                    << QStringList{QStringLiteral("dirs|<SRCDIR>|1")} << true << true;
    // The same kind of row as above, but the folder is not on disk, so the exclusion is expected
    // to have no effect.
    QTest::newRow("folder exclude needs an existing folder")
        << QStringLiteral("<SRCDIR>/none/a.txt") << QStringList{QStringLiteral("dirs|<SRCDIR>/none|1")} << false
        << true;
    // Here the folder itself is the path asked about. The exclusion covers it, while the copy-only
    // row covers only what lies below, hence true and false.
    QTest::newRow("folder exclude of the folder itself")
        << QStringLiteral("<SRCDIR>")
        << QStringList{QStringLiteral("dirs|<SRCDIR>|1"), QStringLiteral("dirs|<SRCDIR>|2")} << true << false;
    // The path becomes .../src2/a.txt. It begins with the characters of .../src but does not lie
    // below that folder, so neither row may match.
    QTest::newRow("folder prefix is not a folder")
        << QStringLiteral("<SRCDIR>2/a.txt")
        << QStringList{QStringLiteral("dirs|<SRCDIR>|1"), QStringLiteral("dirs|<SRCDIR>|2")} << false << false;
    QTest::newRow("copy-only folder needs no existing folder")
        << QStringLiteral("<SRCDIR>/none/a.txt") << QStringList{QStringLiteral("dirs|<SRCDIR>/none|2")} << false
        << true;
    // One copy-only row in any list is enough to shut out what no copy-only row matches. The mask
    // does match a.txt, but its mark 0 gives it no say.
    QTest::newRow("copy-only row elsewhere")
        << QStringLiteral("<SRCDIR>/a.txt")
        << QStringList{QStringLiteral("files|/other/b.txt|2"), QStringLiteral("ext|*.txt|0")} << false << false;
    QTest::newRow("mark 0 only") << QStringLiteral("<SRCDIR>/a.txt")
                                 << QStringList{QStringLiteral("ext|*.txt|0"), QStringLiteral("dirs|<SRCDIR>|0")}
                                 << false << true;
}

void TestCopyFilters::filters()
{
    QFETCH(QString, path);
    QFETCH(QStringList, rows);
    QFETCH(bool, excluded);
    QFETCH(bool, included);
    FilterTable ext;
    FilterTable files;
    FilterTable dirs;
    for (const QString& r : rows) {
        // A row must have exactly this shape, and its text must not contain a bar, or the mark
        // would be read from the wrong part.
        const QStringList parts = r.split(QLatin1Char('|'));
        addRow(parts.at(0), expand(parts.at(1)), parts.at(2).toInt(), &ext, &files, &dirs);
    }
    const QString p = expand(path);
    // The same question is put twice, first with the tables as arguments and then to an object
    // that holds them. Both ways must agree.
    QCOMPARE(CopyFilters::isExcluded(p, ext, files, dirs), excluded);
    QCOMPARE(CopyFilters::isIncluded(p, ext, files, dirs), included);
    CopyFilters held;
    held.setTables(ext, files, dirs);
    QCOMPARE(held.isExcluded(p), excluded);
    QCOMPARE(held.isIncluded(p), included);
}

void TestCopyFilters::folderFilters_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("excluded");
    QTest::addColumn<bool>("included");

    // The test creates none of these folders: questions about folders are expected to be settled
    // by the path text, unlike the exclusion of files above.
    const QStringList exclude{QStringLiteral("dirs|/data/a|1")};
    const QStringList copyOnly{QStringLiteral("dirs|/data/a|2")};
    QTest::newRow("no rows") << QStringList() << QStringLiteral("/data/a") << false << true;
    QTest::newRow("exclusion: the folder itself") << exclude << QStringLiteral("/data/a") << true << true;
    QTest::newRow("exclusion: below it") << exclude << QStringLiteral("/data/a/b") << true << true;
    // A plain comparison of the first characters would match /data/ab with /data/a; the match has
    // to end at a separator.
    QTest::newRow("exclusion: longer name") << exclude << QStringLiteral("/data/ab") << false << true;
    QTest::newRow("exclusion: other letter case") << exclude << QStringLiteral("/DATA/a") << false << true;
    QTest::newRow("exclusion: parent") << exclude << QStringLiteral("/data") << false << true;
    // Unlike the question about a file path, a copy-only folder counts as included itself, so the
    // job can enter it.
    QTest::newRow("copy-only: the folder itself") << copyOnly << QStringLiteral("/data/a") << false << true;
    QTest::newRow("copy-only: below it") << copyOnly << QStringLiteral("/data/a/b") << false << true;
    QTest::newRow("copy-only: longer name") << copyOnly << QStringLiteral("/data/ab") << false << false;
    QTest::newRow("copy-only: elsewhere") << copyOnly << QStringLiteral("/other") << false << false;
    // The mask row with mark 2 would narrow a question about files, and the second row names this
    // very path, yet neither may touch a folder.
    QTest::newRow("rows of the file lists do not count")
        << QStringList{QStringLiteral("ext|*|2"), QStringLiteral("files|/data/a|1")} << QStringLiteral("/data/a")
        << false << true;
    QTest::newRow("unmarked row") << QStringList{QStringLiteral("dirs|/data/a|0")} << QStringLiteral("/data/a") << false
                                  << true;
    // The path lies below both folders, so it is excluded and included at once; neither answer
    // hides the other.
    QTest::newRow("both marks") << QStringList{QStringLiteral("dirs|/data|1"), QStringLiteral("dirs|/data/a|2")}
                                << QStringLiteral("/data/a/x") << true << true;
}

void TestCopyFilters::folderFilters()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, path);
    QFETCH(bool, excluded);
    QFETCH(bool, included);
    FilterTable ext;
    FilterTable files;
    FilterTable dirs;
    for (const QString& r : rows) {
        const QStringList parts = r.split(QLatin1Char('|'));
        addRow(parts.at(0), parts.at(1), parts.at(2).toInt(), &ext, &files, &dirs);
    }
    CopyFilters filters;
    filters.setTables(ext, files, dirs);
    QCOMPARE(filters.isFolderExcluded(path), excluded);
    QCOMPARE(filters.isFolderIncluded(path), included);
}

void TestCopyFilters::dateRule_data()
{
    // The rule is kept as a plain number so that a row can also pass one that stands for no
    // condition, such as 7 in the last row.
    QTest::addColumn<int>("rule");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<bool>("skipped");
    QTest::addColumn<bool>("invalid");
    const int before = int(CopyFilters::DateRule::OlderThanDate);
    const int after = int(CopyFilters::DateRule::NewerThanDate);
    const int on = int(CopyFilters::DateRule::OnDate);
    const int days = int(CopyFilters::DateRule::OlderThanDays);
    // A file that meets the condition is skipped, not copied. The limit is 5 days back: 10 days
    // back lies before it and is skipped, 1 day back is copied.
    QTest::newRow("date < skips an older file") << before << day(5) << 10 << true << false;
    QTest::newRow("date < copies a newer file") << before << day(5) << 1 << false << false;
    QTest::newRow("date > skips a newer file") << after << day(5) << 1 << true << false;
    QTest::newRow("date > copies an older file") << after << day(5) << 10 << false << false;
    QTest::newRow("date = skips the same day") << on << day(3) << 3 << true << false;
    QTest::newRow("date = copies another day") << on << day(3) << 2 << false << false;
    // There is no such day in the calendar. The file is skipped and the separate flag reports the
    // bad date.
    QTest::newRow("31st of February") << before << QStringLiteral("31.02.2024") << 1 << true << true;
    // The age must exceed the limit: 1 is more than 0 and is skipped, while in the next row 0 is
    // not more than 0 and is copied.
    QTest::newRow("0 days skips yesterday") << days << QStringLiteral("0") << 1 << true << false;
    QTest::newRow("0 days copies today") << days << QStringLiteral("0") << 0 << false << false;
    QTest::newRow("5 days copies a file 3 days old") << days << QStringLiteral("05") << 3 << false << false;
    QTest::newRow("5 days skips a file 6 days old") << days << QStringLiteral("5") << 6 << true << false;
    // Unlike a bad date, a bad number of days raises no flag. It counts as 0, so a file one day
    // old is skipped.
    QTest::newRow("days that are no number read as 0") << days << QStringLiteral("abc") << 1 << true << false;
    QTest::newRow("unknown date condition skips nothing") << 7 << day(5) << 10 << false << false;
}

void TestCopyFilters::dateRule()
{
    QFETCH(int, rule);
    QFETCH(QString, text);
    QFETCH(int, daysAgo);
    QFETCH(bool, skipped);
    QFETCH(bool, invalid);
    CopyFilters filters;
    filters.setDateRule(rule, text);
    // Starts as false, so a rule that leaves the flag alone reads as a valid date.
    bool invalidDate = false;
    QCOMPARE(filters.isSkippedByDate(noonOf(daysAgo), QDate::currentDate(), &invalidDate), skipped);
    QCOMPARE(invalidDate, invalid);
}

void TestCopyFilters::sizeRule_data()
{
    QTest::addColumn<int>("rule");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("unit");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("skipped");
    const int smaller = int(CopyFilters::SizeRule::Smaller);
    const int larger = int(CopyFilters::SizeRule::Larger);
    const int equal = int(CopyFilters::SizeRule::Equal);
    const int bytes = int(CopyFilters::SizeUnit::Bytes);
    const int kib = int(CopyFilters::SizeUnit::Kilobytes);
    const int mib = int(CopyFilters::SizeUnit::Megabytes);
    const int gib = int(CopyFilters::SizeUnit::Gigabytes);
    QTest::newRow("size > 0 KiB skips a non-empty file") << larger << qint64(0) << kib << qint64(1) << true;
    QTest::newRow("size > 0 KiB copies an empty file") << larger << qint64(0) << kib << qint64(0) << false;
    // The limit is 1 * 1024 bytes: 11 lies below it and is skipped, 2000 does not and is copied.
    QTest::newRow("size < 1 KiB skips 11 bytes") << smaller << qint64(1) << kib << qint64(11) << true;
    QTest::newRow("size < 1 KiB copies 2000 bytes") << smaller << qint64(1) << kib << qint64(2000) << false;
    QTest::newRow("size = 11 bytes skips 11 bytes") << equal << qint64(11) << bytes << qint64(11) << true;
    QTest::newRow("size = 1 MiB copies 11 bytes") << equal << qint64(1) << mib << qint64(11) << false;
    QTest::newRow("size = 1 MiB skips 1048576 bytes") << equal << qint64(1) << mib << qint64(1048576) << true;
    // The limit is 2^40 * 2^30 = 2^70 bytes, beyond the 2^63 - 1 a qint64 can hold. Cut to 64 bits
    // it would be 0, 11 would not be smaller, and the file would be copied.
    QTest::newRow("size < 2^40 GiB does not wrap around")
        << smaller << (Q_INT64_C(1) << 40) << gib << qint64(11) << true;
    QTest::newRow("unknown size unit is bytes") << equal << qint64(11) << 9 << qint64(11) << true;
    QTest::newRow("unknown size condition skips nothing") << 5 << qint64(0) << bytes << qint64(11) << false;
}

void TestCopyFilters::sizeRule()
{
    QFETCH(int, rule);
    QFETCH(qint64, limit);
    QFETCH(int, unit);
    QFETCH(qint64, size);
    QFETCH(bool, skipped);
    CopyFilters filters;
    filters.setSizeRule(rule, limit, unit);
    QCOMPARE(filters.isSkippedBySize(size), skipped);
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCopyFilters)
#include "TestCopyFilters.moc"
