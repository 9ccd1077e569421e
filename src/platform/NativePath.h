#pragma once

#include <QByteArray>
#include <QString>

// The path form handed to native file calls. Linux needs no long-path prefix, so the form is the path
// in native separators, which on Linux is the path itself.
//
// Names travel through the engine as QString, but a Linux name is any run of bytes: old CP1251 or KOI8-R names
// are not UTF-8. `decoded` reads valid UTF-8 as usual and keeps each byte of a sequence that is not UTF-8 as
// the lone low surrogate U+DC80 + (byte - 0x80), which valid UTF-8 never yields; `encoded` writes those back as
// the same byte. So a name read from a listing reaches the disk again exactly as the system gave it, whatever
// the locale says.
class NativePath
{
public:
    static QString extendedLengthPath(const QString& path);
    // The bytes the kernel sees for a path: UTF-8, with each escaped byte (U+DC80..U+DCFF) written as itself.
    // Other unpaired surrogates stand for no byte and become U+FFFD.
    static QByteArray encoded(const QString& path);
    // A name or path as the kernel gave it; encoded(decoded(b)) == b for every b.
    static QString decoded(const char* name);
    static QString decoded(const QByteArray& name);
    // The text with every escaped byte shown as U+FFFD, for what refuses unpaired surrogates (regular
    // expressions): a wildcard "?" then stands for one such byte.
    static QString validText(const QString& text);
    // The absolute, cleaned form of a path, worked out on the text alone: QDir and QFileInfo route such
    // paths through the locale's codec and lose escaped bytes.
    static QString absolutePath(const QString& path);
    static constexpr QChar separator() { return QChar(u'/'); }
};
