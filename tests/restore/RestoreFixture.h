#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// Real files for the restore tests.
namespace RestoreFixture {

// Every entry below `folder` by relative path: "d" for folders, "l <target>" for links, otherwise
// "f <size> <mtime ns> <mode> <md5>".
QMap<QString, QString> treeOf(const QString& folder);
// Writes `content` to `path`, making its folders, and gives it the modification time `seconds` since the epoch.
bool put(const QString& path, const QByteArray& content, qint64 seconds = 1600000000);
// The inode and the link count of a file.
bool inodeOf(const QString& path, quint64* inode, quint64* links = nullptr);

} // namespace RestoreFixture
