#include "WindowStateFile.h"

#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace WindowStateFile {

Content read(const QString& path)
{
    Content c;
    // Without O_NONBLOCK a FIFO under this name would hold the start-up in open() until a writer came; and only a
    // regular file has an end to read up to.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return c;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return c;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return c;
    }
    c.opened = true;
    char length = 0;
    if (!file.getChar(&length))
        return c;
    c.hasLength = true;
    const int n = static_cast<unsigned char>(length);
    c.geometry = file.read(n);
    c.complete = c.geometry.size() == n;
    c.state = file.readAll();
    return c;
}

QString write(const QString& path, const QByteArray& geometry, const QByteArray& state)
{
    QByteArray content;
    content.reserve(1 + geometry.size() + state.size());
    content.append(static_cast<char>(geometry.size() & 0xff));
    content.append(geometry);
    content.append(state);
    // The new content takes the file's place only once it is complete, so that a full disk keeps the old layout;
    // the rename also puts a regular file where something else stood under the name. Unbuffered, since QSaveFile
    // overlooks a failure of the flush of its buffer at commit and would rename an empty file over the old one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    if (file.write(content) != content.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        file.commit();
        return error;
    }
    if (!file.commit())
        return file.errorString();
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
