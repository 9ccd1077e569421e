#include "platform/NativePath.h"

#include <QDir>
#include <QFile>

QString NativePath::extendedLengthPath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QByteArray NativePath::encoded(const QString& path)
{
    return QFile::encodeName(path);
}

QString NativePath::decoded(const char* name)
{
    return QFile::decodeName(name);
}
