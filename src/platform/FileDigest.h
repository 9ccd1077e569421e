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
    // False when a read failed (errno tells why) or when `stop` was set between two chunks (errno ECANCELED), so
    // that a stop never waits for the rest of a large file; a digest of part of a file is never answered.
    static bool md5(NativeFile& file, char* buffer, qint64 bufferSize, QByteArray* digest,
                    const std::atomic_bool* stop = nullptr);
};
