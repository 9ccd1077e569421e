#pragma once

#include <QByteArray>
#include <QString>

// size.dat and size_err.dat: one byte N (the low 8 bits of the geometry's length), N bytes of
// window geometry, then (size.dat only) the main window's dock and tool bar state.
namespace WindowStateFile {

struct Content
{
    bool opened = false;     // a regular file could be opened for reading; anything else counts as missing
    bool hasLength = false;  // its first byte could be read
    bool complete = false;   // it holds at least the N bytes its first byte announces
    QByteArray geometry;
    QByteArray state;
};

Content read(const QString& path);
// Writes a temporary file beside it and renames it over the file when complete; answers the error text on failure
// (the old file then stays as it was), empty on success.
QString write(const QString& path, const QByteArray& geometry, const QByteArray& state = QByteArray());

// size.dat of the data folder: the main window's file.
QString mainWindowPath(const QString& dataFolder);
// Removes size.dat and size_err.dat, so that both windows open in their designer layout at the next start.
void removeSaved(const QString& dataFolder);

} // namespace WindowStateFile
