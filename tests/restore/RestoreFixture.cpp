/*
 * Describes folders as plain maps of text and plants files with known times, so that a backup and
 * what was restored from it can be compared with one equality check. Paths are relative to the
 * given folder, which lets trees under different roots match. Entries are examined with lstat, so
 * a link is described as itself and not as its target. No state is kept between calls.
 */
#include "RestoreFixture.h"

#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RestoreFixture {

QMap<QString, QString> treeOf(const QString& folder)
{
    QMap<QString, QString> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        const QString rel = base.relativeFilePath(path);
        if (S_ISDIR(st.st_mode)) {
            // Folders carry no mode or time, so differences there do not count.
            tree.insert(rel, QStringLiteral("d"));
        } else if (S_ISLNK(st.st_mode)) {
            char text[4096];
            const ssize_t length = ::readlink(QFile::encodeName(path).constData(), text, sizeof text);
            // readlink adds no terminating zero, so the length is passed on; a failure, -1, gives
            // an empty target.
            tree.insert(rel, QStringLiteral("l ") + QString::fromLocal8Bit(text, int(qMax<ssize_t>(length, 0))));
        } else {
            const QByteArray md5
                = QCryptographicHash::hash(TestSupport::readFile(path), QCryptographicHash::Md5).toHex();
            tree.insert(rel,
                        QStringLiteral("f %1 %2 %3 %4")
                            .arg(st.st_size)
                            .arg(qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec)
                            .arg(st.st_mode & 07777, 0, 8)
                            .arg(QString::fromLatin1(md5)));
        }
    }
    return tree;
}

bool put(const QString& path, const QByteArray& content, qint64 seconds)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !TestSupport::writeFile(path, content))
        return false;
    // Access time, then modification time, set last because writing would change them.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

bool inodeOf(const QString& path, quint64* inode, quint64* links)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *inode = st.st_ino;
    if (links)
        *links = st.st_nlink;
    return true;
}

} // namespace RestoreFixture
