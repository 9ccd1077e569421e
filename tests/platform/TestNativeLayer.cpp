/*
 * Checks the native file and process layer against the running system: the bytes of names,
 * listings and statuses, copying, the identity of folders behind links and bind mounts, and the
 * wait for a started program. Expected values come mostly from direct system calls, Qt or fixed
 * tables, so the layer is not measured by itself. init() gives a test row its own temporary folder
 * and cleanup() empties it by bytes. Error checks read SystemError or errno right after the
 * failing call, and rows that need a mount are skipped where mounting is refused.
 */
#include "platform/DestinationFolder.h"
#include "platform/DetachedProcess.h"
#include "platform/DirectoryListing.h"
#include "platform/FileDigest.h"
#include "platform/NativeFile.h"
#include "platform/NativeFileSystem.h"
#include "platform/NativePath.h"
#include "platform/PathIdentity.h"
#include "platform/StatusPrefetch.h"
#include "platform/SystemError.h"

#include "ByteNames.h"
#include "ScratchMount.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Opening with WriteOnly truncates, so writing to an existing name replaces its content and size.
// The read-ahead test relies on this when it changes a file in the middle of a batch.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// The marker text keeps a file that cannot be opened apart from an empty one, so a comparison
// shows which of the two happened.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Expected error texts are built from the errno value at run time, because strerror() answers in
// the language of the current locale.
QString text(int code)
{
    return QString::fromLocal8Bit(strerror(code));
}

// The state letter of a process ("Z" for one that has ended and is not yet reaped); empty when it is gone.
QString processState(qint64 pid)
{
    // The entry under /proc goes away when the process is reaped, so a failed open means that it
    // is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray line = stat.readAll();
    // The command name stands in brackets and may itself hold spaces or brackets, so the last
    // closing one is sought. In "12 (sh) Z 1" it is at index 6, and the state letter at 6 + 2 = 8.
    const int close = line.lastIndexOf(')');
    return close < 0 ? QString() : QString::fromLatin1(line.mid(close + 2, 1));
}

// How a row passes the stop flag to waitForEnd(): None gives a null pointer, Clear a pointer to
// false, Set a pointer to true. None and Clear are kept apart since waiting without a flag is a
// call form of its own.
enum class StopFlag
{
    None,
    Clear,
    Set
};

} // namespace

// Needed before the two enums can be test columns and be read by QFETCH. The macro specialises a
// Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(StopFlag)
Q_DECLARE_METATYPE(DetachedProcess::End)

class TestNativeLayer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pathFormIsThePath_data();
    void pathFormIsThePath();
    void namesFromTheSystem_data();
    void namesFromTheSystem();
    void namesGivenAsText_data();
    void namesGivenAsText();
    void absolutePathKeepsBytes_data();
    void absolutePathKeepsBytes();
    void nativeCallsKeepNameBytes();
    void errorTextIsEmptyAfterSuccess();
    void listingSortsEntries();
    void listingOfAMissingFolder();
    void listingStopsWhenAsked();
    void statusReadAheadIsWhatTheCallsAnswer_data();
    void statusReadAheadIsWhatTheCallsAnswer();
    void openForReadingRefuses_data();
    void openForReadingRefuses();
    void hiddenTemporaryFile_data();
    void hiddenTemporaryFile();
    void ownTemporaryNames_data();
    void ownTemporaryNames();
    void destinationFolderNeverFollowsLinks();
    void digestEndsOnStop();
    void copyBothWays_data();
    void copyBothWays();
    void reservedSpaceIsGivenBack();
    void makePathAndFreeSpace();
    void digestOfAFile();
    void resolvedPath_data();
    void resolvedPath();
    void pathWithin_data();
    void pathWithin();
    void rootUnderAnyName_data();
    void rootUnderAnyName();
    void mountPoints();
    void waitForEnd_data();
    void waitForEnd();
    void stopEndsTheWaitOnly();

private:
    // Folders data, data/sub, data2 and other, links to data, to the temporary folder and to "/".
    void makeIdentityTree();
    // Tables cannot name the temporary folder: Qt Test runs a _data function once, before init()
    // makes the folder for a row. They write <T> instead, and the test puts the path in. The
    // parameter is taken by value because replace() changes it.
    QString expand(QString text) const { return text.replace(QStringLiteral("<T>"), m_dir->path()); }
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestNativeLayer::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestNativeLayer::cleanup()
{
    // A held program of a failed test ends instead of outliving it.
    if (m_dir)
        writeFile(path(QStringLiteral("release")), "");
    // Some tests leave names that are not UTF-8. Qt's own decoding would turn their bad bytes into
    // U+FFFD and no longer reach the files, so the folder is emptied by raw bytes before
    // QTemporaryDir removes it.
    ByteNames::removeContents(QFile::encodeName(m_dir->path()));
    m_dir.reset();
}

void TestNativeLayer::pathFormIsThePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("absolute") << QStringLiteral("/srv/backup/файл.txt");
    QTest::newRow("two leading slashes") << QStringLiteral("//server/share/f");
    QTest::newRow("backslash is a name character") << QStringLiteral("/tmp/a\\b");
}

// The path must come back character for character: no prefix is added, two leading slashes are not
// merged, and a backslash is not taken for a separator.
void TestNativeLayer::pathFormIsThePath()
{
    QFETCH(QString, path);
    QCOMPARE(NativePath::extendedLengthPath(path), path);
}

// What a listing answers for the bytes of a name, and that those bytes come back from it.
void TestNativeLayer::namesFromTheSystem_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // Builds the expected text for bytes that must all be escaped: byte 0xC0 becomes U+DCC0. The
    // cast to uchar is needed where char is signed, as 0xC0 would otherwise widen to 0xFFC0 and
    // spoil the upper half of the code.
    const auto escaped = [](const QByteArray& bytes) {
        QString text;
        for (const char b : bytes)
            text.append(QChar(ushort(0xDC00 | uchar(b))));
        return text;
    };
    QTest::newRow("ASCII") << QByteArray("report.txt") << QStringLiteral("report.txt");
    QTest::newRow("UTF-8 Cyrillic") << QByteArray("\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82")
                                    << QStringLiteral("отчёт");
    // A character beyond U+FFFF takes two UTF-16 units, a surrogate pair. It must not be confused
    // with the single low surrogates that stand for bad bytes.
    QTest::newRow("UTF-8 outside the basic plane")
        << QByteArray("a\xF0\x9F\x98\x80") << QStringLiteral("a") + QString::fromUcs4(U"\U0001F600");
    // The bytes are CE F2 F7 B8 F2. No part of them is a complete UTF-8 sequence, so five bytes
    // become five escapes.
    QTest::newRow("CP1251") << ByteNames::cp1251(QStringLiteral("Отчёт"))
                            << QString(QChar(0xDCCE)) + QChar(0xDCF2) + QChar(0xDCF7) + QChar(0xDCB8) + QChar(0xDCF2);
    // Two of its bytes happen to form valid UTF-8 (U+07A3); read as that character, they still go back as they were.
    QTest::newRow("KOI8-R") << ByteNames::koi8r(QStringLiteral("Отчёт"))
                            << QString(QChar(0xDCEF)) + QChar(0xDCD4) + QChar(0x07A3) + QChar(0xDCD4);
    // 0xFF never occurs in UTF-8. Only that byte is escaped, and the valid letters on both sides
    // of it are still decoded.
    QTest::newRow("one bad byte between UTF-8")
        << QByteArray("\xD0\xB4\xD0\xB0\xFF.log") << QStringLiteral("да") + QChar(0xDCFF) + QStringLiteral(".log");
    // 0xD0 announces a sequence of two bytes, but the name ends there. The decoder must neither
    // drop the byte nor read past the end.
    QTest::newRow("sequence cut at the end") << QByteArray("a\xD0") << QStringLiteral("a") + QChar(0xDCD0);
    // 0xE2 announces three bytes, yet x cannot continue a sequence. The lead byte alone is escaped
    // and x is read as itself, not swallowed.
    QTest::newRow("lead byte before ASCII") << QByteArray("\xE2x") << QString(QChar(0xDCE2)) + QLatin1Char('x');
    // Decoded loosely, C0 AF would be a slash, and a single name would turn into two path parts.
    // Overlong forms are therefore refused and escaped byte by byte.
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << escaped("\xC0\xAF");
    QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF") << escaped("\xE0\x80\xAF");
    // Read as a character, ED B2 80 would be U+DC80, which is the escape for the single byte 80.
    // Encoding it would then give back one byte in place of three, so the sequence is escaped
    // instead.
    QTest::newRow("surrogate written as UTF-8") << QByteArray("\xED\xB2\x80") << escaped("\xED\xB2\x80");
    // F4 90 80 80 would be U+110000, the first value past the end of Unicode, which UTF-16 cannot
    // express.
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << escaped("\xF4\x90\x80\x80");
    // A byte escape right after a character that needs a surrogate pair must stay a byte of its own.
    QTest::newRow("bad byte after a pair")
        << QByteArray("\xF0\x90\x82\x80\xC0") << QString::fromUcs4(U"\U00010080") + QChar(0xDCC0);
    // U+10080 is the pair D800 DC80, whose second half looks like the escape for byte 80. The
    // encoder must therefore recognise a pair before it looks for escapes. Here DCC0 comes before
    // D800, which is the wrong order for a pair, so it stays the byte C0.
    QTest::newRow("bad byte before a pair")
        << QByteArray("\xC0\xF0\x90\x82\x80") << QString(QChar(0xDCC0)) + QString::fromUcs4(U"\U00010080");
}

// Decoding is tried on both overloads, the C string and the byte array, and encoding must restore
// the exact bytes. Without that way back, a file found in a listing could not be opened by the
// name the listing gave.
void TestNativeLayer::namesFromTheSystem()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(NativePath::decoded(bytes.constData()), text);
    QCOMPARE(NativePath::decoded(bytes), text);
    QCOMPARE(NativePath::encoded(text), bytes);
    // Regular expressions refuse unpaired surrogates; the text for them keeps one character per bad byte.
    const QString valid = NativePath::validText(text);
    QCOMPARE(valid.size(), text.size());
    QVERIFY(QRegularExpression(QStringLiteral("^.*$")).match(valid).hasMatch());
    // The round trip through QString restores the bytes only if they were valid UTF-8, so
    // validText() has to change a name exactly when it holds an escape. For "a" followed by D0
    // both sides are false; for report.txt both are true.
    QCOMPARE(valid == text, QString::fromUtf8(bytes).toUtf8() == bytes);
}

// Names that come as text (the task's fields, a script's strings): valid text is written as UTF-8 exactly as Qt
// writes it; an escape for a byte (U+DC80 to U+DCFF), which only a script can spell, is that byte, as it is for
// a name read from a listing; any other unpaired surrogate stands for no byte and is written as U+FFFD.
void TestNativeLayer::namesGivenAsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // A column of its own, because the text does not always survive: two different texts can be
    // written as the same bytes, and reading yields just one of them.
    QTest::addColumn<QString>("readBack");
    QTest::newRow("Cyrillic") << QStringLiteral("/srv/Отчёт за май.txt")
                              << QByteArray("/srv/\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xD0\xB7\xD0\xB0 "
                                            "\xD0\xBC\xD0\xB0\xD0\xB9.txt")
                              << QStringLiteral("/srv/Отчёт за май.txt");
    // U+FFFD is an ordinary character when it is given as such. It must be written as its three
    // bytes and must not count as a sign of damage.
    QTest::newRow("replacement character itself")
        << QString(QChar(0xFFFD)) << QByteArray("\xEF\xBF\xBD") << QString(QChar(0xFFFD));
    QTest::newRow("escaped byte") << QStringLiteral("a") + QChar(0xDCE9) << QByteArray("a\xE9")
                                  << QStringLiteral("a") + QChar(0xDCE9);
    // The escapes DCD0 and DCB0 give the bytes D0 B0, and these are the Cyrillic letter that comes
    // back. The bytes are kept although the text is not.
    QTest::newRow("escaped bytes that form UTF-8")
        << QString(QChar(0xDCD0)) + QChar(0xDCB0) << QByteArray("\xD0\xB0") << QStringLiteral("а");
    // Escapes start at U+DC80, since bytes below 80 are plain ASCII and never need one. If U+DC41
    // were taken as byte 41, U+DC2F could in the same way smuggle a slash into a name.
    QTest::newRow("escape of an ASCII byte")
        << QStringLiteral("a") + QChar(0xDC41) << QByteArray("a\xEF\xBF\xBD") << QStringLiteral("a") + QChar(0xFFFD);
    // Only the lone surrogate is replaced, and the b after it stays. The expected literal is split
    // in two because a hexadecimal escape would otherwise take the b as one more digit.
    QTest::newRow("lone high surrogate") << QString(QChar(0xD800)) + QLatin1Char('b')
                                         << QByteArray("\xEF\xBF\xBD"
                                                       "b")
                                         << QString(QChar(0xFFFD)) + QLatin1Char('b');
    // Low before high is no pair, so both units are replaced separately and give two U+FFFD.
    // U+DC00 is also below the range of the byte escapes.
    QTest::newRow("pair in the wrong order")
        << QString(QChar(0xDC00)) + QChar(0xD800) << QByteArray("\xEF\xBF\xBD\xEF\xBF\xBD")
        << QString(QChar(0xFFFD)) + QChar(0xFFFD);
}

void TestNativeLayer::namesGivenAsText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, readBack);
    QCOMPARE(NativePath::encoded(text), bytes);
    QCOMPARE(NativePath::decoded(bytes), readBack);
    // Qt is a fair yardstick only for text without unpaired surrogates that reads back unchanged.
    // The row "escaped byte" reads back unchanged, but validText() alters it, so it is left out
    // here: Qt would not write the byte E9 for it.
    if (text == readBack && NativePath::validText(text) == text)
        QCOMPARE(NativePath::encoded(text), QFile::encodeName(text));
}

void TestNativeLayer::absolutePathKeepsBytes_data()
{
    // Two escaped bytes, CF and E0, as the name part in several rows. Cleaning the path by a
    // detour through UTF-8 would destroy them.
    const QString e = QString(QChar(0xDCCF)) + QChar(0xDCE0);
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("absolute");
    QTest::newRow("clean") << QStringLiteral("/srv/") + e << QStringLiteral("/srv/") + e;
    QTest::newRow("doubled separator") << QStringLiteral("/srv//") + e + QStringLiteral("/x")
                                       << QStringLiteral("/srv/") + e + QStringLiteral("/x");
    // Dots are removed as text, without asking the disk, so /srv/a need not exist. The separator
    // at the end goes as well.
    QTest::newRow("dot and dot-dot") << QStringLiteral("/srv/./a/../") + e + QStringLiteral("/")
                                     << QStringLiteral("/srv/") + e;
    QTest::newRow("relative") << QStringLiteral("sub//") + e << QStringLiteral("<CWD>/sub/") + e;
    QTest::newRow("Cyrillic, relative") << QStringLiteral("./данные") << QStringLiteral("<CWD>/данные");
    QTest::newRow("empty is the current folder") << QString() << QStringLiteral("<CWD>");
}

void TestNativeLayer::absolutePathKeepsBytes()
{
    QFETCH(QString, path);
    QFETCH(QString, absolute);
    // The current folder is known only when the test runs, so the table holds a marker for it.
    absolute.replace(QStringLiteral("<CWD>"), QDir::currentPath());
    QCOMPARE(NativePath::absolutePath(path), absolute);
}

// A tree whose names are not UTF-8, reached through the native layer by the names its listings answer.
void TestNativeLayer::nativeCallsKeepNameBytes()
{
    const QByteArray root = QFile::encodeName(m_dir->path());
    const QByteArrayList layout = ByteNames::sampleLayout();
    QVERIFY(ByteNames::build(root, layout));
    const QByteArray folderName = ByteNames::koi8r(QStringLiteral("Папка"));
    const QByteArray fileName = ByteNames::cp1251(QStringLiteral("Отчёт.txt"));

    // From here on the names in use come from this listing, as they would in a real run. The byte
    // arrays above serve only to recognise the entries and to check the result.
    const DirectoryListing listing = DirectoryListing::read(m_dir->path());
    QVERIFY(listing.isComplete());
    // The number of entries that ByteNames::sampleLayout() puts directly into the root; a change
    // of that layout has to be followed here.
    QCOMPARE(listing.entries().size(), 6);
    QString folder;
    QString file;
    for (const DirectoryListing::Entry& e : listing.entries()) {
        const QByteArray bytes = NativePath::encoded(e.name);
        // The decoded name is turned back into bytes and looked up by ByteNames, so a lossy step
        // in either direction shows up as an entry that is not there.
        QVERIFY2(ByteNames::exists(root + '/' + bytes), bytes.toHex().constData());
        NativeFileSystem::Status st;
        QVERIFY(NativeFileSystem::linkStatus(m_dir->path() + QLatin1Char('/') + e.name, &st));
        QCOMPARE(st.isFolder, e.isFolder);
        if (bytes == folderName)
            folder = m_dir->path() + QLatin1Char('/') + e.name;
        if (bytes == fileName)
            file = m_dir->path() + QLatin1Char('/') + e.name;
    }
    // Both paths must have been found by their bytes. With an empty one the steps below would work
    // on other places than meant, such as a path starting at the root.
    QVERIFY(!folder.isEmpty() && !file.isEmpty());

    NativeFile in = NativeFile::openForReading(file);
    QVERIFY2(in.isOpen(), qPrintable(SystemError::text()));
    char buffer[256];
    // The sample file holds its own name as content, so reading that name proves that the right
    // file was opened.
    QCOMPARE(QByteArray(buffer, int(in.read(buffer, sizeof buffer))), fileName);

    // The hidden file beside a name that is not UTF-8 keeps that name, and the rename finds it again.
    const QString made = folder + QLatin1Char('/') + NativePath::decoded(ByteNames::cp1251(QStringLiteral("Новая")))
        + QLatin1Char('/') + NativePath::decoded(ByteNames::koi8r(QStringLiteral("ещё")));
    // The path now mixes encodings: a KOI8-R folder, a CP1251 folder in it and a KOI8-R one below.
    // Both new levels have to be made with their exact bytes.
    QVERIFY(NativeFileSystem::makePath(made));
    QString temp;
    NativeFile out = NativeFile::createHiddenTemporary(made, NativePath::decoded(fileName), &temp);
    QVERIFY2(out.isOpen(), qPrintable(SystemError::text()));
    QVERIFY(out.close());
    // The expected path is put together from raw bytes and does not pass through the layer under
    // test, so an error in its encoding cannot cancel itself out.
    const QByteArray madeBytes = root + '/' + folderName + '/' + ByteNames::cp1251(QStringLiteral("Новая")) + '/'
        + ByteNames::koi8r(QStringLiteral("ещё"));
    QVERIFY(NativePath::encoded(temp).startsWith(madeBytes + "/." + fileName + '.'));
    QVERIFY(NativeFileSystem::rename(temp, made + QLatin1Char('/') + NativePath::decoded(fileName)));
    QVERIFY(ByteNames::exists(madeBytes + '/' + fileName));
    QVERIFY(NativeFileSystem::setPermissions(file, 0600));
    QVERIFY(NativeFileSystem::removeFile(file));
    QVERIFY(!ByteNames::exists(root + '/' + fileName));
    QVERIFY(NativeFileSystem::removeFile(made + QLatin1Char('/') + NativePath::decoded(fileName)));
    // The file inside has to be removed first, because removeFolder() takes only an empty folder.
    QVERIFY(NativeFileSystem::removeFolder(made));
    QVERIFY(!ByteNames::exists(madeBytes));
    qint64 free = 0;
    QVERIFY(NativeFileSystem::freeSpace(folder, &free));
}

void TestNativeLayer::errorTextIsEmptyAfterSuccess()
{
    // errno may still hold a value from earlier work, so it is cleared before the first
    // comparison.
    SystemError::clear();
    QCOMPARE(SystemError::text(), QString());
    NativeFileSystem::Status st;
    QVERIFY(!NativeFileSystem::status(path(QStringLiteral("none")), &st));
    QCOMPARE(SystemError::text(), text(ENOENT));
    // A successful system call normally leaves errno alone, so the ENOENT from above would still
    // be there. The empty text afterwards shows that status() itself clears it.
    QVERIFY(NativeFileSystem::status(m_dir->path(), &st));
    QCOMPARE(SystemError::text(), QString());
    QVERIFY(st.isFolder);
}

void TestNativeLayer::statusReadAheadIsWhatTheCallsAnswer_data()
{
    QTest::addColumn<int>("helpers");
    QTest::addColumn<bool>("destinationOpen");
    // With no helper there is no thread to read ahead, yet take() must still answer the same. This
    // row is the plain reference for the threaded ones.
    QTest::newRow("no helper") << 0 << true;
    QTest::newRow("one helper") << 1 << true;
    QTest::newRow("four helpers") << 4 << true;
    QTest::newRow("four helpers, destination folder not open") << 4 << false;
}

// Compares a status read ahead with the same calls made directly at the moment of taking. Names
// cover plain files, links, a folder in place of a link, a name that is not UTF-8 and one that
// does not exist. Batches are taken whole, broken off and disturbed by changes, and the two
// answers have to agree in all their fields.
void TestNativeLayer::statusReadAheadIsWhatTheCallsAnswer()
{
    QFETCH(int, helpers);
    QFETCH(bool, destinationOpen);
    const QString source = path(QStringLiteral("src"));
    const QString dest = path(QStringLiteral("dst"));
    QVERIFY(QDir().mkdir(source) && QDir().mkdir(dest) && QDir().mkdir(source + QStringLiteral("/sub")));
    const QString notUtf8 = NativePath::decoded(ByteNames::cp1251(QStringLiteral("Отчёт")));
    QVector<QString> names;
    for (int i = 0; i < 300; ++i) {
        const QString name = QStringLiteral("f%1").arg(i);
        names << name;
        QVERIFY(writeFile(source + QLatin1Char('/') + name, QByteArray(i % 5, 'x')));
        // Every third file has its namesake in the destination, of another size.
        if (i % 3 == 0)
            QVERIFY(writeFile(dest + QLatin1Char('/') + name, QByteArray(i % 7, 'y')));
    }
    const auto link = [](const QString& target, const QString& at) {
        return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
    };
    // The targets are relative, so they count from the folder of the link: to-file points to f1
    // beside it.
    QVERIFY(link(QStringLiteral("f1"), source + QStringLiteral("/to-file")));
    QVERIFY(link(QStringLiteral("nowhere"), source + QStringLiteral("/dangling")));
    QVERIFY(link(QStringLiteral("sub"), source + QStringLiteral("/to-folder")));
    // In the destination the same names are of another kind: to-file is a dangling link there, and
    // dangling is a folder. A mix-up of the two sides would be seen at once.
    QVERIFY(link(QStringLiteral("elsewhere"), dest + QStringLiteral("/to-file")));
    QVERIFY(QDir().mkdir(dest + QStringLiteral("/dangling")));
    // The file is made with open() and encoded bytes, since QFile would not keep a name with
    // escaped bytes.
    const QByteArray encoded = NativePath::encoded(source + QLatin1Char('/') + notUtf8);
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0640);
    QVERIFY(fd >= 0 && ::write(fd, "abc", 3) == 3 && ::close(fd) == 0);
    // With the 300 plain files this makes 305 names. The last one exists on neither side and
    // covers the error path.
    names << QStringLiteral("to-file") << QStringLiteral("dangling") << QStringLiteral("to-folder") << notUtf8
          << QStringLiteral("missing");

    // The read-ahead works on the descriptors of these two objects, so both must stay open for as
    // long as batches run.
    const NativeFileSystem::Folder sourceFolder = NativeFileSystem::Folder::open(source);
    const NativeFileSystem::Folder destFolder = NativeFileSystem::Folder::open(dest);
    QVERIFY(sourceFolder.isOpen() && destFolder.isOpen());
    // -1 stands for a destination folder that is not open. The destination is then not asked at
    // all, and destinationFound stays false.
    const int destFd = destinationOpen ? destFolder.descriptor() : -1;
    // What the tree copy's own calls answer, one file after the other; a link is an entry of its own, not followed.
    const auto direct = [&](const QString& name) {
        StatusPrefetch::Result r;
        // errno is cleared first, so that 0 at the end means that neither call failed. For f1,
        // which has no namesake in an open destination, the second call leaves ENOENT, and the
        // read-ahead must report that number too.
        errno = 0;
        r.sourceFound = NativeFileSystem::linkStatusAt(sourceFolder, name, &r.source);
        if (r.sourceFound) {
            if (destFd >= 0)
                r.destinationFound = NativeFileSystem::linkStatusAt(destFolder, name, &r.destination);
        }
        r.errorNumber = errno;
        return r;
    };
    // Puts all compared fields into one string, so a failed QCOMPARE prints both sides in full and
    // the differing field can be read off. Device and inode are included to show that the same
    // entry was asked, not just a similar one.
    const auto describe = [](const StatusPrefetch::Result& r) -> QString {
        const auto one = [](bool found, const NativeFileSystem::Status& s) -> QString {
            return QStringLiteral("%1 %2%3%4 %5 %6 %7.%8 %9:%10")
                .arg(found)
                .arg(s.isFolder)
                .arg(s.isRegularFile)
                .arg(s.isSymLink)
                .arg(s.size)
                .arg(s.permissions, 0, 8)
                .arg(s.modificationTime.tv_sec)
                .arg(s.modificationTime.tv_nsec)
                .arg(s.device)
                .arg(s.inode);
        };
        return one(r.sourceFound, r.source) + QStringLiteral(" | ") + one(r.destinationFound, r.destination)
            + QStringLiteral(" | errno ") + QString::number(r.errorNumber);
    };

    // One object serves all the batches below, so whatever a broken-off batch leaves behind would
    // show in the next.
    StatusPrefetch prefetch(helpers);
    // Batches of the largest size and a short last one; the second batch is ended half-way and begun again.
    for (int round = 0; round < 2; ++round) {
        for (int start = 0; start < names.size(); start += StatusPrefetch::batchCapacity) {
            const QVector<QString> batch = names.mid(start, StatusPrefetch::batchCapacity);
            prefetch.begin(sourceFolder.descriptor(), destFd, batch);
            // Round 0 takes everything. Round 1 takes the first batch whole and just half of a
            // later one, so finish() has to cope with entries that nobody took.
            const int taken = round == 1 && start > 0 ? batch.size() / 2 : batch.size();
            for (int i = 0; i < taken; ++i)
                QCOMPARE(describe(prefetch.take(i)), describe(direct(batch.at(i))));
            prefetch.finish();
        }
    }
    // A change made half-way through a batch is seen by every later take, although the helpers have most likely read
    // those entries before it: a namesake further on is written anew, with a size it never had.
    if (destinationOpen) {
        const QVector<QString> batch = names.mid(0, StatusPrefetch::batchCapacity);
        // Whether a helper has already read an entry before it changes is a matter of timing, so
        // the attempt is repeated 20 times with the changed place moving on.
        for (int round = 0; round < 20; ++round) {
            prefetch.begin(sourceFolder.descriptor(), destFd, batch);
            for (int i = 0; i < batch.size(); ++i) {
                QCOMPARE(describe(prefetch.take(i)), describe(direct(batch.at(i))));
                // Changes come at positions 10, 60, 110 and so on. The changed entry lies 1 to 20
                // places further on: in round 0 position 10 changes entry 11, in round 19 entry
                // 30. It is thus not yet taken.
                if (i % 50 == 10) {
                    const QString later = dest + QLatin1Char('/') + batch.at(i + 1 + round % 30);
                    // Sizes grow with the round and the position: round 2 at position 60 writes 20
                    // + 22 + 1 = 43 bytes. The first sizes were at most 6, and 11 per round is
                    // more than the position can add, so a stale status cannot match by chance.
                    QVERIFY(writeFile(later, QByteArray(20 + round * 11 + i / 50, 'z')));
                    // Told after the write is done. If it were told before, an entry could be read
                    // again while the old file was still there, and that stale answer would then
                    // count as fresh.
                    prefetch.changedFrom(i + 1);
                }
            }
            prefetch.finish();
        }
    }
    // Checks the direct calls themselves, as the comparisons above would also pass if both sides
    // were wrong in the same way.
    const StatusPrefetch::Result missing = direct(QStringLiteral("missing"));
    QVERIFY(!missing.sourceFound);
    QCOMPARE(missing.errorNumber, ENOENT);
    const StatusPrefetch::Result dangling = direct(QStringLiteral("dangling"));
    // The size of a link is the length of its target, here 7 for "nowhere". Had the link been
    // followed, it would not have been found at all.
    QVERIFY(dangling.sourceFound && dangling.source.isSymLink && dangling.source.size == 7);
    QCOMPARE(dangling.destinationFound, destinationOpen);
    QCOMPARE(dangling.destination.isFolder, destinationOpen);
}

// Puts one entry of each kind into a folder and checks to which side the listing sorts it: what
// leads to a folder is a folder, and the rest, a pipe or a dangling link included, counts as a
// file.
void TestNativeLayer::listingSortsEntries()
{
    QVERIFY(writeFile(path(QStringLiteral(".hidden")), "12345"));
    QVERIFY(writeFile(path(QStringLiteral("файл")), "1"));
    QVERIFY(QDir().mkdir(path(QStringLiteral("sub"))));
    QVERIFY(QDir().mkdir(path(QStringLiteral(".hsub"))));
    QVERIFY(::symlink("sub", QFile::encodeName(path(QStringLiteral("sublink"))).constData()) == 0);
    QVERIFY(::symlink("nowhere", QFile::encodeName(path(QStringLiteral("dangling"))).constData()) == 0);
    QVERIFY(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe"))).constData(), 0600) == 0);

    // No stop flag is given, and sizes are asked for explicitly, because they are compared below.
    const DirectoryListing listing = DirectoryListing::read(m_dir->path(), nullptr, DirectoryListing::Sizes::Read);
    QVERIFY(listing.opened());
    QVERIFY(listing.isComplete());
    QCOMPARE(listing.errorText(), QString());
    // The system returns entries in no fixed order, so the lists are sorted before they are
    // compared.
    QStringList files = listing.fileNames();
    QStringList folders = listing.folderNames();
    files.sort();
    folders.sort();
    QCOMPARE(files,
             (QStringList{QStringLiteral(".hidden"), QStringLiteral("dangling"), QStringLiteral("pipe"),
                          QStringLiteral("файл")}));
    // sublink is listed as a folder and still has isSymLink set. A caller that must not follow
    // links has to look at that flag too, as isFolder alone does not tell.
    QCOMPARE(folders, (QStringList{QStringLiteral(".hsub"), QStringLiteral("sub"), QStringLiteral("sublink")}));
    for (const DirectoryListing::Entry& e : listing.entries()) {
        QCOMPARE(e.isSymLink, e.name == QLatin1String("sublink") || e.name == QLatin1String("dangling"));
        if (e.name == QLatin1String(".hidden"))
            QCOMPARE(e.size, qint64(5));
        // A folder's size is reported as 0, although the system has a size of its own for it, so
        // adding up sizes counts file content only.
        if (e.isFolder)
            QCOMPARE(e.size, qint64(0));
    }
}

void TestNativeLayer::listingOfAMissingFolder()
{
    const DirectoryListing listing = DirectoryListing::read(path(QStringLiteral("none")));
    QVERIFY(!listing.opened());
    QVERIFY(!listing.isComplete());
    QCOMPARE(listing.errorText(), text(ENOENT));
    QVERIFY(listing.entries().isEmpty());
    QVERIFY(writeFile(path(QStringLiteral("plain")), "x"));
    // A plain file fails as well, but with ENOTDIR, so a caller can tell it from a folder that
    // does not exist.
    QCOMPARE(DirectoryListing::read(path(QStringLiteral("plain"))).errorText(), text(ENOTDIR));
}

void TestNativeLayer::listingStopsWhenAsked()
{
    for (int i = 0; i < 10; ++i)
        QVERIFY(writeFile(path(QString::number(i)), "x"));
    const std::atomic_bool stop{true};
    const DirectoryListing listing = DirectoryListing::read(m_dir->path(), &stop);
    // The folder is opened before the flag is obeyed. An empty entry list with opened() true
    // therefore does not prove that the folder is empty.
    QVERIFY(listing.opened());
    QVERIFY(listing.entries().isEmpty());
    const std::atomic_bool go{false};
    QCOMPARE(DirectoryListing::read(m_dir->path(), &go).entries().size(), 10);
}

void TestNativeLayer::openForReadingRefuses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::newRow("missing") << QStringLiteral("missing") << ENOENT;
    // On Linux open() for reading succeeds on a folder, so this refusal has to be made by the
    // layer itself.
    QTest::newRow("folder") << QStringLiteral("folder") << EISDIR;
    // Opening a pipe for reading normally waits until somebody writes. The layer has to refuse it
    // without waiting, or this row would hang.
    QTest::newRow("fifo") << QStringLiteral("fifo") << EINVAL;
}

void TestNativeLayer::openForReadingRefuses()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    // The kind "missing" creates nothing here, so the name stays free.
    const QString p = path(QStringLiteral("entry"));
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(p));
    if (kind == QLatin1String("fifo"))
        QVERIFY(::mkfifo(QFile::encodeName(p).constData(), 0600) == 0);
    const NativeFile f = NativeFile::openForReading(p);
    QVERIFY(!f.isOpen());
    QCOMPARE(SystemError::code(), code);
    QCOMPARE(SystemError::text(), text(code));
}

void TestNativeLayer::hiddenTemporaryFile_data()
{
    QTest::addColumn<QString>("name");
    // How many bytes of the name the temporary name keeps: as many as fit, never part of a character.
    QTest::addColumn<int>("kept");
    QTest::newRow("short") << QStringLiteral("report.doc") << 10;
    // The name is 127 letters of two bytes and an x, 255 bytes in all, which is the usual limit.
    // The added characters take 15 of them, a dot in front and 14 at the end, so 240 bytes or 120
    // letters remain.
    QTest::newRow("longest name, Cyrillic") << QString(127, QChar(0x0436)).append(QLatin1Char('x')) << 240;
    // 260 escaped bytes are 260 characters in the text but one byte each on disk, so the cut must
    // count encoded bytes and not assume two per character.
    QTest::newRow("longest name, CP1251 bytes") << NativePath::decoded(QByteArray(260, '\xE6')) << 240;
}

void TestNativeLayer::hiddenTemporaryFile()
{
    QFETCH(QString, name);
    QFETCH(int, kept);
    QString temp;
    // The folder is given with a separator at the end. The later check of the part before the last
    // slash fails if a second one was added.
    NativeFile f = NativeFile::createHiddenTemporary(m_dir->path() + QLatin1Char('/'), name, &temp);
    QVERIFY2(f.isOpen(), qPrintable(SystemError::text()));
    const QString base = temp.mid(temp.lastIndexOf(QLatin1Char('/')) + 1);
    QVERIFY(base.startsWith(QLatin1Char('.')));
    QVERIFY(NativePath::encoded(base).size() <= 255);
    // The first character is the dot and the last 14 are the mark with its six random characters.
    // Taking size - 15 characters from position 1 leaves just the kept part of the name, 10
    // characters for report.doc.
    QVERIFY(name.startsWith(base.mid(1, base.size() - 15)));
    QCOMPARE(NativePath::encoded(base.mid(1, base.size() - 15)).size(), kept);
    QVERIFY(NativeFile::isOwnTemporaryName(base));
    QCOMPARE(temp.left(temp.lastIndexOf(QLatin1Char('/'))), m_dir->path());
    struct stat st;
    QVERIFY(::stat(NativePath::encoded(temp).constData(), &st) == 0);
    // Nobody but the owner can read the file while it is being filled; wider bits have to be set
    // explicitly afterwards.
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
}

void TestNativeLayer::copyBothWays_data()
{
    QTest::addColumn<bool>("kernel");
    QTest::newRow("read and write") << false;
    QTest::newRow("copy_file_range") << true;
}

// Runs the same loop over both ways of copying, by buffer and by copyFrom(), and demands the same
// number of chunks and the same content. Both follow the convention of read(): negative is an
// error, 0 the end of the input.
void TestNativeLayer::copyBothWays()
{
    QFETCH(bool, kernel);
    QByteArray content(200000, '\0');
    // The pattern repeats after 256 bytes, so a chunk that is shifted by a few bytes does not
    // compare equal.
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    QVERIFY(writeFile(path(QStringLiteral("in")), content));
    NativeFile in = NativeFile::openForReading(path(QStringLiteral("in")));
    NativeFile out = NativeFile::createForWriting(path(QStringLiteral("out")));
    QVERIFY(in.isOpen() && out.isOpen());
    QCOMPARE(in.info().size, qint64(content.size()));
    char buffer[65536];
    int chunks = 0;
    for (;;) {
        qint64 n = 0;
        if (kernel) {
            n = out.copyFrom(in, sizeof buffer);
        } else {
            n = in.read(buffer, sizeof buffer);
            qint64 written = 0;
            if (n > 0)
                QVERIFY(out.writeAll(buffer, n, &written) && written == n);
        }
        QVERIFY(n >= 0);
        if (n == 0)
            break;
        QVERIFY(n <= qint64(sizeof buffer));
        ++chunks;
    }
    // 200000 bytes are three chunks of 65536, together 196608, and a last one of 3392.
    QCOMPARE(chunks, 4);
    const timespec access{1000000000, 1};
    const timespec modified{1100000000, 999999999};
    // Times are set after the content, because writing would move the modification time again.
    // 999999999 is the largest valid nanosecond value.
    QVERIFY(out.setTimes(access, modified));
    QVERIFY(out.setPermissions(0640));
    QVERIFY(out.close());
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(path(QStringLiteral("out"))).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QCOMPARE(st.st_mtim.tv_sec, modified.tv_sec);
    QCOMPARE(st.st_mtim.tv_nsec, modified.tv_nsec);
    QCOMPARE(st.st_atim.tv_nsec, access.tv_nsec);
    // Read last: reading may move the access time.
    QFile check(path(QStringLiteral("out")));
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), content);
}

void TestNativeLayer::reservedSpaceIsGivenBack()
{
    // Large enough that rounding to the file system's own blocks cannot blur the difference
    // between a kept and a released reserve.
    const qint64 reserve = 8 * 1024 * 1024;
    const auto allocated = [this](const QString& name) {
        struct stat st;
        // st_blocks counts units of 512 bytes whatever the block size of the file system is. A
        // failed stat() gives -1, which is below the reserve and leads to the skip.
        return ::stat(QFile::encodeName(path(name)).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : -1;
    };
    // Kept: the reserve stays with the file, which shows that this file system reserves at all.
    {
        NativeFile out = NativeFile::createForWriting(path(QStringLiteral("kept")));
        QVERIFY(out.isOpen());
        out.reserve(reserve);
        QVERIFY(out.close());
    }
    if (allocated(QStringLiteral("kept")) < reserve)
        QSKIP("this file system does not reserve space for a file");
    // Reserving takes space but does not change the length, so the file still reads as empty.
    QCOMPARE(QFileInfo(path(QStringLiteral("kept"))).size(), qint64(0));

    // A content shorter than the reserve (a source that shrank while it was copied) gives the rest back.
    NativeFile out = NativeFile::createForWriting(path(QStringLiteral("short")));
    QVERIFY(out.isOpen());
    out.reserve(reserve);
    qint64 written = 0;
    QVERIFY(out.writeAll("0123456789", 10, &written));
    // Called with the count of bytes really written, after the last write and before close(): what
    // is reserved beyond those 10 bytes is given back.
    out.releaseUnusedReserve(written);
    QVERIFY(out.close());
    QCOMPARE(QFileInfo(path(QStringLiteral("short"))).size(), qint64(10));
    // An upper bound and not an exact number, since even 10 bytes occupy at least a block on many
    // file systems.
    QVERIFY(allocated(QStringLiteral("short")) < 1024 * 1024);
    QCOMPARE(readAll(path(QStringLiteral("short"))), QByteArray("0123456789"));
}

void TestNativeLayer::makePathAndFreeSpace()
{
    const QString deep = path(QStringLiteral("a/b/c/"));
    QVERIFY(NativeFileSystem::makePath(deep));
    // Making a path that is already there counts as success, so callers need not check first. The
    // separator at the end does no harm either.
    QVERIFY(NativeFileSystem::makePath(deep));
    QVERIFY(QFileInfo(deep).isDir());
    QVERIFY(writeFile(path(QStringLiteral("a/file")), "x"));
    // a/file is a plain file, so no folder can be made below it and the system's ENOTDIR is passed
    // on.
    QVERIFY(!NativeFileSystem::makePath(path(QStringLiteral("a/file/sub"))));
    QCOMPARE(SystemError::text(), text(ENOTDIR));
    qint64 free = -1;
    QVERIFY(NativeFileSystem::freeSpace(deep, &free));
    QVERIFY(free > 0);
    QVERIFY(!NativeFileSystem::freeSpace(path(QStringLiteral("none")), &free));
    QVERIFY(NativeFileSystem::rename(path(QStringLiteral("a/file")), path(QStringLiteral("a/b/moved"))));
    QVERIFY(QFile::exists(path(QStringLiteral("a/b/moved"))));
    // Removal is not recursive: a still holds b, so the call fails and the tree stays as it was.
    QVERIFY(!NativeFileSystem::removeFolder(path(QStringLiteral("a"))));
    QCOMPARE(SystemError::text(), text(ENOTEMPTY));
}

void TestNativeLayer::digestOfAFile()
{
    // Four buffers of 65536 bytes hold 262144, so a fifth read brings only 37857. Hashing the
    // whole buffer again at that point would give a wrong digest.
    const QByteArray content(300001, 'd');
    QVERIFY(writeFile(path(QStringLiteral("d")), content));
    NativeFile f = NativeFile::openForReading(path(QStringLiteral("d")));
    char buffer[65536];
    QByteArray digest;
    QVERIFY(FileDigest::md5(f, buffer, sizeof buffer, &digest));
    QCOMPARE(digest, QCryptographicHash::hash(content, QCryptographicHash::Md5));
}

void TestNativeLayer::makeIdentityTree()
{
    for (const char* folder : {"data/sub", "data2", "other/bound", "usb"})
        QVERIFY(QDir().mkpath(path(QString::fromLatin1(folder))));
    // QFile::link() takes the target first and the name of the link second. The folders
    // other/bound and usb are left empty, as the places to mount on.
    QVERIFY(QFile::link(path(QStringLiteral("data")), path(QStringLiteral("datalink"))));
    QVERIFY(QFile::link(m_dir->path(), path(QStringLiteral("parentlink"))));
    QVERIFY(QFile::link(QStringLiteral("/"), path(QStringLiteral("rootlink"))));
    QVERIFY(QFile::link(path(QStringLiteral("usb")), path(QStringLiteral("usblink"))));
}

void TestNativeLayer::resolvedPath_data()
{
    // <R> stands for the canonical form of the temporary folder, which can differ from <T> if the
    // path to it contains a link.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("resolved");
    QTest::newRow("doubled separators and dots")
        << QStringLiteral("<T>//data/./sub/..//") << QStringLiteral("<R>/data");
    QTest::newRow("a link") << QStringLiteral("<T>/datalink/sub") << QStringLiteral("<R>/data/sub");
    QTest::newRow("a link, then up") << QStringLiteral("<T>/datalink/..") << QStringLiteral("<R>");
    // The existing part is resolved through the link to data. The rest does not exist, so its dots
    // can only be removed as text: new/./x/../y becomes new/y.
    QTest::newRow("a part that does not exist")
        << QStringLiteral("<T>/datalink/new/./x/../y") << QStringLiteral("<R>/data/new/y");
    // The system itself would fail on this path with ENOENT, as it cannot go up from a folder that
    // does not exist. Here it still gets an answer, which matters for destinations not yet made.
    QTest::newRow("up from a missing folder") << QStringLiteral("<T>/missing/../data2") << QStringLiteral("<R>/data2");
    QTest::newRow("relative") << QStringLiteral("data/../data2") << QStringLiteral("<R>/data2");
    QTest::newRow("the root through a link") << QStringLiteral("<T>/rootlink/.") << QStringLiteral("/");
    // The parent of the root is the root, so surplus parts that go up are dropped.
    QTest::newRow("above the root") << QStringLiteral("/../..") << QStringLiteral("/");
}

void TestNativeLayer::resolvedPath()
{
    QFETCH(QString, path);
    QFETCH(QString, resolved);
    makeIdentityTree();
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    const QString answer = PathIdentity::resolved(expand(path));
    // The old current folder is restored before the comparison: QCOMPARE leaves the function on
    // failure, and the process would stay in a folder that is about to be deleted.
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(answer, resolved.replace(QStringLiteral("<R>"), QFileInfo(m_dir->path()).canonicalFilePath()));
}

void TestNativeLayer::pathWithin_data()
{
    QTest::addColumn<QString>("inner");
    QTest::addColumn<QString>("outer");
    QTest::addColumn<bool>("within");
    // Rows with this flag need the mounts and are skipped without them; the others run with the
    // mounts taken away.
    QTest::addColumn<bool>("bindMount");
    // A folder counts as lying within itself, so the relation is not a strict one.
    QTest::newRow("same folder") << QStringLiteral("<T>/data") << QStringLiteral("<T>/data") << true << false;
    QTest::newRow("doubled separators") << QStringLiteral("<T>//data//sub") << QStringLiteral("<T>/data") << true
                                        << false;
    QTest::newRow("dot and dot-dot") << QStringLiteral("<T>/data2/../data/./sub") << QStringLiteral("<T>/data") << true
                                     << false;
    QTest::newRow("not there yet below") << QStringLiteral("<T>/data/new/deeper") << QStringLiteral("<T>/data") << true
                                         << false;
    QTest::newRow("up from a missing folder")
        << QStringLiteral("<T>/missing/../data") << QStringLiteral("<T>/data") << true << false;
    QTest::newRow("inner through a link")
        << QStringLiteral("<T>/datalink/sub") << QStringLiteral("<T>/data") << true << false;
    QTest::newRow("outer through a link")
        << QStringLiteral("<T>/data/sub") << QStringLiteral("<T>/datalink") << true << false;
    QTest::newRow("a link to the parent")
        << QStringLiteral("<T>/data") << QStringLiteral("<T>/parentlink") << true << false;
    QTest::newRow("relative inner") << QStringLiteral("data/sub") << QStringLiteral("<T>/data") << true << false;
    // /proc/self/root is a link to the root of the file system, so every absolute path lies below
    // it although the text has nothing in common.
    QTest::newRow("everything lies in /proc/self/root")
        << QStringLiteral("<T>/data") << QStringLiteral("/proc/self/root") << true << false;
    QTest::newRow("the same folder bound elsewhere")
        << QStringLiteral("<T>/other/bound/sub") << QStringLiteral("<T>/data") << true << true;
    QTest::newRow("a bound folder seen from its origin")
        << QStringLiteral("<T>/data/sub/new") << QStringLiteral("<T>/other/bound") << true << true;
    // other/sub-bound shows data/sub: no folder above it is data, only the mount table says where it lies.
    QTest::newRow("a folder from inside bound elsewhere")
        << QStringLiteral("<T>/other/sub-bound") << QStringLiteral("<T>/data") << true << true;
    QTest::newRow("below a folder from inside bound elsewhere")
        << QStringLiteral("<T>/other/sub-bound/new") << QStringLiteral("<T>/data") << true << true;
    QTest::newRow("a folder from inside bound elsewhere is not its sibling")
        << QStringLiteral("<T>/other/sub-bound") << QStringLiteral("<T>/data2") << false << true;
    // As text "data2" begins with "data". A comparison by prefix would say yes, so it has to end
    // at a separator.
    QTest::newRow("sibling with a longer name")
        << QStringLiteral("<T>/data2") << QStringLiteral("<T>/data") << false << false;
    QTest::newRow("the parent") << QStringLiteral("<T>") << QStringLiteral("<T>/data") << false << false;
    QTest::newRow("dot-dot leads out") << QStringLiteral("<T>/data/../data2") << QStringLiteral("<T>/data") << false
                                       << false;
    QTest::newRow("a link that leads out")
        << QStringLiteral("<T>/datalink/../data2") << QStringLiteral("<T>/data") << false << false;
}

void TestNativeLayer::pathWithin()
{
    QFETCH(QString, inner);
    QFETCH(QString, outer);
    QFETCH(bool, within);
    QFETCH(bool, bindMount);
    makeIdentityTree();
    ScratchMount mount = ScratchMount::bind(path(QStringLiteral("data")), path(QStringLiteral("other/bound")));
    QVERIFY(QDir().mkpath(path(QStringLiteral("data/sub"))) && QDir().mkpath(path(QStringLiteral("other/sub-bound"))));
    // A second mount that shows data/sub alone, so that going up from it leads to other and never
    // meets data.
    ScratchMount subMount
        = ScratchMount::bind(path(QStringLiteral("data/sub")), path(QStringLiteral("other/sub-bound")));
    if (bindMount && (!mount.isMounted() || !subMount.isMounted()))
        QSKIP(qPrintable(QStringLiteral("a bind mount is not possible here: ") + mount.error() + subMount.error()));
    // These rows must get their answers from paths and links alone, so the mounts are removed
    // again, the later one first.
    if (!bindMount) {
        subMount.unmount();
        mount.unmount();
    }
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    const bool answer = PathIdentity::isWithin(expand(inner), expand(outer));
    // The arguments are swapped on purpose, outer first. For a row that is not within, nothing is
    // demanded of the answer: the temporary folder does not lie in data, but data lies in it, so
    // the pair may be nested all the same.
    const bool nested = PathIdentity::areNested(expand(outer), expand(inner));
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(answer, within);
    // Nesting asks both ways, so a folder within the other is nested whichever comes first.
    QVERIFY(!within || nested);
}

void TestNativeLayer::rootUnderAnyName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("root");
    QTest::newRow("/") << QStringLiteral("/") << true;
    QTest::newRow("/tmp/..") << QStringLiteral("/tmp/..") << true;
    QTest::newRow("/proc/self/root") << QStringLiteral("/proc/self/root") << true;
    QTest::newRow("a link to /") << QStringLiteral("<T>/rootlink") << true;
    QTest::newRow("a link to / with a separator") << QStringLiteral("<T>/rootlink/") << true;
    // An empty path and one that does not exist are not the root, so a failed lookup must not be
    // taken for a yes.
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("a folder") << QStringLiteral("<T>/data") << false;
    QTest::newRow("missing") << QStringLiteral("<T>/missing") << false;
    QTest::newRow("a link to a folder") << QStringLiteral("<T>/datalink") << false;
}

void TestNativeLayer::rootUnderAnyName()
{
    QFETCH(QString, path);
    QFETCH(bool, root);
    makeIdentityTree();
    QCOMPARE(PathIdentity::isRoot(expand(path)), root);
}

void TestNativeLayer::mountPoints()
{
    makeIdentityTree();
    ScratchMount usb = ScratchMount::tmpfs(path(QStringLiteral("usb")));
    ScratchMount bound = ScratchMount::bind(path(QStringLiteral("data")), path(QStringLiteral("other/bound")));
    if (!usb.isMounted() || !bound.isMounted())
        QSKIP(qPrintable(QStringLiteral("mounting is not possible here: ") + usb.error() + bound.error()));
    // Made after the mount, since the new file system covers whatever was in usb before.
    QVERIFY(QDir().mkpath(path(QStringLiteral("usb/inside"))));
    QVERIFY(PathIdentity::isMountPoint(path(QStringLiteral("usb"))));
    QVERIFY(PathIdentity::isMountPoint(path(QStringLiteral("usb/"))));
    // A bind mount of a folder of the same file system has the same device number and is found all the same.
    QVERIFY(PathIdentity::isMountPoint(path(QStringLiteral("other/bound"))));
    QVERIFY(!PathIdentity::isMountPoint(path(QStringLiteral("usb/inside"))));
    // data is the origin of the bind mount. Only the place where it is shown a second time is a
    // mount point, not the origin.
    QVERIFY(!PathIdentity::isMountPoint(path(QStringLiteral("data"))));
    QVERIFY(!PathIdentity::isMountPoint(path(QStringLiteral("other"))));
    QVERIFY(!PathIdentity::isMountPoint(path(QStringLiteral("missing"))));
    // A link is never followed: clearing removes it as a link.
    QVERIFY(!PathIdentity::isMountPoint(path(QStringLiteral("usblink"))));
    // The same path changes its answer once it is unmounted, so the answer may not be remembered
    // between calls.
    usb.unmount();
    QVERIFY(!PathIdentity::isMountPoint(path(QStringLiteral("usb"))));
}

void TestNativeLayer::ownTemporaryNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("own");
    // The accepted form is a dot, a name, the mark ".rendal~" and six letters or digits. The rows
    // below break one part of it at a time, so that a user's own hidden file is not taken for
    // ours.
    QTest::newRow("ours") << QStringLiteral(".отчёт.doc.rendal~Ab12Cd") << true;
    QTest::newRow("five letters at the end") << QStringLiteral(".a.rendal~Ab12C") << false;
    QTest::newRow("not hidden") << QStringLiteral("a.rendal~Ab12Cd") << false;
    QTest::newRow("no name before the mark") << QStringLiteral(".rendal~Ab12Cd") << false;
    QTest::newRow("other character at the end") << QStringLiteral(".a.rendal~Ab12C-") << false;
    QTest::newRow("a user's hidden backup") << QStringLiteral(".bashrc.backup") << false;
    QTest::newRow("the older pattern") << QStringLiteral(".a.txt.Ab12Cd") << false;
}

void TestNativeLayer::ownTemporaryNames()
{
    QFETCH(QString, name);
    QFETCH(bool, own);
    QCOMPARE(NativeFile::isOwnTemporaryName(name), own);
}

void TestNativeLayer::destinationFolderNeverFollowsLinks()
{
    const QString elsewhere = path(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QDir().mkpath(path(QStringLiteral("backup"))));
    // The top is the folder the user chose: a link to it is followed.
    QVERIFY(QFile::link(path(QStringLiteral("backup")), path(QStringLiteral("chosen"))));
    DestinationFolder top(path(QStringLiteral("chosen")));
    QVERIFY(top.openExisting());
    QVERIFY(QFile::link(elsewhere, path(QStringLiteral("backup/planted"))));
    // The target is an existing folder, so an ordinary open would succeed. A part below the top is
    // refused because it is a link, and state() tells this from other failures.
    DestinationFolder planted(&top, QStringLiteral("planted"));
    QVERIFY(!planted.openExisting());
    QCOMPARE(planted.state(), DestinationFolder::State::Link);
    // The refusal passes down: a folder below the link is not made, has the state Link too, and
    // linkPath() names the link itself in terms of the path the user chose, chosen/planted and not
    // backup/planted.
    DestinationFolder below(&planted, QStringLiteral("deeper"), 0700);
    QVERIFY(!below.make());
    QCOMPARE(below.state(), DestinationFolder::State::Link);
    QCOMPARE(below.linkPath(), path(QStringLiteral("chosen/planted")));
    // Proof on disk that nothing was created through the link.
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    // A folder made inside gets exactly the bits asked for, whatever the umask.
    DestinationFolder made(&top, QStringLiteral("made"), 0750);
    QVERIFY(made.make());
    QVERIFY(!made.permissionsFailed());
    struct stat st;
    // lstat() looks at the entry itself, so a link in its place would not pass for the folder.
    // With a umask of 077 a plain mkdir() would leave 0700 here.
    QVERIFY(::lstat(QFile::encodeName(path(QStringLiteral("backup/made"))).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0750));
    QString temp;
    // temp receives a bare name and not a path, since both createTemporary() and replace() work
    // inside the folder they are called on.
    NativeFile file = made.createTemporary(QStringLiteral("f.txt"), &temp);
    QVERIFY(file.isOpen());
    QVERIFY(NativeFile::isOwnTemporaryName(temp));
    QVERIFY(file.close());
    QVERIFY(made.replace(temp, QStringLiteral("f.txt")));
    QCOMPARE(
        QDir(path(QStringLiteral("backup/made"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("f.txt")});
}

void TestNativeLayer::digestEndsOnStop()
{
    QVERIFY(writeFile(path(QStringLiteral("d")), QByteArray(3 * 65536, 'd')));
    NativeFile f = NativeFile::openForReading(path(QStringLiteral("d")));
    char buffer[65536];
    QByteArray digest("untouched");
    const std::atomic_bool stop{true};
    // With the flag set beforehand the digest ends with ECANCELED and the output is left as it
    // was. A caller must therefore go by the return value, not by the content of digest.
    QVERIFY(!FileDigest::md5(f, buffer, sizeof buffer, &digest, &stop));
    QCOMPARE(SystemError::code(), ECANCELED);
    QCOMPARE(digest, QByteArray("untouched"));
}

void TestNativeLayer::waitForEnd_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<StopFlag>("flag");
    QTest::addColumn<bool>("endedFirst");
    QTest::addColumn<DetachedProcess::End>("end");

    using End = DetachedProcess::End;
    QTest::newRow("exit 0, no stop flag") << QStringLiteral("exit 0") << StopFlag::None << false << End::Exited;
    QTest::newRow("exit 3, stop flag clear") << QStringLiteral("exit 3") << StopFlag::Clear << false << End::Exited;
    // Long enough for the wait to begin while the program runs, so it is the end of the program
    // and not an early check that finishes it.
    QTest::newRow("runs a while, stop flag clear")
        << QStringLiteral("sleep 0.3") << StopFlag::Clear << false << End::Exited;
    // The shell sends the signal to itself, which makes an end by signal and not an exit with a
    // code.
    QTest::newRow("killed, no stop flag") << QStringLiteral("kill -KILL $$") << StopFlag::None << false << End::Killed;
    QTest::newRow("killed, stop flag clear")
        << QStringLiteral("kill -KILL $$") << StopFlag::Clear << false << End::Killed;
    QTest::newRow("ended before the wait, stop flag clear")
        << QStringLiteral("exit 0") << StopFlag::Clear << true << End::Exited;
    // The program has ended already and the flag asks to stop. The end that is there to collect
    // wins, so the answer is Exited and not NotWaitedFor.
    QTest::newRow("ended before the wait, stop flag set")
        << QStringLiteral("exit 0") << StopFlag::Set << true << End::Exited;
    QTest::newRow("killed before the wait, stop flag set")
        << QStringLiteral("kill -KILL $$") << StopFlag::Set << true << End::Killed;
}

void TestNativeLayer::waitForEnd()
{
    QFETCH(QString, body);
    QFETCH(StopFlag, flag);
    QFETCH(bool, endedFirst);
    QFETCH(DetachedProcess::End, end);
    qint64 pid = 0;
    QVERIFY(DetachedProcess::start(QStringLiteral("sh"), {QStringLiteral("-c"), body}, m_dir->path(),
                                   DetachedProcess::Mode::Waitable, &pid));
    QVERIFY(pid > 0);
    // Z shows that the program has ended and has not been reaped, so starting it in Waitable mode
    // leaves that to waitForEnd(). Without this wait the rows would depend on which of the two is
    // faster.
    if (endedFirst)
        QTRY_COMPARE_WITH_TIMEOUT(processState(pid), QStringLiteral("Z"), 20000);
    std::atomic_bool stop{flag == StopFlag::Set};
    // Starts with a value that no row expects, so the test fails if waitForEnd() returns true
    // without setting it.
    DetachedProcess::End got = DetachedProcess::End::NotWaitedFor;
    QVERIFY(DetachedProcess::waitForEnd(pid, flag == StopFlag::None ? nullptr : &stop, &got));
    QCOMPARE(got, end);
    // Reaped: no zombie is left behind.
    QCOMPARE(processState(pid), QString());
}

void TestNativeLayer::stopEndsTheWaitOnly()
{
    const QString started = path(QStringLiteral("started"));
    const QString release = path(QStringLiteral("release"));
    const QString ended = path(QStringLiteral("ended"));
    // The program reports its start, waits for the file release and then reports its end. The loop
    // gives up after 6000 rounds of 0.05 seconds, about 300 seconds, so the program does not run
    // on for ever if nobody releases it.
    const QString body = QStringLiteral("touch '%1'; i=0; while [ ! -e '%2' ] && [ $i -lt 6000 ]; do sleep 0.05; "
                                        "i=$((i+1)); done; touch '%3'")
                             .arg(started, release, ended);
    qint64 pid = 0;
    QVERIFY(DetachedProcess::start(QStringLiteral("sh"), {QStringLiteral("-c"), body}, m_dir->path(),
                                   DetachedProcess::Mode::Waitable, &pid));
    std::atomic_bool stop{false};
    std::atomic_bool returned{false};
    bool waited = false;
    // Set to Exited on purpose: the expected NotWaitedFor can then only come from the call.
    DetachedProcess::End end = DetachedProcess::End::Exited;
    std::thread waiter([&] {
        waited = DetachedProcess::waitForEnd(pid, &stop, &end);
        returned.store(true);
    });
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 20000);
    // The program cannot end before it is released, so the wait is still going.
    QVERIFY(!returned.load());
    stop.store(true);
    // The join is what allows waited and end to be read below. They are plain variables written by
    // the other thread, and only the two flags are atomic.
    waiter.join();
    QVERIFY(waited);
    QCOMPARE(end, DetachedProcess::End::NotWaitedFor);
    // The program was neither killed nor stopped by the end of the wait.
    QVERIFY(!QFile::exists(ended));
    // A stop of the wait is a successful return with NotWaitedFor. The process must still exist
    // and must not be a zombie, so it really goes on running.
    const QString state = processState(pid);
    QVERIFY2(!state.isEmpty() && state != QLatin1String("Z"), qPrintable(state));
    QVERIFY(writeFile(release, ""));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ended), 20000);
    // Nobody waits for it any more, yet it is reaped once it has ended.
    QTRY_COMPARE_WITH_TIMEOUT(processState(pid), QString(), 20000);
    // To waitpid() a 0 means any child of the process group, and it could collect a program that
    // is not meant. The call is refused with ESRCH instead.
    QVERIFY(!DetachedProcess::waitForEnd(0, &stop, &end));
    QCOMPARE(errno, ESRCH);
}

QTEST_GUILESS_MAIN(TestNativeLayer)
#include "TestNativeLayer.moc"
