#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QRegularExpression>
#include <QScriptable>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include "platform/FileReplacement.h"
#include "platform/NativeFileSystem.h"
#include "platform/ReplacementBatch.h"

#include <array>
#include <atomic>

class Clock;
class DestinationFolder;
class OpenedFolder;
class TreeWalkGuard;

// The host object a script reaches as the global `engine`. Every public slot is a script function; the
// slots run on the thread that evaluates the script and answer a text, empty on success, instead of throwing.
class ScriptWrapper : public QObject, protected QScriptable
{
    Q_OBJECT

public:
    static constexpr qint64 chunkSize = 65536;

    ScriptWrapper();
    ~ScriptWrapper() override;

    // A stop request of the job: sets the stop flag like quit() and also ends a pause in progress.
    void requestStop();
    // Clears what quit() and requestStop() set; the job calls it when its run begins.
    void resetStopFlag();
    bool isStopFlagSet() const { return m_stop.load(); }
    // The clock of the clearing's file age and of pauses; null gives back the system clock. Not owned; set it
    // before the script runs.
    void setClock(const Clock* clock);
    // The task's name that begins each console line the script writes, so that the lines of jobs running at once
    // tell which task wrote them; empty (the editor's step-by-step run) leaves the lines as they are. Set it before
    // the script runs.
    void setConsoleName(const QString& name);

public slots:
    void writeLn(QString text);
    void write(QString text);
    void clearConsole();
    void showMessage(QString text);
    QDateTime getFileDateTime(QString path);
    bool writeToFile(QString path, QString text);
    QString copyFile(QString source, QString target);
    QString copyDir(QString sourceFolder, QString targetFolder, QString Filters);
    QString clearDir(QString folder, QString Filters, QString Age);
    QString deleteFile(QString fileName);
    QString executeFile(QString filename, QString app_arg, QString app_dir, bool wait);
    QString runFile(QString filename, QString app_arg, QString app_dir, bool wait);
    QString getLocation(QString name);
    qint64 GetDiskFreeSp(QString Disk);
    qint64 GetDirSize(QString dir);
    void quit();
    void pause(int milliseconds);

signals:
    void WriteLnConsole(QString text);
    void WriteConsole(QString text);
    void showMyMessage(QString text);
    void clearMyConsole();

private:
    // The text with the task's name before each line it begins, for the console.
    QString named(const QString& text);
    // A pause cut short by a stop request ends the evaluation right there, so that the script's next
    // statements do not run as if the pause had passed.
    void abortIfInterrupted();

    static QVector<QRegularExpression> splitMasks(const QString& filters);
    static bool matchesMasks(const QString& name, const QVector<QRegularExpression>& masks);
    static QString withoutTrailingSeparators(QString path);
    static QStringList programArguments(const QString& app_arg);
    static QString workingFolder(const QString& filename, const QString& app_dir);
    // What executeFile and runFile answer before starting anything: a stop request, then a missing name; empty
    // when the start may go on.
    QString startRefusal(const QString& filename) const;
    bool forcedRemove(const QString& path);
    // The first copy made in one copyDir call of a file with several names, by the source's device and inode.
    struct HardLinkCopy
    {
        QByteArray path;
        quint64 device = 0;
        quint64 inode = 0;
    };
    using HardLinkKey = QPair<quint64, quint64>;
    // A destination folder of copyDir with the one above it: made for the first entry that goes into it, and given
    // up, with everything below it, once it could not be made.
    struct TargetLevel
    {
        DestinationFolder* folder = nullptr;
        TargetLevel* parent = nullptr;
        bool failed = false;
    };

    // The file copy of copyFile into the folder the script named.
    QString copyInto(const QString& source, DestinationFolder& folder, FileReplacement::NewFile newFile);
    // The content of `input` into `fileName` of `folder`, its properties with it; answers what went wrong, empty
    // on success, and leaves what the copy became in *commit. With `deferRename` a replacement waits for the folder's
    // flush to take its place.
    QString writeCopy(NativeFile& input, DestinationFolder& folder, const QString& fileName, bool destExists,
                      FileReplacement::NewFile newFile, const QString& destFile, FileReplacement::Commit* commit,
                      bool deferRename);
    // The source's mode, owner, attributes and times for a copy that holds its bytes already, where they differ.
    void updateCopyProperties(NativeFile& input, DestinationFolder& folder, const QString& name,
                              const NativeFileSystem::Status& status, const NativeFileSystem::Status& destStatus,
                              QString* result);
    // Puts the deferred replacements in their places; what could not be goes into the answer.
    void flushReplacements(QString* result);
    // One folder of copyDir: its files, links and nodes first, then its sub-folders; `finishTarget` gives the copy
    // the folder's own properties once its content is written.
    void treeCopy(const QString& source, const NativeFileSystem::Status& sourceStatus, TargetLevel& level,
                  bool finishTarget, const QVector<QRegularExpression>& masks, QString* result, TreeWalkGuard* walk);
    // Makes the level's folder, and those above it, for an entry that goes into it; a failure is told once.
    bool makeLevel(TargetLevel& level, QString* result);
    // An entry of a source folder that is no folder, copied as what it is; `path` names it in the answer.
    void copyTreeEntry(const NativeFileSystem::Folder& sourceFolder, const QString& path, const QString& name,
                       TargetLevel& level, QString* result);
    void copyTreeFile(const NativeFileSystem::Folder& sourceFolder, const QString& path, const QString& name,
                      const NativeFileSystem::Status& status, TargetLevel& level, QString* result);
    // A symbolic link, a named pipe or a device node, made anew at the destination.
    void copySpecialEntry(const NativeFileSystem::Folder& sourceFolder, const QString& path, const QString& name,
                          const NativeFileSystem::Status& status, TargetLevel& level, QString* result);
    // Gives `name` the copy made earlier in this call for another name of the same file; false when the file must
    // be copied for this name as well.
    bool linkToFirstName(const HardLinkCopy& first, DestinationFolder& folder, const QString& name,
                         const QString& destFile, QString* result);
    // The source folder's attributes, owner, group, mode and times for its copy.
    void finishFolder(const NativeFileSystem::Folder& sourceFolder, const NativeFileSystem::Status& sourceStatus,
                      DestinationFolder& target, QString* result);
    // One answer line per copyDir call for each property (EntryMetadata::Property) the destination did not keep.
    void noteUnkept(unsigned properties, const QString& path, QString* result);
    // Clears the folder open as `folder`, named `shown` in the answer's folder lines and `absolute` in its file lines,
    // and the sub-folders it holds, each opened through it.
    void treeClear(OpenedFolder& folder, const QString& shown, const QString& absolute,
                   const QVector<QRegularExpression>& masks, int age, bool allAges, QString* result);

    // What one copyDir call keeps while it runs: the files with several names copied so far, whether the
    // destination refused a hard link, and the properties it was found not to keep.
    QHash<HardLinkKey, HardLinkCopy> m_hardLinks;
    bool m_hardLinkFailed = false;
    // The replacements that wait for one sync together.
    ReplacementBatch m_batch;
    unsigned m_reportedUnkept = 0;
    std::array<char, chunkSize> m_buffer{};
    // The copy's chunks, when a copy is compared with its source.
    std::array<char, chunkSize> m_secondBuffer{};
    const Clock* m_clock;
    std::atomic_bool m_stop{false};
    // Set by a stop request only, never by quit(): from then on no host call changes anything.
    std::atomic_bool m_interrupted{false};
    QString m_consoleName;
    // Whether the script's next console text begins a line, which then gets the task's name.
    bool m_atLineStart = true;
};
