/*
 * Owns one descriptor at a time. The static openers encode a name, call open or openat and answer
 * either an object that holds the descriptor or a closed one with the reason in errno. Descriptors
 * for reading pass through opened(), which refuses what is not a regular file and fills m_info;
 * files made for writing keep the default m_info. Transfers then work on m_fd and start again when
 * a signal interrupts them. reserve() and releaseUnusedReserve() are a pair joined by m_reserved,
 * and the lock taken on a new temporary is what removeStaleTemporariesAt tests later.
 */
#include "platform/NativeFile.h"

#include "platform/NativePath.h"

#include <QRandomGenerator>
#include <QVector>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <utility>

namespace {

// Longest name a Linux folder entry may have, in bytes.
constexpr int maxNameBytes = 255;
// What tells our temporary files from everything else in a folder: ".<name>" + mark + six letters or digits.
constexpr char mark[] = ".rendal~";
// sizeof counts the terminating zero as well, so one is taken off: the mark is 8 bytes long.
constexpr int markLength = sizeof mark - 1;
constexpr int randomLength = 6;

} // namespace

NativeFile::~NativeFile()
{
    if (m_fd >= 0) {
        // An object may go out of scope between a failed call and the reading of errno, so close
        // must not replace that error with its own.
        const int saved = errno;
        ::close(m_fd);
        errno = saved;
    }
}

// The source is left with -1 and its destructor closes nothing; two owners of one number would
// close it twice.
NativeFile::NativeFile(NativeFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_reserved(std::exchange(other.m_reserved, 0))
    , m_info(other.m_info)
{
}

NativeFile& NativeFile::operator=(NativeFile&& other) noexcept
{
    // Moving an object onto itself would otherwise close the very descriptor it has to keep.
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
    return opened(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

NativeFile NativeFile::openForReadingAt(int folderFd, const QString& name)
{
    const QByteArray entry = NativePath::encoded(name);
    errno = 0;
    return opened(::openat(folderFd, entry.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
}

// Takes over `fd`: it ends up in the returned object or is closed here. The kind is checked on the
// descriptor rather than on the path, so the entry that was checked is the one that will be read.
NativeFile NativeFile::opened(int fd)
{
    if (fd < 0)
        return NativeFile();
    struct stat st;
    int code = 0;
    if (::fstat(fd, &st) != 0)
        code = errno;
    else if (!S_ISREG(st.st_mode))
        code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    // errno is set after the close, which could overwrite it.
    if (code != 0) {
        ::close(fd);
        errno = code;
        return NativeFile();
    }
    NativeFile file(fd);
    file.m_info.size = st.st_size;
    // st_blocks counts units of 512 bytes whatever the block size of the file system: 8 units are
    // 4096 bytes.
    file.m_info.allocated = qint64(st.st_blocks) * 512;
    // Drops the kind bits and keeps setuid, setgid and sticky: 0100644 becomes 0644.
    file.m_info.permissions = st.st_mode & 07777;
    file.m_info.owner = st.st_uid;
    file.m_info.group = st.st_gid;
    file.m_info.device = st.st_dev;
    file.m_info.inode = st.st_ino;
    file.m_info.linkCount = st.st_nlink;
    file.m_info.accessTime = st.st_atim;
    file.m_info.modificationTime = st.st_mtim;
    errno = 0;
    return file;
}

NativeFile NativeFile::createForWriting(const QString& path)
{
    const QByteArray name = NativePath::encoded(NativePath::extendedLengthPath(path));
    errno = 0;
    // An existing file is emptied at once and keeps its own mode; 0666 counts only for a file made
    // here.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return NativeFile();
    errno = 0;
    return NativeFile(fd);
}

NativeFile NativeFile::createHiddenTemporary(const QString& folder, const QString& name, QString* path)
{
    const QByteArray folderName = NativePath::encoded(NativePath::extendedLengthPath(folder));
    errno = 0;
    // The folder descriptor serves only as the base for openat, so it can be closed as soon as the
    // file exists.
    const int fd = ::open(folderName.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return NativeFile();
    QString entry;
    NativeFile file = createHiddenTemporaryAt(fd, name, &entry);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    // On failure `path` is left as it was. The separator is added only when missing, so "/tmp" and
    // "/tmp/" give the same result.
    if (file.isOpen() && path) {
        QString prefix = folder;
        if (!prefix.endsWith(NativePath::separator()))
            prefix += NativePath::separator();
        *path = prefix + entry;
    }
    return file;
}

QByteArray NativeFile::temporaryNameFor(const QString& name)
{
    // ".<name>.rendal~XXXXXX" must stay within one folder entry, so a long name is shortened, never split inside
    // a character; an escaped byte (a low surrogate of its own) goes alone.
    QString base = name;
    // The limit applies to encoded bytes, not characters: 255 - 1 - 8 - 6 leaves 240 for the name.
    // A name of 130 two-byte letters takes 260 bytes and loses its last 10 letters.
    while (!base.isEmpty() && NativePath::encoded(base).size() > maxNameBytes - 1 - markLength - randomLength) {
        const int last = base.size() - 1;
        base.chop(last > 0 && base.at(last).isLowSurrogate() && base.at(last - 1).isHighSurrogate() ? 2 : 1);
    }
    QByteArray entry = '.' + NativePath::encoded(base) + QByteArray(mark);
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // bounded() excludes its upper limit, here 62, so the index runs from 0 to 61 and never
    // reaches the terminating zero.
    for (int i = 0; i < randomLength; ++i)
        entry += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    return entry;
}

NativeFile NativeFile::createHiddenTemporaryAt(int folderFd, const QString& name, QString* entryName)
{
    // Only a name that is already taken leads to another attempt with new random letters; other
    // errors end the search at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray entry = temporaryNameFor(name);
        errno = 0;
        // O_EXCL makes the test for an existing name and the creation one step, so two runs cannot
        // both get the same file.
        const int fd = ::openat(folderFd, entry.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return NativeFile();
        }
        // Held until the descriptor is closed; removeStaleTemporariesAt leaves a locked file alone.
        ::flock(fd, LOCK_EX | LOCK_NB);
        if (entryName)
            *entryName = NativePath::decoded(entry.constData());
        errno = 0;
        return NativeFile(fd);
    }
    errno = EEXIST;
    return NativeFile();
}

// Makes a single attempt under exactly the given name and takes no lock, unlike
// createHiddenTemporaryAt.
NativeFile NativeFile::createNewAt(int folderFd, const QString& name)
{
    const QByteArray entry = NativePath::encoded(name);
    errno = 0;
    const int fd = ::openat(folderFd, entry.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return NativeFile();
    errno = 0;
    return NativeFile(fd);
}

bool NativeFile::isOwnTemporaryName(const char* name)
{
    const size_t length = std::strlen(name);
    // The shortest match has 16 bytes: the dot, one byte of name, the mark and six characters, as
    // in ".a.rendal~Ab12Z9". This check also keeps `tail - markLength` inside the string.
    if (length < size_t(2 + markLength + randomLength) || name[0] != '.')
        return false;
    const char* tail = name + length - randomLength;
    for (int i = 0; i < randomLength; ++i) {
        // isalnum is undefined for negative values, which a plain char holds for bytes above 127.
        if (!std::isalnum(static_cast<unsigned char>(tail[i])))
            return false;
    }
    return std::memcmp(tail - markLength, mark, markLength) == 0;
}

bool NativeFile::isOwnTemporaryName(const QString& name)
{
    // Asked for every entry of a tree; most names are not hidden, and those need no encoding to be told apart.
    if (!name.startsWith(QLatin1Char('.')))
        return false;
    return isOwnTemporaryName(NativePath::encoded(name).constData());
}

int NativeFile::removeStaleTemporariesAt(int folderFd)
{
    // Restored on every way out, so the clean-up can run after a failure without hiding its error.
    const int saved = errno;
    int removed = 0;
    // An O_PATH descriptor cannot be listed; opening "." through it gives one that can.
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        // fdopendir owns listFd only when it succeeds. After that closedir closes it, and a close
        // of our own would be a second one.
        if (listFd >= 0)
            ::close(listFd);
        errno = saved;
        return 0;
    }
    // Names are gathered first and removed after the loop, so the folder does not change while
    // readdir walks it.
    QVector<QByteArray> stale;
    while (const dirent* d = ::readdir(dir)) {
        if (!isOwnTemporaryName(d->d_name))
            continue;
        struct stat st;
        // A link or a node of our pattern is never written to after it is made: only a killed run leaves one.
        if (::fstatat(listFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)
            && !S_ISDIR(st.st_mode)) {
            stale.append(QByteArray(d->d_name));
            continue;
        }
        // Opened only to test the lock; closing it also gives up a lock the test obtained. A
        // folder can be opened this way too, but the S_ISREG check below leaves it out.
        const int fd = ::openat(listFd, d->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A copy that is still writing holds its lock; only a file nobody holds is a leftover.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            stale.append(QByteArray(d->d_name));
        ::close(fd);
    }
    for (const QByteArray& name : qAsConst(stale)) {
        if (::unlinkat(listFd, name.constData(), 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    errno = saved;
    return removed;
}

// May return fewer bytes than asked for before the end of the file, so callers go on until 0.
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
    return writeLoop(data, size, written,
                     [this](const char* from, size_t count, qint64) { return ::write(m_fd, from, count); });
}

// With 10 bytes to write and a first call that takes 4, the next call gets data + 4, a count of 6
// and done = 4. A size of 0 succeeds without calling `write`.
bool NativeFile::writeLoop(const char* data, qint64 size, qint64* written,
                           const std::function<ssize_t(const char* from, size_t count, qint64 done)>& write)
{
    qint64 done = 0;
    while (done < size) {
        errno = 0;
        const ssize_t n = write(data + done, static_cast<size_t>(size - done), done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // No progress without an error would repeat forever, so it is reported as EIO.
        if (n == 0) {
            errno = EIO;
            break;
        }
        done += n;
    }
    // Filled in on failure too, with the bytes that got out before the error.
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
        // Null offsets make the kernel use and advance the positions of both files, so successive
        // calls continue where the last one ended.
        const ssize_t n = ::copy_file_range(source.m_fd, nullptr, m_fd, nullptr, static_cast<size_t>(size), 0);
        if (n >= 0) {
            errno = 0;
            return n;
        }
        if (errno != EINTR)
            return -1;
    }
}

qint64 NativeFile::copyFrom(NativeFile& source, qint64 size, qint64 offset)
{
    for (;;) {
        // The kernel moves these two variables instead of the file positions; they are set anew
        // for each attempt.
        loff_t in = offset;
        loff_t out = offset;
        errno = 0;
        const ssize_t n = ::copy_file_range(source.m_fd, &in, m_fd, &out, static_cast<size_t>(size), 0);
        if (n >= 0) {
            errno = 0;
            return n;
        }
        if (errno != EINTR)
            return -1;
    }
}

qint64 NativeFile::readAt(char* buffer, qint64 size, qint64 offset)
{
    for (;;) {
        errno = 0;
        const ssize_t n = ::pread(m_fd, buffer, static_cast<size_t>(size), static_cast<off_t>(offset));
        if (n >= 0) {
            errno = 0;
            return n;
        }
        if (errno != EINTR)
            return -1;
    }
}

bool NativeFile::writeAllAt(const char* data, qint64 size, qint64 offset, qint64* written)
{
    // The position in the file moves with what is done: at offset 1000, after 4 bytes, the next
    // write goes to 1004.
    return writeLoop(data, size, written, [this, offset](const char* from, size_t count, qint64 done) {
        return ::pwrite(m_fd, from, count, static_cast<off_t>(offset + done));
    });
}

// lseek moves the file position, so a later read() starts at the answer; readAt and writeAllAt are
// not affected.
qint64 NativeFile::nextData(qint64 offset)
{
    errno = 0;
    const off_t at = ::lseek(m_fd, static_cast<off_t>(offset), SEEK_DATA);
    return at < 0 ? -1 : qint64(at);
}

// The end of the file counts as a hole: a file of 100 bytes without holes answers 100 for any
// offset from 0 to 99.
qint64 NativeFile::nextHole(qint64 offset)
{
    errno = 0;
    const off_t at = ::lseek(m_fd, static_cast<off_t>(offset), SEEK_HOLE);
    return at < 0 ? -1 : qint64(at);
}

bool NativeFile::resize(qint64 size)
{
    errno = 0;
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
        return false;
    errno = 0;
    return true;
}

void NativeFile::reserve(qint64 bytes)
{
    // KEEP_SIZE puts the blocks behind the file without moving its end. m_reserved is set only on
    // success, so a refused request leaves nothing to give back.
    if (bytes > 0 && ::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0)
        m_reserved = bytes;
    errno = 0;
}

// `size` must be the final length of the content, because a smaller value would cut it. With 10 MB
// reserved and 6 MB written, the file is truncated at 6 MB.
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

// Call it after the last write, since writing sets the modification time again.
bool NativeFile::setTimes(const timespec& accessTime, const timespec& modificationTime)
{
    const timespec times[2] = {accessTime, modificationTime};
    errno = 0;
    if (::futimens(m_fd, times) != 0)
        return false;
    errno = 0;
    return true;
}

bool NativeFile::syncData()
{
    // fdatasync also flushes the metadata needed to read the content back, such as a new size, but
    // not necessarily the times.
    for (;;) {
        errno = 0;
        if (::fdatasync(m_fd) == 0) {
            errno = 0;
            return true;
        }
        if (errno != EINTR)
            return false;
    }
}

bool NativeFile::status(struct stat* st) const
{
    errno = 0;
    if (::fstat(m_fd, st) != 0)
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

// Reports errors that appear only at closing, which the destructor drops. A second call finds -1
// and succeeds.
bool NativeFile::close()
{
    if (m_fd < 0)
        return true;
    errno = 0;
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    const int result = ::close(std::exchange(m_fd, -1));
    // After EINTR the descriptor is gone as well, so that counts as closed.
    if (result != 0 && errno != EINTR)
        return false;
    errno = 0;
    return true;
}
