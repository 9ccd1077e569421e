/*
 * Creates, reads back and removes directory trees whose names are raw bytes. Everything turns on a
 * layout, a list of relative paths in which a trailing slash marks a folder: build puts it on
 * disk, expectedTree turns it into a map, and treeOf reads a map of the same form from disk, so
 * that the two can be compared. A layout has to name each folder before its contents, since build
 * makes one level at a time.
 */
#include "ByteNames.h"

#include <QTextCodec>

#include <cstring>
#include <dirent.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ByteNames {

namespace {

QByteArray encodedWith(const char* codec, const QString& text)
{
    return QTextCodec::codecForName(codec)->fromUnicode(text);
}

bool writeWhole(const QByteArray& path, const QByteArray& content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure. The result is kept first so that the descriptor is closed
    // in either case.
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && written;
}

QByteArray readWhole(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArrayLiteral("<unreadable>");
    QByteArray content;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, int(n));
    ::close(fd);
    return content;
}

// Walks depth first. `folder` is the path on disk and `relative` the prefix of the keys, empty at
// the top and otherwise ending in a slash, so "a/" and the entry "b" give the key "a/b".
void collect(const QByteArray& folder, const QByteArray& relative, QMap<QByteArray, QByteArray>* tree)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir) {
        // For a nested folder this replaces the empty content its parent inserted under the same
        // key; for the top folder the key is empty.
        tree->insert(relative, QByteArrayLiteral("<unreadable>"));
        return;
    }
    while (const dirent* d = ::readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        const QByteArray path = folder + '/' + d->d_name;
        const QByteArray rel = relative + d->d_name;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        // Because of lstat a link to a folder is not descended into, so a link that points back up
        // cannot make the walk endless.
        if (S_ISDIR(st.st_mode)) {
            tree->insert(rel + '/', QByteArray());
            collect(path, rel + '/', tree);
        } else {
            tree->insert(rel, readWhole(path));
        }
    }
    ::closedir(dir);
}

} // namespace

QByteArray cp1251(const QString& text)
{
    return encodedWith("Windows-1251", text);
}

QByteArray koi8r(const QString& text)
{
    return encodedWith("KOI8-R", text);
}

QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

QByteArrayList sampleLayout()
{
    const QByteArray cpFolder = cp1251(QStringLiteral("Папка")) + '/';
    const QByteArray koiFolder = koi8r(QStringLiteral("Папка")) + '/';
    const QByteArray archive = koiFolder + cp1251(QStringLiteral("Архив")) + '/';
    // Each folder stands before its contents, as build needs. The byte FF does not occur in UTF-8,
    // so the mixed name is not valid as a whole although its beginning is.
    return {cp1251(QStringLiteral("Отчёт.txt")),
            koi8r(QStringLiteral("Отчёт.txt")),
            utf8(QStringLiteral("отчёт.txt")),
            QByteArrayLiteral("mixed-") + utf8(QStringLiteral("да")) + QByteArrayLiteral("\xFF.log"),
            cpFolder,
            cpFolder + koi8r(QStringLiteral("файл.doc")),
            cpFolder + utf8(QStringLiteral("обычный.txt")),
            koiFolder,
            archive,
            archive + cp1251(QStringLiteral("старый.txt"))};
}

QByteArrayList without(const QByteArrayList& layout, const QByteArrayList& parts)
{
    QByteArrayList kept;
    for (const QByteArray& path : layout) {
        bool hit = false;
        // The bytes are looked for anywhere in the path, so a folder's name drops its contents
        // too.
        for (const QByteArray& part : parts)
            hit = hit || path.contains(part);
        if (!hit)
            kept.append(path);
    }
    return kept;
}

bool build(const QByteArray& root, const QByteArrayList& layout)
{
    for (const QByteArray& rel : layout) {
        const QByteArray path = root + '/' + rel;
        if (rel.endsWith('/')) {
            // An existing folder fails here, so a layout with folders cannot be built twice in one
            // root. What was made before a failure stays.
            if (::mkdir(path.constData(), 0755) != 0)
                return false;
        } else if (!writeWhole(path, rel)) {
            return false;
        }
    }
    return true;
}

QMap<QByteArray, QByteArray> treeOf(const QByteArray& folder)
{
    QMap<QByteArray, QByteArray> tree;
    collect(folder, QByteArray(), &tree);
    return tree;
}

QMap<QByteArray, QByteArray> expectedTree(const QByteArrayList& layout)
{
    QMap<QByteArray, QByteArray> tree;
    for (const QByteArray& rel : layout)
        tree.insert(rel, rel.endsWith('/') ? QByteArray() : rel);
    return tree;
}

bool exists(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

QByteArrayList namesIn(const QByteArray& folder, bool* opened)
{
    QByteArrayList names;
    DIR* dir = ::opendir(folder.constData());
    if (opened)
        *opened = dir != nullptr;
    if (!dir)
        return names;
    while (const dirent* d = ::readdir(dir)) {
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
            names.append(QByteArray(d->d_name));
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes the lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

void removeContents(const QByteArray& folder)
{
    struct stat st;
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    ::chmod(folder.constData(), (st.st_mode & 07777) | 0700);
    // An empty list alone could also be an empty folder, hence the flag.
    bool opened = false;
    const QByteArrayList names = namesIn(folder, &opened);
    if (!opened)
        return;
    for (const QByteArray& name : qAsConst(names)) {
        const QByteArray path = folder + '/' + name;
        // A link to a folder is not a folder for lstat: it is unlinked and its target keeps its
        // contents.
        if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            removeContents(path);
            ::rmdir(path.constData());
        } else {
            ::unlink(path.constData());
        }
    }
}

} // namespace ByteNames
