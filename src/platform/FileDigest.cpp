#include "platform/FileDigest.h"

#include "platform/NativeFile.h"

#include <QCryptographicHash>

bool FileDigest::md5(NativeFile& file, char* buffer, qint64 bufferSize, QByteArray* digest)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (;;) {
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
