/*
 * Stores a window's layout as a length byte, the geometry and the state, and reads it back with
 * flags that tell how far the reading got.
 */
#include "WindowStateFile.h"

#include <QFile>

namespace WindowStateFile {

Content read(const QString& path)
{
    Content c;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return c;
    c.opened = true;
    char length = 0;
    if (!file.getChar(&length))
        return c;
    c.hasLength = true;
    // Plain char may be signed: without the cast, byte 0xC8 would give -56 instead of 200.
    const int n = static_cast<unsigned char>(length);
    c.geometry = file.read(n);
    // In a file cut short, read() returns fewer than n bytes, so complete stays false and state is
    // empty.
    c.complete = c.geometry.size() == n;
    c.state = file.readAll();
    return c;
}

QString write(const QString& path, const QByteArray& geometry, const QByteArray& state)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return file.errorString();
    file.putChar(static_cast<char>(geometry.size() & 0xff));
    file.write(geometry);
    file.write(state);
    file.close();
    return QString();
}

QString mainWindowPath(const QString& dataFolder)
{
    return dataFolder + QStringLiteral("/size.dat");
}

void removeSaved(const QString& dataFolder)
{
    QFile::remove(mainWindowPath(dataFolder));
    QFile::remove(dataFolder + QStringLiteral("/size_err.dat"));
}

} // namespace WindowStateFile
