// A copy job over names made of every special character, line feeds and bytes that are not UTF-8, with masks made
// of such characters: every file is copied to the same name, the masks select exactly what they say, and each
// log line stays one line through the database.
#include "ByteNames.h"
#include "CopyJobFixture.h"
#include "TestSupport.h"
#include "db/TaskStatusLog.h"
#include "job/RunState.h"
#include "platform/NativePath.h"

#include <QtTest>

using namespace CopyJobFixture;

Q_DECLARE_METATYPE(CopyJobOptions)

namespace {

// Every printable ASCII character that is neither a letter, a digit nor "/", and ".txt".
QByteArray punctuationName()
{
    QByteArray name;
    for (char c = 0x20; c < 0x7f; ++c) {
        if (c != '/' && !(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z'))
            name += c;
    }
    return name + ".txt";
}

QByteArrayList specialLayout()
{
    using ByteNames::cp1251;
    using ByteNames::utf8;
    const QByteArray feedFolder = "folder\nwith feed/";
    const QByteArray cpFolder = cp1251(QStringLiteral("Папка ")) + "$(id)/";
    return {punctuationName(),
            "line\nfeed.txt",
            "\nleading feed",
            "trailing feed\n",
            "carriage\rreturn.txt",
            "tab\there.txt",
            "-starts-with-dash",
            " blank at both ends ",
            "..two dots",
            "\\back\\slash\\",
            "[x].log",
            "x.log",
            "$(x) y.log",
            "a.~bak",
            "\xff.one",
            "\xff\xfe.one",
            cp1251(QStringLiteral("Отчёт.txt")),
            utf8(QStringLiteral("Отчёт.ДОК")),
            utf8(QStringLiteral("отчёт.док")),
            feedFolder,
            feedFolder + "inner\n.txt",
            feedFolder + "`touch x`;'q'\"d\"",
            cpFolder,
            cpFolder + cp1251(QStringLiteral("файл")) + "\n\xff"};
}

} // namespace

class TestSpecialNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void copiedMatchedAndLogged_data();
    void copiedMatchedAndLogged();

private:
    QByteArray src() const { return QFile::encodeName(m_dir->path()) + "/src"; }
    QByteArray dst() const { return QFile::encodeName(m_dir->path()) + "/dst"; }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_database;
    qint64 m_taskId = -1;
};

void TestSpecialNames::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
    m_database = std::make_unique<QTemporaryDir>();
    QVERIFY(m_database->isValid());
    const QString path = m_database->filePath(QStringLiteral("RUZU.FDB"));
    QCOMPARE(TestSupport::createDatabase(path), QString());
    QVERIFY(TestSupport::openDefault(path));
    m_taskId = TestSupport::addCopyTask(QStringLiteral("имена"), 0);
    QVERIFY(m_taskId > 0);
}

void TestSpecialNames::cleanupTestCase()
{
    TestSupport::closeDefault();
}

void TestSpecialNames::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(m_dir->path() + QStringLiteral("/src")));
    QVERIFY(QDir().mkpath(m_dir->path() + QStringLiteral("/dst")));
    QVERIFY(ByteNames::build(src(), specialLayout()));
}

void TestSpecialNames::cleanup()
{
    ByteNames::removeContents(QFile::encodeName(m_dir->path()));
    m_dir.reset();
}

void TestSpecialNames::copiedMatchedAndLogged_data()
{
    QTest::addColumn<QStringList>("masks"); // "<mark>|<mask>", the mask as bytes in Latin-1
    QTest::addColumn<QByteArrayList>("leftOut"); // parts of the paths the masks keep from the copy
    QTest::addColumn<QByteArrayList>("onlyThese"); // with a copy-only mask: the paths copied, empty otherwise
    QTest::newRow("no masks") << QStringList() << QByteArrayList() << QByteArrayList();
    QTest::newRow("brackets as a set of one")
        << QStringList{QStringLiteral("1|[[]x].log")} << QByteArrayList{"[x].log"} << QByteArrayList();
    QTest::newRow("a set is not literal")
        << QStringList{QStringLiteral("1|[x].log")} << QByteArrayList{"x.log"} << QByteArrayList();
    QTest::newRow("shell characters are plain letters")
        << QStringList{QStringLiteral("1|$(x)*"), QStringLiteral("1|*.~bak")} << QByteArrayList{"$(x) y.log", "a.~bak"}
        << QByteArrayList();
    QTest::newRow("question mark for one byte that is not UTF-8")
        << QStringList{QStringLiteral("1|?.one")} << QByteArrayList{"\xff.one"} << QByteArrayList();
    QTest::newRow("star over a line feed")
        << QStringList{QStringLiteral("1|*\n*")}
        << QByteArrayList{"line\nfeed.txt", "\nleading feed", "trailing feed\n", "inner\n.txt", "\n\xff"}
        << QByteArrayList();
    QTest::newRow("letter case of a Cyrillic mask")
        << QStringList{QString::fromUtf8("1|*.ДОК")} << QByteArrayList{ByteNames::utf8(QStringLiteral("Отчёт.ДОК"))}
        << QByteArrayList();
    QTest::newRow("copy only names with a backslash") << QStringList{QStringLiteral("2|*\\*")} << QByteArrayList()
                                                      << QByteArrayList{"\\back\\slash\\", punctuationName()};
}

void TestSpecialNames::copiedMatchedAndLogged()
{
    QFETCH(QStringList, masks);
    QFETCH(QByteArrayList, leftOut);
    QFETCH(QByteArrayList, onlyThese);
    ThreadCopy job;
    CopyJobOptions o = options([&](CopyJobOptions& opts) {
        opts.sourcefilesnames = QStringList{QFile::decodeName(src())};
        opts.destdir = QFile::decodeName(dst());
        opts.ext_log = true;
        opts.viewMessages = true;
        opts.copy_empty_dir = true;
        for (const QString& m : masks)
            opts.ext.append(m.mid(2), m.left(1).toInt());
    });
    job.setOptions(o);
    const JobReport report = runJob(job);
    QCOMPARE(report.errorReports, 0);

    const QByteArray copied = dst();
    QMap<QByteArray, QByteArray> expected = ByteNames::expectedTree(ByteNames::without(specialLayout(), leftOut));
    if (!onlyThese.isEmpty()) {
        QMap<QByteArray, QByteArray> only;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            if (onlyThese.contains(it.key()))
                only.insert(it.key(), it.value());
        }
        expected = only;
    }
    QMap<QByteArray, QByteArray> tree = ByteNames::treeOf(copied);
    // Folders left empty by the masks are copied as folders; only the files are compared then.
    if (!masks.isEmpty()) {
        for (auto it = tree.begin(); it != tree.end();)
            it = it.key().endsWith('/') ? tree.erase(it) : std::next(it);
        for (auto it = expected.begin(); it != expected.end();)
            it = it.key().endsWith('/') ? expected.erase(it) : std::next(it);
    }
    QCOMPARE(tree.keys(), expected.keys());
    QCOMPARE(tree, expected);

    // Every line of the log and of the console is one line, and stays one line through the database.
    const QStringList log = report.deliveredLog;
    QVERIFY(log.size() > 3);
    for (const QString& line : log + report.console) {
        QVERIFY2(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')), qPrintable(line));
        QVERIFY2(line == NativePath::validText(line), qPrintable(line));
    }
    QString error;
    QVERIFY2(TaskStatusLog::clearLog(m_taskId, &error), qPrintable(error));
    QVERIFY2(TaskStatusLog::write(m_taskId, log, RunState::FinishedWithoutErrors, &error), qPrintable(error));
    QStringList stored;
    QVERIFY2(TaskStatusLog::read(m_taskId, stored, &error), qPrintable(error));
    QCOMPARE(stored, log);
    // A name with a line feed is still told apart in the log.
    // Names with line feeds and bytes that are not UTF-8 are still told apart in the log.
    if (masks.isEmpty()) {
        const QString all = log.join(QLatin1Char('\n'));
        for (const QString& shown : {QStringLiteral("/line\\nfeed.txt "), QStringLiteral("/\\xff\\xfe.one "),
                                     QStringLiteral("/carriage\\rreturn.txt "), QStringLiteral("/\\xff.one ")})
            QVERIFY2(all.contains(shown), qPrintable(shown + QLatin1Char('\n') + all));
    }
}

QTEST_GUILESS_MAIN(TestSpecialNames)
#include "TestSpecialNames.moc"
