#pragma once

// What the fault tests of copy tasks share: tasks that wait at a gate, and looks at the files on disk.
#include "FaultGate.h"
#include "ProgramRun.h"
#include "ScratchMount.h"
#include "TestSupport.h"

#include "db/CopyTaskParams.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QtTest>

#include <csignal>
#include <pwd.h>
#include <sys/mount.h>
#include <unistd.h>

namespace FaultFiles {

constexpr char temporaryMark[] = ".rendal~";

// A task due at every scheduler tick, each of whose runs waits at `gate` after its copy.
inline qint64 addGatedTask(ProgramRun& run, const QString& name, const QStringList& sources, const QString& dest,
                           const FaultGate& gate, bool clearing = false)
{
    CopyTaskParams task;
    task.taskname = name;
    task.sourcefilesnames = sources;
    task.destdir = dest;
    task.docleardest = clearing ? 1 : 0;
    task.do_after = 1;
    task.execute_after = QStringLiteral("cat");
    task.execute_after_cmd = gate.path();
    return run.addScheduledCopyTask(task);
}

inline bool writeOldFile(const QString& path, const QByteArray& content)
{
    if (!TestSupport::writeFile(path, content))
        return false;
    QFile file(path);
    // An old copy differs from its source in time as well as in content.
    return file.open(QIODevice::ReadWrite)
        && file.setFileTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)), QFileDevice::FileModificationTime);
}

// Every file below `folder`, hidden ones too, by its path relative to `folder`, with its content's digest.
inline QMap<QString, QByteArray> treeOf(const QString& folder)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Md5);
        if (file.open(QIODevice::ReadOnly))
            hash.addData(&file);
        tree.insert(QDir(folder).relativeFilePath(path), hash.result().toHex());
    }
    return tree;
}

inline QStringList temporariesIn(const QString& folder)
{
    QStringList found;
    for (const QString& path : treeOf(folder).keys()) {
        if (path.contains(QLatin1String(temporaryMark)))
            found << path;
    }
    return found;
}

inline bool writeLargeFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, '\0');
    for (qint64 done = 0; done < size; done += block.size()) {
        for (int i = 0; i < block.size(); i += 4096)
            block[i] = char((done / block.size() + i / 4096) & 0x7f);
        if (file.write(block.constData(), qMin<qint64>(block.size(), size - done)) < 0)
            return false;
    }
    return file.flush();
}

inline QByteArray digestOf(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return hash.result().toHex();
}

inline bool chownTree(const QString& folder, uid_t uid, gid_t gid)
{
    if (::chown(QFile::encodeName(folder).constData(), uid, gid) != 0)
        return false;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (::lchown(QFile::encodeName(it.next()).constData(), uid, gid) != 0)
            return false;
    }
    return true;
}

} // namespace FaultFiles
