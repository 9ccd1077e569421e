/*
 * Hashes one open file chunk by chunk, or two files either in turn or on two threads. Both ways of
 * hashing a pair go through the same single-file loop, which looks at the stop flag before each
 * read and leaves its reason in errno.
 */
#include "platform/FileDigest.h"

#include "platform/NativeFile.h"

#include <QCryptographicHash>

#include <cerrno>
#include <system_error>
#include <thread>

bool FileDigest::md5(NativeFile& file, char* buffer, qint64 bufferSize, QByteArray* digest,
                     const std::atomic_bool* stop)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (;;) {
        if (stop && stop->load()) {
            errno = ECANCELED;
            return false;
        }
        const qint64 n = file.read(buffer, bufferSize);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        // The length is narrowed to int, so bufferSize must fit in one.
        hash.addData(buffer, static_cast<int>(n));
    }
    if (digest)
        *digest = hash.result();
    return true;
}

bool FileDigest::md5OfBoth(NativeFile& first, char* firstBuffer, NativeFile& second, char* secondBuffer,
                           qint64 bufferSize, QByteArray* firstDigest, QByteArray* secondDigest,
                           const std::atomic_bool* stop)
{
    const auto oneAfterTheOther = [&] {
        return md5(first, firstBuffer, bufferSize, firstDigest, stop)
            && md5(second, secondBuffer, bufferSize, secondDigest, stop);
    };
    // The smaller file decides: 5 MiB against 1000 bytes runs in turn, two files of exactly 1 MiB
    // run in parallel.
    if (qMin(first.info().size, second.info().size) < parallelFrom)
        return oneAfterTheOther();
    // errno belongs to each thread, so the helper hands its own back.
    bool secondDone = false;
    int secondError = 0;
    std::thread helper;
    try {
        helper = std::thread([&] {
            secondDone = md5(second, secondBuffer, bufferSize, secondDigest, stop);
            secondError = errno;
        });
    } catch (const std::system_error&) {
        // No thread to be had (a limit on threads): the same work on this one.
        return oneAfterTheOther();
    }
    const bool firstDone = md5(first, firstBuffer, bufferSize, firstDigest, stop);
    // Saved before the join, which may change errno. The join comes before any return because the
    // helper writes to locals of this call, so a failure of the first file still waits for the
    // second.
    const int firstError = errno;
    helper.join();
    if (!firstDone) {
        errno = firstError;
        return false;
    }
    if (!secondDone) {
        errno = secondError;
        return false;
    }
    return true;
}
