#include "platform/NativeFile.h"

#include "platform/NativePath.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace {

// Longest name a Linux folder entry may have, in bytes.
constexpr int maxNameBytes = 255;

} // namespace

NativeFile::~NativeFile()
{
    if (m_fd >= 0) {
        const int saved = errno;
        ::close(m_fd);
        errno = saved;
    }
}

NativeFile::NativeFile(NativeFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_reserved(std::exchange(other.m_reserved, 0))
    , m_info(other.m_info)
{
}

NativeFile& NativeFile::operator=(NativeFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_reserved = std::exchange(other.m_reserved, 0);
        m_info = other.m_info;
    }
    return *this;
}

NativeFile NativeFile::openForReading(const QString& path)
{
    const QByteArray name = NativePath::encoded(NativePath::extendedLengthPath(path));
    errno = 0;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it changes nothing for regular files.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return NativeFile();
    struct stat st;
    int code = 0;
    if (::fstat(fd, &st) != 0)
        code = errno;
    else if (!S_ISREG(st.st_mode))
        code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (code != 0) {
        ::close(fd);
        errno = code;
        return NativeFile();
    }
    NativeFile file(fd);
    file.m_info.size = st.st_size;
    file.m_info.permissions = st.st_mode & 07777;
    file.m_info.accessTime = st.st_atim;
    file.m_info.modificationTime = st.st_mtim;
    errno = 0;
    return file;
}

NativeFile NativeFile::createForWriting(const QString& path)
{
    const QByteArray name = NativePath::encoded(NativePath::extendedLengthPath(path));
    errno = 0;
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return NativeFile();
    errno = 0;
    return NativeFile(fd);
}

NativeFile NativeFile::createHiddenTemporary(const QString& folder, const QString& name, QString* path)
{
    // ".<name>.XXXXXX" must stay within one folder entry, so a long name is shortened, never split inside
    // a character; an escaped byte (a low surrogate of its own) goes alone.
    QString base = name;
    while (!base.isEmpty() && NativePath::encoded(base).size() > maxNameBytes - 8) {
        const int last = base.size() - 1;
        base.chop(last > 0 && base.at(last).isLowSurrogate() && base.at(last - 1).isHighSurrogate() ? 2 : 1);
    }
    QString prefix = folder;
    if (!prefix.endsWith(NativePath::separator()))
        prefix += NativePath::separator();
    QByteArray pattern = NativePath::encoded(NativePath::extendedLengthPath(prefix + QLatin1Char('.') + base))
        + QByteArrayLiteral(".XXXXXX");
    errno = 0;
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return NativeFile();
    if (path)
        *path = NativePath::decoded(pattern.constData());
    errno = 0;
    return NativeFile(fd);
}

qint64 NativeFile::read(char* buffer, qint64 size)
{
    for (;;) {
        errno = 0;
        const ssize_t n = ::read(m_fd, buffer, static_cast<size_t>(size));
        if (n >= 0) {
            errno = 0;
            return n;
        }
        if (errno != EINTR)
            return -1;
    }
}

bool NativeFile::writeAll(const char* data, qint64 size, qint64* written)
{
    qint64 done = 0;
    while (done < size) {
        errno = 0;
        const ssize_t n = ::write(m_fd, data + done, static_cast<size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (n == 0) {
            errno = EIO;
            break;
        }
        done += n;
    }
    if (written)
        *written = done;
    if (done == size) {
        errno = 0;
        return true;
    }
    return false;
}

qint64 NativeFile::copyFrom(NativeFile& source, qint64 size)
{
    for (;;) {
        errno = 0;
        const ssize_t n = ::copy_file_range(source.m_fd, nullptr, m_fd, nullptr, static_cast<size_t>(size), 0);
        if (n >= 0) {
            errno = 0;
            return n;
        }
        if (errno != EINTR)
            return -1;
    }
}

void NativeFile::reserve(qint64 bytes)
{
    if (bytes > 0 && ::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0)
        m_reserved = bytes;
    errno = 0;
}

void NativeFile::releaseUnusedReserve(qint64 size)
{
    if (m_reserved > size) {
        // Truncating to the size the file has frees the blocks reserved past its end; a failure costs only space.
        const int result = ::ftruncate(m_fd, static_cast<off_t>(size));
        static_cast<void>(result);
    }
    m_reserved = 0;
    errno = 0;
}

bool NativeFile::setTimes(const timespec& accessTime, const timespec& modificationTime)
{
    const timespec times[2] = {accessTime, modificationTime};
    errno = 0;
    if (::futimens(m_fd, times) != 0)
        return false;
    errno = 0;
    return true;
}

bool NativeFile::setPermissions(uint permissions)
{
    errno = 0;
    if (::fchmod(m_fd, static_cast<mode_t>(permissions & 07777)) != 0)
        return false;
    errno = 0;
    return true;
}

bool NativeFile::close()
{
    if (m_fd < 0)
        return true;
    errno = 0;
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    const int result = ::close(std::exchange(m_fd, -1));
    if (result != 0 && errno != EINTR)
        return false;
    errno = 0;
    return true;
}
