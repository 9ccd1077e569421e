#pragma once

#include "copyjob/CopyDecision.h"
#include "copyjob/CopyFilters.h"
#include "copyjob/CopyJobOptions.h"
#include "copyjob/DestinationClearing.h"
#include "copyjob/ExternalProgram.h"
#include "copyjob/FilterTable.h"
#include "copyjob/JobReporting.h"
#include "copyjob/ProgramLauncher.h"
#include "job/JobActivity.h"
#include "job/TaskJob.h"
#include "platform/EntryMetadata.h"
#include "platform/FileReplacement.h"
#include "platform/JobLog.h"
#include "platform/ListingAhead.h"
#include "platform/NativeFileSystem.h"
#include "platform/ReplacementBatch.h"
#include "platform/StatusPrefetch.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QVector>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class Clock;
class DestinationFolder;
class PreviousVersion;
class DirectoryListing;
class NativeFile;
class TreeWalkGuard;
class QAbstractItemModel;

// One run of a copy task on its own thread. The task runner sets it up on the GUI thread, starts it and
// deletes it after thread_stopped; while it runs, only the stop flag and the log lines are shared.
class ThreadCopy : public QThread, public TaskJob
{
    Q_OBJECT

public:
    static constexpr qint64 chunkSize = 65536;
    // The threads that read the status of files ahead of the tree copy, and the fewest files of a level for which
    // they are woken.
    static constexpr int maxPrefetchHelpers = 6;
    static constexpr int prefetchMinimum = 8;
    // The statuses are read ahead while at most one name in this many needs a write.
    static constexpr int writtenShareForPrefetch = 16;
    // The sub-folder that `do_add_dir` gives to a file lying directly in "/", which has no folder name.
    static constexpr const char* rootFolderName = "rootfs";

    explicit ThreadCopy(QObject* parent = nullptr);
    ~ThreadCopy() override;

    // The job's fixed set-up interface: the parameters, in their order, become a CopyJobOptions for setOptions.
    void setTaskParams(const QString& taskname, const QStringList& sourcefilesnames, const QString& destdir,
                       qint64 taskId, bool create_add_dir, const QString& name_add_dir, bool docleardest,
                       bool notrewrite, bool reWrite, bool exDate, const QString& ex_Date_Copy, int condition,
                       const QAbstractItemModel* ext, const QAbstractItemModel* files, const QAbstractItemModel* dirs,
                       bool exSize, int condition_2, qint64 ex_Size_Copy, int sizeCombo, bool do_before,
                       const QString& execute_before, const QString& execute_before_cmd,
                       const QString& execute_before_dir, bool do_after, const QString& execute_after,
                       const QString& execute_after_cmd, const QString& execute_after_dir, bool cmp_md5, bool ext_log,
                       bool viewMessages, bool stream_waiting, bool copy_empty_dir, bool do_add_dir, bool noRecursive);
    // Sets the job up for its run; call before start().
    void setOptions(const CopyJobOptions& options);
    // The options as they were set; the run works on its own copies of the destination, the sources and the programs.
    const CopyJobOptions& options() const { return m_options; }

    qint64 taskId() const override { return m_options.taskId; }
    bool isThreadRunning() const override { return isRunning(); }
    // A copy of the log so far, safe to call from the GUI thread while the job runs.
    QStringList logLines() const override;
    // What a copy or a restore did to each entry, as its closing line tells it; a preview and a check count nothing.
    // Complete once the job's thread has ended.
    RunCounts runCounts() const override;
    // The run walked its sources without an error or a stop and found no file in any of them; meant for after the
    // job's thread ended.
    bool sourceWasEmpty() const;
    // Where the run tells what it is doing as it goes (the current file, files and bytes done); null tells no one.
    // The sink must outlive the run. Call before start().
    void setActivitySink(ActivitySink* sink) { m_activitySink = sink; }
    // Logs the stop request and sets the stop flag; the job ends its current file at the next chunk.
    void requestStop();
    bool isStopRequested() const { return m_stop.load(); }

    // Native path form and system error text.
    static QString extendedLengthPath(const QString& path);
    static QString systemErrorText();

    // The single-file copy and its content comparison; the filters it applies are held in `filters()`.
    void copySingleFile(const QString& source, const QString& destFolder);
    bool filesEqualByMd5(const QString& first, const QString& second);

    // The tree copy and the size count.
    void copyTree(const QString& source, const QString& destFolder);
    // `entries`, when given, gets how many entries other than folders the path holds (1 for a file).
    qint64 pathSize(const QString& path, qint64* entries = nullptr);
    // The size count runs beside the walk on a thread of its own, since both read every status of the sources, until
    // the walk has content to write; the percent starts once it is in. Its lines go into the log where the count
    // began, as if it had run first.
    void countSourceSizes();
    // Takes the count's result once it is there, or waits for it with `wait`.
    void adoptSizeCount(bool wait);
    // The count on the job's own thread, before the copy.
    void countSourceSizesHere();

    // The sub-folder name that `do_add_dir` gives to a folder: its last component, rootFolderName for "/".
    static QString addDirName(const QString& folder);
    // ". Скопировано за: h час., m мин., s сек. " for an elapsed time in milliseconds.
    static QString elapsedText(qint64 milliseconds);
    // "Скопировано файлов: 1 204 (3,1 ГБ), заменено: 17, пропущено: 18 790, ошибок: 2", which the closing line
    // of a copy or a restore gains after its run time.
    static QString countsText(const RunCounts& counts);
    // The clock of the time stamps, the run time, the dated sub-folder, the macros and the age filter; null gives
    // back the system clock. The job does not own it. Call before start().
    void setClock(const Clock* clock);

    // The byte total is set by the size count before the copy; setting it restarts the percent at 0.
    void setByteTotal(qint64 bytes);
    qint64 byteTotal() const { return m_byteTotal; }
    double percent() const { return m_percent; }

    const QString& taskname() const { return m_options.taskname; }
    const QStringList& sourcefilesnames() const { return m_sourcefilesnames; }
    const QString& destdir() const { return m_destdir; }
    const CopyFilters& filters() const { return m_filters; }
    // The name of the dated sub-folder this run wrote into; empty without one, or when the run ended before the copy.
    // Safe to call from the GUI thread, meant for after the job's thread ended.
    QString versionMade() const;
    // The counts and sizes per kind of every decision the run reported; meant for after the job's thread ended.
    CopyDecisionTotals decisionTotals() const;
    // The folder the run compared or would write into: the destination with its dated sub-folder, or the version a
    // check compares; set by the run before its walk.
    QString effectiveDestination() const;

    // Decisions are sent at most this often, or when this many are waiting, so that a large tree streams.
    static constexpr int decisionBatchMs = 100;
    static constexpr int decisionBatchSize = 500;

signals:
    void setTaskStatus(qint64 taskId, QString status, bool error);
    void save_thread_log(qint64 indextable, QStringList text_log);
    void setPercent(qint64 taskId, double percent);
    void thread_stopped(qint64 taskId);
    void WriteLnConsole(QString text);
    // The decisions of a preview, a check or a restore in the order of the walk, in batches; a copy sends none.
    void decisions(QVector<CopyDecision> batch);

protected:
    void run() override;

private slots:
    void do_stopped_();

private:
    const Clock& clock() const { return m_log.clock(); }
    QString taskLine(const QString& suffix) const;
    QString timeStamp() const;
    // One enumeration of a folder; a folder that cannot be read is reported once.
    DirectoryListing readListing(const QString& folder);
    // The steps of run() between the start line and the closing lines; false when the job ends early.
    bool prepareDestination();
    // The checks before a clearing: every source there, readable and not empty, the destination a folder and not
    // the system disk (which stops the job). False, with the reason logged, when the clearing must not run.
    bool clearingAllowed();
    // After the copy: removes from the destination what this run did not write or keep, unless the run failed,
    // was stopped or copied nothing.
    void clearWhatWasNotCopied();
    // With linked versions and a new dated sub-folder: the newest earlier version of the task, whose files the
    // unchanged ones become second names of.
    void findPreviousVersion();
    // The dated sub-folder as the copy left it, for versionMade().
    void noteVersionMade();
    // After a run that ended without an error: removes the versions the task's rules no longer keep.
    void pruneVersions();
    // Records the entry `name` of the destination folder `folder` (a path) as written or kept by this run.
    void markKept(const QString& folder, const QString& name);
    // Every folder of a source tree can be listed; reports the first that cannot and answers false.
    bool readableTree(const QString& source);
    void copySources();
    // The external program before or after the copy; false when the job must end at once.
    bool runExternalCommand(ProgramLauncher::Moment moment);
    void writeClosingLines(qint64 elapsedMilliseconds, bool toConsole);
    void appendLog(const QString& line);
    // The error status first, then the line: the order most failures use.
    void reportFailure(const QString& suffix);
    // The line first, then the error status.
    void reportFailureAfterLine(const QString& suffix);
    void countAsDone(qint64 size);
    // Adds the decision to the run's counts; a dry run counts nothing.
    void count(CopyDecision::Kind kind);
    // Completes the run's counts and makes them readable from other threads.
    void finishCounts();
    // Tells the activity sink where the run is; `file` empty keeps the file told last.
    void tellActivity(const QString& file);
    void addProgress(qint64 bytes, qint64 fileSize);
    // How a file that is not yet at the destination is written: in place unless a later run might keep an incomplete
    // copy without comparing it (never overwrite, or a date filter that may skip its source by then).
    FileReplacement::NewFile newFileWay() const;
    // The single-file copy; the tree copy passes the open source folder and the destination folder of the level
    // so that the status of the two files is read by name within them, and the destination folder is never
    // reached through a link. `known`, when given, holds the status of both files read ahead by name in those
    // folders, with nothing written by the job since.
    void copyFile(const QString& source, const QString& destFolder, const NativeFileSystem::Folder* sourceFolder,
                  DestinationFolder* target, const StatusPrefetch::Result* known = nullptr);
    // Moves the content chunk by chunk; on a failure or a stop it reports, closes both files and removes
    // the temporary file, and answers false.
    bool transferContent(NativeFile& source, FileReplacement& replacement, const QString& destFile,
                         const QString& destFolder);
    // Removes the temporary file of a failed replacement; a removal that fails is reported.
    void removeTemporary(FileReplacement& replacement);
    // The files of one level of the tree copy, in listing order, their status read ahead in batches.
    void copyFilesOfLevel(const DirectoryListing& listing, const QString& absolute,
                          const NativeFileSystem::Status& folderStatus, DestinationFolder& target);
    // One level of the tree copy and, recursively, its sub-folders; `nextFolder` is the folder the walk goes on with
    // after this one, when that is its next sibling.
    // `listed`, for a sub-folder, is what its parent's listing found, which the folder walked must still be.
    void walkTree(const QString& source, DestinationFolder& target, const QString& nextFolder = QString(),
                  const NativeFileSystem::Status* listed = nullptr);
    // The folder `destFolder` as a chain from the task's destination down, kept in `chain`; answers its last link.
    DestinationFolder* destinationChain(const QString& destFolder, int permissions,
                                        std::vector<std::unique_ptr<DestinationFolder>>* chain) const;
    // True when a sub-folder of a source (its status) is the destination of the walk or the task's destination.
    bool reachesDestination(const NativeFileSystem::Status& status);
    // Equal modification times at the precision of the destination's file system.
    bool sameModificationTime(const NativeFileSystem::Status& source, const NativeFileSystem::Status& dest,
                              DestinationFolder& folder);

    // The first copy of a file with several names, by the source's device and inode.
    struct HardLinkCopy
    {
        QByteArray path;
        quint64 device = 0;
        quint64 inode = 0;
    };
    using HardLinkKey = QPair<quint64, quint64>;
    // Makes an open destination folder for the first entry that goes into it, reporting what goes wrong.
    bool makeFolder(DestinationFolder& folder, const QString& destFolder);
    // Gives a file of a new version that equals its namesake in the previous version (by the task's rule for the
    // content, and in mode, owner, modification time and attributes) that very file as a second name, filling
    // `linked`. True when nothing more is to be done for the file: linked, stopped, or its folder could not be made.
    bool linkToPreviousVersion(const QString& source, const QString& fileName, const QString& destFile,
                               const NativeFileSystem::Folder* sourceFolder,
                               const NativeFileSystem::Status& sourceStatus, DestinationFolder& folder,
                               HardLinkCopy* linked);
    // The previous version's files are copied from here on; said once, with the reason, for a refused link.
    void refuseVersionLinks(const QString& where);
    // Gives `fileName` the copy made for another name of the same source file in this run; false when the copy
    // must be made the usual way.
    bool linkToFirstName(const HardLinkCopy& first, DestinationFolder& folder, const QString& fileName,
                         const QString& destFile, const NativeFileSystem::Status* destFileStatus, bool destExists);
    // The source's mode, owner and attributes for a copy whose content is equal, when they differ.
    // `compareAttributes` false: both are known to have none. With `keepShared`, a copy that has other names (an
    // older version may hold it) is left unchanged and false answered, so that the caller writes a new copy.
    bool updateMetadata(const QString& source, bool followLink, const NativeFileSystem::Status& sourceStatus,
                        DestinationFolder& folder, const QString& fileName, const NativeFileSystem::Status& destStatus,
                        bool compareAttributes, bool keepShared = false);
    // True when the attributes differ, both then read into *source and *dest.
    bool readBothAttributes(const QByteArray& sourceName, bool followLink, const QByteArray& destName,
                            EntryMetadata::Attributes* source, EntryMetadata::Attributes* dest);
    // A link, a pipe or a device node of a tree, made anew at the destination as what it is.
    void copySpecialEntry(const QString& source, const NativeFileSystem::Folder& sourceFolder,
                          const NativeFileSystem::Status& sourceStatus, DestinationFolder& folder,
                          const QString& fileName, const NativeFileSystem::Status* destStatus);
    void setNodeMetadata(const QByteArray& sourceName, const NativeFileSystem::Status& sourceStatus,
                         DestinationFolder& folder, const QString& fileName, const QString& destFile);
    // The source folder's own properties for its copy, after its content.
    void finishFolder(const QString& source, const NativeFileSystem::Status& sourceStatus, DestinationFolder& folder);
    // Puts the deferred replacements in their places and reports those that could not be.
    void flushReplacements();
    // One line per run for each property (EntryMetadata::Property) the destination could not keep.
    void noteUnkept(unsigned properties, const QString& path);

    // The run only decides and reports (Preview, Verify): nothing is written.
    bool dryRun() const
    {
        return m_options.purpose == CopyPurpose::Preview || m_options.purpose == CopyPurpose::Verify;
    }
    bool isRestore() const { return m_options.purpose == CopyPurpose::Restore; }
    // Adds a decision to the batch, sent when it is full or old enough; a copy keeps none.
    void decide(const QString& source, const QString& destination, qint64 size, CopyDecision::Kind kind,
                CopyDecision::Cause cause = CopyDecision::Cause::None, const QString& keptAs = QString());
    void flushDecisions();
    // The kind of write a copy makes for a file whose destination is not equal.
    CopyDecision::Kind writeKind(bool destExists, bool destIsFile, qint64 sourceSize,
                                 const NativeFileSystem::Status& destStatus) const;
    // Verify: the check of one entry against its copy.
    void verifyFile(const QString& source, const QString& destFile, const NativeFileSystem::Folder* sourceFolder,
                    const NativeFileSystem::Status& sourceStatus, DestinationFolder& folder, const QString& fileName,
                    bool destExists, const NativeFileSystem::Status& destStatus);
    // Restore: the entry `fileName` in `folder` is renamed out of the way; false, reported, when it cannot be.
    bool keepAside(DestinationFolder& folder, const QString& fileName, const QString& source, qint64 size);
    // The run's steps for Preview and Verify, which write nothing.
    void runDry();
    // Verify: the destination to compare; false, reported, when there is none.
    bool chooseVerifiedFolder();
    // Preview and Verify: reports, as Removed or Extra, what the clearing would remove.
    void reportUnkept(CopyDecision::Kind kind);

    JobLog m_log;
    // What the run did so far, on the job's thread only; finishCounts() publishes it under m_totalsLock.
    RunCounts m_counts;
    RunCounts m_publishedCounts;
    bool m_sourceEmpty = false;
    // The entries the walk met that are no folder, whatever was decided for them.
    qint64 m_entriesMet = 0;
    // The content bytes of the file being written.
    qint64 m_fileBytes = 0;
    ActivitySink* m_activitySink = nullptr;
    JobActivity m_activity;
    QVector<CopyDecision> m_decisions;
    QElapsedTimer m_decisionClock;
    CopyDecisionTotals m_totals;
    mutable QMutex m_totalsLock;
    QString m_effectiveDestination;
    // The replacements of the tree copy that wait for one sync together.
    ReplacementBatch m_batch;
    // The error reports of this run; any one keeps the clearing from removing anything.
    int m_failures = 0;
    // With the clearing on: the entries of the destination, relative to it, that this run wrote or kept.
    std::unique_ptr<QSet<QByteArray>> m_kept;
    QHash<HardLinkKey, HardLinkCopy> m_hardLinks;
    // The destination refused a hard link: the other names are copied without trying again.
    bool m_hardLinkFailed = false;
    unsigned m_reportedUnkept = 0;
    qint64 m_linksCopied = 0;
    std::array<char, chunkSize> m_buffer{};
    // The second file's chunks in a content comparison, which reads both files at once.
    std::array<char, chunkSize> m_secondBuffer{};
    std::atomic_bool m_stop{false};
    // As setOptions received them; the run only reads them.
    CopyJobOptions m_options;
    qint64 m_byteTotal = 0;
    double m_percent = 0;
    // The size count under way: its thread, whether it ended, and what it found (read once it ended).
    struct SizeCount
    {
        qint64 bytes = 0;
        qint64 entries = 0;
        QStringList failures;
    };
    std::thread m_sizeCount;
    std::atomic_bool m_sizeCounted{false};
    SizeCount m_sizeCountResult;
    int m_sizeCountLogAt = 0;
    // The run's working forms of the options: prepareDestination completes the paths, the launcher expands the
    // macros of the programs, and the filters hold the rules ready for the files.
    QStringList m_sourcefilesnames;
    QString m_destdir;
    ExternalProgram m_before;
    ExternalProgram m_after;
    CopyFilters m_filters;
    // The tree copy under way: the folders it entered, its source and its destination.
    TreeWalkGuard* m_walk = nullptr;
    // Counts the steps that may change something on the disk (a file written, a folder made, a probe), so that a
    // status read ahead is only used while nothing has changed since it was read.
    quint64 m_writes = 0;
    // The status reads ahead of the tree copy, made by the first copyTree and ended with copySources. A batch of
    // files that wrote many (a first copy, mostly) suggests the next will too, so that one is read as it goes.
    std::unique_ptr<StatusPrefetch> m_prefetch;
    bool m_lastBatchUnchanged = true;
    // At most one name in writtenShareForPrefetch of the last batch was written (a re-run with a few changes).
    bool m_lastBatchMostlyUnchanged = true;
    // The listing of the next folder read ahead, kept like m_prefetch, with the count of writes when it was asked for.
    std::unique_ptr<ListingAhead> m_listingAhead;
    quint64 m_listingAheadWrites = 0;
    // The time precision learnt per destination device during this job.
    QHash<quint64, qint64> m_timeGranularity;
    // With a dated sub-folder: the task's destination without it, the folder's name and the format that made it.
    QString m_versionRoot;
    QString m_versionName;
    QString m_versionFormat;
    // The version that unchanged files are linked to; null without linked versions or without an earlier one, and
    // when this run's folder was already there (a second run on the same day updates it as it always did).
    std::unique_ptr<PreviousVersion> m_previousVersion;
    mutable QMutex m_versionLock;
    QString m_versionMade;
    // The job's own reporting functions, handed to the parts that report into its log.
    JobReporting m_reporting{[this](const QString& line) { appendLog(line); },
                             [this](const QString& suffix) { appendLog(taskLine(suffix)); },
                             [this](const QString& suffix) { reportFailure(suffix); },
                             [this](const QString& suffix) { reportFailureAfterLine(suffix); }};
    DestinationClearing m_clearing{&m_stop, m_reporting};
};
