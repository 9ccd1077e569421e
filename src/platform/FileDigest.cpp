#include "platform/FileDigest.h"

#include "platform/NativeFile.h"

#include <QCryptographicHash>

#include <cerrno>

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
        hash.addData(buffer, static_cast<int>(n));
    }
    if (digest)
        *digest = hash.result();
    return true;
}
