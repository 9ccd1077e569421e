/*
 * Gives tests a scratch mount and the figures they compare. The mount lives as long as its object,
 * and its destructor undoes only a mount that its constructor managed to make. A tree becomes a
 * sorted map, so two trees compare with a plain map equality whatever order the disk lists them
 * in. Memory figures come from /proc text, read afresh on each call and parsed by key.
 */
#include "LoadSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/mount.h>

namespace LoadSupport {

Tmpfs::Tmpfs(const QString& at, const QByteArray& size)
    : m_at(at)
{
    // The mount point has to exist before mount() is called.
    QDir().mkpath(at);
    const QByteArray options = "size=" + size;
    m_mounted = ::mount("rendal-load", QFile::encodeName(at).constData(), "tmpfs", 0, options.constData()) == 0;
}

Tmpfs::~Tmpfs()
{
    if (!m_mounted)
        return;
    const QByteArray at = QFile::encodeName(m_at);
    // A busy mount is detached all the same, so that the removal of the temporary folder never walks into it.
    if (::umount2(at.constData(), 0) != 0)
        ::umount2(at.constData(), MNT_DETACH);
}

QMap<QString, QByteArray> treeDigest(const QString& root)
{
    QMap<QString, QByteArray> digest;
    const QDir base(root);
    // Hidden and System bring in dot files and broken links, which a comparison of two trees would
    // otherwise miss.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = base.relativeFilePath(path);
        if (info.isDir()) {
            digest.insert(name, "folder");
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // The entry stays in the map, so a file readable on one side only still makes the
            // digests differ.
            digest.insert(name, "unreadable");
            continue;
        }
        QCryptographicHash hash(QCryptographicHash::Md5);
        hash.addData(&file);
        digest.insert(name, QByteArray::number(info.size()) + ' ' + hash.result().toHex());
    }
    return digest;
}

namespace {

qint64 fieldKib(const QByteArray& text, const QByteArray& key)
{
    const int at = text.indexOf("\n" + key + ':');
    if (at < 0)
        return 0;
    // Skips the line feed, the key and the colon: for "\nVmRSS:\t5120 kB" found at 0, start is 5 +
    // 2 = 7 and the result 5120.
    const int start = at + key.size() + 2;
    const int end = text.indexOf('\n', start);
    QByteArray value = text.mid(start, end < 0 ? -1 : end - start).trimmed();
    value.replace(" kB", "");
    return value.trimmed().toLongLong();
}

QByteArray procFile(qint64 pid, const char* name)
{
    QFile file(pid == 0 ? QStringLiteral("/proc/self/") + QLatin1String(name)
                        : QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // A leading line feed lets every key be found as "\n<key>:".
    return '\n' + file.readAll();
}

} // namespace

Memory memoryOf(qint64 pid)
{
    Memory memory;
    memory.rssKib = fieldKib(procFile(pid, "status"), "VmRSS");
    const QByteArray rollup = procFile(pid, "smaps_rollup");
    memory.privateKib = fieldKib(rollup, "Private_Clean") + fieldKib(rollup, "Private_Dirty");
    return memory;
}

int occurrences(const QString& text, const QString& needle)
{
    int count = 0;
    // Matches don't overlap: "aa" occurs twice in "aaaa". The needle must not be empty, or the
    // search would not advance.
    for (int at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + needle.size()))
        ++count;
    return count;
}

} // namespace LoadSupport
