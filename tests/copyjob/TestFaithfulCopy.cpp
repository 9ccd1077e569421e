// A copy task's copy of a folder tree is a backup that a restore turns back into the source: each entry keeps its
// kind, link target, mode, owner, times, content, extended attributes, hard-link group and holes, after a first run
// and after a run over changes. An oracle reads both trees entry by entry and compares them.
#include "CopyJobFixture.h"

#include "ByteNames.h"
#include "copyjob/ThreadCopy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace CopyJobFixture;

namespace {

constexpr qint64 mebibyte = 1024 * 1024;

QString errorText(int code)
{
    return QString::fromLocal8Bit(strerror(code));
}

QStringList sorted(QStringList lines)
{
    lines.sort();
    return lines;
}

// A message for QVERIFY2 in UTF-8, whatever the locale, since most texts are Russian.
QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

// What was logged against what was expected, in any order; empty when they are the same lines.
QString lineDifference(const QStringList& logged, const QStringList& expected)
{
    if (sorted(logged) == sorted(expected))
        return QString();
    const QString indent = QStringLiteral("\n    ");
    return QStringLiteral("logged:") + indent + sorted(logged).join(indent) + QStringLiteral("\nexpected:") + indent
        + sorted(expected).join(indent);
}

// Builds entries below one folder with system calls and the system's own tools; the first step that fails is kept,
// so that a test checks the whole build once.
class TreeBuilder
{
public:
    explicit TreeBuilder(const QString& root)
        : m_root(root)
    {
    }

    QString path(const QString& rel) const { return rel.isEmpty() ? m_root : m_root + QLatin1Char('/') + rel; }
    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    void folder(const QString& rel, uint mode = 0755)
    {
        if (check(QDir().mkpath(path(rel)), QStringLiteral("mkdir ") + rel))
            check(::chmod(native(rel).constData(), mode) == 0, QStringLiteral("chmod ") + rel);
    }

    void file(const QString& rel, const QByteArray& content, uint mode = 0644)
    {
        if (!parents(rel))
            return;
        const int fd = ::open(native(rel).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (!check(fd >= 0, QStringLiteral("open ") + rel))
            return;
        const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
        const bool moded = ::fchmod(fd, mode) == 0;
        ::close(fd);
        check(written && moded, QStringLiteral("write ") + rel);
    }

    // A file of `size` bytes whose only data are `length` bytes at `offset`; the rest is a hole.
    void sparse(const QString& rel, qint64 size, qint64 offset, qint64 length)
    {
        if (!parents(rel))
            return;
        const int fd = ::open(native(rel).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (!check(fd >= 0, QStringLiteral("open ") + rel))
            return;
        const QByteArray data(int(length), 'D');
        const bool done = ::ftruncate(fd, size) == 0
            && ::pwrite(fd, data.constData(), size_t(data.size()), off_t(offset)) == data.size();
        ::close(fd);
        check(done, QStringLiteral("sparse ") + rel);
    }

    // A file of `size` bytes whose data are the stretches given as offset and length, each with bytes of its own;
    // the rest is a hole.
    void stretches(const QString& rel, qint64 size, const QList<qint64>& offsetsAndLengths)
    {
        if (!parents(rel))
            return;
        const int fd = ::open(native(rel).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (!check(fd >= 0, QStringLiteral("open ") + rel))
            return;
        bool done = ::ftruncate(fd, size) == 0;
        for (int i = 0; done && i + 1 < offsetsAndLengths.size(); i += 2) {
            QByteArray data(int(offsetsAndLengths.at(i + 1)), char('a' + i / 2 % 26));
            for (int k = 0; k < data.size(); k += 4093)
                data[k] = char(k / 4093 + i);
            done = ::pwrite(fd, data.constData(), size_t(data.size()), off_t(offsetsAndLengths.at(i))) == data.size();
        }
        ::close(fd);
        check(done, QStringLiteral("stretches ") + rel);
    }

    void link(const QString& rel, const QString& target)
    {
        if (parents(rel))
            check(::symlink(QFile::encodeName(target).constData(), native(rel).constData()) == 0,
                  QStringLiteral("symlink ") + rel);
    }

    void hardLink(const QString& existing, const QString& rel)
    {
        if (parents(rel))
            check(::link(native(existing).constData(), native(rel).constData()) == 0, QStringLiteral("link ") + rel);
    }

    void fifo(const QString& rel, uint mode = 0644)
    {
        if (parents(rel) && check(::mkfifo(native(rel).constData(), mode) == 0, QStringLiteral("mkfifo ") + rel))
            check(::chmod(native(rel).constData(), mode) == 0, QStringLiteral("chmod ") + rel);
    }

    void device(const QString& rel, uint major, uint minor)
    {
        if (parents(rel))
            check(::mknod(native(rel).constData(), S_IFCHR | 0666, makedev(major, minor)) == 0,
                  QStringLiteral("mknod ") + rel);
    }

    // A socket bound to the path and closed: its entry stays, as one a running program leaves behind.
    void socket(const QString& rel)
    {
        if (!parents(rel))
            return;
        const QByteArray name = native(rel);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (!check(size_t(name.size()) < sizeof address.sun_path, QStringLiteral("socket path too long ") + rel))
            return;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (!check(fd >= 0, QStringLiteral("socket ") + rel))
            return;
        const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        check(bound, QStringLiteral("bind ") + rel);
    }

    void setAttribute(const QString& rel, const QByteArray& name, const QByteArray& value)
    {
        check(::lsetxattr(native(rel).constData(), name.constData(), value.constData(), size_t(value.size()), 0) == 0,
              QStringLiteral("setxattr ") + QString::fromLatin1(name) + QLatin1Char(' ') + rel);
    }

    void removeAttribute(const QString& rel, const QByteArray& name)
    {
        check(::lremovexattr(native(rel).constData(), name.constData()) == 0,
              QStringLiteral("removexattr ") + QString::fromLatin1(name) + QLatin1Char(' ') + rel);
    }

    // setfacl with `arguments` on the entry.
    void acl(const QString& rel, const QStringList& arguments) { tool(QStringLiteral("setfacl"), arguments, rel); }
    // setcap with `text` ("cap_net_raw+ep", or "-r" to remove) on the entry.
    void capability(const QString& rel, const QString& text) { tool(QStringLiteral("setcap"), {text}, rel); }

    void owner(const QString& rel, uint uid, uint gid)
    {
        check(::lchown(native(rel).constData(), uid, gid) == 0, QStringLiteral("lchown ") + rel);
    }

    void mode(const QString& rel, uint mode)
    {
        check(::chmod(native(rel).constData(), mode) == 0, QStringLiteral("chmod ") + rel);
    }

    void remove(const QString& rel)
    {
        struct stat st;
        if (!check(::lstat(native(rel).constData(), &st) == 0, QStringLiteral("lstat ") + rel))
            return;
        if (S_ISDIR(st.st_mode)) {
            ByteNames::removeContents(native(rel));
            check(::rmdir(native(rel).constData()) == 0, QStringLiteral("rmdir ") + rel);
        } else {
            check(::unlink(native(rel).constData()) == 0, QStringLiteral("unlink ") + rel);
        }
    }

    // Gives `rel` (the whole tree below the root when empty, deepest entries first) times long past, different for
    // every entry down to the nanosecond, so that a copy that does not carry them shows.
    void age(const QString& rel = QString())
    {
        if (rel.isEmpty()) {
            ageBelow(QFile::encodeName(m_root));
            return;
        }
        ageEntry(native(rel));
    }

private:
    QByteArray native(const QString& rel) const { return QFile::encodeName(path(rel)); }

    bool check(bool done, const QString& what)
    {
        if (!done && m_error.isEmpty())
            m_error = what + QStringLiteral(": ") + errorText(errno);
        return done;
    }

    bool parents(const QString& rel) { return check(QDir().mkpath(QFileInfo(path(rel)).path()), rel); }

    void tool(const QString& program, const QStringList& arguments, const QString& rel)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments + QStringList{path(rel)});
        const bool finished = process.waitForStarted(-1) && process.waitForFinished(-1);
        if (m_error.isEmpty() && (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0))
            m_error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QLatin1Char(' ') + rel
                + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll());
    }

    void ageBelow(const QByteArray& folder)
    {
        bool opened = false;
        const QByteArrayList names = ByteNames::namesIn(folder, &opened);
        if (!check(opened, QFile::decodeName(folder)))
            return;
        for (const QByteArray& name : qAsConst(names)) {
            const QByteArray entry = folder + '/' + name;
            struct stat st;
            if (::lstat(entry.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                ageBelow(entry);
            else
                ageEntry(entry);
        }
        ageEntry(folder);
    }

    void ageEntry(const QByteArray& entry)
    {
        ++m_aged;
        const timespec times[2] = {{m_aged + 1400000000, 0}, {m_aged * 3600 + 1300000000, long(m_aged * 7919 + 1)}};
        check(::utimensat(AT_FDCWD, entry.constData(), times, AT_SYMLINK_NOFOLLOW) == 0,
              QStringLiteral("utimensat ") + QFile::decodeName(entry));
    }

    QString m_root;
    QString m_error;
    long m_aged = 0;
};

// What the oracle knows of one entry.
struct Entry
{
    char kind = '?'; // d, f, l, p (pipe), c, b (devices), s (socket)
    QByteArray target;
    uint mode = 0;
    uint uid = 0;
    uint gid = 0;
    qint64 mtime = 0;
    qint64 size = 0;
    QByteArray md5;
    quint64 rdev = 0;
    QByteArrayList attributes; // "name=hex value", sorted by name
    quint64 device = 0;
    quint64 inode = 0;
    quint64 names = 1;
    QString group; // the first path of the tree with the same inode, for a file with several names
    qint64 allocated = 0;
};

// Every entry below a folder by relative path, the folder itself left out.
using Snapshot = QMap<QString, Entry>;

char kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return 'd';
    if (S_ISLNK(mode))
        return 'l';
    if (S_ISREG(mode))
        return 'f';
    if (S_ISFIFO(mode))
        return 'p';
    if (S_ISCHR(mode))
        return 'c';
    if (S_ISBLK(mode))
        return 'b';
    if (S_ISSOCK(mode))
        return 's';
    return '?';
}

QByteArrayList attributesOf(const QByteArray& path)
{
    QByteArrayList found;
    ssize_t length = ::llistxattr(path.constData(), nullptr, 0);
    if (length <= 0)
        return found;
    QByteArray names(int(length), '\0');
    length = ::llistxattr(path.constData(), names.data(), size_t(names.size()));
    if (length <= 0)
        return {QByteArray("<unreadable names>")};
    for (const QByteArray& name : names.left(int(length)).split('\0')) {
        if (name.isEmpty())
            continue;
        const ssize_t size = ::lgetxattr(path.constData(), name.constData(), nullptr, 0);
        QByteArray value(int(qMax<ssize_t>(size, 0)), '\0');
        if (size > 0 && ::lgetxattr(path.constData(), name.constData(), value.data(), size_t(value.size())) != size)
            value = "<unreadable>";
        found.append(name + '=' + value.toHex());
    }
    std::sort(found.begin(), found.end());
    return found;
}

void collect(const QByteArray& root, const QByteArray& rel, Snapshot* snapshot)
{
    const QByteArray folder = rel.isEmpty() ? root : root + '/' + rel;
    bool opened = false;
    const QByteArrayList names = ByteNames::namesIn(folder, &opened);
    if (!opened) {
        Entry unreadable;
        unreadable.kind = '!';
        snapshot->insert(QFile::decodeName(rel) + QStringLiteral("/<unreadable>"), unreadable);
        return;
    }
    for (const QByteArray& name : qAsConst(names)) {
        const QByteArray relative = rel.isEmpty() ? name : rel + '/' + name;
        const QByteArray path = root + '/' + relative;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        Entry e;
        e.kind = kindOf(st.st_mode);
        e.mode = st.st_mode & 07777;
        e.uid = st.st_uid;
        e.gid = st.st_gid;
        e.mtime = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        e.device = st.st_dev;
        e.inode = st.st_ino;
        e.names = st.st_nlink;
        e.allocated = qint64(st.st_blocks) * 512;
        e.attributes = attributesOf(path);
        if (e.kind == 'l') {
            QByteArray target(4096, '\0');
            const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
            e.target = target.left(int(qMax<ssize_t>(n, 0)));
        } else if (e.kind == 'f') {
            // Only regular files are opened: a pipe would wait for a writer, a device never ends.
            e.size = st.st_size;
            QFile file(QFile::decodeName(path));
            QCryptographicHash md5(QCryptographicHash::Md5);
            e.md5 = file.open(QIODevice::ReadOnly) && md5.addData(&file) ? md5.result().toHex() : "<unreadable>";
        } else if (e.kind == 'c' || e.kind == 'b') {
            e.rdev = st.st_rdev;
        }
        snapshot->insert(QFile::decodeName(relative), e);
        if (e.kind == 'd')
            collect(root, relative, snapshot);
    }
}

Snapshot snapshot(const QString& root)
{
    Snapshot result;
    collect(QFile::encodeName(root), QByteArray(), &result);
    // Names of one file are one group, named by its first path in sorted order.
    QHash<QPair<quint64, quint64>, QString> first;
    for (auto it = result.begin(); it != result.end(); ++it) {
        if (it->kind != 'f' || it->names < 2)
            continue;
        const QPair<quint64, quint64> key{it->device, it->inode};
        if (!first.contains(key))
            first.insert(key, it.key());
        it->group = first.value(key);
    }
    return result;
}

// What a comparison leaves out: the owner, attributes by name, paths of the source (with what lies below them).
struct Leniency
{
    bool owner = true;
    QByteArrayList ignoredAttributes;
    QStringList skipped;
};

QString describe(const Entry& e, const Leniency& how)
{
    QString text = QString(QLatin1Char(e.kind));
    if (e.kind == 'l')
        text += QStringLiteral(" -> ") + QString::fromLocal8Bit(e.target);
    else
        text += QStringLiteral(" mode %1").arg(e.mode, 4, 8, QLatin1Char('0'));
    if (e.kind == 'f')
        text += QStringLiteral(" size %1 md5 %2").arg(e.size).arg(QString::fromLatin1(e.md5));
    if (e.kind == 'c' || e.kind == 'b')
        text += QStringLiteral(" device %1:%2").arg(major(e.rdev)).arg(minor(e.rdev));
    if (how.owner)
        text += QStringLiteral(" owner %1:%2").arg(e.uid).arg(e.gid);
    text += QStringLiteral(" mtime %1").arg(e.mtime);
    QStringList attributes;
    for (const QByteArray& attribute : e.attributes) {
        if (!how.ignoredAttributes.contains(attribute.left(attribute.indexOf('='))))
            attributes << QString::fromLatin1(attribute);
    }
    if (!attributes.isEmpty())
        text += QStringLiteral(" xattr [") + attributes.join(QLatin1Char(' ')) + QLatin1Char(']');
    if (!e.group.isEmpty())
        text += QStringLiteral(" same file as ") + e.group;
    return text;
}

bool isSkipped(const QString& rel, const QStringList& skipped)
{
    for (const QString& s : skipped) {
        if (rel == s || rel.startsWith(s + QLatin1Char('/')))
            return true;
    }
    return false;
}

// The entries where the backup is not what a restore needs, one per line; empty when it is. Sockets are expected to
// be left out.
QString differences(const Snapshot& source, const Snapshot& backup, const Leniency& how = Leniency())
{
    QStringList found;
    for (auto it = source.begin(); it != source.end(); ++it) {
        if (isSkipped(it.key(), how.skipped))
            continue;
        const bool copied = backup.contains(it.key());
        if (it->kind == 's') {
            if (copied)
                found << it.key() + QStringLiteral(": a socket, yet in the backup as ")
                        + describe(backup.value(it.key()), how);
            continue;
        }
        const QString want = describe(*it, how);
        if (!copied) {
            found << it.key() + QStringLiteral(": missing, source ") + want;
            continue;
        }
        const QString got = describe(backup.value(it.key()), how);
        if (got != want)
            found << it.key() + QStringLiteral(":\n    source ") + want + QStringLiteral("\n    backup ") + got;
    }
    for (auto it = backup.begin(); it != backup.end(); ++it) {
        if (!source.contains(it.key()) && !isSkipped(it.key(), how.skipped))
            found << it.key() + QStringLiteral(": in the backup only, ") + describe(*it, how);
    }
    return found.join(QLatin1Char('\n'));
}

qint64 regularBytes(const Snapshot& tree)
{
    qint64 total = 0;
    for (const Entry& e : tree) {
        if (e.kind == 'f')
            total += e.size;
    }
    return total;
}

int linkCount(const Snapshot& tree)
{
    int n = 0;
    for (const Entry& e : tree)
        n += e.kind == 'l' ? 1 : 0;
    return n;
}

// How one task run went: the lines between the start line and the closing lines, without the line that counts the
// links, whose number is kept apart (0 without one).
struct RunOutcome
{
    QStringList lines;
    int links = 0;
    QString shapeError;
    qint64 byteTotal = 0;
    int errorReports = 0;
};

RunOutcome parse(const QStringList& log, const QString& task)
{
    RunOutcome outcome;
    const QString prefix = QStringLiteral("Задание ") + task;
    if (log.size() < 3 || !log.first().startsWith(prefix + QStringLiteral(" Начало работы: "))
        || !log.at(log.size() - 2).startsWith(prefix + QStringLiteral(". Скопировано за: "))
        || !log.last().startsWith(prefix + QStringLiteral(". Завершено: "))) {
        outcome.shapeError = QStringLiteral("no start or closing lines in:\n") + log.join(QLatin1Char('\n'));
        return outcome;
    }
    outcome.lines = log.mid(1, log.size() - 3);
    // The count comes right before the closing lines; anywhere else it stays among the lines and shows.
    static const QRegularExpression count(QStringLiteral("^Задание (.*)\\. Скопировано символических ссылок: (\\d+)$"));
    if (!outcome.lines.isEmpty()) {
        const QRegularExpressionMatch match = count.match(outcome.lines.last());
        if (match.hasMatch() && match.captured(1) == task) {
            outcome.links = match.captured(2).toInt();
            outcome.lines.removeLast();
            if (outcome.links == 0)
                outcome.shapeError = QStringLiteral("a link count of 0 was logged");
        }
    }
    return outcome;
}

} // namespace

// A row's tree: what it holds at the first run, and what changes before the second (nothing when empty).
struct Scenario
{
    std::function<void(TreeBuilder&)> build;
    std::function<void(TreeBuilder&)> change;
};
Q_DECLARE_METATYPE(Scenario)

class TestFaithfulCopy : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void properties_data();
    void properties();
    void holesAndDataKeepTheirPlaces_data();
    void holesAndDataKeepTheirPlaces();
    void linkToTheRootEndsTheRunAtOnce();
    void nothingOutsideTheSourceIsOpened();
    void unprivilegedRunSaysWhatTheBackupCannotKeep();
    void foldersThatCannotBeMadeOrReadLeaveTheRestAsNobody();

private:
    QString src() const { return m_dir->path() + QStringLiteral("/src"); }
    QString dst() const { return m_dir->path() + QStringLiteral("/dst"); }
    QString outside() const { return m_dir->path() + QStringLiteral("/outside"); }
    QString expand(QString text) const;
    QStringList expand(const QStringList& lines) const;
    // A whole run of the task that copies src() into dst(); `prepare` may connect to the job before it starts.
    RunOutcome runTask(const std::function<void(ThreadCopy&)>& prepare = {}) const;
    // Checks that each `sparse` file of the backup takes about the room of its source.
    static QString sparseProblems(const QStringList& sparse, const Snapshot& source, const Snapshot& backup);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFaithfulCopy::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(src()));
    TreeBuilder out(outside());
    out.file(QStringLiteral("g.txt"), "outside");
    out.file(QStringLiteral("big.bin"), QByteArray(int(mebibyte), 'b'));
    out.file(QStringLiteral("deep/h.txt"), "deep outside");
    QVERIFY2(out.ok(), utf8(out.error()).constData());
}

void TestFaithfulCopy::cleanup()
{
    ByteNames::removeContents(QFile::encodeName(m_dir->path()));
    m_dir.reset();
}

QString TestFaithfulCopy::expand(QString text) const
{
    text.replace(QStringLiteral("<SRC>"), src());
    text.replace(QStringLiteral("<DST>"), dst());
    text.replace(QStringLiteral("<OUT>"), outside());
    return text;
}

QStringList TestFaithfulCopy::expand(const QStringList& lines) const
{
    QStringList expanded;
    for (const QString& line : lines)
        expanded << expand(line);
    return expanded;
}

RunOutcome TestFaithfulCopy::runTask(const std::function<void(ThreadCopy&)>& prepare) const
{
    ThreadCopy job;
    job.setOptions(options([this](CopyJobOptions& o) {
        o.sourcefilesnames = QStringList{src()};
        o.destdir = dst();
        o.viewMessages = true;
    }));
    if (prepare)
        prepare(job);
    const JobReport report = runJob(job);
    RunOutcome outcome = parse(job.logLines(), QStringLiteral("Тест"));
    outcome.byteTotal = job.byteTotal();
    outcome.errorReports = report.errorReports;
    return outcome;
}

QString TestFaithfulCopy::sparseProblems(const QStringList& sparse, const Snapshot& source, const Snapshot& backup)
{
    QStringList problems;
    for (const QString& rel : sparse) {
        const qint64 original = source.value(rel).allocated;
        const qint64 copy = backup.value(rel).allocated;
        // The copy may write one chunk whole where the source has less data in it, never more than that.
        if (!backup.contains(rel) || copy > original + ThreadCopy::chunkSize)
            problems << QStringLiteral("%1: source allocates %2 bytes, its copy %3").arg(rel).arg(original).arg(copy);
    }
    return problems.join(QLatin1Char('\n'));
}

void TestFaithfulCopy::properties_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<bool>("rootOnly");
    // Lines of each run between the start line and the closing lines, in any order, the link count aside.
    QTest::addColumn<QStringList>("firstLines");
    QTest::addColumn<QStringList>("secondLines");
    // Files of the backup that the second run writes anew; every other file keeps its inode.
    QTest::addColumn<QStringList>("rewritten");
    // The links the second run must write at least.
    QTest::addColumn<int>("relinked");
    QTest::addColumn<QStringList>("sparse");

    const QStringList none;
    QTest::newRow("links: to a file, to folders inside and outside, to a big file outside, dangling, loops")
        << Scenario{[this](TreeBuilder& s) {
                        s.file(QStringLiteral("a.txt"), "aaa");
                        s.file(QStringLiteral("inner/x.txt"), "x");
                        s.link(QStringLiteral("toFile"), QStringLiteral("a.txt"));
                        s.link(QStringLiteral("toInner"), QStringLiteral("inner"));
                        s.link(QStringLiteral("inner/up"), QStringLiteral(".."));
                        s.link(QStringLiteral("self"), QStringLiteral("."));
                        s.link(QStringLiteral("toSourceRoot"), src());
                        s.link(QStringLiteral("toOutside"), outside());
                        s.link(QStringLiteral("toOutsideRelative"), QStringLiteral("../outside/deep"));
                        s.link(QStringLiteral("toBigOutside"), outside() + QStringLiteral("/big.bin"));
                        s.link(QStringLiteral("dangling"), QStringLiteral("nowhere/at/all"));
                        s.link(QStringLiteral("loopA"), QStringLiteral("loopB"));
                        s.link(QStringLiteral("loopB"), QStringLiteral("loopA"));
                    },
                    {}}
        << false << none << none << none << 0 << none;

    QTest::newRow("a link given another target")
        << Scenario{[](TreeBuilder& s) {
                        s.file(QStringLiteral("a.txt"), "a");
                        s.file(QStringLiteral("b.txt"), "bb");
                        s.file(QStringLiteral("box/f.txt"), "f");
                        s.link(QStringLiteral("box/which"), QStringLiteral("../a.txt"));
                    },
                    [](TreeBuilder& s) {
                        s.remove(QStringLiteral("box/which"));
                        s.link(QStringLiteral("box/which"), QStringLiteral("../b.txt"));
                    }}
        << false << none << none << none << 1 << none;

    // Each change of kind of box/item between the runs; box/other.txt stays as it was.
    const auto make = [](TreeBuilder& s, char kind) {
        if (kind == 'f')
            s.file(QStringLiteral("box/item"), "a file now");
        else if (kind == 'd')
            s.file(QStringLiteral("box/item/in.txt"), "inside the folder");
        else
            s.link(QStringLiteral("box/item"), QStringLiteral("other.txt"));
    };
    const QString kindNames = QStringLiteral("fdl");
    const QStringList kindTexts{QStringLiteral("file"), QStringLiteral("folder"), QStringLiteral("link")};
    const QStringList replaced{
        QStringLiteral("Задание Тест. Тип элемента изменился, заменен в приемнике: <DST>/box/item")};
    for (int from = 0; from < 3; ++from) {
        for (int to = 0; to < 3; ++to) {
            if (from == to)
                continue;
            const char before = kindNames.at(from).toLatin1();
            const char after = kindNames.at(to).toLatin1();
            QTest::newRow(
                qPrintable(QStringLiteral("change of kind: %1 to %2").arg(kindTexts.at(from), kindTexts.at(to))))
                << Scenario{[=](TreeBuilder& s) {
                                s.file(QStringLiteral("box/other.txt"), "other");
                                make(s, before);
                            },
                            [=](TreeBuilder& s) {
                                s.remove(QStringLiteral("box/item"));
                                make(s, after);
                            }}
                << false << none << replaced << none << (after == 'l' ? 1 : 0) << none;
        }
    }

    QTest::newRow("a file in the backup where the source now has a folder, beside ten sibling folders")
        << Scenario{[](TreeBuilder& s) { s.file(QStringLiteral("notes"), "old notes"); },
                    [](TreeBuilder& s) {
                        s.remove(QStringLiteral("notes"));
                        s.file(QStringLiteral("notes/n1.txt"), "n1");
                        s.file(QStringLiteral("notes/n2.txt"), "n2");
                        for (int i = 0; i < 10; ++i) {
                            s.file(QStringLiteral("s%1/one.txt").arg(i), QByteArray::number(i));
                            s.file(QStringLiteral("s%1/two.txt").arg(i), QByteArray::number(i * 2));
                        }
                    }}
        << false << none
        << QStringList{QStringLiteral("Задание Тест. Тип элемента изменился, заменен в приемнике: <DST>/notes")} << none
        << 0 << none;

    QTest::newRow("mode changed alone: file, folder, pipe")
        << Scenario{[](TreeBuilder& s) {
                        s.file(QStringLiteral("m/f.txt"), "content", 0644);
                        s.folder(QStringLiteral("m/sub"), 0755);
                        s.file(QStringLiteral("m/sub/g.txt"), "g");
                        s.fifo(QStringLiteral("m/pipe"), 0644);
                    },
                    [](TreeBuilder& s) {
                        s.mode(QStringLiteral("m/f.txt"), 0600);
                        s.mode(QStringLiteral("m/sub"), 0710);
                        s.mode(QStringLiteral("m/pipe"), 0600);
                    }}
        << false << none << none << none << 0 << none;

    QTest::newRow("owner and group changed alone: file, folder, link, pipe")
        << Scenario{[](TreeBuilder& s) {
                        s.file(QStringLiteral("o/f.txt"), "content");
                        s.file(QStringLiteral("o/sub/g.txt"), "g");
                        s.link(QStringLiteral("o/l"), QStringLiteral("f.txt"));
                        s.fifo(QStringLiteral("o/pipe"));
                    },
                    [](TreeBuilder& s) {
                        s.owner(QStringLiteral("o/f.txt"), 1234, 5678);
                        s.owner(QStringLiteral("o/sub"), 2345, 6789);
                        s.owner(QStringLiteral("o/l"), 3456, 7890);
                        s.owner(QStringLiteral("o/pipe"), 4567, 8901);
                    }}
        << true << none << none << none << 0 << none;

    // A change of owner clears the set-user-ID bit, so the copy must get its owner before its mode.
    QTest::newRow("set-user-ID program given another owner")
        << Scenario{[](TreeBuilder& s) { s.file(QStringLiteral("bin/tool"), "#!/bin/sh\nexit 0\n", 04755); },
                    [](TreeBuilder& s) {
                        s.owner(QStringLiteral("bin/tool"), 1234, 1234);
                        s.mode(QStringLiteral("bin/tool"), 06755);
                    }}
        << true << none << none << none << 0 << none;

    // Writing the name that leaves the group in place would change the other names' content too.
    QTest::newRow("hard links: a name added, a name that became a file of its own")
        << Scenario{[](TreeBuilder& s) {
                        s.file(QStringLiteral("h/a/one"), "shared content");
                        s.hardLink(QStringLiteral("h/a/one"), QStringLiteral("h/a/two"));
                        s.hardLink(QStringLiteral("h/a/one"), QStringLiteral("h/b/three"));
                        s.file(QStringLiteral("h/c/solo"), "solo");
                    },
                    [](TreeBuilder& s) {
                        s.hardLink(QStringLiteral("h/a/one"), QStringLiteral("h/d/four"));
                        s.remove(QStringLiteral("h/b/three"));
                        s.file(QStringLiteral("h/b/three"), "a file of its own now");
                    }}
        << false << none << none << QStringList{QStringLiteral("h/b/three")} << 0 << none;

    QTest::newRow("sparse files: 4 KiB of data in the middle and at the start of 64 MiB")
        << Scenario{[](TreeBuilder& s) {
                        s.sparse(QStringLiteral("holes/middle"), 64 * mebibyte, 32 * mebibyte, 4096);
                        s.sparse(QStringLiteral("holes/start"), 64 * mebibyte, 0, 4096);
                    },
                    {}}
        << false << none << none << none << 0
        << QStringList{QStringLiteral("holes/middle"), QStringLiteral("holes/start")};

    QTest::newRow("extended attributes added, changed and removed")
        << Scenario{[](TreeBuilder& s) {
                        s.file(QStringLiteral("x/f.txt"), "f");
                        s.setAttribute(QStringLiteral("x/f.txt"), "user.a", "one");
                        s.setAttribute(QStringLiteral("x/f.txt"), "user.b", QByteArray("two\0bytes", 9));
                        s.file(QStringLiteral("x/plain.txt"), "p");
                        s.file(QStringLiteral("x/sub/g.txt"), "g");
                        s.setAttribute(QStringLiteral("x/sub"), "user.folder", "yes");
                    },
                    [](TreeBuilder& s) {
                        s.setAttribute(QStringLiteral("x/f.txt"), "user.a", "changed");
                        s.removeAttribute(QStringLiteral("x/f.txt"), "user.b");
                        s.setAttribute(QStringLiteral("x/f.txt"), "user.c", "new");
                        s.setAttribute(QStringLiteral("x/plain.txt"), "user.late", "late");
                        s.removeAttribute(QStringLiteral("x/sub"), "user.folder");
                        s.setAttribute(QStringLiteral("x/sub"), "user.other", "other");
                    }}
        << false << none << none << none << 0 << none;

    QTest::newRow("access lists changed and removed, a folder's default list") << Scenario{
        [](TreeBuilder& s) {
            s.file(QStringLiteral("acl/f.txt"), "f");
            s.acl(QStringLiteral("acl/f.txt"), {QStringLiteral("-m"), QStringLiteral("u:1234:rw-,g:5678:r--")});
            s.file(QStringLiteral("acl/g.txt"), "g");
            s.acl(QStringLiteral("acl/g.txt"), {QStringLiteral("-m"), QStringLiteral("u:1234:r--")});
            s.file(QStringLiteral("acl/shared/in.txt"), "in");
            s.acl(QStringLiteral("acl/shared"), {QStringLiteral("-m"), QStringLiteral("u:1234:rwx,d:u:1234:rwx")});
        },
        [](TreeBuilder& s) {
            s.acl(QStringLiteral("acl/f.txt"), {QStringLiteral("-m"), QStringLiteral("u:1234:r--")});
            s.acl(QStringLiteral("acl/g.txt"), {QStringLiteral("-b")});
            s.acl(QStringLiteral("acl/shared"), {QStringLiteral("-m"), QStringLiteral("u:4321:r-x")});
        }} << false << none << none << none << 0 << none;

    // A file the second run makes in the backup's copy of a folder with a default list inherits that list; the copy
    // must have only what its source has.
    QTest::newRow("a new file in a folder with a default access list")
        << Scenario{[](TreeBuilder& s) {
                        s.folder(QStringLiteral("inherit"));
                        s.acl(QStringLiteral("inherit"), {QStringLiteral("-m"), QStringLiteral("d:u:1234:rwx")});
                        s.file(QStringLiteral("inherit/first.txt"), "first");
                        s.acl(QStringLiteral("inherit/first.txt"), {QStringLiteral("-b")});
                    },
                    [](TreeBuilder& s) {
                        s.file(QStringLiteral("inherit/second.txt"), "second");
                        s.acl(QStringLiteral("inherit/second.txt"), {QStringLiteral("-b")});
                        s.file(QStringLiteral("inherit/third.txt"), "third, keeps the inherited list");
                    }}
        << false << none << none << none << 0 << none;

    QTest::newRow("file capabilities added, changed and removed")
        << Scenario{[](TreeBuilder& s) {
                        s.file(QStringLiteral("caps/ping"), "#!/bin/sh\nexit 0\n", 0755);
                        s.capability(QStringLiteral("caps/ping"), QStringLiteral("cap_net_raw+ep"));
                        s.file(QStringLiteral("caps/admin"), "#!/bin/sh\nexit 1\n", 0755);
                        s.capability(QStringLiteral("caps/admin"), QStringLiteral("cap_net_admin+ep"));
                        s.file(QStringLiteral("caps/later"), "#!/bin/sh\nexit 2\n", 0755);
                    },
                    [](TreeBuilder& s) {
                        s.capability(QStringLiteral("caps/ping"), QStringLiteral("cap_net_bind_service+ep"));
                        s.capability(QStringLiteral("caps/admin"), QStringLiteral("-r"));
                        s.capability(QStringLiteral("caps/later"), QStringLiteral("cap_net_raw+ep"));
                    }}
        << true << none << none << none << 0 << none;

    QTest::newRow("named pipes and device nodes") << Scenario{[](TreeBuilder& s) {
                                                                  s.file(QStringLiteral("nodes/f.txt"), "f");
                                                                  s.fifo(QStringLiteral("nodes/pipe"), 0640);
                                                                  s.device(QStringLiteral("nodes/null"), 1, 3);
                                                                  s.device(QStringLiteral("nodes/zero"), 1, 5);
                                                              },
                                                              {}}
                                                  << true << none << none << none << 0 << none;

    QTest::newRow("a device node given another number") << Scenario{[](TreeBuilder& s) {
                                                                        s.file(QStringLiteral("nodes/f.txt"), "f");
                                                                        s.device(QStringLiteral("nodes/dev"), 1, 3);
                                                                    },
                                                                    [](TreeBuilder& s) {
                                                                        s.remove(QStringLiteral("nodes/dev"));
                                                                        s.device(QStringLiteral("nodes/dev"), 1, 5);
                                                                    }}
                                                        << true << none << none << none << 0 << none;

    const QStringList socketSkipped{QStringLiteral("Задание Тест. Сокет пропущен: <SRC>/run/app.sock")};
    QTest::newRow("sockets are skipped") << Scenario{[](TreeBuilder& s) {
                                                         s.file(QStringLiteral("run/f.txt"), "f");
                                                         s.socket(QStringLiteral("run/app.sock"));
                                                     },
                                                     {}}
                                         << false << socketSkipped << socketSkipped << none << 0 << none;

    QTest::newRow("folder modes and old times, after a re-run that wrote into the folders")
        << Scenario{[](TreeBuilder& s) {
                        s.folder(QStringLiteral("keep"), 0750);
                        s.file(QStringLiteral("keep/f.txt"), "f");
                        s.folder(QStringLiteral("keep/inner"), 0700);
                        s.file(QStringLiteral("keep/inner/g.txt"), "g");
                        s.folder(QStringLiteral("ro"), 0755);
                        s.file(QStringLiteral("ro/f.txt"), "f");
                        s.mode(QStringLiteral("ro"), 0555);
                        s.folder(QStringLiteral("sticky"), 01777);
                        s.file(QStringLiteral("sticky/f.txt"), "f");
                    },
                    [](TreeBuilder& s) {
                        s.file(QStringLiteral("keep/new.txt"), "new");
                        s.file(QStringLiteral("keep/inner/new.txt"), "new inner");
                        s.mode(QStringLiteral("ro"), 0755);
                        s.file(QStringLiteral("ro/new.txt"), "new ro");
                        s.mode(QStringLiteral("ro"), 0555);
                        s.age(QStringLiteral("keep/inner"));
                        s.age(QStringLiteral("keep"));
                        s.age(QStringLiteral("ro"));
                    }}
        << false << none << none << none << 0 << none;
}

void TestFaithfulCopy::properties()
{
    QFETCH(Scenario, scenario);
    QFETCH(bool, rootOnly);
    QFETCH(QStringList, firstLines);
    QFETCH(QStringList, secondLines);
    QFETCH(QStringList, rewritten);
    QFETCH(int, relinked);
    QFETCH(QStringList, sparse);
    if (rootOnly && ::geteuid() != 0)
        QSKIP("owners, device nodes and file capabilities need root");
    TreeBuilder source(src());
    scenario.build(source);
    source.age();
    QVERIFY2(source.ok(), utf8(source.error()).constData());

    const RunOutcome first = runTask();
    QVERIFY2(first.shapeError.isEmpty(), utf8(first.shapeError).constData());
    const QString firstLog = lineDifference(first.lines, expand(firstLines));
    QVERIFY2(firstLog.isEmpty(), utf8(firstLog).constData());
    QCOMPARE(first.errorReports, 0);
    const Snapshot original = snapshot(src());
    const Snapshot copied = snapshot(dst());
    QCOMPARE(first.links, linkCount(original));
    QCOMPARE(first.byteTotal, regularBytes(original));
    const QString afterFirst = differences(original, copied);
    QVERIFY2(afterFirst.isEmpty(), utf8(QStringLiteral("after the first run:\n") + afterFirst).constData());
    const QString firstHoles = sparseProblems(sparse, original, copied);
    QVERIFY2(firstHoles.isEmpty(), utf8(firstHoles).constData());

    if (scenario.change)
        scenario.change(source);
    QVERIFY2(source.ok(), utf8(source.error()).constData());
    const RunOutcome second = runTask();
    QVERIFY2(second.shapeError.isEmpty(), utf8(second.shapeError).constData());
    const QString secondLog = lineDifference(second.lines, expand(secondLines));
    QVERIFY2(secondLog.isEmpty(), utf8(secondLog).constData());
    QCOMPARE(second.errorReports, 0);
    const Snapshot changed = snapshot(src());
    const Snapshot again = snapshot(dst());
    // The count names the links the run wrote, or all it met; never fewer than those it had to write.
    QVERIFY2(second.links >= relinked && second.links <= linkCount(changed),
             utf8(QStringLiteral("links counted: %1").arg(second.links)).constData());
    QCOMPARE(second.byteTotal, regularBytes(changed));
    const QString afterSecond = differences(changed, again);
    QVERIFY2(afterSecond.isEmpty(), utf8(QStringLiteral("after the second run:\n") + afterSecond).constData());
    const QString secondHoles = sparseProblems(sparse, changed, again);
    QVERIFY2(secondHoles.isEmpty(), utf8(secondHoles).constData());
    // A file whose content is there is not written again, whatever else of it changed.
    QStringList written;
    for (auto it = copied.begin(); it != copied.end(); ++it) {
        if (it->kind == 'f' && again.value(it.key()).kind == 'f' && !rewritten.contains(it.key())
            && again.value(it.key()).inode != it->inode)
            written << it.key();
    }
    QVERIFY2(written.isEmpty(),
             utf8(QStringLiteral("content written again: ") + written.join(QLatin1Char(' '))).constData());
}

void TestFaithfulCopy::holesAndDataKeepTheirPlaces_data()
{
    QTest::addColumn<qint64>("size");
    // Offsets and lengths of the stretches of data, one pair after the other.
    QTest::addColumn<QList<qint64>>("data");

    QTest::newRow("data at the start, the middle and the end of 64 MiB")
        << 64 * mebibyte << QList<qint64>{0, 4096, 32 * mebibyte, 3 * mebibyte + 100, 64 * mebibyte - 8192, 8192};
    QTest::newRow("data that ends in a hole") << 48 * mebibyte << QList<qint64>{mebibyte, 2 * mebibyte};
    QTest::newRow("a file that is all hole") << 64 * mebibyte << QList<qint64>{};
    QTest::newRow("a hundred stretches of 4 KiB, 1 MiB apart") << 100 * mebibyte + 4096 << [] {
        QList<qint64> data;
        for (qint64 i = 0; i <= 100; ++i)
            data << i * mebibyte << 4096;
        return data;
    }();
    QTest::newRow("a dense file") << 3 * mebibyte + 100 << QList<qint64>{0, 3 * mebibyte + 100};
}

void TestFaithfulCopy::holesAndDataKeepTheirPlaces()
{
    QFETCH(qint64, size);
    QFETCH(QList<qint64>, data);
    TreeBuilder source(src());
    source.stretches(QStringLiteral("f.img"), size, data);
    QVERIFY2(source.ok(), utf8(source.error()).constData());
    double percent = 0;
    const RunOutcome run = runTask([&percent](ThreadCopy& job) {
        QObject::connect(
            &job, &ThreadCopy::setPercent, &job, [&percent](qint64, double p) { percent = p; }, Qt::DirectConnection);
    });
    QVERIFY2(run.shapeError.isEmpty(), utf8(run.shapeError).constData());
    QCOMPARE(run.errorReports, 0);
    QCOMPARE(run.byteTotal, size);
    // Holes count in the percent as the bytes they stand for.
    QVERIFY2(qAbs(percent - 100.0) < 1e-6, utf8(QString::number(percent)).constData());
    const Snapshot original = snapshot(src());
    const Snapshot copied = snapshot(dst());
    const QString different = differences(original, copied);
    QVERIFY2(different.isEmpty(), utf8(different).constData());
    const Entry& from = original.value(QStringLiteral("f.img"));
    const Entry& to = copied.value(QStringLiteral("f.img"));
    QCOMPARE(to.size, size);
    qint64 dataBytes = 0;
    for (int i = 1; i < data.size(); i += 2)
        dataBytes += data.at(i);
    // The source itself is as the row says: its data take their room, its holes none.
    QVERIFY2(from.allocated >= dataBytes && from.allocated < dataBytes + 2 * mebibyte,
             utf8(QStringLiteral("source allocates %1 bytes for %2 of data").arg(from.allocated).arg(dataBytes))
                 .constData());
    // The copy takes the room of its source's data, give or take one chunk written whole: no hole made where the
    // source has data, none filled.
    QVERIFY2(to.allocated >= from.allocated - ThreadCopy::chunkSize
                 && to.allocated <= from.allocated + ThreadCopy::chunkSize,
             utf8(QStringLiteral("source allocates %1 bytes, its copy %2").arg(from.allocated).arg(to.allocated))
                 .constData());
}

void TestFaithfulCopy::linkToTheRootEndsTheRunAtOnce()
{
    // A Wine prefix: its drive letters are links, "z:" to the whole file system.
    TreeBuilder source(src());
    source.file(QStringLiteral("drive_c/windows/win.ini"), "[fonts]\n");
    source.link(QStringLiteral("dosdevices/c:"), QStringLiteral("../drive_c"));
    source.link(QStringLiteral("dosdevices/z:"), QStringLiteral("/"));
    source.age();
    QVERIFY2(source.ok(), utf8(source.error()).constData());
    // A fuse, not a measure: the first entry copied that is none of the source's stops the run.
    QSet<QString> entries;
    const Snapshot original = snapshot(src());
    for (auto it = original.begin(); it != original.end(); ++it)
        entries.insert(src() + QLatin1Char('/') + it.key());
    QStringList strays;
    const RunOutcome outcome = runTask([&](ThreadCopy& job) {
        QObject::connect(
            &job, &ThreadCopy::WriteLnConsole, &job,
            [&job, &strays, &entries](const QString& line) {
                const QString marker = QStringLiteral(" Копирование: ");
                const int from = line.indexOf(marker);
                const int to = line.lastIndexOf(QStringLiteral(" в "));
                if (from >= 0
                    && (to < from || !entries.contains(line.mid(from + marker.size(), to - from - marker.size())))) {
                    strays << line;
                    job.requestStop();
                }
            },
            Qt::DirectConnection);
    });
    QVERIFY2(strays.isEmpty(), utf8(strays.join(QLatin1Char('\n'))).constData());
    QVERIFY2(outcome.shapeError.isEmpty(), utf8(outcome.shapeError).constData());
    QCOMPARE(outcome.lines, QStringList());
    QCOMPARE(outcome.links, 2);
    QCOMPARE(outcome.byteTotal, qint64(8));
    const Snapshot copied = snapshot(dst());
    QCOMPARE(copied.value(QStringLiteral("dosdevices/z:")).kind, 'l');
    QCOMPARE(copied.value(QStringLiteral("dosdevices/z:")).target, QByteArray("/"));
    const QString problems = differences(original, copied);
    QVERIFY2(problems.isEmpty(), utf8(problems).constData());
}

void TestFaithfulCopy::nothingOutsideTheSourceIsOpened()
{
    TreeBuilder source(src());
    source.file(QStringLiteral("a.txt"), "a");
    source.link(QStringLiteral("folder"), outside());
    source.link(QStringLiteral("deepFolder"), QStringLiteral("../outside/deep"));
    source.link(QStringLiteral("sub/bigFile"), outside() + QStringLiteral("/big.bin"));
    source.link(QStringLiteral("sub/file"), QStringLiteral("../../outside/g.txt"));
    source.age();
    QVERIFY2(source.ok(), utf8(source.error()).constData());
    // The kernel tells of every opening of the outside folders and of every file in them.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    for (const QString& folder : QStringList{outside(), outside() + QStringLiteral("/deep")})
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS) >= 0);
    const RunOutcome outcome = runTask();
    QStringList opened;
    alignas(inotify_event) char buffer[4096];
    ssize_t length;
    while ((length = ::read(watch, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            opened << QStringLiteral("%1 %2")
                          .arg(QLatin1String(event->mask & IN_OPEN ? "opened" : "read"))
                          .arg(event->len ? QFile::decodeName(event->name) : QStringLiteral("<the folder>"));
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    ::close(watch);
    QVERIFY2(opened.isEmpty(), utf8(opened.join(QLatin1Char('\n'))).constData());
    QVERIFY2(outcome.shapeError.isEmpty(), utf8(outcome.shapeError).constData());
    QCOMPARE(outcome.lines, QStringList());
    QCOMPARE(outcome.links, 4);
    QCOMPARE(outcome.byteTotal, qint64(1));
    const QString problems = differences(snapshot(src()), snapshot(dst()));
    QVERIFY2(problems.isEmpty(), utf8(problems).constData());
}

void TestFaithfulCopy::unprivilegedRunSaysWhatTheBackupCannotKeep()
{
    if (::geteuid() != 0)
        QSKIP("root builds the source that nobody copies");
    TreeBuilder source(src());
    source.file(QStringLiteral("plain.txt"), "plain");
    source.file(QStringLiteral("attr.txt"), "attr");
    source.setAttribute(QStringLiteral("attr.txt"), "user.note", "kept");
    source.file(QStringLiteral("acl.txt"), "acl");
    source.acl(QStringLiteral("acl.txt"), {QStringLiteral("-m"), QStringLiteral("u:1234:rw-")});
    source.file(QStringLiteral("cap.bin"), "#!/bin/sh\nexit 0\n", 0755);
    source.capability(QStringLiteral("cap.bin"), QStringLiteral("cap_net_raw+ep"));
    source.device(QStringLiteral("null"), 1, 3);
    source.link(QStringLiteral("link"), QStringLiteral("plain.txt"));
    source.file(QStringLiteral("hard/one"), "one");
    source.hardLink(QStringLiteral("hard/one"), QStringLiteral("hard/two"));
    source.fifo(QStringLiteral("pipe"));
    source.age();
    QVERIFY2(source.ok(), utf8(source.error()).constData());
    openPathForOthers(src());
    QVERIFY(QDir().mkpath(dst()));
    QVERIFY(::chmod(QFile::encodeName(dst()).constData(), 0777) == 0);

    const QString kept = QStringLiteral("Задание Проба. Приемник не сохраняет ");
    const QString owner = kept + QStringLiteral("владельца и группу, например: ");
    const QString capabilities = kept + QStringLiteral("возможности файлов (security.capability), например: ");
    const QString devices = kept + QStringLiteral("файлы устройств, например: ");
    bool ran = false;
    const QStringList lines = runProbeAsNobody({QStringLiteral("tree"), src(), dst()}, &ran);
    QVERIFY2(ran, "the probe could not be run as nobody through setpriv");
    // The owner line names whichever entry came first; the others name the only entry that has the property.
    const QStringList ownerLines = lines.filter(owner);
    QCOMPARE(ownerLines.size(), 1);
    const QString example = ownerLines.first().mid(owner.size());
    struct stat exampleStatus;
    QVERIFY2(example.startsWith(dst() + QLatin1Char('/')) && statOf(example, &exampleStatus),
             utf8(example).constData());
    const QString logged = lineDifference(lines,
                                          {ownerLines.first(), capabilities + dst() + QStringLiteral("/cap.bin"),
                                           devices + dst() + QStringLiteral("/null")});
    QVERIFY2(logged.isEmpty(), utf8(logged).constData());

    // Everything else is kept: attributes and access lists of its own files, links, hard links, the pipe, times.
    Leniency unkept;
    unkept.owner = false;
    unkept.ignoredAttributes = {"security.capability"};
    unkept.skipped = QStringList{QStringLiteral("null")};
    const Snapshot copied = snapshot(dst());
    const QString problems = differences(snapshot(src()), copied, unkept);
    QVERIFY2(problems.isEmpty(), utf8(problems).constData());

    // A second run says each property at most once again, and only what it still cannot keep.
    source.file(QStringLiteral("new.txt"), "new");
    source.device(QStringLiteral("null2"), 1, 5);
    QVERIFY2(source.ok(), utf8(source.error()).constData());
    const QStringList again = runProbeAsNobody({QStringLiteral("tree"), src(), dst()}, &ran);
    QVERIFY(ran);
    QCOMPARE(again.filter(owner).size(), 1);
    QCOMPARE(again.filter(devices).size(), 1);
    QVERIFY2(again.filter(capabilities).size() <= 1, utf8(again.join(QLatin1Char('\n'))).constData());
    QCOMPARE(again.filter(kept).size(), again.size());
    unkept.skipped << QStringLiteral("null2");
    const Snapshot copiedAgain = snapshot(dst());
    const QString problemsAgain = differences(snapshot(src()), copiedAgain, unkept);
    QVERIFY2(problemsAgain.isEmpty(), utf8(problemsAgain).constData());
    for (auto it = copied.begin(); it != copied.end(); ++it) {
        if (it->kind == 'f')
            QVERIFY2(copiedAgain.value(it.key()).inode == it->inode,
                     utf8(it.key() + QStringLiteral(" was written again")).constData());
    }
}

void TestFaithfulCopy::foldersThatCannotBeMadeOrReadLeaveTheRestAsNobody()
{
    if (::geteuid() != 0)
        QSKIP("root makes the folders nobody can neither read nor write");
    TreeBuilder source(src());
    source.file(QStringLiteral("a.txt"), "a");
    source.file(QStringLiteral("unreadable/secret.txt"), "secret");
    source.file(QStringLiteral("locked/sub/f.txt"), "f");
    for (int i = 0; i < 10; ++i) {
        source.file(QStringLiteral("s%1/one.txt").arg(i), QByteArray::number(i));
        source.file(QStringLiteral("s%1/two.txt").arg(i), QByteArray::number(i * 2));
    }
    source.age();
    QVERIFY2(source.ok(), utf8(source.error()).constData());
    openPathForOthers(src());
    QVERIFY(::chmod(QFile::encodeName(source.path(QStringLiteral("unreadable"))).constData(), 0700) == 0);
    // The backup's copy of "locked" is root's, so nobody can make "sub" in it; its mode and time are the source's.
    TreeBuilder backup(dst());
    backup.folder(QStringLiteral("locked"), 0755);
    QVERIFY2(backup.ok(), utf8(backup.error()).constData());
    QVERIFY(::chmod(QFile::encodeName(dst()).constData(), 0777) == 0);
    struct stat lockedSource;
    QVERIFY(statOf(source.path(QStringLiteral("locked")), &lockedSource));
    QVERIFY(setTimes(backup.path(QStringLiteral("locked")), lockedSource.st_atim, lockedSource.st_mtim));

    bool ran = false;
    const QStringList lines = runProbeAsNobody({QStringLiteral("tree"), src(), dst()}, &ran);
    QVERIFY2(ran, "the probe could not be run as nobody through setpriv");
    const QString owner = QStringLiteral("Задание Проба. Приемник не сохраняет владельца и группу, например: ");
    const QStringList ownerLines = lines.filter(owner);
    QCOMPARE(ownerLines.size(), 1);
    const QString logged = lineDifference(
        lines,
        {ownerLines.first(),
         QStringLiteral("Задание Проба Ошибка открытия: ") + src() + QStringLiteral("/unreadable ") + errorText(EACCES),
         QStringLiteral("Задание Проба. Невозможно создать ") + dst() + QStringLiteral("/locked/sub ")
             + errorText(EACCES)});
    QVERIFY2(logged.isEmpty(), utf8(logged).constData());
    Leniency rest;
    rest.owner = false;
    rest.skipped = QStringList{QStringLiteral("unreadable"), QStringLiteral("locked")};
    const Snapshot copied = snapshot(dst());
    const QString problems = differences(snapshot(src()), copied, rest);
    QVERIFY2(problems.isEmpty(), utf8(problems).constData());
    int files = 0;
    for (const Entry& e : copied)
        files += e.kind == 'f' ? 1 : 0;
    QCOMPARE(files, 21);
    QVERIFY(!copied.contains(QStringLiteral("unreadable")));
    QVERIFY(!copied.contains(QStringLiteral("locked/sub")));
}

QTEST_GUILESS_MAIN(TestFaithfulCopy)
#include "TestFaithfulCopy.moc"
