/*
 * Builds file trees from short text items, gives their entries distinct times and lists how a copy
 * differs from its source. The order of use is apply(), then stampTimes(), then the copying by the
 * caller, then differences(), since any later change inside a folder alters that folder's time
 * again. Failures while building are passed on through errno, which apply() turns into text. The
 * comparison walks both trees together and carries tables of inodes from entry to entry, so it can
 * tell whether hard links stayed links. Entries are looked at with lstat(), so a symbolic link is
 * treated as itself and not as its target.
 */
#include "TreeMirror.h"

#include "ByteNames.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// 64 MiB, or 67108864 bytes, of which makeSparse() fills only sparseData bytes.
constexpr qint64 sparseSize = qint64(64) << 20;
constexpr int sparseData = 4096;
// What a copy of a file with holes may take beyond its source on the disk: a few blocks of the file system's own.
constexpr qint64 holeSlack = 65536;

// Deletes a file or a whole tree; a path that does not exist counts as done. Folders get full
// owner rights first, since one without them could not be listed or emptied, and contents go
// before the folder because rmdir() takes only empty ones. A link is unlinked and its target left
// alone.
bool removeAll(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.constData()) == 0;
    ::chmod(path.constData(), (st.st_mode & 07777) | 0700);
    for (const QByteArray& name : ByteNames::namesIn(path)) {
        if (!removeAll(path + '/' + name))
            return false;
    }
    return ::rmdir(path.constData()) == 0;
}

// Succeeds as well when the folder is already there.
bool makeParent(const QString& path)
{
    return QDir().mkpath(QFileInfo(path).path());
}

// bind() is what creates the socket's entry in the file system, and the entry stays after the
// descriptor is closed.
bool makeSocket(const QByteArray& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for a closing zero, which the zeroed structure supplies. On Linux the
    // field has 108 bytes, so 107 is the longest path taken.
    if (size_t(path.size()) >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// Setting the length reserves no blocks, so writing 4096 bytes at offset 33554432, the middle,
// leaves a hole on either side.
bool makeSparse(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const QByteArray data(sparseData, 'd');
    const bool made = ::ftruncate(fd, sparseSize) == 0
        && ::pwrite(fd, data.constData(), size_t(data.size()), sparseSize / 2) == data.size();
    // close() stands first so that the descriptor is closed even when an earlier step failed.
    return ::close(fd) == 0 && made;
}

// Changing the owner needs root rights. lchown() acts on a link itself.
bool giveToNobody(const QByteArray& path)
{
    const passwd* user = ::getpwnam("nobody");
    const group* group = ::getgrnam("nogroup");
    // The group's name depends on the distribution, so both are tried.
    if (!group)
        group = ::getgrnam("nobody");
    if (!user || !group) {
        // A name that is not found need not set errno, so it is set here for the message.
        errno = ENOENT;
        return false;
    }
    return ::lchown(path.constData(), user->pw_uid, group->gr_gid) == 0;
}

// Waits for the program to end. Not starting, crashing and a non-zero exit code all count as
// failure, reported as EIO because the program's own reason does not reach errno.
bool run(const QString& program, const QStringList& arguments)
{
    errno = 0;
    const bool ran = QProcess::execute(program, arguments) == 0;
    if (!ran)
        errno = EIO;
    return ran;
}

// Carries out one item: p holds the operation, a path relative to base, then its arguments. The
// caller must have checked that there are at least two parts.
bool applyOne(const QString& base, const QStringList& p, QStringList* modes)
{
    const QString op = p.at(0);
    const QString path = base + QLatin1Char('/') + p.at(1);
    const QByteArray bytes = QFile::encodeName(path);
    // A missing argument reads as an empty string instead of going past the end of the list.
    const auto argument = [&p](int i) { return p.size() > i ? p.at(i) : QString(); };
    if (op == QLatin1String("f")) {
        // "f a.txt one two" writes "one two", while "f a.txt" alone writes the name "a.txt", so
        // files without a given text still differ in content.
        const QString text = p.size() > 2 ? p.mid(2).join(QLatin1Char(' ')) : p.at(1);
        QFile file(path);
        return makeParent(path) && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(text.toUtf8()) == text.toUtf8().size();
    }
    if (op == QLatin1String("d"))
        return QDir().mkpath(path);
    // The target is stored exactly as given, so it may be relative or lead nowhere.
    if (op == QLatin1String("l"))
        return makeParent(path) && ::symlink(QFile::encodeName(argument(2)).constData(), bytes.constData()) == 0;
    // Here the argument is an existing file below base. The parent folder is not made, so it must
    // come from an earlier item.
    if (op == QLatin1String("h"))
        return ::link(QFile::encodeName(base + QLatin1Char('/') + argument(2)).constData(), bytes.constData()) == 0;
    if (op == QLatin1String("p"))
        return makeParent(path) && ::mkfifo(bytes.constData(), 0640) == 0;
    if (op == QLatin1String("s"))
        return makeParent(path) && makeSocket(bytes);
    if (op == QLatin1String("n"))
        return makeParent(path) && ::mknod(bytes.constData(), S_IFCHR | 0640, makedev(1, 3)) == 0;
    if (op == QLatin1String("z"))
        return makeParent(path) && makeSparse(bytes);
    // Only noted here and applied by apply() at the end: a folder made read-only at once would
    // refuse the items that follow.
    if (op == QLatin1String("m")) {
        modes->append(p.at(1) + QLatin1Char(' ') + argument(2));
        return true;
    }
    // Flag 0 creates the attribute or replaces it. The value is a single word, since the item was
    // split at spaces.
    if (op == QLatin1String("x")) {
        const QByteArray value = argument(3).toUtf8();
        return ::lsetxattr(bytes.constData(), argument(2).toUtf8().constData(), value.constData(), size_t(value.size()),
                           0)
            == 0;
    }
    // Fails if the attribute is not there.
    if (op == QLatin1String("X"))
        return ::lremovexattr(bytes.constData(), argument(2).toUtf8().constData()) == 0;
    if (op == QLatin1String("a"))
        return run(QStringLiteral("setfacl"), {QStringLiteral("-m"), argument(2), path});
    if (op == QLatin1String("A"))
        return run(QStringLiteral("setfacl"), {QStringLiteral("-b"), path});
    // Linux drops a file's capabilities when its owner changes, so for one file this item has to
    // come before "c".
    if (op == QLatin1String("o"))
        return giveToNobody(bytes);
    if (op == QLatin1String("c"))
        return run(QStringLiteral("setcap"), {QStringLiteral("cap_net_raw+ep"), path});
    if (op == QLatin1String("r"))
        return removeAll(bytes);
    // An unknown operation is an error, so a mistyped item does not pass unnoticed.
    errno = EINVAL;
    return false;
}

// Returns the attributes as sorted "name=hex" texts, so two entries can be compared as lists.
// Access lists and capabilities are stored as attributes on Linux, so they are covered too.
QStringList attributesOf(const QByteArray& path)
{
    QStringList attributes;
    // The first call only asks for the size. Zero means no attributes, and an error, such as a
    // file system without them, is treated the same way.
    const ssize_t size = ::llistxattr(path.constData(), nullptr, 0);
    if (size <= 0)
        return attributes;
    QByteArray list(int(size), '\0');
    const ssize_t got = ::llistxattr(path.constData(), list.data(), size_t(list.size()));
    // Each name ends with a zero byte, so splitting leaves an empty last part, which is skipped.
    for (const QByteArray& name : list.left(int(qMax<ssize_t>(got, 0))).split('\0')) {
        if (name.isEmpty())
            continue;
        const ssize_t valueSize = ::lgetxattr(path.constData(), name.constData(), nullptr, 0);
        QByteArray value(int(qMax<ssize_t>(valueSize, 0)), '\0');
        if (valueSize > 0)
            value.truncate(int(
                qMax<ssize_t>(::lgetxattr(path.constData(), name.constData(), value.data(), size_t(value.size())), 0)));
        // Values may be binary, so they are shown in hex: "ab" becomes 6162.
        attributes.append(QString::fromUtf8(name) + QLatin1Char('=') + QString::fromLatin1(value.toHex()));
    }
    // The system promises no order of names, and two equal sets must give equal lists.
    attributes.sort();
    return attributes;
}

QByteArray linkTarget(const QByteArray& path)
{
    QByteArray target(4096, '\0');
    // readlink() adds no closing zero, so the returned length decides where the target ends.
    const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
    return n < 0 ? QByteArray("<unreadable>") : target.left(int(n));
}

QByteArray contentOf(const QByteArray& path)
{
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Nothing below the folder is copied: it holds folders and sockets only.
bool holdsNothing(const QByteArray& folder)
{
    // An empty folder gives true, and so does one whose subfolders lead only to sockets. With
    // a/b/sock, a holds nothing; adding a file, link or pipe at a/b/x makes it false.
    for (const QByteArray& name : ByteNames::namesIn(folder)) {
        const QByteArray entry = folder + '/' + name;
        struct stat st;
        if (::lstat(entry.constData(), &st) != 0 || S_ISSOCK(st.st_mode))
            continue;
        if (!S_ISDIR(st.st_mode) || !holdsNothing(entry))
            return false;
    }
    return true;
}

using Identity = QPair<quint64, quint64>;

// Holds the state of one comparison. The tables must live through the whole walk, because the
// names of one file may lie in different folders.
struct Comparison
{
    QStringList differences;
    // Without root rights a copy cannot be given to another owner, so owners are compared only for
    // root.
    bool root = ::geteuid() == 0;
    // The copy's inode for each source file with several names, and the source file of each copy's inode.
    QHash<Identity, quint64> copyOfFile;
    // Used only to name the other entry in a message.
    QHash<Identity, QString> firstNameOfFile;
    // The opposite direction: it finds two separate source files that ended up as one file in the
    // copy.
    QHash<Identity, Identity> sourceOfCopy;

    void differ(const QString& rel, const QString& what) { differences.append(rel + QStringLiteral(": ") + what); }

    // Compares one pair of entries and notes every difference, not just the first.
    void compareProperties(const QByteArray& source, const QByteArray& copy, const QString& rel, const struct stat& s,
                           const struct stat& c)
    {
        // With different kinds the remaining checks would only add misleading messages, so this
        // one ends the comparison.
        if ((s.st_mode & S_IFMT) != (c.st_mode & S_IFMT)) {
            differ(rel, QStringLiteral("kind %1, copy %2").arg(s.st_mode & S_IFMT, 0, 8).arg(c.st_mode & S_IFMT, 0, 8));
            return;
        }
        // Links are left out, as Linux gives them no permissions of their own.
        if (!S_ISLNK(s.st_mode) && (s.st_mode & 07777) != (c.st_mode & 07777))
            differ(rel, QStringLiteral("mode %1, copy %2").arg(s.st_mode & 07777, 0, 8).arg(c.st_mode & 07777, 0, 8));
        if (root && (s.st_uid != c.st_uid || s.st_gid != c.st_gid))
            differ(rel,
                   QStringLiteral("owner %1:%2, copy %3:%4").arg(s.st_uid).arg(s.st_gid).arg(c.st_uid).arg(c.st_gid));
        // Compared to the nanosecond. The fraction is padded to nine digits, so 1001 ns prints as
        // 000001001.
        if (s.st_mtim.tv_sec != c.st_mtim.tv_sec || s.st_mtim.tv_nsec != c.st_mtim.tv_nsec)
            differ(rel,
                   QStringLiteral("time %1.%2, copy %3.%4")
                       .arg(s.st_mtim.tv_sec)
                       .arg(s.st_mtim.tv_nsec, 9, 10, QLatin1Char('0'))
                       .arg(c.st_mtim.tv_sec)
                       .arg(c.st_mtim.tv_nsec, 9, 10, QLatin1Char('0')));
        const QStringList sourceAttributes = attributesOf(source);
        const QStringList copyAttributes = attributesOf(copy);
        if (sourceAttributes != copyAttributes)
            differ(rel,
                   QStringLiteral("attributes [%1], copy [%2]")
                       .arg(sourceAttributes.join(QLatin1Char(' ')), copyAttributes.join(QLatin1Char(' '))));
        if (S_ISLNK(s.st_mode) && linkTarget(source) != linkTarget(copy))
            differ(rel,
                   QStringLiteral("link to %1, copy to %2")
                       .arg(QFile::decodeName(linkTarget(source)), QFile::decodeName(linkTarget(copy))));
        // st_rdev means something only for device files.
        if ((S_ISCHR(s.st_mode) || S_ISBLK(s.st_mode)) && s.st_rdev != c.st_rdev)
            differ(rel, QStringLiteral("device %1, copy %2").arg(s.st_rdev).arg(c.st_rdev));
        if (S_ISREG(s.st_mode))
            compareFiles(source, copy, rel, s, c);
    }

    void compareFiles(const QByteArray& source, const QByteArray& copy, const QString& rel, const struct stat& s,
                      const struct stat& c)
    {
        if (contentOf(source) != contentOf(copy))
            differ(rel, QStringLiteral("content differs"));
        // st_blocks counts units of 512 bytes whatever the block size of the file system is.
        const qint64 allocated = qint64(s.st_blocks) * 512;
        // Fewer bytes on the disk than the length means holes. A source with 4096 bytes allocated
        // allows its copy up to 69632.
        if (allocated < s.st_size && qint64(c.st_blocks) * 512 > allocated + holeSlack)
            differ(rel,
                   QStringLiteral("holes filled: %1 bytes on the disk, copy %2")
                       .arg(allocated)
                       .arg(qint64(c.st_blocks) * 512));
        // An inode number is unique only within its device, so both are needed.
        const Identity file{s.st_dev, s.st_ino};
        const Identity copied{c.st_dev, c.st_ino};
        // The first name met stores the inode of its copy, and each later name must lead to the
        // same one. If a and b are one file and their copies have inodes 50 and 51, b is reported.
        if (s.st_nlink > 1) {
            const auto first = copyOfFile.constFind(file);
            if (first == copyOfFile.constEnd()) {
                copyOfFile.insert(file, c.st_ino);
                firstNameOfFile.insert(file, rel);
            } else if (*first != c.st_ino) {
                differ(rel, QStringLiteral("not one file with its other name ") + firstNameOfFile.value(file));
            }
        }
        // Done for files with a single name too, since a wrong link in the copy can join files
        // that were separate.
        const auto sourceOf = sourceOfCopy.constFind(copied);
        if (sourceOf == sourceOfCopy.constEnd())
            sourceOfCopy.insert(copied, file);
        else if (*sourceOf != file)
            differ(rel, QStringLiteral("copy shares its file with the copy of another source file"));
    }

    // First compares the names in the two folders, then each entry, going down into subfolders.
    void compareFolder(const QByteArray& source, const QByteArray& copy, const QString& rel)
    {
        QByteArrayList expected;
        for (const QByteArray& name : ByteNames::namesIn(source)) {
            const QByteArray entry = source + '/' + name;
            struct stat s;
            if (::lstat(entry.constData(), &s) != 0 || S_ISSOCK(s.st_mode))
                continue;
            // A folder that receives no entry is not made.
            struct stat c;
            // A folder without anything to copy may be absent from the copy. If it was made
            // anyway, it stays expected and its properties are compared.
            if (S_ISDIR(s.st_mode) && holdsNothing(entry)
                && ::lstat(QByteArray(copy + '/' + name).constData(), &c) != 0)
                continue;
            expected.append(name);
        }
        const QByteArrayList names = ByteNames::namesIn(copy);
        // The lists are compared position by position, so both listings must come in the same
        // order.
        if (names != expected)
            differ(rel,
                   QStringLiteral("names [%1], copy [%2]")
                       .arg(QFile::decodeName(expected.join(' ')), QFile::decodeName(names.join(' '))));
        for (const QByteArray& name : expected) {
            const QByteArray from = source + '/' + name;
            const QByteArray to = copy + '/' + name;
            // rel is empty at the top, and the test keeps a leading slash out of the reported
            // paths.
            const QString entry
                = rel.isEmpty() ? QFile::decodeName(name) : rel + QLatin1Char('/') + QFile::decodeName(name);
            struct stat s;
            struct stat c;
            // An entry absent from the copy has already been reported through the list of names.
            if (::lstat(from.constData(), &s) != 0 || ::lstat(to.constData(), &c) != 0)
                continue;
            compareProperties(from, to, entry, s, c);
            if (S_ISDIR(s.st_mode) && S_ISDIR(c.st_mode))
                compareFolder(from, to, entry);
        }
    }
};

} // namespace

namespace TreeMirror {

// Carries out the items in order and stops at the first failure, leaving what was made so far.
// error must point to a string and is written only on failure.
bool apply(const QString& base, const QStringList& items, QString* error)
{
    QStringList modes;
    for (const QString& item : items) {
        const QStringList p = item.split(QLatin1Char(' '));
        errno = 0;
        if (p.size() < 2 || !applyOne(base, p, &modes)) {
            *error = item + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    // The modes follow in their given order, so one that closes a folder has to come after those
    // for its contents. They are octal: "555" means 0555. chmod() follows links.
    for (const QString& item : qAsConst(modes)) {
        const QStringList p = item.split(QLatin1Char(' '));
        if (::chmod(QFile::encodeName(base + QLatin1Char('/') + p.at(0)).constData(), p.at(1).toUInt(nullptr, 8))
            != 0) {
            *error = QStringLiteral("m ") + item + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    return true;
}

// Gives each entry its own access and modification time, so a copy that kept the wrong one, or
// another entry's, is noticed. A file with several names is stamped once for each, and the last
// stamp stays.
bool stampTimes(const QString& folder)
{
    qint64 next = 0;
    // A std::function, because the lambda has to call itself.
    const std::function<bool(const QByteArray&)> stamp = [&](const QByteArray& path) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            return false;
        // The contents come before the folder, since listing a folder may change its access time.
        if (S_ISDIR(st.st_mode)) {
            for (const QByteArray& name : ByteNames::namesIn(path)) {
                if (!stamp(path + '/' + name))
                    return false;
            }
        }
        ++next;
        // The first entry gets a modification time of 1400000061 s and 123456788 ns, the second
        // 1400000122 s and 123456787 ns. Access times lie in another range, so the two kinds
        // cannot be mistaken for each other.
        const timespec times[2] = {{1500000000 + next, 1000 + next}, {1400000000 + next * 61, 123456789 - next}};
        // The flag stamps a link itself instead of its target.
        return ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
    };
    return stamp(QFile::encodeName(folder));
}

// Returns one text per difference, and an empty list when the trees match. withTop also compares
// the two top folders themselves, reported as "."; otherwise only their contents count.
QStringList differences(const QString& source, const QString& copy, bool withTop)
{
    Comparison comparison;
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(copy);
    struct stat s;
    struct stat c;
    if (::lstat(from.constData(), &s) != 0 || ::lstat(to.constData(), &c) != 0)
        return {QStringLiteral("no folder to compare")};
    if (withTop)
        comparison.compareProperties(from, to, QStringLiteral("."), s, c);
    comparison.compareFolder(from, to, QString());
    return comparison.differences;
}

} // namespace TreeMirror
