#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>

class NativeFile;

// The chunk loop shared by the copy job and the script host: moves a file's content from one open file to
// another through the caller's buffer, watching a stop flag before every chunk.
class ContentTransfer
{
public:
    enum class Outcome
    {
        Complete,
        Stopped,
        ReadFailed,
        WriteFailed
    };

    struct Result
    {
        Outcome outcome = Outcome::Complete;
        // The system error text of the failed call; empty for Complete and Stopped.
        QString errorText;
        // Bytes read for the chunk whose write failed.
        qint64 failedChunk = 0;
    };

    // Called with the bytes that reached the target after every chunk, the failed one included.
    using Progress = std::function<void(qint64 bytes)>;

    // Zeroes the buffer before its first use; a stop that comes after the last chunk still answers Stopped, so that the
    // caller never keeps a copy made while a stop was requested.
    static Result run(NativeFile& source, NativeFile& target, char* buffer, qint64 bufferSize,
                      const std::atomic_bool& stop, const Progress& progress = Progress());
    // The source takes less disk than its size says: it has holes, which the copy keeps.
    static bool hasHoles(const NativeFile& source);
    // The two files hold the same bytes, read at their offsets (their positions stay) through the two buffers; false
    // on any difference, a read that fails, or a stop.
    static bool sameContent(NativeFile& first, NativeFile& second, char* firstBuffer, char* secondBuffer,
                            qint64 bufferSize, const std::atomic_bool& stop);

private:
    // Copies only the stretches of data, found with SEEK_DATA and SEEK_HOLE; `unsupported` when the file system
    // cannot tell, before anything was written.
    static Result runWithHoles(NativeFile& source, NativeFile& target, char* buffer, qint64 bufferSize,
                               const std::atomic_bool& stop, const Progress& progress, bool* unsupported);
};
