#pragma once

#include "platform/ContentTransfer.h"
#include "platform/NativeFile.h"

#include <QString>

#include <atomic>

class DestinationFolder;

// The safe replacement of one file in a destination folder, shared by the copy job and the script host: the new
// content goes into a hidden temporary file of our own name pattern beside the file, gets the source's times and
// bits, reaches the disk when it replaces an old copy, and takes the file's place by a rename only when complete,
// so that a failure or a stop never leaves the destination without its old copy. Each caller words its own
// messages; the steps report what went wrong and leave the removal of the temporary file to the caller, so that
// a message can still look at the disk as the failure left it.
class FileReplacement
{
public:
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
    };

    // `replacing` tells that an old copy exists, which must never be lost: the new content is synced first.
    FileReplacement(DestinationFolder& folder, const QString& fileName, bool replacing);

    // Creates the temporary file; false with errno set.
    bool create();
    // The content of `source` into the temporary file, chunk by chunk.
    ContentTransfer::Result transfer(NativeFile& source, char* buffer, qint64 bufferSize, const std::atomic_bool& stop,
                                     const ContentTransfer::Progress& progress = ContentTransfer::Progress());
    // The source's times and bits, the sync, the close and the rename; `source` is closed on the way. On a failure
    // the temporary file is closed and stays for discard().
    Commit commit(NativeFile& source);
    // Closes the temporary file if it is still open and removes it; false with errno set when it stays.
    bool discard();

    NativeFile& output() { return m_output; }
    const QString& temporaryName() const { return m_tempName; }
    QString folderPath() const;

private:
    DestinationFolder& m_folder;
    QString m_fileName;
    bool m_replacing;
    QString m_tempName;
    NativeFile m_output;
};
