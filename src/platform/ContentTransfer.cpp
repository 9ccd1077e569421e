#include "platform/ContentTransfer.h"

#include "platform/NativeFile.h"
#include "platform/SystemError.h"

#include <cstring>

namespace {

constexpr qint64 reserveFrom = 1024 * 1024;
// The kernel copies without our buffer, so one call can move more than a buffer: a 1 GiB file took 16,384 calls
// in steps of 64 KiB. A stop waits for one step, about a millisecond on a local disk.
constexpr qint64 kernelStep = 1024 * 1024;

} // namespace

ContentTransfer::Result ContentTransfer::run(NativeFile& source, NativeFile& target, char* buffer, qint64 bufferSize,
                                             const std::atomic_bool& stop, const Progress& progress)
{
    Result result;
    // Reserving pays on large files only: for small ones the extra call costs more than the layout saves
    // (measured: 20,000 files of 4 KiB copy 15 % slower with it, one 1 GiB file 20 % faster).
    if (source.info().size >= reserveFrom)
        target.reserve(source.info().size);
    qint64 total = 0;
    bool kernelCopy = true;
    while (!stop.load()) {
        if (kernelCopy) {
            const qint64 moved = target.copyFrom(source, qMax(bufferSize, kernelStep));
            if (moved > 0) {
                total += moved;
                // The percent still advances a buffer at a time, as with read and write, and a stop asked meanwhile
                // ends the step's reports as it would end the reads.
                for (qint64 told = 0; progress && told < moved && !stop.load(); told += bufferSize)
                    progress(qMin(bufferSize, moved - told));
                continue;
            }
            // The end of a file that held what its size said: nothing is left to try.
            if (moved == 0 && total > 0 && total >= source.info().size)
                break;
            // Otherwise the end or a failure: read and write take over, which tell a read failure from a write
            // failure and also copy files whose content the kernel does not see (some virtual file systems).
            // The buffer is zeroed when it first comes into use: most files never need it, and zeroing 64 KiB for
            // each of them cost a twentieth of a copy of small files.
            kernelCopy = false;
            std::memset(buffer, 0, static_cast<size_t>(bufferSize));
        }
        const qint64 got = source.read(buffer, bufferSize);
        if (got <= 0) {
            result.errorText = SystemError::text();
            break;
        }
        qint64 written = 0;
        const bool ok = target.writeAll(buffer, got, &written);
        const QString writeError = SystemError::text();
        total += written;
        if (progress)
            progress(written);
        if (!ok || written < got || !writeError.isEmpty()) {
            result.outcome = Outcome::WriteFailed;
            result.errorText = writeError;
            result.failedChunk = got;
            return result;
        }
    }
    if (stop.load()) {
        result.outcome = Outcome::Stopped;
        result.errorText.clear();
    } else if (!result.errorText.isEmpty()) {
        result.outcome = Outcome::ReadFailed;
    } else {
        target.releaseUnusedReserve(total);
    }
    return result;
}
