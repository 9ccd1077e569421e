#include "scriptjob/ScriptWrapper.h"

#include "platform/Clock.h"
#include "platform/ContentTransfer.h"
#include "platform/DestinationFolder.h"
#include "platform/DetachedProcess.h"
#include "platform/DirectoryListing.h"
#include "platform/EntryMetadata.h"
#include "platform/FileReplacement.h"
#include "platform/ForcedRemoval.h"
#include "platform/NativeFile.h"
#include "platform/NativeFileSystem.h"
#include "platform/NativePath.h"
#include "platform/OpenedFolder.h"
#include "platform/PathIdentity.h"
#include "platform/SystemError.h"
#include "platform/TreeWalkGuard.h"

#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QProcess>
#include <QScriptEngine>
#include <QStandardPaths>
#include <QTextCodec>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr uint ownerAll = 0700;
// The longest single sleep of pause(), so that a stop request ends a long pause soon.
constexpr int pauseStepMs = 20;

QString fileNamePart(const QString& path)
{
    return path.mid(path.lastIndexOf(NativePath::separator()) + 1);
}

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

QDate modificationDate(const timespec& time)
{
    return QDateTime::fromSecsSinceEpoch(time.tv_sec).date();
}

// The answer's line for a folder whose entries cannot be read, with the reason `code` (errno).
QString unreadableLine(const QString& folder, int code = errno)
{
    return QStringLiteral("Невозможно прочитать ") + folder + QLatin1Char(' ') + SystemError::textFor(code)
        + QLatin1Char('\n');
}

} // namespace

ScriptWrapper::ScriptWrapper()
    : m_clock(&Clock::system())
{
}

void ScriptWrapper::setClock(const Clock* clock)
{
    m_clock = clock ? clock : &Clock::system();
}

ScriptWrapper::~ScriptWrapper()
{
    requestStop();
}

void ScriptWrapper::requestStop()
{
    m_stop.store(true);
    m_interrupted.store(true);
}

void ScriptWrapper::resetStopFlag()
{
    m_stop.store(false);
    m_interrupted.store(false);
}

void ScriptWrapper::setConsoleName(const QString& name)
{
    m_consoleName = name;
    m_atLineStart = true;
}

QString ScriptWrapper::named(const QString& text)
{
    if (m_consoleName.isEmpty())
        return text;
    const QString prefix = m_consoleName + QStringLiteral(": ");
    QString result;
    result.reserve(text.size() + prefix.size());
    for (const QChar c : text) {
        if (m_atLineStart)
            result += prefix;
        result += c;
        m_atLineStart = c == QLatin1Char('\n');
    }
    return result;
}

void ScriptWrapper::writeLn(QString text)
{
    const QString line = named(text);
    m_atLineStart = true;
    emit WriteLnConsole(line);
}

void ScriptWrapper::write(QString text)
{
    emit WriteConsole(named(text));
}

void ScriptWrapper::clearConsole()
{
    m_atLineStart = true;
    emit clearMyConsole();
}

void ScriptWrapper::showMessage(QString text)
{
    emit showMyMessage(text);
}

QDateTime ScriptWrapper::getFileDateTime(QString path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QDateTime();
    return info.lastModified();
}

bool ScriptWrapper::writeToFile(QString path, QString text)
{
    // Like every other host call, a stopped script changes nothing on disk any more.
    if (m_stop.load())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return false;
    QTextCodec* codec = QTextCodec::codecForName("Windows-1251");
    file.write(codec->fromUnicode(text + QLatin1Char('\n')));
    file.close();
    return true;
}

QString ScriptWrapper::copyFile(QString source, QString target)
{
    if (m_stop.load())
        return QStringLiteral("Скрипт прерван");
    if (source.isEmpty() || target.isEmpty())
        return QStringLiteral("Источник или приемник неуказаны !");
    if (QFileInfo(target).isRelative())
        target = QDir::currentPath() + QLatin1Char('/') + target;
    if (source == target)
        return QStringLiteral("Источник = приемнику !");
    // The folder the script names is reached by its path, links included; what lies in it is not.
    DestinationFolder folder(target);
    folder.openExisting();
    return copyInto(source, folder, FileReplacement::NewFile::Hidden);
}

QString ScriptWrapper::copyInto(const QString& source, DestinationFolder& folder, FileReplacement::NewFile newFile)
{
    const QString& target = folder.path();
    const QString fileName = fileNamePart(source);
    const QString destFile
        = (isSeparator(target.at(target.size() - 1)) ? target : target + NativePath::separator()) + fileName;

    NativeFileSystem::Status sourceStatus;
    if (!NativeFileSystem::linkStatus(source, &sourceStatus))
        return QStringLiteral("Источник не найден ! ") + source;

    // A folder as the source fails below when it is opened; its parent's bits are not given to the target, since
    // a shared parent (a sticky, world-writable one) would open the target to every local user.
    if (!folder.make()) {
        if (folder.state() == DestinationFolder::State::Link)
            return QStringLiteral("Ссылка в приемнике не используется: ") + folder.linkPath();
        return QStringLiteral("Невозможно создать ") + target;
    }

    NativeFileSystem::Status destStatus;
    const bool destExists = folder.entryStatus(fileName, &destStatus);
    // A link in the target is never written through: it may lead anywhere outside it.
    if (destExists && destStatus.isSymLink)
        return QStringLiteral("Ссылка в приемнике не используется: ") + destFile;
    // A folder in the place of the destination can be neither removed as a file nor replaced by one.
    if (destExists && destStatus.isFolder)
        return QStringLiteral("Невозможно удалить ") + destFile;

    NativeFile input = NativeFile::openForReading(source);
    if (!input.isOpen())
        return QStringLiteral("Невозможно прочитать ") + source + QLatin1Char(' ') + SystemError::text();
    FileReplacement::Commit commit;
    return writeCopy(input, folder, fileName, destExists, newFile, destFile, &commit, false);
}

QString ScriptWrapper::writeCopy(NativeFile& input, DestinationFolder& folder, const QString& fileName, bool destExists,
                                 FileReplacement::NewFile newFile, const QString& destFile,
                                 FileReplacement::Commit* commit, bool deferRename)
{
    // The copy is written to a hidden file beside the destination and renamed over it only when complete,
    // so that a failed or stopped copy leaves an existing destination as it was.
    FileReplacement replacement(folder, fileName, destExists, newFile);
    if (deferRename)
        replacement.deferRename(&m_batch);
    if (!replacement.create()) {
        const QString error = SystemError::text();
        input.close();
        return QStringLiteral("Невозможно создать ") + destFile + QLatin1Char(' ') + error;
    }

    const ContentTransfer::Result result = replacement.transfer(input, m_buffer.data(), chunkSize, m_stop);
    if (result.outcome != ContentTransfer::Outcome::Complete) {
        input.close();
        replacement.discard();
        switch (result.outcome) {
        case ContentTransfer::Outcome::WriteFailed:
            return QStringLiteral("Ошибка записи. Сбойный файл удален: ") + destFile + QLatin1Char(' ')
                + result.errorText;
        case ContentTransfer::Outcome::Stopped:
            return QStringLiteral("Задание остановлено во время записи файла. Сбойный файл удален: ") + destFile;
        default:
            return QStringLiteral("Ошибка процесса записи-чтения. Сбойный файл удален: ") + destFile + QLatin1Char(' ')
                + result.errorText;
        }
    }

    *commit = replacement.commit(input);
    if (commit->failure != FileReplacement::Failure::None)
        replacement.discard();
    if (commit->failure == FileReplacement::Failure::Write)
        return QStringLiteral("Ошибка записи. Сбойный файл удален: ") + destFile + QLatin1Char(' ') + commit->errorText;
    if (commit->failure == FileReplacement::Failure::Rename) {
        if (destExists)
            return QStringLiteral("Невозможно удалить ") + destFile;
        return QStringLiteral("Невозможно создать ") + destFile + QLatin1Char(' ') + commit->errorText;
    }
    if (!commit->permissionsSet)
        return QStringLiteral("Невозможно установить аттрибуты ") + destFile;
    return QString();
}

QString ScriptWrapper::copyDir(QString sourceFolder, QString targetFolder, QString Filters)
{
    if (m_stop.load())
        return QStringLiteral("Скрипт прерван");
    const QVector<QRegularExpression> masks = splitMasks(Filters);
    const QString source = withoutTrailingSeparators(sourceFolder);
    const QString target = withoutTrailingSeparators(targetFolder);
    if (source == target)
        return QStringLiteral("Источник = приемнику !");
    // The folder the script names is reached by its path, links included; nothing inside it is.
    NativeFileSystem::Status st;
    if (!NativeFileSystem::status(source, &st) || !st.isFolder)
        return QStringLiteral("Каталог источника не существует ") + source;
    // A target folder that the copy creates is the source folder's copy and ends with its properties; one that
    // exists is the script's own choice of place, which keeps its bits, owner and times.
    DestinationFolder top(target, int(st.permissions | ownerAll));
    const bool topExisted = top.openExisting();
    m_hardLinks.clear();
    m_hardLinkFailed = false;
    m_reportedUnkept = 0;
    QString result;
    TreeWalkGuard walk(top);
    TargetLevel level;
    level.folder = &top;
    treeCopy(source, st, level, !topExisted, masks, &result, &walk);
    flushReplacements(&result);
    m_hardLinks.clear();
    if (m_stop.load())
        return QStringLiteral("Скрипт прерван");
    return result;
}

void ScriptWrapper::treeCopy(const QString& source, const NativeFileSystem::Status& sourceStatus, TargetLevel& level,
                             bool finishTarget, const QVector<QRegularExpression>& masks, QString* result,
                             TreeWalkGuard* walk)
{
    // A folder reached again (a bind mount of one of its ancestors) is copied once.
    if (!walk->enter(sourceStatus))
        return;
    DestinationFolder& target = *level.folder;
    // A folder an earlier run gave read-only bits is opened up for the owner while its content is written.
    if (target.isOpen())
        target.openForWriting();

    // One listing taken before anything is copied, so that a target inside the source is not walked again.
    const DirectoryListing listing = DirectoryListing::read(source, &m_stop);
    if (m_stop.load())
        return;
    const QString absolute = NativePath::absolutePath(source);
    if (!listing.isComplete())
        *result += QStringLiteral("Невозможно прочитать ") + source + QLatin1Char(' ') + listing.errorText()
            + QLatin1Char('\n');
    // Every entry is reached by name in the folder open here, which must be the folder whose status was read: one
    // replaced by a link meanwhile is not entered.
    const NativeFileSystem::Folder folder = NativeFileSystem::Folder::open(absolute);
    if (!folder.isOpen()) {
        if (listing.isComplete())
            *result += QStringLiteral("Невозможно прочитать ") + source + QLatin1Char(' ') + SystemError::text()
                + QLatin1Char('\n');
        return;
    }
    struct stat opened;
    if (::fstat(folder.descriptor(), &opened) != 0) {
        *result += QStringLiteral("Невозможно прочитать ") + source + QLatin1Char(' ') + SystemError::text()
            + QLatin1Char('\n');
        return;
    }
    if (opened.st_dev != sourceStatus.device || opened.st_ino != sourceStatus.inode) {
        *result += QStringLiteral("Невозможно прочитать ") + source + QLatin1Char(' ') + SystemError::textFor(ELOOP)
            + QLatin1Char('\n');
        return;
    }

    // Files first, links of every kind among them: a link is copied as a link and never followed, so that
    // nothing outside the source is read.
    for (const DirectoryListing::Entry& entry : listing.entries()) {
        if (entry.isFolder && !entry.isSymLink)
            continue;
        if (m_stop.load() || level.failed)
            return;
        // Our own temporary files (a copy writing now, or what a killed one left) are no files to copy.
        if (!matchesMasks(entry.name, masks) || NativeFile::isOwnTemporaryName(entry.name))
            continue;
        copyTreeEntry(folder, absolute + NativePath::separator() + entry.name, entry.name, level, result);
    }
    for (const DirectoryListing::Entry& entry : listing.entries()) {
        if (!entry.isFolder || entry.isSymLink)
            continue;
        if (m_stop.load() || level.failed)
            return;
        const QString sub = source + NativePath::separator() + entry.name;
        NativeFileSystem::Status subStatus;
        if (!NativeFileSystem::linkStatusAt(folder, entry.name, &subStatus)) {
            *result += QStringLiteral("Невозможно прочитать ") + sub + QLatin1Char(' ') + SystemError::text()
                + QLatin1Char('\n');
            continue;
        }
        // Replaced by a link or a file since the listing: not walked.
        if (!subStatus.isFolder || walk->wasEntered(subStatus))
            continue;
        if (walk->reachesTop(subStatus)) {
            *result += QStringLiteral("Адресатом каталогов источника или приемника задан его же подкаталог ") + sub
                + QStringLiteral(" -> ") + walk->top().path() + QLatin1Char('\n');
            continue;
        }
        DestinationFolder child(&target, entry.name, int(subStatus.permissions | ownerAll));
        // A file, link or node that an earlier run left where the folder now is gives way to it.
        child.setReplaceOtherKind();
        child.openExisting();
        TargetLevel childLevel;
        childLevel.folder = &child;
        childLevel.parent = &level;
        treeCopy(sub, subStatus, childLevel, true, masks, result, walk);
    }
    if (finishTarget && target.isOpen() && !m_stop.load())
        finishFolder(folder, sourceStatus, target, result);
}

bool ScriptWrapper::makeLevel(TargetLevel& level, QString* result)
{
    DestinationFolder& folder = *level.folder;
    if (folder.isOpen())
        return true;
    if (level.failed)
        return false;
    // The folder above is made first, so that a failure is told for the folder that failed, and only once.
    if (level.parent && !makeLevel(*level.parent, result)) {
        level.failed = true;
        return false;
    }
    const bool made = folder.make();
    if (folder.permissionsFailed())
        *result += QStringLiteral("Невозможно установить аттрибуты ") + folder.path() + QLatin1Char('\n');
    if (!made) {
        level.failed = true;
        if (folder.state() == DestinationFolder::State::Link)
            *result += QStringLiteral("Ссылка в приемнике не используется: ") + folder.linkPath() + QLatin1Char('\n');
        else
            *result += QStringLiteral("Невозможно создать ") + folder.path() + QLatin1Char(' ') + folder.errorText()
                + QLatin1Char('\n');
        return false;
    }
    return true;
}

void ScriptWrapper::copyTreeEntry(const NativeFileSystem::Folder& sourceFolder, const QString& path,
                                  const QString& name, TargetLevel& level, QString* result)
{
    NativeFileSystem::Status status;
    if (!NativeFileSystem::linkStatusAt(sourceFolder, name, &status)) {
        *result += QStringLiteral("Невозможно прочитать ") + path + QLatin1Char(' ') + SystemError::text()
            + QLatin1Char('\n');
        return;
    }
    if (status.isRegularFile) {
        copyTreeFile(sourceFolder, path, name, status, level, result);
    } else if (status.isSymLink || status.isFifo || status.isDevice) {
        copySpecialEntry(sourceFolder, path, name, status, level, result);
    } else if (status.isSocket) {
        // A socket lives only while its program listens; a restore cannot bring it back.
        *result += QStringLiteral("Сокет пропущен: ") + path + QLatin1Char('\n');
    }
}

void ScriptWrapper::copyTreeFile(const NativeFileSystem::Folder& sourceFolder, const QString& path, const QString& name,
                                 const NativeFileSystem::Status& status, TargetLevel& level, QString* result)
{
    DestinationFolder& folder = *level.folder;
    const QString destFile = folder.path() + NativePath::separator() + name;
    // Only files with several names are remembered, so that a tree of ordinary files costs nothing more.
    const bool severalNames = status.linkCount > 1;
    const HardLinkKey key{status.device, status.inode};
    if (severalNames && !m_hardLinkFailed) {
        const auto first = m_hardLinks.constFind(key);
        if (first != m_hardLinks.constEnd()) {
            if (!makeLevel(level, result))
                return;
            // The first name may still wait for its place.
            flushReplacements(result);
            if (linkToFirstName(*first, folder, name, destFile, result))
                return;
        }
    }
    // Opened before its folder is made, so that a file that cannot be read leaves no empty folder behind.
    NativeFile input = NativeFile::openForReadingAt(sourceFolder.descriptor(), name);
    if (!input.isOpen()) {
        *result += QStringLiteral("Невозможно прочитать ") + path + QLatin1Char(' ') + SystemError::text()
            + QLatin1Char('\n');
        return;
    }
    if (!makeLevel(level, result))
        return;
    NativeFileSystem::Status destStatus;
    bool destExists = folder.entryStatus(name, &destStatus);
    // A folder where the file now is: the file takes its place, and the folder's old content goes with it. A link
    // or a node there is replaced by the rename of the copy, never written through.
    if (destExists && destStatus.isFolder) {
        QString stayed;
        if (!folder.removeTree(name, &stayed)) {
            *result += QStringLiteral("Невозможно удалить ") + stayed + QLatin1Char(' ') + SystemError::text()
                + QLatin1Char('\n');
            return;
        }
        destExists = false;
    }
    // A copy that holds the very bytes of the source is the copy again, byte for byte: only its properties may need
    // the source's, and the old copy is not freed and written anew to the same end (freeing costs as much as the
    // copy itself).
    if (destExists && destStatus.isRegularFile && destStatus.size == input.info().size) {
        NativeFile existing = NativeFile::openForReadingAt(folder.descriptor(), name);
        if (existing.isOpen()
            && ContentTransfer::sameContent(input, existing, m_buffer.data(), m_secondBuffer.data(), chunkSize,
                                            m_stop)) {
            existing.close();
            updateCopyProperties(input, folder, name, status, destStatus, result);
            if (severalNames)
                m_hardLinks.insert(key,
                                   HardLinkCopy{NativePath::encoded(destFile), destStatus.device, destStatus.inode});
            return;
        }
        if (m_stop.load())
            return;
    }
    // A file not yet in the target is written in place: copyDir copies every file again each time it runs, so
    // an incomplete one left by a crash is replaced by the next copyDir. copyFile keeps the temporary file, since
    // a script may decide by the target's date whether to copy at all.
    FileReplacement::Commit commit;
    const QString failure
        = writeCopy(input, folder, name, destExists, FileReplacement::NewFile::InPlace, destFile, &commit, true);
    if (commit.failure == FileReplacement::Failure::None)
        noteUnkept(commit.unkept, destFile, result);
    if (!failure.isEmpty()) {
        *result += failure + QLatin1Char('\n');
        return;
    }
    if (severalNames)
        m_hardLinks.insert(key, HardLinkCopy{NativePath::encoded(destFile), commit.device, commit.inode});
    if (m_batch.isFull())
        flushReplacements(result);
}

void ScriptWrapper::updateCopyProperties(NativeFile& input, DestinationFolder& folder, const QString& name,
                                         const NativeFileSystem::Status& status,
                                         const NativeFileSystem::Status& destStatus, QString* result)
{
    EntryMetadata::Attributes attributes;
    if (!EntryMetadata::readAttributes(input.descriptor(), &attributes))
        attributes.clear();
    EntryMetadata::Attributes current;
    if (!EntryMetadata::readAttributes(EntryMetadata::entryPath(folder.descriptor(), NativePath::encoded(name)), false,
                                       &current))
        current.clear();
    const timespec& a = status.modificationTime;
    const timespec& b = destStatus.modificationTime;
    if (attributes == current && !EntryMetadata::modeOrOwnerDiffers(status, destStatus) && a.tv_sec == b.tv_sec
        && a.tv_nsec == b.tv_nsec)
        return;
    const QString destFile = folder.path() + NativePath::separator() + name;
    bool modeSet = true;
    const unsigned unkept = folder.applyMetadata(name, status, attributes, &current, &modeSet);
    if (!modeSet)
        *result += QStringLiteral("Невозможно установить аттрибуты ") + destFile + QLatin1Char('\n');
    noteUnkept(unkept, destFile, result);
}

void ScriptWrapper::flushReplacements(QString* result)
{
    // The replacements reach the disk with one sync and only then take their places; one that cannot is named, its
    // old copy kept.
    for (const ReplacementBatch::Failure& failure : m_batch.flush())
        *result += QStringLiteral("Невозможно удалить ") + failure.path + QLatin1Char(' ') + failure.errorText
            + QLatin1Char('\n');
}

bool ScriptWrapper::linkToFirstName(const HardLinkCopy& first, DestinationFolder& folder, const QString& name,
                                    const QString& destFile, QString* result)
{
    if (folder.placeHardLink(name, first.path, first.device, first.inode))
        return true;
    // A file system without hard links (FAT, some network mounts) gets a copy of its own for each name; one that
    // only refuses more names of this file is tried again for the next.
    const int code = errno;
    if (code == EPERM || code == EOPNOTSUPP || code == EXDEV || code == EMLINK) {
        m_hardLinkFailed = code != EMLINK;
        noteUnkept(EntryMetadata::HardLinks, destFile, result);
    }
    return false;
}

void ScriptWrapper::copySpecialEntry(const NativeFileSystem::Folder& sourceFolder, const QString& path,
                                     const QString& name, const NativeFileSystem::Status& status, TargetLevel& level,
                                     QString* result)
{
    // The entry has the same name in both folders.
    const QByteArray entryName = NativePath::encoded(name);
    QByteArray linkTarget;
    if (status.isSymLink && !NativeFileSystem::readLink(sourceFolder.descriptor(), entryName, &linkTarget)) {
        *result += QStringLiteral("Невозможно прочитать ") + path + QLatin1Char(' ') + SystemError::text()
            + QLatin1Char('\n');
        return;
    }
    if (!makeLevel(level, result))
        return;
    DestinationFolder& folder = *level.folder;
    const QString destFile = folder.path() + NativePath::separator() + name;
    // Made under a temporary name and renamed over whatever has the name, a folder there removed first.
    const bool placed = status.isSymLink ? folder.placeLink(name, linkTarget)
                                         : folder.placeNode(name, status.mode, status.specialDevice);
    if (!placed) {
        const int code = errno;
        // A file system without links (FAT), or device nodes for an ordinary user: said once, the copy goes on.
        if (code == EPERM || code == EOPNOTSUPP) {
            noteUnkept(status.isSymLink ? EntryMetadata::SymbolicLinks : EntryMetadata::DeviceFiles, destFile, result);
            return;
        }
        *result += QStringLiteral("Невозможно создать ") + destFile + QLatin1Char(' ') + SystemError::textFor(code)
            + QLatin1Char('\n');
        return;
    }
    if (status.isSymLink) {
        noteUnkept(EntryMetadata::applyToLink(folder.descriptor(), entryName, status), destFile, result);
        return;
    }
    EntryMetadata::Attributes attributes;
    if (!EntryMetadata::readAttributes(EntryMetadata::entryPath(sourceFolder.descriptor(), entryName), false,
                                       &attributes))
        attributes.clear();
    // A new node may have inherited the folder's default ACL, which the source's attributes replace.
    EntryMetadata::Attributes current;
    if (!EntryMetadata::readAttributes(EntryMetadata::entryPath(folder.descriptor(), entryName), false, &current))
        current.clear();
    bool modeSet = true;
    const unsigned unkept = folder.applyMetadata(name, status, attributes, &current, &modeSet);
    if (!modeSet)
        *result += QStringLiteral("Невозможно установить аттрибуты ") + destFile + QLatin1Char('\n');
    noteUnkept(unkept, destFile, result);
}

void ScriptWrapper::finishFolder(const NativeFileSystem::Folder& sourceFolder,
                                 const NativeFileSystem::Status& sourceStatus, DestinationFolder& target,
                                 QString* result)
{
    // A folder gets its bits and times once its content is written, since each entry written changes its time.
    EntryMetadata::Attributes attributes;
    // Attributes that cannot be read are left as the copy has them rather than taken away.
    if (!EntryMetadata::readAttributes(EntryMetadata::descriptorPath(sourceFolder.descriptor()), true, &attributes)
        && !EntryMetadata::readAttributes(EntryMetadata::descriptorPath(target.descriptor()), true, &attributes))
        attributes.clear();
    bool modeSet = true;
    const unsigned unkept = target.finish(sourceStatus, attributes, &modeSet);
    m_batch.keepTimes(target, sourceStatus.accessTime, sourceStatus.modificationTime);
    if (!modeSet)
        *result += QStringLiteral("Невозможно установить аттрибуты ") + target.path() + QLatin1Char('\n');
    noteUnkept(unkept, target.path(), result);
}

void ScriptWrapper::noteUnkept(unsigned properties, const QString& path, QString* result)
{
    const unsigned fresh = properties & ~m_reportedUnkept;
    if (fresh == 0)
        return;
    m_reportedUnkept |= fresh;
    for (const EntryMetadata::Property property : EntryMetadata::propertiesOf(fresh))
        *result += QStringLiteral("Приемник не сохраняет ") + EntryMetadata::propertyText(property)
            + QStringLiteral(", например: ") + path + QLatin1Char('\n');
}

QString ScriptWrapper::clearDir(QString folder, QString Filters, QString Age)
{
    if (m_interrupted.load())
        return QStringLiteral("Скрипт прерван");
    QString result;
    const QString filters = Filters.isEmpty() ? QStringLiteral("*") : Filters;
    // Only an empty age or "All" means every file; "7.0" or "7д" is a mistake, and taking it for "all" would
    // remove what the script meant to keep.
    const bool allAges = Age.isEmpty() || Age == QLatin1String("All");
    bool isNumber = false;
    const int age = allAges ? 0 : Age.toInt(&isNumber, 10);
    if (!allAges && !isNumber)
        return QStringLiteral("Неверно задан возраст файлов ") + Age;
    const QString path = withoutTrailingSeparators(folder);
    // "/" loses its only character to the separator rule; a link to it or /proc/self/root is the root too.
    if ((path.isEmpty() && !folder.isEmpty()) || PathIdentity::isRoot(path))
        return QStringLiteral("Очистка корневого каталога запрещена ") + folder;
    if (!m_stop.load()) {
        // The folder the script names is reached by its path, links included; everything below it by descriptor,
        // never by a path that a link swapped in meanwhile could lead elsewhere.
        OpenedFolder top = OpenedFolder::openTop(NativePath::encoded(NativePath::extendedLengthPath(path)));
        if (top.isOpen())
            treeClear(top, path, NativePath::absolutePath(path), splitMasks(filters), age, allAges, &result);
        else
            result += unreadableLine(path);
    }
    if (filters == QLatin1String("*") && allAges && !path.endsWith(QLatin1Char(':')) && !path.endsWith(QLatin1Char('$'))
        && path.size() > 2) {
        // After a stop request nothing more is removed; the folder is then known to keep what was not cleared.
        if (m_interrupted.load() || !NativeFileSystem::removeFolder(path))
            result += QStringLiteral("Невозможно удалить ") + path + QLatin1Char('\n');
    }
    return result;
}

void ScriptWrapper::treeClear(OpenedFolder& folder, const QString& shown, const QString& absolute,
                              const QVector<QRegularExpression>& masks, int age, bool allAges, QString* result)
{
    if (m_stop.load())
        return;
    QVector<OpenedFolder::Entry> entries;
    // A folder that cannot be read keeps what it holds, which the script must learn.
    if (!folder.list(&entries, &m_stop))
        *result += unreadableLine(shown);
    const QDate today = m_clock->currentDateTime().date();
    // Links to folders are removed as links with the files, never followed, so that a clearing cannot reach
    // outside the folder it was given.
    for (const OpenedFolder::Entry& entry : qAsConst(entries)) {
        const mode_t kind = entry.status.st_mode & S_IFMT;
        if (entry.statusError != 0 || (kind != S_IFREG && kind != S_IFLNK))
            continue;
        if (m_stop.load())
            return;
        const QString name = NativePath::decoded(entry.name);
        if (!matchesMasks(name, masks))
            continue;
        if (!allAges) {
            // A link is as old as what it leads to, and as old as itself when that is gone.
            timespec modified = entry.status.st_mtim;
            struct stat target;
            if (kind == S_IFLNK && ::fstatat(folder.descriptor(), entry.name.constData(), &target, 0) == 0)
                modified = target.st_mtim;
            const qint64 days = modificationDate(modified).daysTo(today);
            if (days <= 0 || days <= age)
                continue;
        }
        if (!folder.removeEntry(entry.name))
            *result
                += QStringLiteral("Ошибка удаления ") + absolute + NativePath::separator() + name + QLatin1Char('\n');
    }
    for (const OpenedFolder::Entry& entry : qAsConst(entries)) {
        if (!entry.isFolder() && !(entry.statusError != 0 && entry.listedAsFolder))
            continue;
        // After a stop request nothing more is removed, not even an empty folder.
        if (m_stop.load())
            return;
        const QString name = NativePath::decoded(entry.name);
        const QString sub = shown + NativePath::separator() + name;
        if (entry.statusError != 0) {
            *result += unreadableLine(sub, entry.statusError);
            continue;
        }
        // A disk, a network share or a bind mount inside the folder is not the script's to clear.
        if (folder.isMountPoint(entry.name)) {
            *result += QStringLiteral("Пропущена точка монтирования ") + sub + QLatin1Char('\n');
            continue;
        }
        OpenedFolder subFolder = folder.openSubFolder(entry);
        if (!subFolder.isOpen()) {
            const int error = errno;
            *result += unreadableLine(sub, error);
            // An empty folder goes even when it cannot be read, as long as it is the one listed.
            if (error != ESTALE)
                folder.removeSubFolder(entry.name);
            continue;
        }
        // The owner's full access makes the sub-folder's entries removable, as the normal attribute does for a
        // read-only folder elsewhere; it is put back when the folder stays.
        subFolder.openUpForOwner();
        treeClear(subFolder, sub, absolute + NativePath::separator() + name, masks, age, allAges, result);
        if (m_stop.load() || !folder.removeSubFolder(entry.name))
            subFolder.restorePermissions();
    }
}

QString ScriptWrapper::deleteFile(QString fileName)
{
    if (m_interrupted.load())
        return QStringLiteral("Скрипт прерван");
    if (forcedRemove(fileName))
        return QString();
    return QStringLiteral("Невозможно удалить ") + fileName;
}

QString ScriptWrapper::executeFile(QString filename, QString app_arg, QString app_dir, bool wait)
{
    const QString refusal = startRefusal(filename);
    if (!refusal.isEmpty())
        return refusal;
    const QString folder = workingFolder(filename, app_dir);
    const QStringList arguments = programArguments(app_arg);
    const DetachedProcess::Mode mode = wait ? DetachedProcess::Mode::Waitable : DetachedProcess::Mode::Forget;
    qint64 processId = 0;
    if (!DetachedProcess::start(filename, arguments, folder, mode, &processId))
        return QStringLiteral("Невозможно выполнить ") + filename;
    if (!wait)
        return QString();
    DetachedProcess::End end = DetachedProcess::End::Exited;
    if (!DetachedProcess::waitForEnd(processId, &m_interrupted, &end))
        return QStringLiteral("Невозможно получить хендл ") + filename;
    // A stop request ends the wait, never the program; the script must not go on as if it had ended.
    if (end == DetachedProcess::End::NotWaitedFor)
        abortIfInterrupted();
    return QString();
}

QString ScriptWrapper::runFile(QString filename, QString app_arg, QString app_dir, bool wait)
{
    const QString refusal = startRefusal(filename);
    if (!refusal.isEmpty())
        return refusal;
    const QString folder = workingFolder(filename, app_dir);
    const QString failure = QStringLiteral("Ошибка запуска процесса ") + filename;
    if (wait) {
        // Started as executeFile starts it, so that a stop request can end the wait and leave the program running.
        qint64 processId = 0;
        if (!DetachedProcess::start(filename, programArguments(app_arg), folder, DetachedProcess::Mode::Waitable,
                                    &processId))
            return failure;
        DetachedProcess::End end = DetachedProcess::End::Exited;
        if (!DetachedProcess::waitForEnd(processId, &m_interrupted, &end) || end == DetachedProcess::End::Killed)
            return failure;
        if (end == DetachedProcess::End::NotWaitedFor)
            abortIfInterrupted();
        return QString();
    }
    // The shell's open action: a program is started directly, with the parameter text split as a command
    // line is, never by a shell; anything else goes to the desktop's associated program.
    const QFileInfo info(filename);
    QString program;
    if (info.exists()) {
        if (info.isFile() && info.isExecutable())
            program = info.absoluteFilePath();
        else if (QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())))
            return QString();
        else
            return failure;
    } else if (!filename.contains(QLatin1Char('/'))) {
        program = QStandardPaths::findExecutable(filename);
    }
    if (program.isEmpty())
        return failure;
    if (!DetachedProcess::start(program, QProcess::splitCommand(app_arg), folder, DetachedProcess::Mode::Forget,
                                nullptr))
        return failure;
    return QString();
}

QString ScriptWrapper::getLocation(QString name)
{
    static const struct
    {
        const char* name;
        QStandardPaths::StandardLocation location;
    } locations[] = {
        {"Desktop", QStandardPaths::DesktopLocation},   {"Documents", QStandardPaths::DocumentsLocation},
        {"Fonts", QStandardPaths::FontsLocation},       {"Applications", QStandardPaths::ApplicationsLocation},
        {"Music", QStandardPaths::MusicLocation},       {"Movies", QStandardPaths::MoviesLocation},
        {"Pictures", QStandardPaths::PicturesLocation}, {"Temp", QStandardPaths::TempLocation},
        {"Home", QStandardPaths::HomeLocation},         {"Data", QStandardPaths::GenericDataLocation},
        {"Cache", QStandardPaths::CacheLocation},
    };
    for (const auto& l : locations) {
        if (name == QLatin1String(l.name))
            return QStandardPaths::writableLocation(l.location);
    }
    return QString();
}

qint64 ScriptWrapper::GetDiskFreeSp(QString Disk)
{
    qint64 bytes = 0;
    // -1 tells a failed query apart from a full disk.
    if (!NativeFileSystem::freeSpace(Disk, &bytes))
        return -1;
    return bytes >> 20;
}

qint64 ScriptWrapper::GetDirSize(QString dir)
{
    if (m_stop.load())
        return 0;
    NativeFileSystem::Status st;
    if (NativeFileSystem::status(dir, &st) && !st.isFolder)
        return st.isRegularFile ? st.size : 0;
    const DirectoryListing listing = DirectoryListing::read(dir, &m_stop, DirectoryListing::Sizes::Read);
    qint64 sum = 0;
    for (const DirectoryListing::Entry& entry : listing.entries()) {
        if (m_stop.load())
            break;
        if (entry.isSymLink)
            continue;
        if (entry.isFolder)
            sum += GetDirSize(dir + NativePath::separator() + entry.name);
        else
            sum += entry.size;
    }
    return sum;
}

void ScriptWrapper::quit()
{
    m_stop.store(true);
}

void ScriptWrapper::pause(int milliseconds)
{
    const qint64 started = m_clock->monotonicMs();
    for (;;) {
        const qint64 left = milliseconds - (m_clock->monotonicMs() - started);
        if (left <= 0 || m_interrupted.load()) {
            abortIfInterrupted();
            return;
        }
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, pauseStepMs)));
    }
}

QVector<QRegularExpression> ScriptWrapper::splitMasks(const QString& filters)
{
    const QString text = filters.isEmpty() ? QStringLiteral("*") : filters;
    QVector<QRegularExpression> masks;
    const QStringList pieces = text.split(QLatin1Char(';'));
    for (const QString& piece : pieces) {
        QRegularExpression mask(
            QRegularExpression::anchoredPattern(QRegularExpression::wildcardToRegularExpression(piece)));
        mask.optimize();
        masks.append(mask);
    }
    return masks;
}

bool ScriptWrapper::matchesMasks(const QString& name, const QVector<QRegularExpression>& masks)
{
    const QString text = NativePath::validText(name);
    return std::any_of(masks.cbegin(), masks.cend(),
                       [&text](const QRegularExpression& mask) { return mask.match(text).hasMatch(); });
}

QString ScriptWrapper::withoutTrailingSeparators(QString path)
{
    while (!path.isEmpty() && isSeparator(path.at(path.size() - 1)))
        path.chop(1);
    return path;
}

QStringList ScriptWrapper::programArguments(const QString& app_arg)
{
    // An empty text passes no argument, rather than one empty argument that programs take for a name.
    if (app_arg.isEmpty())
        return QStringList();
    return app_arg.split(QLatin1Char(' '));
}

QString ScriptWrapper::startRefusal(const QString& filename) const
{
    // A stop request ends what the script does, even between the abort and the script's next statement.
    if (m_interrupted.load())
        return QStringLiteral("Скрипт прерван");
    if (filename.isEmpty())
        return QStringLiteral("Имя файла не задано");
    return QString();
}

QString ScriptWrapper::workingFolder(const QString& filename, const QString& app_dir)
{
    if (!app_dir.isEmpty())
        return app_dir;
    return QFileInfo(filename).absolutePath();
}

void ScriptWrapper::abortIfInterrupted()
{
    QScriptEngine* scriptEngine = engine();
    if (m_interrupted.load() && scriptEngine && scriptEngine->isEvaluating())
        scriptEngine->abortEvaluation(QScriptValue());
}

bool ScriptWrapper::forcedRemove(const QString& path)
{
    return ForcedRemoval::removeFile(path);
}
