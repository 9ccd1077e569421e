#pragma once

#include <QByteArray>
#include <QString>

// The path form handed to native file calls. Linux needs no long-path prefix, so the form is the path
// in native separators, which on Linux is the path itself.
class NativePath
{
public:
    static QString extendedLengthPath(const QString& path);
    // The bytes the kernel sees for a path (the file-name encoding of the system).
    static QByteArray encoded(const QString& path);
    static QString decoded(const char* name);
    static constexpr QChar separator() { return QChar(u'/'); }
};
