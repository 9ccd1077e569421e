#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QMap>
#include <QString>

// Trees whose names are bytes, not text: names in old 8-bit encodings (CP1251, KOI8-R) that are not UTF-8,
// written and read with POSIX calls alone so that no codec of the program or of Qt stands between the test and
// the disk.
namespace ByteNames {

QByteArray cp1251(const QString& text);
QByteArray koi8r(const QString& text);
QByteArray utf8(const QString& text);

// Relative paths of a tree with CP1251, KOI8-R, UTF-8 and mixed names of files and folders; folders end in "/".
QByteArrayList sampleLayout();
// The layout without the paths that contain any of `parts`.
QByteArrayList without(const QByteArrayList& layout, const QByteArrayList& parts);
// Creates the layout below `root` (which must exist); each file holds its own relative path.
bool build(const QByteArray& root, const QByteArrayList& layout);
// Everything below `folder`: relative path to content, folders ending in "/" with an empty content. A folder
// that cannot be read gives "<unreadable>" under its own path.
QMap<QByteArray, QByteArray> treeOf(const QByteArray& folder);
// What treeOf answers for a tree built from `layout`.
QMap<QByteArray, QByteArray> expectedTree(const QByteArrayList& layout);
// The names in a folder without "." and "..", sorted by their bytes; `opened`, when given, tells whether the folder
// could be read at all.
QByteArrayList namesIn(const QByteArray& folder, bool* opened = nullptr);
// Whether `path` names an entry (lstat).
bool exists(const QByteArray& path);
// Removes everything inside `folder` (giving the owner access to folders first): Qt's own removal of a
// temporary folder goes through the locale's codec and leaves such names behind.
void removeContents(const QByteArray& folder);

} // namespace ByteNames
