// Task files from a small seeded fuzzer: each is read without a crash and either refused with a description and no
// task, or accepted; what is accepted is imported into a real database whole or not at all.
#include "ExchangeFixture.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "db/ScheduleRecords.h"
#include "db/TaskRecords.h"
#include "exchange/TaskExchange.h"
#include "exchange/TaskFile.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTextCodec>
#include <QtTest>

using namespace ExchangeFixture;

namespace {

// Gives -1 when the query fails, which tells a failure apart from an empty table's 0.
int storedTaskCount()
{
    QSqlQuery q;
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM TASKS")) && q.first() ? q.value(0).toInt() : -1;
}

// One mutation of `seed` chosen by `random`; `kind` names it for the failure message.
QByteArray mutate(const QByteArray& seed, QRandomGenerator& random, QString* kind)
{
    QByteArray b = seed;
    // The bound is exclusive, so the position may equal the size, and an insertion there appends.
    // This also keeps the draw valid for an empty input.
    const int at = random.bounded(b.size() + 1);
    // Draws from all 256 byte values, so NUL bytes and sequences that are not UTF-8 occur too.
    auto randomText = [&random](int n) {
        QByteArray t(n, '\0');
        for (char& c : t)
            c = static_cast<char>(random.bounded(256));
        return t;
    };
    // Places where a field's text begins, so that insertions land inside element texts too.
    auto fieldStart = [&b, &random, at]() {
        // Takes the place after the next '>' from a random offset: in "<taskname>abc" the '>' is
        // at 9, so the result is 10. When no '>' follows, the plain random position serves
        // instead.
        const int from = b.indexOf('>', random.bounded(b.size()));
        return from < 0 ? at : from + 1;
    };
    // Valid references beside forbidden ones (&#0;, the surrogate &#xD800;, a number past the last
    // code point), an undeclared entity, tags that break the structure, bytes that are not UTF-8,
    // and numbers too large for the usual integer types.
    static const QByteArrayList pieces = {"&amp;",
                                          "&lt;",
                                          "&#0;",
                                          "&#x10FFFF;",
                                          "&#xD800;",
                                          "&#99999999;",
                                          "&nosuch;",
                                          "<![CDATA[x]]>",
                                          "<!-- c -->",
                                          "<?pi x?>",
                                          "</TASK_DATA>",
                                          "<TASK_DATA>",
                                          "</TASKS>",
                                          "<TASK_PLAN>",
                                          "<taskname>",
                                          "]]>",
                                          "\xff\xfe",
                                          "\xc0\x80",
                                          "\xed\xa0\x80",
                                          "\x00",
                                          "<source>/a\n/b</source>",
                                          "<task_type>70000</task_type>",
                                          "<repeat_min>-99999999999</repeat_min>"};
    // Twelve equally likely mutations: 0 to 10 have their own case and 11 falls to the default.
    switch (random.bounded(12)) {
    case 0:
        *kind = QStringLiteral("truncated at %1").arg(at);
        // Ranges from an empty file, at position 0, to the unchanged input, at its full size.
        return b.left(at);
    case 1: {
        const int n = 1 + random.bounded(8);
        *kind = QStringLiteral("%1 bytes flipped").arg(n);
        // The check for emptiness matters for a second mutation: the first may have left no bytes
        // at all, and then there is none to overwrite.
        for (int i = 0; i < n && !b.isEmpty(); ++i)
            b[random.bounded(b.size())] = static_cast<char>(random.bounded(256));
        return b;
    }
    case 2:
        *kind = QStringLiteral("random bytes inserted at %1").arg(at);
        return b.insert(at, randomText(1 + random.bounded(64)));
    case 3: {
        // The bound must be at least 1 even at the very end. With 100 bytes and position 100 it is
        // 1, so nothing is removed; with position 40 between 0 and 59 bytes go.
        const int n = random.bounded(qMax(1, b.size() - at));
        *kind = QStringLiteral("%1 bytes removed at %2").arg(n).arg(at);
        return b.remove(at, n);
    }
    case 4: {
        const QByteArray piece = pieces.at(random.bounded(pieces.size()));
        const int where = fieldStart();
        *kind = QStringLiteral("piece %1 at %2").arg(QString::fromLatin1(piece.toPercentEncoding())).arg(where);
        return b.insert(where, piece);
    }
    case 5: {
        // From 1000 to 100000 levels, in steps of 1000. The tags are balanced, so it is the depth
        // that is tried out rather than a missing end tag.
        const int depth = 1000 * (1 + random.bounded(100));
        const int where = fieldStart();
        *kind = QStringLiteral("nesting %1 deep at %2").arg(depth).arg(where);
        return b.insert(where, QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth));
    }
    case 6: {
        // From 1 KiB to 4 MiB of plain text.
        const int size = 1024 * (1 + random.bounded(4096));
        const int where = fieldStart();
        *kind = QStringLiteral("text of %1 bytes at %2").arg(size).arg(where);
        return b.insert(where, QByteArray(size, 'x'));
    }
    case 7: {
        *kind = QStringLiteral("entity declarations");
        // The first multiplies itself: a is 10 characters, b 100, c 1000 and d 10000. The others
        // point to files of the system or to a local address, which a reader must not fetch.
        const QByteArray declarations[]
            = {"<!DOCTYPE TASKS [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
               "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>",
               "<!DOCTYPE TASKS [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>",
               "<!DOCTYPE TASKS SYSTEM \"http://127.0.0.1:1/tasks.dtd\">",
               "<!DOCTYPE TASKS [<!ENTITY % p SYSTEM \"file:///etc/shadow\"> %p;]>"};
        const int declaration = random.bounded(4);
        // A document type has to stand before the root element. If an earlier mutation destroyed
        // the root tag, the declaration goes to the very start.
        const int rootAt = b.indexOf("<TASKS");
        b.insert(rootAt < 0 ? 0 : rootAt, declarations[declaration]);
        // The entity is used in each task name, where expanded content would become visible to the
        // checks of the test. Of the last three declarations only the first declares e itself.
        const QByteArray use = declaration == 0 ? "&d;" : "&e;";
        return b.replace("<taskname>", "<taskname>" + use);
    }
    case 8: {
        const QByteArrayList encodings = {"windows-1251", "KOI8-R", "UTF-16", "UTF-32", "ISO-8859-5", "no-such"};
        const QByteArray encoding = encodings.at(random.bounded(encodings.size()));
        *kind = QStringLiteral("declared as ") + QString::fromLatin1(encoding);
        // Only the declaration changes, the bytes stay as they were, so the two contradict each
        // other for the Cyrillic text.
        return b.replace("encoding=\"UTF-8\"", "encoding=\"" + encoding + '"');
    }
    case 9: {
        *kind = QStringLiteral("recoded into CP1251, still declared UTF-8");
        return QTextCodec::codecForName("CP1251")->fromUnicode(QString::fromUtf8(b));
    }
    case 10: {
        const int from = random.bounded(b.size());
        // At most 4096 bytes and never past the end; repeated up to 20 times, the insertion stays
        // within 80 KiB.
        const int n = random.bounded(qMin(4096, b.size() - from) + 1);
        *kind = QStringLiteral("%1 bytes from %2 repeated at %3").arg(n).arg(from).arg(at);
        return b.insert(at, b.mid(from, n).repeated(1 + random.bounded(20)));
    }
    default:
        *kind = QStringLiteral("random bytes only");
        // Ignores the input altogether; the length runs from 0 to 4095.
        return randomText(random.bounded(4096));
    }
}

} // namespace

// All tests share one database, and the tasks imported by the fuzzing stay in it, so counts are
// compared before and after each import, not with fixed numbers.
class TestTaskFileFuzz : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fuzzedFilesAreReadOrRefusedWhole();
    void filesInAnotherEncoding_data();
    void filesInAnotherEncoding();

private:
    // Holds the database file, so it has to outlive the connection that cleanupTestCase() closes.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestTaskFileFuzz::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString path = m_dir->filePath(QStringLiteral("RUZU.FDB"));
    QCOMPARE(TestSupport::createDatabase(path), QString());
    // Opened as the default connection, the one storedTaskCount() queries without naming it.
    QVERIFY(TestSupport::openDefault(path));
}

void TestTaskFileFuzz::cleanupTestCase()
{
    TestSupport::closeDefault();
}

void TestTaskFileFuzz::fuzzedFilesAreReadOrRefusedWhole()
{
    // Markup characters, Cyrillic text and a script in the seed give the mutations escapes and
    // multi-byte characters to break.
    const QByteArray seed
        = written({fullCopyTask(QStringLiteral("первая & <вторая>")),
                   scriptTask(QStringLiteral("скрипт"), QStringLiteral("engine.writeLn(\"Привет\");")),
                   fullCopyTask(QStringLiteral("третья"))});
    // The mutation of the declared encoding replaces exactly this text and would silently change
    // nothing without it.
    QVERIFY(seed.contains("encoding=\"UTF-8\""));
    TaskRecords tasks;
    ScheduleRecords schedules;
    const TestClock clock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    TaskExchange exchange(tasks, schedules, clock);

    // The fixed seed gives the same sequence in each run, so a failing case can be repeated by its
    // number. An added or removed draw changes the cases after it.
    QRandomGenerator random(20261221);
    int refused = 0, accepted = 0, imported = 0;
    for (int i = 0; i < 3000; ++i) {
        QString kind;
        QByteArray bytes = mutate(seed, random, &kind);
        // Now and then a second mutation over the first.
        if (random.bounded(4) == 0) {
            QString second;
            bytes = mutate(bytes, random, &second);
            kind += QStringLiteral(", then ") + second;
        }
        const QString where = QStringLiteral("case %1: %2").arg(i).arg(kind);
        // Starts with a task already in the list, so a refusal that forgets to clear the caller's
        // list is noticed.
        QVector<ExchangedTask> read{fullCopyTask(QStringLiteral("left from before"))};
        QString error;
        if (!readBytes(bytes, read, &error)) {
            ++refused;
            QVERIFY2(!error.isEmpty(), qPrintable(where));
            QVERIFY2(read.isEmpty(), qPrintable(where));
            // Password files begin with an entry "root:"; finding it in the message would mean
            // that an external entity had been read.
            QVERIFY2(!error.contains(QLatin1String("root:")), qPrintable(where + QStringLiteral(": ") + error));
            continue;
        }
        ++accepted;
        // The entity mutations write into the task name, so a file's content that was read in
        // would turn up here.
        for (const ExchangedTask& task : qAsConst(read))
            QVERIFY2(!task.copy.taskname.contains(QLatin1String("root:")), qPrintable(where));
        // The database holds a task file's tasks all or none; importing every accepted file would make the
        // loop slow, so one in four goes in.
        if (i % 4 != 0)
            continue;
        // Taken directly around the import: with 6 tasks stored and 3 read, the count afterwards
        // must be 9 when stored is set and 6 when it is not.
        const int before = storedTaskCount();
        bool stored = false;
        const QVector<TaskExchange::Report> reports = exchange.importTasks(read, &stored);
        const int after = storedTaskCount();
        if (stored) {
            ++imported;
            QVERIFY2(after == before + read.size(), qPrintable(where));
        } else {
            QVERIFY2(after == before, qPrintable(where));
            // An import that stored nothing has to say why.
            QVERIFY2(!reports.isEmpty(), qPrintable(where));
        }
    }
    qInfo("%d refused, %d accepted, %d imported", refused, accepted, imported);
    // The fuzzer reached both sides.
    QVERIFY(refused > 500);
    // Without enough accepted files the checks on the import would hardly run, and the test would
    // pass for want of cases.
    QVERIFY(accepted > 100);
}

void TestTaskFileFuzz::filesInAnotherEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Otherwise a part of the message expected, not the whole of it.
    QTest::addColumn<QString>("error"); // empty: read, with the names as written
    const QString name = QStringLiteral("Копия «дом» №1");
    const QByteArray utf8 = written({scriptTask(name, QStringLiteral("engine.writeLn(\"Привет\");"))});
    QTextCodec* cp1251 = QTextCodec::codecForName("CP1251");
    // CP1251 has every character used here, the quotation marks and the number sign included, so
    // the recoding loses nothing and the row declared correctly can demand the exact name.
    const QByteArray recoded = cp1251->fromUnicode(QString::fromUtf8(utf8));
    QTest::newRow("CP1251 bytes declared UTF-8") << recoded << QStringLiteral("incorrectly encoded");
    QTest::newRow("CP1251 bytes declared windows-1251")
        << QByteArray(recoded).replace("encoding=\"UTF-8\"", "encoding=\"windows-1251\"") << QString();
    // KOI8-R lacks some characters of the name, which does not matter, as this row expects only a
    // refusal.
    QTest::newRow("KOI8-R bytes declared UTF-8")
        << QTextCodec::codecForName("KOI8-R")->fromUnicode(QString::fromUtf8(utf8))
        << QStringLiteral("incorrectly encoded");
    // The codec writes the byte order mark itself.
    const QString declared16 = QString::fromUtf8(utf8).replace(QStringLiteral("UTF-8"), QStringLiteral("UTF-16"));
    QTest::newRow("UTF-16 with its mark, declared UTF-16")
        << QTextCodec::codecForName("UTF-16LE")->fromUnicode(declared16) << QString();
    const QString text = QString::fromUtf8(utf8);
    // The raw 16-bit units of the string in the machine's byte order, two bytes each, with no mark
    // in front.
    QTest::newRow("UTF-16 without a mark, declared UTF-8")
        << QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2)
        << QStringLiteral("incorrectly encoded");
}

void TestTaskFileFuzz::filesInAnotherEncoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QVector<ExchangedTask> read;
    QString problem;
    const bool ok = readBytes(bytes, read, &problem);
    // Compares both ways: a file that should be refused must not be read, and one that should be
    // read must not be refused.
    QVERIFY2(ok == error.isEmpty(), qPrintable(problem));
    if (!ok) {
        QVERIFY2(problem.contains(error), qPrintable(problem));
        QVERIFY(read.isEmpty());
        return;
    }
    // The rows that succeed all carry the same single task, so its name and script can be compared
    // with fixed text; both hold Cyrillic letters, which a wrong decoding would garble.
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.first().copy.taskname, QStringLiteral("Копия «дом» №1"));
    QCOMPARE(read.first().script, QStringLiteral("engine.writeLn(\"Привет\");"));
}

QTEST_GUILESS_MAIN(TestTaskFileFuzz)
#include "TestTaskFileFuzz.moc"
