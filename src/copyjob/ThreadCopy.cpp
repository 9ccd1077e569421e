#include "copyjob/ThreadCopy.h"

#include "copyjob/PreviousVersion.h"
#include "copyjob/VersionListing.h"
#include "copyjob/VersionPruning.h"
#include "job/RunState.h"
#include "job/RunSummary.h"
#include "platform/Clock.h"
#include "platform/ContentTransfer.h"
#include "platform/DestinationFolder.h"
#include "platform/DirectoryListing.h"
#include "platform/EntryMetadata.h"
#include "platform/FileDigest.h"
#include "platform/FileReplacement.h"
#include "platform/HardLink.h"
#include "platform/ListingAhead.h"
#include "platform/NativeFile.h"
#include "platform/NativeFileSystem.h"
#include "platform/NativePath.h"
#include "platform/PathIdentity.h"
#include "platform/SystemError.h"
#include "platform/TreeSize.h"
#include "platform/TreeWalkGuard.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <vector>

namespace {

constexpr uint ownerAll = 0700;

// Last modification at the millisecond, the precision at which Qt compares file times; an integer, since every
// local-time QDateTime reads the time zone file again.
qint64 modificationMs(const NativeFileSystem::Status& status)
{
    return qint64(status.modificationTime.tv_sec) * 1000 + status.modificationTime.tv_nsec / 1000000;
}

QString fileNamePart(const QString& path)
{
    return path.mid(path.lastIndexOf(NativePath::separator()) + 1);
}

// A Linux name may hold a line break, which would split its log line in two once the log is stored, and bytes
// that are not UTF-8, which the database would store as "?": both are shown as the escapes a reader knows.
QString oneLine(const QString& line)
{
    QString shown;
    shown.reserve(line.size());
    for (const QChar c : line) {
        if (c == QLatin1Char('\n'))
            shown += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            shown += QLatin1String("\\r");
        else if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF)
            shown += QStringLiteral("\\x") + QString::number(c.unicode() - 0xDC00, 16);
        else
            shown += c;
    }
    return shown;
}

// Notes which folders of a destination chain were there when it was opened, and adds those the copy made by the
// time it is done with the chain to `total`.
class FoldersMade
{
public:
    FoldersMade(const std::vector<std::unique_ptr<DestinationFolder>>& chain, qint64* total)
        : m_chain(chain)
        , m_total(total)
    {
        for (const auto& folder : chain)
            m_existed.push_back(folder->isOpen());
    }
    ~FoldersMade()
    {
        for (size_t i = 0; i < m_chain.size() && i < m_existed.size(); ++i)
            *m_total += !m_existed[i] && m_chain[i]->isOpen() ? 1 : 0;
    }
    FoldersMade(const FoldersMade&) = delete;
    FoldersMade& operator=(const FoldersMade&) = delete;

private:
    const std::vector<std::unique_ptr<DestinationFolder>>& m_chain;
    qint64* m_total;
    std::vector<bool> m_existed;
};

void removeTrailingSeparators(QString& path)
{
    while (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        path.chop(1);
}

// One path equals the other or lies inside it. The texts compared without letter case only ever add a refusal;
// what decides is what the two paths are, however they are written.
bool isNested(const QString& first, const QString& second)
{
    const QString a = QDir::toNativeSeparators(first);
    const QString b = QDir::toNativeSeparators(second);
    const QString& shorter = a.size() <= b.size() ? a : b;
    const QString& longer = a.size() <= b.size() ? b : a;
    if (longer.startsWith(shorter, Qt::CaseInsensitive)
        && (longer.size() == shorter.size() || longer.at(shorter.size()) == NativePath::separator()))
        return true;
    return PathIdentity::areNested(first, second);
}

} // namespace

ThreadCopy::ThreadCopy(QObject* parent)
    : QThread(parent)
{
    // The decisions cross to the owner's thread by a queued connection.
    qRegisterMetaType<CopyDecision>();
    qRegisterMetaType<QVector<CopyDecision>>();
    qRegisterMetaType<CopyDecisionTotals>();
    connect(this, &QThread::finished, this, &ThreadCopy::do_stopped_);
}

ThreadCopy::~ThreadCopy()
{
    m_stop.store(true);
    // Destroying a QThread whose run() is still going would abort the program; the stop flag ends it soon.
    wait();
    if (m_sizeCount.joinable())
        m_sizeCount.join();
}

void ThreadCopy::setTaskParams(const QString& taskname, const QStringList& sourcefilesnames, const QString& destdir,
                               qint64 taskId, bool create_add_dir, const QString& name_add_dir, bool docleardest,
                               bool notrewrite, bool reWrite, bool exDate, const QString& ex_Date_Copy, int condition,
                               const QAbstractItemModel* ext, const QAbstractItemModel* files,
                               const QAbstractItemModel* dirs, bool exSize, int condition_2, qint64 ex_Size_Copy,
                               int sizeCombo, bool do_before, const QString& execute_before,
                               const QString& execute_before_cmd, const QString& execute_before_dir, bool do_after,
                               const QString& execute_after, const QString& execute_after_cmd,
                               const QString& execute_after_dir, bool cmp_md5, bool ext_log, bool viewMessages,
                               bool stream_waiting, bool copy_empty_dir, bool do_add_dir, bool noRecursive)
{
    // The fields follow the parameters one for one, which the adapter's test checks field by field.
    setOptions(CopyJobOptions{taskname,
                              sourcefilesnames,
                              destdir,
                              taskId,
                              create_add_dir,
                              name_add_dir,
                              docleardest,
                              notrewrite,
                              reWrite,
                              exDate,
                              ex_Date_Copy,
                              condition,
                              FilterTable::fromModel(ext),
                              FilterTable::fromModel(files),
                              FilterTable::fromModel(dirs),
                              exSize,
                              condition_2,
                              ex_Size_Copy,
                              sizeCombo,
                              do_before,
                              execute_before,
                              execute_before_cmd,
                              execute_before_dir,
                              do_after,
                              execute_after,
                              execute_after_cmd,
                              execute_after_dir,
                              cmp_md5,
                              ext_log,
                              viewMessages,
                              stream_waiting,
                              copy_empty_dir,
                              do_add_dir,
                              noRecursive});
}

void ThreadCopy::setOptions(const CopyJobOptions& given)
{
    m_options = given;
    // A restore brings back what the user chose as it is: the filters, the clearing, the programs and the versions
    // of the task belong to its backups.
    if (given.purpose == CopyPurpose::Restore) {
        m_options.create_add_dir = false;
        m_options.docleardest = false;
        m_options.notrewrite = false;
        m_options.reWrite = false;
        m_options.exDate = false;
        m_options.exSize = false;
        m_options.do_before = false;
        m_options.do_after = false;
        m_options.ext = FilterTable();
        m_options.files = FilterTable();
        m_options.dirs = FilterTable();
        m_options.versions = VersionPolicy();
        m_options.cleanVersions.clear();
        m_options.failedVersions.clear();
    }
    const CopyJobOptions& options = m_options;
    m_sourcefilesnames = options.sourcefilesnames;
    m_destdir = options.destdir;
    m_filters.setDateRule(options.condition, options.ex_Date_Copy);
    m_filters.setTables(options.ext, options.files, options.dirs);
    m_filters.setSizeRule(options.condition_2, options.ex_Size_Copy, options.sizeCombo);
    m_before = ExternalProgram{options.do_before, options.execute_before, options.execute_before_cmd,
                               options.execute_before_dir};
    m_after = ExternalProgram{options.do_after, options.execute_after, options.execute_after_cmd,
                              options.execute_after_dir};
}

QStringList ThreadCopy::logLines() const
{
    return m_log.lines();
}

RunCounts ThreadCopy::runCounts() const
{
    QMutexLocker lock(&m_totalsLock);
    return m_publishedCounts;
}

bool ThreadCopy::sourceWasEmpty() const
{
    QMutexLocker lock(&m_totalsLock);
    return m_sourceEmpty;
}

void ThreadCopy::requestStop()
{
    // The line goes in before the flag is set, so that whatever the job logs on seeing the stop follows it.
    appendLog(taskLine(QStringLiteral(" попытка принудительного останова")));
    m_stop.store(true);
}

void ThreadCopy::setByteTotal(qint64 bytes)
{
    m_byteTotal = bytes;
    m_percent = 0;
}

void ThreadCopy::setClock(const Clock* clock)
{
    m_log.setClock(clock);
}

void ThreadCopy::run()
{
    // The stop flag is left as it is: a stop requested before the thread ran still counts.
    m_log.startRun();
    if (dryRun()) {
        runDry();
        return;
    }
    m_counts = RunCounts();
    m_counts.started = clock().currentDateTime();
    m_counts.copied = m_counts.replaced = m_counts.skipped = m_counts.failed = 0;
    m_counts.bytesWritten = m_counts.foldersMade = m_counts.removed = 0;
    m_entriesMet = 0;
    m_activity = JobActivity();
    m_activity.taskId = m_options.taskId;
    emit setTaskStatus(m_options.taskId, RunStates::text(RunState::Running), false);
    const QString startLine = taskLine(QStringLiteral(" Начало работы: ") + timeStamp());
    appendLog(startLine);
    if (m_options.viewMessages)
        emit WriteLnConsole(startLine);

    if (!prepareDestination()) {
        writeClosingLines(m_log.elapsedMs(), false);
        flushDecisions();
        emit save_thread_log(m_options.taskId, logLines());
        return;
    }
    {
        QMutexLocker lock(&m_totalsLock);
        m_effectiveDestination = m_destdir;
    }
    // The clearing comes after the copy and removes only what the copy did not write or keep, so that a run that is
    // killed, fills the disk or cannot read a source never leaves the backup without its old copy.
    bool clearing = m_options.docleardest && clearingAllowed();
    if (!runExternalCommand(ProgramLauncher::Moment::Before)) {
        writeClosingLines(m_log.elapsedMs(), false);
        emit save_thread_log(m_options.taskId, logLines());
        return;
    }
    // The program before the copy may have taken a source away (unmounted a disk, emptied a folder); without one the
    // sources are as the checks found them, and their trees are not read a second time.
    if (m_before.enabled && !m_before.program.isEmpty())
        clearing = clearing && clearingAllowed();
    if (clearing)
        m_kept = std::make_unique<QSet<QByteArray>>();
    // Looked for after the program before the copy, which may have mounted the destination.
    findPreviousVersion();
    countSourceSizes();
    copySources();
    // Only a walk that met no file, with nothing gone wrong or stopped, tells that the sources are empty.
    const bool sourceEmpty = m_entriesMet == 0 && m_failures == 0 && !m_stop.load();
    {
        QMutexLocker lock(&m_totalsLock);
        m_sourceEmpty = sourceEmpty;
    }
    m_previousVersion.reset();
    noteVersionMade();
    if (clearing)
        clearWhatWasNotCopied();
    const bool normalEnd = runExternalCommand(ProgramLauncher::Moment::After);
    // The program after the copy is part of the run: a failure there keeps every version.
    pruneVersions();
    writeClosingLines(m_log.elapsedMs(), normalEnd);
    flushDecisions();
    emit save_thread_log(m_options.taskId, logLines());
}

void ThreadCopy::runDry()
{
    appendLog(taskLine((m_options.purpose == CopyPurpose::Verify ? QStringLiteral(" Проверка копии: ")
                                                                 : QStringLiteral(" Предварительный просмотр: "))
                       + timeStamp()));
    const bool ready = prepareDestination() && (m_options.purpose != CopyPurpose::Verify || chooseVerifiedFolder());
    if (ready) {
        {
            QMutexLocker lock(&m_totalsLock);
            m_effectiveDestination = m_destdir;
        }
        // A check looks for what no source produces the way the clearing does; a preview only when the task clears.
        const bool clearing = m_options.purpose == CopyPurpose::Verify || (m_options.docleardest && clearingAllowed());
        if (clearing)
            m_kept = std::make_unique<QSet<QByteArray>>();
        countSourceSizes();
        copySources();
        if (clearing && m_options.purpose == CopyPurpose::Preview) {
            clearWhatWasNotCopied();
        } else if (clearing && !m_stop.load()) {
            NativeFileSystem::Status destination;
            if (NativeFileSystem::status(m_destdir, &destination) && destination.isFolder)
                reportUnkept(CopyDecision::Kind::Extra);
        }
        if (m_stop.load())
            appendLog(taskLine(QStringLiteral(". Задание остановлено")));
    }
    writeClosingLines(m_log.elapsedMs(), false);
    flushDecisions();
    emit save_thread_log(m_options.taskId, logLines());
}

bool ThreadCopy::chooseVerifiedFolder()
{
    if (!m_options.create_add_dir && m_options.verifyVersion.isEmpty())
        return true;
    const QString root = m_options.create_add_dir ? m_versionRoot : m_destdir;
    QString name = m_options.verifyVersion;
    if (name.isEmpty()) {
        QVector<VersionFolder> versions;
        QString error;
        if (!VersionListing::read(root, m_versionFormat, &versions, &error)) {
            reportFailure(QStringLiteral(" Ошибка открытия: ") + root + QLatin1Char(' ') + error);
            return false;
        }
        name = VersionListing::newest(versions, QString());
        if (name.isEmpty()) {
            reportFailure(QStringLiteral(". В приемнике нет ни одной версии копии: ") + root);
            return false;
        }
    }
    // A version is a folder directly under the destination, never a path that leads elsewhere.
    if (name.contains(NativePath::separator()) || name == QLatin1String("..") || name == QLatin1String(".")) {
        reportFailure(QStringLiteral(". Неверное имя версии: ") + name);
        return false;
    }
    m_destdir = (root == QLatin1String("/") ? QString() : root) + NativePath::separator() + name;
    NativeFileSystem::Status version;
    if (!NativeFileSystem::linkStatus(m_destdir, &version) || !version.isFolder) {
        reportFailure(QStringLiteral(". Версия копии не найдена: ") + m_destdir);
        return false;
    }
    return true;
}

void ThreadCopy::reportUnkept(CopyDecision::Kind kind)
{
    const QSet<QByteArray>& kept = *m_kept;
    m_clearing.setDryRun([this, kind](const QString& path, qint64 size, bool) { decide(QString(), path, size, kind); });
    m_clearing.clearTree(m_destdir, [&kept](const QByteArray& relative) { return kept.contains(relative); });
    m_clearing.setDryRun(DestinationClearing::Listed());
}

bool ThreadCopy::prepareDestination()
{
    // A relative destination would resolve to the working folder itself, which must never be cleared or filled.
    if (m_destdir.trimmed().isEmpty()) {
        reportFailure(QStringLiteral(". Каталог приемника не задан"));
        return false;
    }
    if (QDir::isRelativePath(m_destdir))
        m_destdir = QDir::currentPath() + QLatin1Char('/') + m_destdir;
    removeTrailingSeparators(m_destdir);
    for (QString& source : m_sourcefilesnames)
        removeTrailingSeparators(source);
    if (m_options.create_add_dir) {
        const QString format = m_options.name_add_dir.isEmpty() ? QStringLiteral("dd.MM.yyyy") : m_options.name_add_dir;
        // "/" lost its only separator above.
        m_versionRoot = m_destdir.isEmpty() ? QStringLiteral("/") : m_destdir;
        m_versionFormat = format;
        m_versionName = clock().currentDateTime().toString(format);
        m_destdir += NativePath::separator() + m_versionName;
    }
    // A mask that selects no name would have "copy only" copy nothing; the task is refused as it stands.
    QString mask;
    if (m_filters.ext().findInvalidMask(&mask)) {
        reportFailure(QStringLiteral(". Маска \"") + mask + QStringLiteral("\" не является шаблоном имени файла"));
        return false;
    }
    for (int index = 0; index < m_sourcefilesnames.size(); ++index) {
        const QString& source = m_sourcefilesnames.at(index);
        const QString target = isRestore() && !m_options.restoreTargets.value(index).isEmpty()
            ? m_options.restoreTargets.at(index)
            : m_destdir;
        if (isNested(source, target)) {
            reportFailure(QStringLiteral(". Адресатом каталогов источника или приемника задан его же подкаталог ")
                          + source + QStringLiteral(" -> ") + target);
            return false;
        }
    }
    return true;
}

bool ThreadCopy::clearingAllowed()
{
    // A source that is missing at the start (an unmounted disk, a mistyped path) must not leave the backup empty;
    // on Linux an unmounted disk usually leaves its mount point behind as an empty folder, which counts the same.
    bool sourceMissing = false;
    for (const QString& source : qAsConst(m_sourcefilesnames)) {
        NativeFileSystem::Status st;
        if (!NativeFileSystem::status(source, &st)) {
            reportFailure(QStringLiteral(". Очистка каталога приемника отменена, источник не существует ") + source);
            sourceMissing = true;
        } else if (st.isFolder) {
            const DirectoryListing listing = DirectoryListing::read(source);
            // A source that cannot be read would copy nothing, so it protects its old copy like a missing one.
            if (!listing.isComplete()) {
                reportFailure(QStringLiteral(". Очистка каталога приемника отменена, источник недоступен ") + source
                              + QLatin1Char(' ') + listing.errorText());
                sourceMissing = true;
            } else if (listing.entries().isEmpty()) {
                reportFailure(QStringLiteral(". Очистка каталога приемника отменена, источник пуст ") + source);
                sourceMissing = true;
            } else if (!m_options.noRecursive && !readableTree(source)) {
                sourceMissing = true;
            }
        }
    }
    if (sourceMissing)
        return false;
    // A file where the destination folder should be is not the backup; it is left as it is, and so is the task's
    // old copy, wherever the user keeps it.
    NativeFileSystem::Status destination;
    if (NativeFileSystem::status(m_destdir, &destination) && !destination.isFolder) {
        reportFailure(QStringLiteral(". Очистка каталога приемника отменена, приемник не является каталогом ")
                      + m_destdir);
        return false;
    }
    // The system disk is refused before anything is copied into it, and the job then copies nothing.
    if (DestinationClearing::isSystemDiskFolder(m_destdir)) {
        reportFailure(QStringLiteral(". Выбрана очистка системного диска C:! Задание остановлена! "));
        m_stop.store(true);
        return false;
    }
    return true;
}

void ThreadCopy::clearWhatWasNotCopied()
{
    // Whatever went wrong may have kept a file from its copy, and the clearing would then remove its only one.
    if (m_stop.load()) {
        appendLog(taskLine(QStringLiteral(". Очистка каталога приемника отменена: задание остановлено")));
        return;
    }
    if (m_failures != 0) {
        appendLog(taskLine(QStringLiteral(". Очистка каталога приемника отменена: задание завершилось с ошибками")));
        return;
    }
    // A source that gave nothing (a copy-only filter that matches no file, a disk that went away) would leave the
    // destination empty.
    if (m_kept->isEmpty()) {
        const DirectoryListing listing = DirectoryListing::read(m_destdir);
        if (!listing.entries().isEmpty()) {
            reportFailure(QStringLiteral(". Очистка каталога приемника отменена: не скопировано ни одного файла"));
            return;
        }
    }
    if (dryRun()) {
        reportUnkept(CopyDecision::Kind::Removed);
        return;
    }
    if (m_options.viewMessages)
        emit WriteLnConsole(oneLine(m_options.taskname + QStringLiteral(" Очистка: ") + m_destdir));
    if (m_options.ext_log)
        appendLog(QStringLiteral("Очистка каталога ") + m_destdir);
    const QSet<QByteArray>& kept = *m_kept;
    m_clearing.clearTree(m_destdir, [&kept](const QByteArray& relative) { return kept.contains(relative); });
}

void ThreadCopy::markKept(const QString& folder, const QString& name)
{
    if (!m_kept)
        return;
    QString relative;
    if (folder == m_destdir)
        relative = name;
    else if (folder.startsWith(m_destdir) && folder.at(m_destdir.size()) == NativePath::separator())
        relative = folder.mid(m_destdir.size() + 1) + NativePath::separator() + name;
    else
        return;
    // The folders that lead to a kept entry are kept too; once one is known, so are those above it.
    QByteArray path = NativePath::encoded(relative);
    while (!path.isEmpty() && !m_kept->contains(path)) {
        m_kept->insert(path);
        const int slash = path.lastIndexOf('/');
        path = slash < 0 ? QByteArray() : path.left(slash);
    }
}

bool ThreadCopy::readableTree(const QString& source)
{
    // A sub-folder that cannot be read would lose its old copy to the clearing as surely as the whole source; the
    // walk reads names only, and only for tasks that clear.
    QString folder;
    QString error;
    TreeSize::ofFolder(source, true, m_stop, [&folder, &error](const QString& failed, const QString& text) {
        if (folder.isEmpty()) {
            folder = failed;
            error = text;
        }
    });
    if (folder.isEmpty())
        return true;
    reportFailure(QStringLiteral(". Очистка каталога приемника отменена, источник недоступен ") + folder
                  + QLatin1Char(' ') + error);
    return false;
}

void ThreadCopy::copySources()
{
    for (int index = 0; index < m_sourcefilesnames.size(); ++index) {
        const QString& source = m_sourcefilesnames.at(index);
        NativeFileSystem::Status st;
        const bool exists = NativeFileSystem::status(source, &st);
        // A dangling link is handed to the file copy, which reports it; a missing path goes to the tree copy.
        const bool isFile = exists ? !st.isFolder : NativeFileSystem::linkStatus(source, nullptr);
        QString target = m_destdir;
        if (isRestore() && !m_options.restoreTargets.value(index).isEmpty()) {
            target = m_options.restoreTargets.at(index);
            removeTrailingSeparators(target);
        }
        if (isFile) {
            if (m_options.do_add_dir)
                target += NativePath::separator() + addDirName(QFileInfo(source).absolutePath());
            copySingleFile(source, target);
        } else {
            if (m_options.do_add_dir)
                target += NativePath::separator() + addDirName(source);
            copyTree(source, target);
        }
    }
    // Every replacement has its place before the clearing looks at what the copy wrote.
    flushReplacements();
    m_prefetch.reset();
    m_listingAhead.reset();
    adoptSizeCount(true);
}

QString ThreadCopy::addDirName(const QString& folder)
{
    // "/" has no name of its own; without one its files would land in the destination itself.
    const QString name = QFileInfo(folder).fileName();
    return name.isEmpty() ? QString::fromLatin1(rootFolderName) : name;
}

QString ThreadCopy::elapsedText(qint64 milliseconds)
{
    return QStringLiteral(". Скопировано за: ") + JobLog::durationText(milliseconds) + QLatin1Char(' ');
}

QString ThreadCopy::countsText(const RunCounts& counts)
{
    return QStringLiteral("Скопировано файлов: ") + RunSummary::countText(counts.copied) + QStringLiteral(" (")
        + RunSummary::sizeText(counts.bytesWritten) + QStringLiteral("), заменено: ")
        + RunSummary::countText(counts.replaced) + QStringLiteral(", пропущено: ")
        + RunSummary::countText(counts.skipped) + QStringLiteral(", ошибок: ") + RunSummary::countText(counts.failed);
}

void ThreadCopy::finishCounts()
{
    m_counts.failed = m_failures;
    m_counts.removed = m_clearing.removedCount();
    m_counts.ended = clock().currentDateTime();
    QMutexLocker lock(&m_totalsLock);
    m_publishedCounts = m_counts;
}

void ThreadCopy::count(CopyDecision::Kind kind)
{
    switch (kind) {
    case CopyDecision::Kind::New:
        ++m_counts.copied;
        break;
    case CopyDecision::Kind::Newer:
    case CopyDecision::Kind::SizeDiffers:
    case CopyDecision::Kind::Md5Differs:
    case CopyDecision::Kind::TypeChanged:
        ++m_counts.replaced;
        break;
    case CopyDecision::Kind::Excluded:
    case CopyDecision::Kind::Unchanged:
    case CopyDecision::Kind::NotOverwritten:
        ++m_counts.skipped;
        break;
    default:
        // What a restore kept aside was not the run's to copy; the rest only a dry run decides.
        return;
    }
    ++m_activity.filesDone;
}

void ThreadCopy::tellActivity(const QString& file)
{
    if (!m_activitySink)
        return;
    if (!file.isEmpty())
        m_activity.currentFile = file;
    m_activity.bytesTotal = m_byteTotal;
    m_activitySink->postActivity(m_activity);
}

void ThreadCopy::writeClosingLines(qint64 elapsedMilliseconds, bool toConsole)
{
    // Links are entries of their own, neither files nor folders, and are counted as such.
    if (m_linksCopied > 0)
        appendLog(taskLine(QStringLiteral(". Скопировано символических ссылок: ") + QString::number(m_linksCopied)));
    QString elapsed = taskLine(elapsedText(elapsedMilliseconds));
    // What the run did closes its log whatever the task logs besides; a preview or a check copies nothing.
    if (!dryRun()) {
        finishCounts();
        elapsed += countsText(m_counts);
    }
    const QString end = taskLine(QStringLiteral(". Завершено: ") + timeStamp());
    appendLog(elapsed);
    appendLog(end);
    if (toConsole && m_options.viewMessages) {
        emit WriteLnConsole(elapsed);
        emit WriteLnConsole(end);
    }
}

QString ThreadCopy::timeStamp() const
{
    return m_log.timeStamp();
}

void ThreadCopy::do_stopped_()
{
    emit thread_stopped(m_options.taskId);
}

QString ThreadCopy::taskLine(const QString& suffix) const
{
    return JobLog::taskLine(m_options.taskname, suffix);
}

void ThreadCopy::appendLog(const QString& line)
{
    m_log.append(oneLine(line));
}

void ThreadCopy::reportFailure(const QString& suffix)
{
    ++m_failures;
    emit setTaskStatus(m_options.taskId, QString(), true);
    appendLog(taskLine(suffix));
}

void ThreadCopy::reportFailureAfterLine(const QString& suffix)
{
    appendLog(taskLine(suffix));
    ++m_failures;
    emit setTaskStatus(m_options.taskId, QString(), true);
}

void ThreadCopy::addProgress(qint64 bytes, qint64 fileSize)
{
    if (m_sizeCount.joinable() && m_sizeCounted.load(std::memory_order_acquire))
        adoptSizeCount(false);
    m_activity.bytesDone += bytes;
    if (m_byteTotal == 0 || fileSize > m_byteTotal)
        return;
    m_percent += static_cast<double>(bytes) * 100.0 / static_cast<double>(m_byteTotal);
    emit setPercent(m_options.taskId, m_percent);
}

void ThreadCopy::countAsDone(qint64 size)
{
    addProgress(size, size);
}

QString ThreadCopy::extendedLengthPath(const QString& path)
{
    return NativePath::extendedLengthPath(path);
}

QString ThreadCopy::systemErrorText()
{
    return SystemError::text();
}

DirectoryListing ThreadCopy::readListing(const QString& folder)
{
    DirectoryListing listing;
    bool readAhead = false;
    if (m_listingAhead) {
        const bool fresh = m_listingAheadWrites == m_writes;
        readAhead = m_listingAhead->take(folder, &listing) && fresh && !m_stop.load();
    }
    if (!readAhead)
        listing = DirectoryListing::read(folder, &m_stop);
    if (!listing.isComplete())
        reportFailure(QStringLiteral(" Ошибка открытия: ") + folder + QLatin1Char(' ') + listing.errorText());
    return listing;
}

bool ThreadCopy::filesEqualByMd5(const QString& first, const QString& second)
{
    NativeFileSystem::Status a;
    NativeFileSystem::Status b;
    // Two missing files are not two equal empty files.
    if (NativeFileSystem::status(first, &a) && NativeFileSystem::status(second, &b) && a.size == 0 && b.size == 0)
        return true;
    NativeFile one = NativeFile::openForReading(first);
    if (!one.isOpen()) {
        reportFailure(QStringLiteral(". Невозможно открыть ") + first);
        return false;
    }
    NativeFile two = NativeFile::openForReading(second);
    if (!two.isOpen()) {
        reportFailure(QStringLiteral(". Невозможно открыть ") + second);
        return false;
    }
    QByteArray digestOne;
    QByteArray digestTwo;
    // Both files are read completely, side by side when they are large; the stop flag is read between chunks, so a
    // stop does not wait until two large files are read to the end.
    if (!FileDigest::md5OfBoth(one, m_buffer.data(), two, m_secondBuffer.data(), chunkSize, &digestOne, &digestTwo,
                               &m_stop))
        return false;
    return digestOne == digestTwo;
}

void ThreadCopy::copySingleFile(const QString& source, const QString& destFolder)
{
    copyFile(source, destFolder, nullptr, nullptr);
}

void ThreadCopy::copyFile(const QString& source, const QString& destFolder,
                          const NativeFileSystem::Folder* sourceFolder, DestinationFolder* target,
                          const StatusPrefetch::Result* known)
{
    if (m_stop.load())
        return;
    ++m_entriesMet;
    if (source.isEmpty() || destFolder.isEmpty()) {
        reportFailure(QStringLiteral(". Имена файлов для копирования не заданы"));
        return;
    }
    if (source == destFolder) {
        reportFailure(QStringLiteral(". Файл приемника = Файлу источника !!!"));
        return;
    }
    const QString fileName = fileNamePart(source);
    QString destFile = destFolder;
    if (!destFile.endsWith(NativePath::separator()))
        destFile += NativePath::separator();
    destFile += fileName;

    // A file named alone goes into the folder the user chose, which is reached by its path like the top of a tree.
    std::vector<std::unique_ptr<DestinationFolder>> chain;
    DestinationFolder& folder = target ? *target : *destinationChain(destFolder, -1, &chain);
    if (!target)
        folder.openExisting();
    // The folders of the chain that this file's copy makes are counted when it is done with them.
    const FoldersMade made(chain, &m_counts.foldersMade);

    // An entry met inside a tree is copied as what it is, a link as a link; a file the user named is followed.
    const bool inTree = sourceFolder && sourceFolder->isOpen();
    NativeFileSystem::Status sourceStatus;
    NativeFileSystem::Status destStatus;
    bool destExists = false;
    if (known) {
        errno = known->errorNumber;
        if (!known->sourceFound) {
            reportFailure(QStringLiteral(". Файл несуществует ") + source);
            return;
        }
        sourceStatus = known->source;
        destStatus = known->destination;
        destExists = known->destinationFound;
    } else {
        if (!(inTree ? NativeFileSystem::linkStatusAt(*sourceFolder, fileName, &sourceStatus)
                     : NativeFileSystem::linkStatus(source, &sourceStatus))) {
            reportFailure(QStringLiteral(". Файл несуществует ") + source);
            return;
        }
        if (!inTree && sourceStatus.isSymLink && !NativeFileSystem::status(source, &sourceStatus))
            sourceStatus = NativeFileSystem::Status();
        destExists = folder.entryStatus(fileName, &destStatus);
    }
    const qint64 sourceSize = sourceStatus.isRegularFile ? sourceStatus.size : 0;
    const bool verify = m_options.purpose == CopyPurpose::Verify;
    // With the clearing the destination ends as this run copies it, so whatever is there is no copy to keep as is.
    if (destExists && m_options.notrewrite && !m_kept) {
        decide(source, destFile, sourceSize, CopyDecision::Kind::NotOverwritten);
        countAsDone(sourceSize);
        return;
    }
    if (m_filters.isExcluded(source) || !m_filters.isIncluded(source)) {
        decide(source, destFile, sourceSize, CopyDecision::Kind::Excluded, CopyDecision::Cause::Filter);
        countAsDone(sourceSize);
        return;
    }
    if (sourceStatus.isSocket) {
        // A socket lives only while its program listens; a restore cannot bring it back.
        appendLog(taskLine(QStringLiteral(". Сокет пропущен: ") + source));
        decide(source, destFile, 0, CopyDecision::Kind::Excluded, CopyDecision::Cause::Socket);
        return;
    }
    if (verify) {
        verifyFile(source, destFile, inTree ? sourceFolder : nullptr, sourceStatus, folder, fileName, destExists,
                   destStatus);
        return;
    }
    if (inTree && (sourceStatus.isSymLink || sourceStatus.isFifo || sourceStatus.isDevice)) {
        copySpecialEntry(source, *sourceFolder, sourceStatus, folder, fileName, destExists ? &destStatus : nullptr);
        return;
    }
    // Only a regular file of the same name can equal the source; anything else there is replaced.
    const bool destIsFile = destExists && destStatus.isRegularFile;
    const HardLinkKey key{sourceStatus.device, sourceStatus.inode};
    // A dry run makes no copy a second name could go to; a restore gives no second name to a place that is taken.
    const bool severalNames = inTree && sourceStatus.isRegularFile && sourceStatus.linkCount > 1 && !dryRun()
        && !(isRestore() && destExists);
    if (severalNames) {
        const auto first = m_hardLinks.constFind(key);
        if (first != m_hardLinks.constEnd()
            && linkToFirstName(*first, folder, fileName, destFile, destIsFile ? &destStatus : nullptr, destExists)) {
            // A second name made in this run is a copy of its own; one that was already there is unchanged.
            const bool wasThere = destIsFile && destStatus.device == first->device && destStatus.inode == first->inode;
            count(wasThere ? CopyDecision::Kind::Unchanged : CopyDecision::Kind::New);
            markKept(folder.path(), fileName);
            countAsDone(sourceSize);
            return;
        }
    }
    const qint64 sourceModified = modificationMs(sourceStatus);
    bool equal = false;
    if (destIsFile && m_options.cmp_md5) {
        if (!m_options.reWrite && filesEqualByMd5(source, destFile))
            equal = true;
        if (m_stop.load())
            return;
    } else if (destIsFile && !m_options.reWrite && sourceSize == destStatus.size
               && sameModificationTime(sourceStatus, destStatus, folder)) {
        equal = true;
    }
    // An equal copy whose mode, owner or attributes must change but which has other names gets a new copy instead.
    bool renew = false;
    if (equal && dryRun()) {
        decide(source, destFile, sourceSize, CopyDecision::Kind::Unchanged);
        markKept(folder.path(), fileName);
        countAsDone(sourceSize);
        return;
    }
    if (equal) {
        // The content is there; a change of mode, owner or attributes alone still reaches the copy.
        // Most files have no attributes at all: two empty name lists, read ahead with the status, settle it.
        const bool noAttributes = known && known->sourceAttributeNames == 0 && known->destinationAttributeNames == 0;
        // With dated versions a file with other names may belong to an older version as well, which never changes.
        const bool keepShared = m_options.create_add_dir && destStatus.linkCount > 1;
        if (updateMetadata(source, !inTree, sourceStatus, folder, fileName, destStatus, !noAttributes, keepShared)) {
            if (severalNames)
                m_hardLinks.insert(key,
                                   HardLinkCopy{NativePath::encoded(destFile), destStatus.device, destStatus.inode});
            decide(source, destFile, sourceSize, CopyDecision::Kind::Unchanged);
            markKept(folder.path(), fileName);
            countAsDone(sourceSize);
            return;
        }
        renew = true;
    }
    if (m_options.exDate && !renew) {
        bool invalidDate = false;
        if (m_filters.isSkippedByDate(QDateTime::fromMSecsSinceEpoch(sourceModified), clock().currentDateTime().date(),
                                      &invalidDate)) {
            decide(source, destFile, sourceSize, CopyDecision::Kind::Excluded, CopyDecision::Cause::Date);
            countAsDone(sourceSize);
            if (invalidDate)
                reportFailure(QStringLiteral(". Неверная дата в фильтре"));
            return;
        }
    }
    if (m_options.exSize && !renew && m_filters.isSkippedBySize(sourceSize)) {
        decide(source, destFile, sourceSize, CopyDecision::Kind::Excluded, CopyDecision::Cause::Size);
        countAsDone(sourceSize);
        return;
    }
    const CopyDecision::Kind kind = writeKind(destExists, destIsFile, sourceSize, destStatus);
    // Everything the run would decide is decided; what it would write is only reported.
    if (dryRun()) {
        decide(source, destFile, sourceSize, kind);
        markKept(folder.path(), fileName);
        countAsDone(sourceSize);
        return;
    }
    if (m_previousVersion && !m_previousVersion->linksRefused() && !destExists && !m_options.reWrite
        && sourceStatus.isRegularFile) {
        HardLinkCopy linked;
        if (linkToPreviousVersion(source, fileName, destFile, inTree ? sourceFolder : nullptr, sourceStatus, folder,
                                  &linked)) {
            if (severalNames && !linked.path.isEmpty())
                m_hardLinks.insert(key, linked);
            return;
        }
    }

    // From here on the copy may write; what was read ahead of it is read again.
    ++m_writes;
    // An open destination folder exists; otherwise it is made here, for the first file that goes into it.
    if (!makeFolder(folder, destFolder)) {
        countAsDone(sourceSize);
        return;
    }
    // What a restore finds in the way is kept under a new name, unless the user chose to overwrite a file by a file.
    if (isRestore() && destExists && (!m_options.restoreOverwrite || !destIsFile)) {
        if (!keepAside(folder, fileName, source, sourceSize)) {
            countAsDone(sourceSize);
            return;
        }
        destExists = false;
    }

    if (sourceStatus.isFolder) {
        NativeFileSystem::Status parent;
        if (!NativeFileSystem::status(QFileInfo(source).absolutePath(), &parent)
            || !NativeFileSystem::setPermissions(destFolder, parent.permissions))
            reportFailure(QStringLiteral(". Невозможно установить атрибуты ") + destFolder);
    }

    NativeFile input = inTree ? NativeFile::openForReadingAt(sourceFolder->descriptor(), fileName)
                              : NativeFile::openForReading(source);
    if (!input.isOpen()) {
        const QString error = SystemError::text();
        reportFailureAfterLine(QStringLiteral(". Невозможно прочитать ") + source + QLatin1Char(' ') + error);
        countAsDone(sourceSize);
        return;
    }
    // A folder where the file now is: the file takes its place, and the folder's old content goes with it.
    if (destExists && destStatus.isFolder) {
        QString stayed;
        if (!folder.removeTree(fileName, &stayed)) {
            const QString error = SystemError::text();
            reportFailureAfterLine(QStringLiteral(". Невозможно удалить ") + stayed + QLatin1Char(' ') + error);
            countAsDone(sourceSize);
            return;
        }
        destExists = false;
        appendLog(taskLine(QStringLiteral(". Тип элемента изменился, заменен в приемнике: ") + destFile));
    } else if (destExists && !destIsFile) {
        appendLog(taskLine(QStringLiteral(". Тип элемента изменился, заменен в приемнике: ") + destFile));
    }
    // The new content goes into a hidden file beside the destination and replaces it only when complete, so
    // that a failure or a stop never leaves the destination without its old copy; a new file may go in place.
    FileReplacement replacement(folder, fileName, destExists, newFileWay());
    // In a tree the replacements reach the disk together, with one sync, before they take their places.
    if (target)
        replacement.deferRename(&m_batch);
    if (!replacement.create()) {
        const QString error = SystemError::text();
        reportFailureAfterLine(QStringLiteral(". Невозможно создать ") + destFile + QLatin1Char(' ') + error);
        countAsDone(sourceSize);
        return;
    }

    if (m_options.viewMessages)
        emit WriteLnConsole(oneLine(m_options.taskname + QStringLiteral(" Копирование: ") + source
                                    + QStringLiteral(" в ") + destFolder));
    if (m_options.ext_log)
        appendLog(QStringLiteral("Копирование ") + source + QStringLiteral(" в ") + destFolder);

    if (!transferContent(input, replacement, destFile, destFolder))
        return;

    const FileReplacement::Commit commit = replacement.commit(input);
    if (!commit.timesSet)
        reportFailure(QStringLiteral(". Невозможно установить время ") + destFile);
    if (!commit.permissionsSet)
        reportFailure(QStringLiteral(". Невозможно установить атрибуты ") + destFile);
    switch (commit.failure) {
    case FileReplacement::Failure::None:
        m_counts.bytesWritten += m_fileBytes;
        decide(source, destFile, sourceSize, kind);
        noteUnkept(commit.unkept, destFile);
        markKept(folder.path(), fileName);
        if (severalNames)
            m_hardLinks.insert(key, HardLinkCopy{NativePath::encoded(destFile), commit.device, commit.inode});
        if (m_batch.isFull())
            flushReplacements();
        return;
    case FileReplacement::Failure::Write:
        reportFailure(QStringLiteral(". Ошибка записи. Сбойный файл удален: ") + destFile + QLatin1Char(' ')
                      + commit.errorText);
        break;
    case FileReplacement::Failure::Rename:
        reportFailureAfterLine(QStringLiteral(". Невозможно создать ") + destFile + QLatin1Char(' ')
                               + commit.errorText);
        break;
    }
    removeTemporary(replacement);
}

bool ThreadCopy::makeFolder(DestinationFolder& folder, const QString& destFolder)
{
    if (folder.isOpen())
        return true;
    const bool made = folder.make();
    if (folder.permissionsFailed())
        reportFailure(QStringLiteral(". Невозможно установить атрибуты ") + folder.path());
    if (!made) {
        if (folder.state() == DestinationFolder::State::Link)
            reportFailure(QStringLiteral(". Ссылка в приемнике не используется: ") + folder.linkPath());
        else
            reportFailure(QStringLiteral(". Невозможно создать ") + destFolder + QLatin1Char(' ') + folder.errorText());
        return false;
    }
    if (folder.replacedOtherKind())
        appendLog(taskLine(QStringLiteral(". Тип элемента изменился, заменен в приемнике: ") + folder.path()));
    return true;
}

bool ThreadCopy::linkToFirstName(const HardLinkCopy& first, DestinationFolder& folder, const QString& fileName,
                                 const QString& destFile, const NativeFileSystem::Status* destFileStatus,
                                 bool destExists)
{
    // Already a second name of the copy made for the first name in this run.
    if (destFileStatus && destFileStatus->device == first.device && destFileStatus->inode == first.inode)
        return true;
    if (m_hardLinkFailed)
        return false;
    ++m_writes;
    // The first name may still wait for its place.
    flushReplacements();
    if (!makeFolder(folder, folder.path()))
        return false;
    NativeFileSystem::Status dest;
    if (destExists && folder.entryStatus(fileName, &dest) && dest.isFolder) {
        QString stayed;
        if (!folder.removeTree(fileName, &stayed))
            return false;
        appendLog(taskLine(QStringLiteral(". Тип элемента изменился, заменен в приемнике: ") + destFile));
    }
    if (folder.placeHardLink(fileName, first.path, first.device, first.inode)) {
        if (m_options.ext_log)
            appendLog(QStringLiteral("Жесткая ссылка ") + destFile + QStringLiteral(" на ")
                      + NativePath::decoded(first.path));
        return true;
    }
    // A file system without hard links (FAT, some network mounts) gets a copy of its own for each name.
    if (errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV || errno == EMLINK) {
        m_hardLinkFailed = errno != EMLINK;
        noteUnkept(EntryMetadata::HardLinks, destFile);
    }
    return false;
}

bool ThreadCopy::linkToPreviousVersion(const QString& source, const QString& fileName, const QString& destFile,
                                       const NativeFileSystem::Folder* sourceFolder,
                                       const NativeFileSystem::Status& sourceStatus, DestinationFolder& folder,
                                       HardLinkCopy* linked)
{
    DestinationFolder* earlier = m_previousVersion->counterpart(folder.path());
    NativeFileSystem::Status previous;
    if (!earlier || !earlier->entryStatus(fileName, &previous) || !previous.isRegularFile
        || previous.size != sourceStatus.size)
        return false;
    // The link goes into a folder of the new version, made here for the first file that goes into it.
    if (!folder.isOpen()) {
        ++m_writes;
        if (!makeFolder(folder, folder.path())) {
            countAsDone(sourceStatus.size);
            return true;
        }
    }
    // A file system that takes no links at all shows it before any file is compared: there the mode of every file
    // may differ (FAT), and no link would ever be tried.
    if (!m_previousVersion->probed()) {
        m_previousVersion->setProbed();
        const int refusal = HardLink::refusalIn(folder.descriptor());
        if (refusal != 0) {
            errno = refusal;
            refuseVersionLinks(folder.path());
            return false;
        }
    }
    if (!sameModificationTime(sourceStatus, previous, folder)
        || EntryMetadata::modeOrOwnerDiffers(sourceStatus, previous))
        return false;
    const QByteArray name = NativePath::encoded(fileName);
    EntryMetadata::Attributes sourceAttributes;
    EntryMetadata::Attributes previousAttributes;
    if (readBothAttributes(NativePath::encoded(source), !sourceFolder,
                           EntryMetadata::entryPath(earlier->descriptor(), name), &sourceAttributes,
                           &previousAttributes))
        return false;
    if (m_options.cmp_md5 && sourceStatus.size > 0) {
        NativeFile one = sourceFolder ? NativeFile::openForReadingAt(sourceFolder->descriptor(), fileName)
                                      : NativeFile::openForReading(source);
        NativeFile two = NativeFile::openForReadingAt(earlier->descriptor(), fileName);
        // What is compared must be the file that would be linked.
        if (!one.isOpen() || !two.isOpen() || two.info().device != previous.device
            || two.info().inode != previous.inode)
            return false;
        QByteArray digestOne;
        QByteArray digestTwo;
        const bool read = FileDigest::md5OfBoth(one, m_buffer.data(), two, m_secondBuffer.data(), chunkSize, &digestOne,
                                                &digestTwo, &m_stop);
        if (m_stop.load())
            return true;
        if (!read || digestOne != digestTwo)
            return false;
    }
    // The new name changes no status read ahead for another entry, so the reads ahead stay good.
    if (!HardLink::makeNew(earlier->descriptor(), name, folder.descriptor(), name, previous.device, previous.inode)) {
        if (HardLink::isUnsupported(errno))
            refuseVersionLinks(destFile);
        // Anything else (a file that reached its most names, a name taken meanwhile) is copied as usual.
        return false;
    }
    if (m_options.ext_log)
        appendLog(QStringLiteral("Жесткая ссылка ") + destFile + QStringLiteral(" на ") + earlier->path()
                  + NativePath::separator() + fileName);
    *linked = HardLinkCopy{NativePath::encoded(destFile), previous.device, previous.inode};
    count(CopyDecision::Kind::Unchanged);
    markKept(folder.path(), fileName);
    countAsDone(sourceStatus.size);
    return true;
}

void ThreadCopy::refuseVersionLinks(const QString& where)
{
    const QString error = SystemError::text();
    m_previousVersion->refuseLinks();
    appendLog(taskLine(QStringLiteral(". Приемник не сохраняет жесткие ссылки, версии записываются полными копиями: ")
                       + where + QLatin1Char(' ') + error));
}

void ThreadCopy::findPreviousVersion()
{
    m_previousVersion.reset();
    if (!m_options.create_add_dir || !m_options.versions.link_versions || m_stop.load())
        return;
    // A folder of this run that is already there is updated in place, as a second run of the day always did.
    NativeFileSystem::Status own;
    if (NativeFileSystem::linkStatus(m_destdir, &own))
        return;
    QVector<VersionFolder> versions;
    QString error;
    // A destination that cannot be listed gets full copies; the copy itself reports what is wrong with it.
    if (!VersionListing::read(m_versionRoot, m_versionFormat, &versions, &error))
        return;
    const QString previous = VersionListing::newest(versions, m_versionName);
    if (!previous.isEmpty())
        m_previousVersion = std::make_unique<PreviousVersion>(m_versionRoot, previous, m_destdir);
}

void ThreadCopy::noteVersionMade()
{
    if (!m_options.create_add_dir)
        return;
    NativeFileSystem::Status made;
    if (!NativeFileSystem::linkStatus(m_destdir, &made) || !made.isFolder)
        return;
    QMutexLocker lock(&m_versionLock);
    m_versionMade = m_versionName;
}

QString ThreadCopy::versionMade() const
{
    QMutexLocker lock(&m_versionLock);
    return m_versionMade;
}

void ThreadCopy::pruneVersions()
{
    if (!m_options.create_add_dir || !m_options.versions.prunes())
        return;
    if (m_stop.load()) {
        appendLog(taskLine(QStringLiteral(". Удаление старых версий отменено: задание остановлено")));
        return;
    }
    // Every refusal of the checks before the copy (a source missing, unreadable or empty) is an error of the run.
    if (m_failures != 0) {
        appendLog(taskLine(QStringLiteral(". Удаление старых версий отменено: задание завершилось с ошибками")));
        return;
    }
    const QString made = versionMade();
    // A run that made no version changed nothing the rules could weigh.
    if (made.isEmpty())
        return;
    VersionPruning(&m_stop, m_reporting)
        .prune(m_versionRoot, m_versionFormat, m_options.versions, m_options.cleanVersions, m_options.failedVersions,
               made);
}

bool ThreadCopy::updateMetadata(const QString& source, bool followLink, const NativeFileSystem::Status& sourceStatus,
                                DestinationFolder& folder, const QString& fileName,
                                const NativeFileSystem::Status& destStatus, bool compareAttributes, bool keepShared)
{
    EntryMetadata::Attributes sourceAttributes;
    EntryMetadata::Attributes destAttributes;
    // Attributes are read by path: a look that a link planted in the backup could lead astray changes nothing,
    // since the change itself goes through the entry opened by name in its folder.
    const bool attributesDiffer = compareAttributes
        && readBothAttributes(NativePath::encoded(source), followLink,
                              NativePath::encoded(folder.path() + NativePath::separator() + fileName),
                              &sourceAttributes, &destAttributes);
    if (!attributesDiffer && !EntryMetadata::modeOrOwnerDiffers(sourceStatus, destStatus))
        return true;
    if (keepShared)
        return false;
    if (!compareAttributes) {
        sourceAttributes.clear();
        destAttributes.clear();
    }
    ++m_writes;
    if (m_options.ext_log)
        appendLog(QStringLiteral("Обновление атрибутов ") + source + QStringLiteral(" в ") + folder.path());
    bool modeSet = true;
    const unsigned unkept = folder.applyMetadata(fileName, sourceStatus, sourceAttributes, &destAttributes, &modeSet);
    const QString destFile = folder.path() + NativePath::separator() + fileName;
    if (!modeSet)
        reportFailure(QStringLiteral(". Невозможно установить атрибуты ") + destFile);
    noteUnkept(unkept, destFile);
    return true;
}

bool ThreadCopy::readBothAttributes(const QByteArray& sourceName, bool followLink, const QByteArray& destName,
                                    EntryMetadata::Attributes* source, EntryMetadata::Attributes* dest)
{
    // Most files have no attributes at all: two name lists that are both empty settle it.
    char names[256];
    const int sourceNames = followLink ? -1 : EntryMetadata::listNames(sourceName, names, int(sizeof names));
    const int destNames = sourceNames == 0 ? EntryMetadata::listNames(destName, names, int(sizeof names)) : -1;
    if (sourceNames == 0 && destNames == 0)
        return false;
    if (!EntryMetadata::readAttributes(sourceName, followLink, source))
        source->clear();
    if (!EntryMetadata::readAttributes(destName, false, dest))
        dest->clear();
    return *source != *dest;
}

void ThreadCopy::copySpecialEntry(const QString& source, const NativeFileSystem::Folder& sourceFolder,
                                  const NativeFileSystem::Status& sourceStatus, DestinationFolder& folder,
                                  const QString& fileName, const NativeFileSystem::Status* destStatus)
{
    const QString destFile = folder.path() + NativePath::separator() + fileName;
    const QByteArray sourceName = EntryMetadata::entryPath(sourceFolder.descriptor(), NativePath::encoded(fileName));
    const bool isLink = sourceStatus.isSymLink;
    if (isLink)
        ++m_linksCopied;
    QByteArray linkTarget;
    if (isLink && !NativeFileSystem::readLink(sourceFolder.descriptor(), NativePath::encoded(fileName), &linkTarget)) {
        const QString error = SystemError::text();
        reportFailureAfterLine(QStringLiteral(". Невозможно прочитать ") + source + QLatin1Char(' ') + error);
        return;
    }
    // The same kind with the same target or device is there: only its owner, mode and times may need the source's.
    if (destStatus && (destStatus->mode & S_IFMT) == (sourceStatus.mode & S_IFMT)) {
        bool same = !isLink && destStatus->specialDevice == sourceStatus.specialDevice;
        QByteArray destTarget;
        if (isLink)
            same = folder.readLink(fileName, &destTarget) && destTarget == linkTarget;
        if (same) {
            decide(source, destFile, 0, CopyDecision::Kind::Unchanged);
            markKept(folder.path(), fileName);
            if (dryRun())
                return;
            if (isLink) {
                noteUnkept(EntryMetadata::applyToLink(folder.descriptor(), NativePath::encoded(fileName), sourceStatus),
                           destFile);
            } else {
                const timespec& a = sourceStatus.modificationTime;
                const timespec& b = destStatus->modificationTime;
                if (a.tv_sec != b.tv_sec || a.tv_nsec != b.tv_nsec)
                    setNodeMetadata(sourceName, sourceStatus, folder, fileName, destFile);
                else
                    updateMetadata(source, false, sourceStatus, folder, fileName, *destStatus, true);
            }
            return;
        }
    }
    if (m_stop.load())
        return;
    const CopyDecision::Kind kind = !destStatus                       ? CopyDecision::Kind::New
        : (destStatus->mode & S_IFMT) == (sourceStatus.mode & S_IFMT) ? CopyDecision::Kind::Newer
                                                                      : CopyDecision::Kind::TypeChanged;
    if (dryRun()) {
        decide(source, destFile, 0, kind);
        markKept(folder.path(), fileName);
        return;
    }
    ++m_writes;
    if (!makeFolder(folder, folder.path()))
        return;
    // A restore replaces a link by a link when the user chose to overwrite; anything else in the way is kept.
    if (isRestore() && destStatus && (!m_options.restoreOverwrite || kind == CopyDecision::Kind::TypeChanged)
        && !keepAside(folder, fileName, source, 0))
        return;
    if (m_options.viewMessages)
        emit WriteLnConsole(oneLine(m_options.taskname + QStringLiteral(" Копирование: ") + source
                                    + QStringLiteral(" в ") + folder.path()));
    if (m_options.ext_log)
        appendLog((isLink ? QStringLiteral("Копирование ссылки ") : QStringLiteral("Копирование ")) + source
                  + QStringLiteral(" в ") + folder.path());
    const bool placed = isLink ? folder.placeLink(fileName, linkTarget)
                               : folder.placeNode(fileName, sourceStatus.mode, sourceStatus.specialDevice);
    if (!placed) {
        const int code = errno;
        // A file system without links (FAT), or device nodes for an ordinary user: said once, the run goes on.
        if (code == EPERM || code == EOPNOTSUPP) {
            noteUnkept(isLink ? EntryMetadata::SymbolicLinks : EntryMetadata::DeviceFiles, destFile);
            return;
        }
        const QString error = SystemError::text();
        reportFailureAfterLine(QStringLiteral(". Невозможно создать ") + destFile + QLatin1Char(' ') + error);
        return;
    }
    decide(source, destFile, 0, kind);
    markKept(folder.path(), fileName);
    if (destStatus && (destStatus->mode & S_IFMT) != (sourceStatus.mode & S_IFMT))
        appendLog(taskLine(QStringLiteral(". Тип элемента изменился, заменен в приемнике: ") + destFile));
    if (isLink)
        noteUnkept(EntryMetadata::applyToLink(folder.descriptor(), NativePath::encoded(fileName), sourceStatus),
                   destFile);
    else
        setNodeMetadata(sourceName, sourceStatus, folder, fileName, destFile);
}

void ThreadCopy::setNodeMetadata(const QByteArray& sourceName, const NativeFileSystem::Status& sourceStatus,
                                 DestinationFolder& folder, const QString& fileName, const QString& destFile)
{
    EntryMetadata::Attributes attributes;
    if (!EntryMetadata::readAttributes(sourceName, false, &attributes))
        attributes.clear();
    EntryMetadata::Attributes current;
    if (!EntryMetadata::readAttributes(EntryMetadata::entryPath(folder.descriptor(), NativePath::encoded(fileName)),
                                       false, &current))
        current.clear();
    bool modeSet = true;
    const unsigned unkept = folder.applyMetadata(fileName, sourceStatus, attributes, &current, &modeSet);
    if (!modeSet)
        reportFailure(QStringLiteral(". Невозможно установить атрибуты ") + destFile);
    noteUnkept(unkept, destFile);
}

void ThreadCopy::noteUnkept(unsigned properties, const QString& path)
{
    const unsigned fresh = properties & ~m_reportedUnkept;
    if (fresh == 0)
        return;
    m_reportedUnkept |= fresh;
    for (const EntryMetadata::Property property : EntryMetadata::propertiesOf(fresh))
        appendLog(taskLine(QStringLiteral(". Приемник не сохраняет ") + EntryMetadata::propertyText(property)
                           + QStringLiteral(", например: ") + path));
}

FileReplacement::NewFile ThreadCopy::newFileWay() const
{
    // In place, an incomplete copy left by a crash differs from its source by time, and the next run replaces it
    // after comparing; a run that keeps whatever it finds, or may skip the source by date, would keep it.
    return m_options.notrewrite || m_options.exDate ? FileReplacement::NewFile::Hidden
                                                    : FileReplacement::NewFile::InPlace;
}

bool ThreadCopy::sameModificationTime(const NativeFileSystem::Status& source, const NativeFileSystem::Status& dest,
                                      DestinationFolder& folder)
{
    if (modificationMs(source) == modificationMs(dest))
        return true;
    // Only a difference makes the destination's precision matter, so a file system that keeps full times is
    // never probed.
    auto known = m_timeGranularity.constFind(dest.device);
    // A dry run writes no probe: it takes the times as the file system gives them.
    if (known == m_timeGranularity.constEnd() && dryRun())
        return false;
    if (known == m_timeGranularity.constEnd())
        ++m_writes; // the probe writes a file of its own into the folder
    const qint64 granularity = known != m_timeGranularity.constEnd()
        ? *known
        : *m_timeGranularity.insert(dest.device, folder.timeGranularity());
    if (granularity <= 1000000)
        return false;
    const auto nanoseconds = [](const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return qAbs(nanoseconds(source.modificationTime) - nanoseconds(dest.modificationTime)) < granularity;
}

void ThreadCopy::removeTemporary(FileReplacement& replacement)
{
    if (!replacement.discard()) {
        const QString error = SystemError::text();
        reportFailureAfterLine(QStringLiteral(". Невозможно удалить ") + replacement.folderPath()
                               + NativePath::separator() + replacement.temporaryName() + QLatin1Char(' ') + error);
    }
}

bool ThreadCopy::transferContent(NativeFile& source, FileReplacement& replacement, const QString& destFile,
                                 const QString& destFolder)
{
    const qint64 fileSize = source.info().size;
    m_fileBytes = 0;
    if (m_activitySink)
        m_activity.currentFile = destFile;
    // The percent of what is written runs from its first chunk: a count still under way is waited for here, so
    // that only a walk that finds nothing to write runs beside it to the end.
    adoptSizeCount(true);
    const ContentTransfer::Result result
        = replacement.transfer(source, m_buffer.data(), chunkSize, m_stop, [this, fileSize](qint64 bytes) {
              m_fileBytes += bytes;
              addProgress(bytes, fileSize);
              tellActivity(QString());
          });
    switch (result.outcome) {
    case ContentTransfer::Outcome::Complete:
        return true;
    case ContentTransfer::Outcome::WriteFailed: {
        qint64 free = 0;
        if (!NativeFileSystem::freeSpace(destFolder, &free))
            free = 0;
        const QString suffix = free > result.failedChunk
            ? QStringLiteral(". Ошибка записи. Сбойный файл удален: ")
            : QStringLiteral(". Ошибка записи (нет свободного места на диске). Сбойный файл удален: ");
        reportFailure(suffix + destFile + QLatin1Char(' ') + result.errorText);
        break;
    }
    case ContentTransfer::Outcome::Stopped:
        ++m_failures;
        emit setTaskStatus(m_options.taskId, QString(), true);
        appendLog(
            taskLine(QStringLiteral(". Задание остановлено во время записи файла. Сбойный файл удален: ") + destFile));
        break;
    case ContentTransfer::Outcome::ReadFailed:
        ++m_failures;
        emit setTaskStatus(m_options.taskId, QString(), true);
        appendLog(taskLine(QStringLiteral(". Ошибка процесса записи-чтения. Сбойный файл удален: ") + destFile
                           + QLatin1Char(' ') + result.errorText));
        break;
    }
    source.close();
    removeTemporary(replacement);
    return false;
}

void ThreadCopy::copyTree(const QString& source, const QString& destFolder)
{
    // A destination folder that the copy creates gets the source folder's bits; the owner keeps full access, or a
    // read-only source folder would refuse its own files.
    NativeFileSystem::Status st;
    const int permissions = NativeFileSystem::status(source, &st) && st.isFolder ? int(st.permissions | ownerAll) : -1;
    std::vector<std::unique_ptr<DestinationFolder>> chain;
    DestinationFolder& top = *destinationChain(destFolder, permissions, &chain);
    top.openExisting();
    const FoldersMade made(chain, &m_counts.foldersMade);
    if (top.state() == DestinationFolder::State::Link) {
        reportFailure(QStringLiteral(". Ссылка в приемнике не используется: ") + top.linkPath());
        return;
    }
    TreeWalkGuard walk(top);
    // The helpers serve every tree of the job; their threads start with the first folder that needs them.
    if (!m_prefetch)
        m_prefetch = std::make_unique<StatusPrefetch>(qBound(0, QThread::idealThreadCount() - 1, maxPrefetchHelpers));
    if (!m_listingAhead && QThread::idealThreadCount() > 1)
        m_listingAhead = std::make_unique<ListingAhead>(&m_stop);
    m_walk = &walk;
    m_lastBatchUnchanged = true;
    m_lastBatchMostlyUnchanged = true;
    walkTree(source, top);
    m_walk = nullptr;
    // The tree is copied once every replacement has its place.
    flushReplacements();
    // A folder the job adds for the source is the source's copy; the destination the user chose keeps its own.
    if (!m_destdir.isEmpty() && top.path() != m_destdir && st.isFolder)
        finishFolder(source, st, top);
    // A listing read ahead for this tree is of no use to the next one.
    if (m_listingAhead)
        m_listingAhead->take(QString(), nullptr);
}

DestinationFolder* ThreadCopy::destinationChain(const QString& destFolder, int permissions,
                                                std::vector<std::unique_ptr<DestinationFolder>>* chain) const
{
    // The task's destination is reached by its path, as the user gave it; the sub-folders the job adds below it
    // (one per source) lie in the backup like any other and are never reached through a link.
    const QString root = m_destdir + NativePath::separator();
    if (m_destdir.isEmpty() || !destFolder.startsWith(root) || destFolder.size() == root.size()) {
        chain->push_back(std::make_unique<DestinationFolder>(destFolder, permissions));
        return chain->back().get();
    }
    chain->push_back(std::make_unique<DestinationFolder>(m_destdir));
    const QStringList names = destFolder.mid(root.size()).split(NativePath::separator(), Qt::SkipEmptyParts);
    for (int i = 0; i < names.size(); ++i)
        chain->push_back(std::make_unique<DestinationFolder>(chain->back().get(), names.at(i),
                                                             i == names.size() - 1 ? permissions : -1));
    return chain->back().get();
}

bool ThreadCopy::reachesDestination(const NativeFileSystem::Status& status)
{
    if (!m_walk)
        return false;
    if (m_walk->reachesTop(status))
        return true;
    // A walk into a sub-folder of the task's destination (one per source) must not copy the task's destination
    // either, with the copies of the other sources in it.
    if (m_destdir.isEmpty() || m_walk->top().path() == m_destdir)
        return false;
    NativeFileSystem::Status task;
    return NativeFileSystem::status(m_destdir, &task) && task.device == status.device && task.inode == status.inode;
}

void ThreadCopy::walkTree(const QString& source, DestinationFolder& target, const QString& nextFolder,
                          const NativeFileSystem::Status* listed)
{
    if (m_stop.load())
        return;
    if (source == target.path()) {
        reportFailure(QStringLiteral(". Каталог приемника = Каталогу источника"));
        return;
    }
    NativeFileSystem::Status st;
    if (!NativeFileSystem::status(source, &st) || !st.isFolder) {
        // A folder that is there but cannot be reached by its path (longer than the system takes, or a folder
        // above it that cannot be searched) is no missing one.
        if (errno == ENAMETOOLONG || errno == EACCES)
            reportFailure(QStringLiteral(" Ошибка открытия: ") + source + QLatin1Char(' ') + SystemError::text());
        else
            reportFailure(QStringLiteral(". Каталог или файл не существует ") + source);
        return;
    }
    // The sub-folder its parent's listing gave, not one swapped in for it since (a link followed by the path).
    if (listed && (listed->device != st.device || listed->inode != st.inode)) {
        reportFailure(QStringLiteral(" Ошибка открытия: ") + source + QLatin1Char(' ') + SystemError::textFor(ESTALE));
        return;
    }
    if (!m_walk->enter(st))
        return;
    // A folder an earlier run gave read-only bits is opened up for the owner while the walk writes into it.
    if (target.isOpen() && !dryRun())
        target.openForWriting();
    const QString absolute = NativePath::absolutePath(source);
    // One enumeration serves both the files and the sub-folders of the level.
    const DirectoryListing listing = readListing(source);
    if (m_options.noRecursive) {
        copyFilesOfLevel(listing, absolute, st, target);
        return;
    }
    // Links to folders are entries of this level, copied as links; only real folders are walked.
    QVector<const DirectoryListing::Entry*> folders;
    for (const DirectoryListing::Entry& entry : listing.entries()) {
        if (entry.isFolder && !entry.isSymLink)
            folders.append(&entry);
    }
    // After a level without sub-folders the walk goes on with the folder after it, which is listed meanwhile; not
    // while the copy is writing (a first copy, mostly), which would make the listing useless.
    if (m_listingAhead && m_lastBatchUnchanged && folders.isEmpty() && !nextFolder.isEmpty()) {
        m_listingAhead->request(nextFolder);
        m_listingAheadWrites = m_writes;
    }
    copyFilesOfLevel(listing, absolute, st, target);
    for (int i = 0; i < folders.size(); ++i) {
        if (m_stop.load())
            break;
        const DirectoryListing::Entry& entry = *folders.at(i);
        const QString sub = source + NativePath::separator() + entry.name;
        NativeFileSystem::Status subStatus;
        // Read without following: a folder that became a link since the listing is not walked. One that cannot be
        // reached by its path is reported; one that went meanwhile is simply gone.
        if (!NativeFileSystem::linkStatus(sub, &subStatus)) {
            if (errno != ENOENT)
                reportFailure(QStringLiteral(" Ошибка открытия: ") + sub + QLatin1Char(' ') + SystemError::text());
            continue;
        }
        if (!subStatus.isFolder || m_walk->wasEntered(subStatus))
            continue;
        if (reachesDestination(subStatus)) {
            reportFailure(QStringLiteral(". Адресатом каталогов источника или приемника задан его же подкаталог ") + sub
                          + QStringLiteral(" -> ") + m_walk->top().path());
            continue;
        }
        // A restore never lets a folder take the place of what is there: that is kept under a new name first.
        NativeFileSystem::Status inTheWay;
        if (isRestore() && target.isOpen() && target.entryStatus(entry.name, &inTheWay) && !inTheWay.isFolder
            && !keepAside(target, entry.name, sub, 0))
            continue;
        DestinationFolder child(&target, entry.name, int(subStatus.permissions | ownerAll));
        child.setReplaceOtherKind();
        child.openExisting();
        const bool childExisted = child.isOpen();
        if (m_options.copy_empty_dir && !m_filters.isFolderExcluded(sub) && m_filters.isFolderIncluded(sub)) {
            if (dryRun()) {
                if (!child.isOpen())
                    decide(sub, child.path(), 0,
                           m_options.purpose == CopyPurpose::Verify ? CopyDecision::Kind::Missing
                                                                    : CopyDecision::Kind::New);
            } else if (!child.isOpen()) {
                ++m_writes;
                // A folder that cannot be made is reported; its siblings and the rest of the run go on.
                if (!makeFolder(child, child.path()))
                    continue;
            }
            markKept(target.path(), entry.name);
        }
        walkTree(sub, child,
                 i + 1 < folders.size() ? source + NativePath::separator() + folders.at(i + 1)->name : QString(),
                 &subStatus);
        finishFolder(sub, subStatus, child);
        if (!childExisted && child.isOpen() && !dryRun())
            ++m_counts.foldersMade;
    }
}

void ThreadCopy::finishFolder(const QString& source, const NativeFileSystem::Status& sourceStatus,
                              DestinationFolder& folder)
{
    // A folder gets its bits and times once its content is written, since each entry written changes its time.
    if (!folder.isOpen() || m_stop.load() || dryRun())
        return;
    EntryMetadata::Attributes attributes;
    if (!EntryMetadata::readAttributes(NativePath::encoded(source), false, &attributes))
        attributes.clear();
    bool modeSet = true;
    const unsigned unkept = folder.finish(sourceStatus, attributes, &modeSet);
    m_batch.keepTimes(folder, sourceStatus.accessTime, sourceStatus.modificationTime);
    if (!modeSet)
        reportFailure(QStringLiteral(". Невозможно установить атрибуты ") + folder.path());
    noteUnkept(unkept, folder.path());
}

void ThreadCopy::copyFilesOfLevel(const DirectoryListing& listing, const QString& absolute,
                                  const NativeFileSystem::Status& folderStatus, DestinationFolder& target)
{
    // Every entry is read by name inside the folder opened here, which must be the folder the walk entered: one
    // swapped for a link meanwhile would lead the reads elsewhere.
    const NativeFileSystem::Folder sourceFolder = NativeFileSystem::Folder::open(absolute);
    struct stat opened;
    if (sourceFolder.isOpen()
        && (::fstat(sourceFolder.descriptor(), &opened) != 0 || opened.st_dev != folderStatus.device
            || opened.st_ino != folderStatus.inode)) {
        reportFailure(QStringLiteral(" Ошибка открытия: ") + absolute + QLatin1Char(' ')
                      + SystemError::textFor(ESTALE));
        return;
    }
    const QVector<DirectoryListing::Entry>& entries = listing.entries();
    QVector<QString> names;
    names.reserve(qMin(entries.size(), int(StatusPrefetch::batchCapacity)));
    int next = 0;
    while (next < entries.size() && !m_stop.load()) {
        names.clear();
        for (; next < entries.size() && names.size() < StatusPrefetch::batchCapacity; ++next) {
            const DirectoryListing::Entry& entry = entries.at(next);
            // Every entry that is no real folder: files, links (to folders too), pipes, devices and sockets, each
            // copied as what it is. A temporary entry of our own (another copy writing into this folder, or what a
            // killed one left) is no task file.
            if ((entry.isFolder && !entry.isSymLink) || NativeFile::isOwnTemporaryName(entry.name))
                continue;
            names.append(entry.name);
        }
        const QByteArray sourcePath = NativePath::encoded(absolute);
        const QByteArray targetPath = NativePath::encoded(target.path());
        const int targetFd = target.isOpen() ? target.descriptor() : -1;
        const bool mayPrefetch = m_prefetch && sourceFolder.isOpen();
        bool ahead = mayPrefetch && m_lastBatchMostlyUnchanged && names.size() >= prefetchMinimum;
        if (ahead)
            m_prefetch->begin(sourceFolder.descriptor(), targetFd, names, sourcePath, targetPath);
        const quint64 writes = m_writes;
        int written = 0;
        for (int i = 0; i < names.size(); ++i) {
            if (m_stop.load())
                break;
            const quint64 before = m_writes;
            copyFile(absolute + NativePath::separator() + names.at(i), target.path(), &sourceFolder, &target,
                     ahead ? &m_prefetch->take(i) : nullptr);
            if (m_writes == before)
                continue;
            ++written;
            if (!ahead)
                continue;
            // What the helpers read so far may predate that write, so they read again from the next name on; where
            // most names are written (a first copy) the readings would mostly be thrown away, and the walk reads
            // itself.
            if ((written - 1) * writtenShareForPrefetch <= i + 1) {
                m_prefetch->changedFrom(i + 1);
            } else {
                m_prefetch->finish();
                ahead = false;
            }
        }
        if (ahead)
            m_prefetch->finish();
        m_lastBatchUnchanged = m_writes == writes;
        m_lastBatchMostlyUnchanged = written * writtenShareForPrefetch <= names.size();
    }
}

void ThreadCopy::flushReplacements()
{
    if (m_batch.isEmpty())
        return;
    ++m_writes;
    for (const ReplacementBatch::Failure& failure : m_batch.flush()) {
        reportFailureAfterLine(QStringLiteral(". Невозможно создать ") + failure.path + QLatin1Char(' ')
                               + failure.errorText);
        if (!failure.temporaryLeft.isEmpty())
            reportFailureAfterLine(QStringLiteral(". Невозможно удалить ") + failure.temporaryLeft + QLatin1Char(' ')
                                   + failure.temporaryErrorText);
    }
}

namespace {

// The bytes below `path` (a file counts its own size) and, in *entries, the entries other than folders.
qint64 sizeBelow(const QString& path, bool recursive, const std::atomic_bool& stop,
                 const TreeSize::FailureReport& report, qint64* entries)
{
    *entries = 0;
    if (stop.load())
        return 0;
    NativeFileSystem::Status st;
    if (NativeFileSystem::status(path, &st) && !st.isFolder) {
        *entries = 1;
        return st.size;
    }
    return TreeSize::ofFolder(path, recursive, stop, report, entries);
}

QString openFailureSuffix(const QString& folder, const QString& error)
{
    return QStringLiteral(" Ошибка открытия: ") + folder + QLatin1Char(' ') + error;
}

} // namespace

qint64 ThreadCopy::pathSize(const QString& path, qint64* entries)
{
    qint64 found = 0;
    const qint64 bytes = sizeBelow(
        path, !m_options.noRecursive, m_stop,
        [this](const QString& folder, const QString& error) { reportFailure(openFailureSuffix(folder, error)); },
        &found);
    if (entries)
        *entries = found;
    return bytes;
}

void ThreadCopy::countSourceSizes()
{
    setByteTotal(0);
    m_activity.filesTotal = -1;
    // The walk's first listing is read beside the count, which lists the same folder on threads of its own.
    if (!m_sourcefilesnames.isEmpty() && QThread::idealThreadCount() > 1 && !m_stop.load()) {
        NativeFileSystem::Status first;
        if (NativeFileSystem::status(m_sourcefilesnames.first(), &first) && first.isFolder) {
            if (!m_listingAhead)
                m_listingAhead = std::make_unique<ListingAhead>(&m_stop);
            m_listingAhead->request(m_sourcefilesnames.first());
            m_listingAheadWrites = m_writes;
        }
    }
    for (const QString& source : qAsConst(m_sourcefilesnames)) {
        if (m_stop.load())
            break;
        if (m_options.viewMessages)
            emit WriteLnConsole(oneLine(taskLine(QStringLiteral(" Подсчет размера: ") + source)));
        if (m_options.ext_log)
            appendLog(QStringLiteral("Подсчет размера: ") + source);
    }
    if (m_sizeCount.joinable())
        m_sizeCount.join();
    // Files alone are counted at once: nothing to gain beside the copy, and the percent runs from the first chunk.
    bool anyFolder = false;
    for (const QString& source : qAsConst(m_sourcefilesnames)) {
        NativeFileSystem::Status st;
        anyFolder = anyFolder || !NativeFileSystem::status(source, &st) || st.isFolder;
    }
    if (!anyFolder) {
        countSourceSizesHere();
        return;
    }
    m_sizeCountLogAt = m_log.size();
    m_sizeCountResult = SizeCount();
    m_sizeCounted.store(false);
    const QStringList sources = m_sourcefilesnames;
    const bool recursive = !m_options.noRecursive;
    const QString taskName = m_options.taskname;
    try {
        m_sizeCount = std::thread([this, sources, recursive, taskName] {
            SizeCount result;
            for (const QString& source : sources) {
                if (m_stop.load())
                    break;
                qint64 found = 0;
                result.bytes += sizeBelow(
                    source, recursive, m_stop,
                    [&result, &taskName](const QString& folder, const QString& error) {
                        result.failures.append(oneLine(JobLog::taskLine(taskName, openFailureSuffix(folder, error))));
                    },
                    &found);
                result.entries += found;
            }
            m_sizeCountResult = std::move(result);
            m_sizeCounted.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the count runs here, before the copy.
        countSourceSizesHere();
    }
}

void ThreadCopy::countSourceSizesHere()
{
    qint64 entries = 0;
    for (const QString& source : qAsConst(m_sourcefilesnames)) {
        qint64 found = 0;
        m_byteTotal += pathSize(source, &found);
        entries += found;
    }
    // The files the progress counts against: what the walk meets, filtered or not.
    m_activity.filesTotal = entries;
}

void ThreadCopy::adoptSizeCount(bool wait)
{
    if (!m_sizeCount.joinable() || (!wait && !m_sizeCounted.load(std::memory_order_acquire)))
        return;
    m_sizeCount.join();
    const SizeCount result = std::exchange(m_sizeCountResult, SizeCount());
    m_byteTotal = result.bytes;
    // The files the progress counts against: what the walk meets, filtered or not.
    m_activity.filesTotal = result.entries;
    if (!result.failures.isEmpty()) {
        m_log.insert(m_sizeCountLogAt, result.failures);
        m_failures += result.failures.size();
        emit setTaskStatus(m_options.taskId, QString(), true);
    }
    // What the copy did meanwhile counts at once.
    m_percent = 0;
    if (m_byteTotal > 0 && m_activity.bytesDone > 0) {
        m_percent = qMin(100.0, static_cast<double>(m_activity.bytesDone) * 100.0 / static_cast<double>(m_byteTotal));
        emit setPercent(m_options.taskId, m_percent);
    }
}

bool ThreadCopy::runExternalCommand(ProgramLauncher::Moment moment)
{
    // Made at the call, since the macros take the destination as prepareDestination left it and the job's clock.
    const ProgramLauncher launcher(m_destdir, clock(), &m_stop, m_reporting);
    return launcher.run(moment, moment == ProgramLauncher::Moment::Before ? &m_before : &m_after,
                        m_options.stream_waiting, m_options.ext_log);
}

void ThreadCopy::decide(const QString& source, const QString& destination, qint64 size, CopyDecision::Kind kind,
                        CopyDecision::Cause cause, const QString& keptAs)
{
    if (!dryRun()) {
        count(kind);
        tellActivity(source);
    }
    if (m_options.purpose == CopyPurpose::Copy)
        return;
    CopyDecision decision;
    decision.source = source;
    decision.destination = destination;
    decision.size = size;
    decision.kind = kind;
    decision.cause = cause;
    decision.keptAs = keptAs;
    {
        QMutexLocker lock(&m_totalsLock);
        m_totals.add(decision);
    }
    if (m_decisions.isEmpty())
        m_decisionClock.restart();
    m_decisions.append(decision);
    if (m_decisions.size() >= decisionBatchSize || m_decisionClock.elapsed() >= decisionBatchMs)
        flushDecisions();
}

void ThreadCopy::flushDecisions()
{
    if (m_decisions.isEmpty())
        return;
    emit decisions(m_decisions);
    m_decisions.clear();
}

CopyDecisionTotals ThreadCopy::decisionTotals() const
{
    QMutexLocker lock(&m_totalsLock);
    return m_totals;
}

QString ThreadCopy::effectiveDestination() const
{
    QMutexLocker lock(&m_totalsLock);
    return m_effectiveDestination;
}

CopyDecision::Kind ThreadCopy::writeKind(bool destExists, bool destIsFile, qint64 sourceSize,
                                         const NativeFileSystem::Status& destStatus) const
{
    if (!destExists)
        return CopyDecision::Kind::New;
    if (!destIsFile)
        return CopyDecision::Kind::TypeChanged;
    if (sourceSize != destStatus.size)
        return CopyDecision::Kind::SizeDiffers;
    if (m_options.cmp_md5 && !m_options.reWrite)
        return CopyDecision::Kind::Md5Differs;
    return CopyDecision::Kind::Newer;
}

void ThreadCopy::verifyFile(const QString& source, const QString& destFile,
                            const NativeFileSystem::Folder* sourceFolder, const NativeFileSystem::Status& sourceStatus,
                            DestinationFolder& folder, const QString& fileName, bool destExists,
                            const NativeFileSystem::Status& destStatus)
{
    const qint64 sourceSize = sourceStatus.isRegularFile ? sourceStatus.size : 0;
    bool equal = false;
    if (destExists && (destStatus.mode & S_IFMT) == (sourceStatus.mode & S_IFMT)) {
        if (sourceFolder && sourceStatus.isSymLink) {
            QByteArray sourceTarget;
            QByteArray destTarget;
            equal = NativeFileSystem::readLink(sourceFolder->descriptor(), NativePath::encoded(fileName), &sourceTarget)
                && folder.readLink(fileName, &destTarget) && sourceTarget == destTarget;
        } else if (sourceStatus.isRegularFile) {
            // Every file is read: the check is for content that changed where times and sizes still agree.
            equal = sourceStatus.size == destStatus.size && filesEqualByMd5(source, destFile);
        } else {
            equal = sourceStatus.specialDevice == destStatus.specialDevice;
        }
    }
    if (m_stop.load())
        return;
    countAsDone(sourceSize);
    if (equal) {
        decide(source, destFile, sourceSize, CopyDecision::Kind::Unchanged);
        markKept(folder.path(), fileName);
        return;
    }
    // What the task's date and size rules leave out is not expected in the backup.
    bool invalidDate = false;
    if (m_options.exDate
        && m_filters.isSkippedByDate(QDateTime::fromMSecsSinceEpoch(modificationMs(sourceStatus)),
                                     clock().currentDateTime().date(), &invalidDate)) {
        decide(source, destFile, sourceSize, CopyDecision::Kind::Excluded, CopyDecision::Cause::Date);
        return;
    }
    if (m_options.exSize && m_filters.isSkippedBySize(sourceSize)) {
        decide(source, destFile, sourceSize, CopyDecision::Kind::Excluded, CopyDecision::Cause::Size);
        return;
    }
    decide(source, destFile, sourceSize, destExists ? CopyDecision::Kind::Differs : CopyDecision::Kind::Missing);
    // A copy that differs is no extra entry as well.
    if (destExists)
        markKept(folder.path(), fileName);
}

bool ThreadCopy::keepAside(DestinationFolder& folder, const QString& fileName, const QString& source, qint64 size)
{
    ++m_writes;
    const QString suffix
        = m_options.restoreSuffix.isEmpty() ? QStringLiteral(".до-восстановления") : m_options.restoreSuffix;
    const QByteArray from = NativePath::encoded(fileName);
    for (int number = 1; number < 10000; ++number) {
        const QString name = fileName + suffix
            + (number == 1 ? QString() : QStringLiteral(" (") + QString::number(number) + QLatin1Char(')'));
        const QByteArray to = NativePath::encoded(name);
        // The new name must be free: nothing at the target is ever replaced by the entry kept aside.
        errno = 0;
        int result
            = ::renameat2(folder.descriptor(), from.constData(), folder.descriptor(), to.constData(), RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) {
            NativeFileSystem::Status taken;
            if (folder.entryStatus(name, &taken)) {
                errno = EEXIST;
            } else {
                errno = 0;
                result = ::renameat(folder.descriptor(), from.constData(), folder.descriptor(), to.constData());
            }
        }
        if (result == 0) {
            const QString keptAs = folder.path() + NativePath::separator() + name;
            appendLog(taskLine(QStringLiteral(". Файл в месте восстановления сохранен под именем: ") + keptAs));
            decide(source, folder.path() + NativePath::separator() + fileName, size, CopyDecision::Kind::KeptAside,
                   CopyDecision::Cause::None, keptAs);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    const QString error = SystemError::text();
    reportFailureAfterLine(QStringLiteral(". Невозможно переименовать ") + folder.path() + NativePath::separator()
                           + fileName + QLatin1Char(' ') + error);
    return false;
}
