#pragma once

#include "platform/ContentTransfer.h"
#include "platform/NativeFile.h"

#include <QString>

#include <atomic>

class DestinationFolder;
class ReplacementBatch;

// The safe replacement of one file in a destination folder, shared by the copy job and the script host: the new
// content goes into a hidden temporary file of our own name pattern beside the file, gets the source's bits and
// times, reaches the disk when it replaces an old copy, and takes the file's place by a rename only when complete,
// so that a failure or a stop never leaves the destination without its old copy. Each caller words its own
// messages; the steps report what went wrong and leave the removal of the temporary file to the caller, so that
// a message can still look at the disk as the failure left it.
//
// A file that does not exist yet has no old copy to protect. With NewFile::InPlace it is written under its own
// name (created exclusively, so that nothing that appeared meanwhile is touched) and gets the source's times as
// the very last step: until the content is complete it carries the time of its last write, never the source's, so
// that an incomplete copy left by a crash differs by time from its source and a later run that compares time and
// size replaces it. Callers that keep an existing file whatever it holds (never overwrite, or a date filter that
// may skip the source later) use NewFile::Hidden, the temporary file and the rename, for new files too.
class FileReplacement
{
public:
    enum class NewFile
    {
        Hidden,
        InPlace
    };

    enum class Failure
    {
        None,
        // Syncing or closing the temporary file failed.
        Write,
        // The rename over the file failed.
        Rename
    };

    struct Commit
    {
        Failure failure = Failure::None;
        // The system error text of the failed step.
        QString errorText;
        bool timesSet = false;
        bool permissionsSet = false;
        // The properties of the source (EntryMetadata::Property) that the copy could not be given.
        unsigned unkept = 0;
        // The copy that now has the file's name, for the other names of a source with several (0 for others).
        quint64 device = 0;
        quint64 inode = 0;
    };

    // `replacing` tells that an old copy exists, which must never be lost: the new content is synced first.
    FileReplacement(DestinationFolder& folder, const QString& fileName, bool replacing,
                    NewFile newFile = NewFile::Hidden);
    // A replacement then takes its file's place only with the other replacements of `batch`, after one sync of the
    // file system for them all (ReplacementBatch::flush); the caller flushes and reports.
    void deferRename(ReplacementBatch* batch) { m_batch = batch; }
    // True when commit() left the rename to the folder's flush.
    bool renameDeferred() const { return m_renameDeferred; }

    // Creates the temporary file, or the file itself for a new file InPlace; false with errno set. A file that
    // turns out to exist after all is replaced through a temporary file like any old copy.
    bool create();
    // The content of `source` into the temporary file, chunk by chunk.
    ContentTransfer::Result transfer(NativeFile& source, char* buffer, qint64 bufferSize, const std::atomic_bool& stop,
                                     const ContentTransfer::Progress& progress = ContentTransfer::Progress());
    // The source's extended attributes, owner, group, bits and times, the sync, the close and the rename; `source`
    // is closed on the way. On a failure
    // the temporary file is closed and stays for discard().
    Commit commit(NativeFile& source);
    // Closes the temporary file if it is still open and removes it; false with errno set when it stays. A new file
    // written in place is removed the same way, since it is not complete.
    bool discard();

    NativeFile& output() { return m_output; }
    // The entry that holds the content while it is written: the temporary file, or the file itself in place.
    const QString& temporaryName() const { return m_tempName; }
    bool isInPlace() const { return m_inPlace; }
    QString folderPath() const;

private:
    DestinationFolder& m_folder;
    QString m_fileName;
    bool m_replacing;
    NewFile m_newFile;
    bool m_inPlace = false;
    ReplacementBatch* m_batch = nullptr;
    bool m_renameDeferred = false;
    QString m_tempName;
    NativeFile m_output;
};
