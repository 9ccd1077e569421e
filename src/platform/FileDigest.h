#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>

class NativeFile;

// The MD5 digest of an open file, read from its current position to its end in chunks of `bufferSize`
// bytes through the caller's buffer.
class FileDigest
{
public:
    // From this size of the smaller file on, md5OfBoth reads and hashes the two files at once on two threads; below
    // it a thread costs more than it saves.
    static constexpr qint64 parallelFrom = 1024 * 1024;

    // False when a read failed (errno tells why) or when `stop` was set between two chunks (errno ECANCELED), so
    // that a stop never waits for the rest of a large file; a digest of part of a file is never answered.
    static bool md5(NativeFile& file, char* buffer, qint64 bufferSize, QByteArray* digest,
                    const std::atomic_bool* stop = nullptr);
    // The digests of two files, each read completely through its own buffer; large files are hashed side by side,
    // which halves the time of a comparison on a machine with a second core. False when either fails, with errno of
    // the first failure (the first file's when both fail).
    static bool md5OfBoth(NativeFile& first, char* firstBuffer, NativeFile& second, char* secondBuffer,
                          qint64 bufferSize, QByteArray* firstDigest, QByteArray* secondDigest,
                          const std::atomic_bool* stop = nullptr);
};
