#pragma once

#include <QString>
#include <QtGlobal>

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>

// One open file descriptor with the few operations the copy engine and the script host need. Every call
// clears errno first, so SystemError::text() right after a call describes exactly that call.
class NativeFile
{
public:
    // What fstat answered when the file was opened, taken before any byte was read so that the copy gets
    // the times the file had, not the access time our own reading may leave.
    struct Info
    {
        qint64 size = 0;
        // st_blocks × 512: less than the size for a file with holes.
        qint64 allocated = 0;
        uint permissions = 0;
        uint owner = 0;
        uint group = 0;
        quint64 device = 0;
        quint64 inode = 0;
        quint64 linkCount = 0;
        timespec accessTime{};
        timespec modificationTime{};
    };

    NativeFile() = default;
    ~NativeFile();
    NativeFile(NativeFile&& other) noexcept;
    NativeFile& operator=(NativeFile&& other) noexcept;
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;

    // Opens a regular file for reading; a folder fails with EISDIR and any other kind of entry with
    // EINVAL, so that neither a FIFO nor a device can make a copy block or run forever.
    static NativeFile openForReading(const QString& path);
    // The same for the entry `name` of an open folder (a descriptor that may be O_PATH), never through a link: an
    // entry that became a link since it was listed fails with ELOOP.
    static NativeFile openForReadingAt(int folderFd, const QString& name);
    // Creates or truncates a file for writing (mode 0666 before the umask).
    static NativeFile createForWriting(const QString& path);
    // Creates a new hidden file of the program's own pattern ".<name>.rendal~XXXXXX" in `folder`, mode 0600, and
    // answers its path in `path`. The file is held under an exclusive lock while it is open, so that a leftover
    // of a killed run can be told from a file another copy is writing right now.
    static NativeFile createHiddenTemporary(const QString& folder, const QString& name, QString* path);
    // A new name of that pattern for `name`, for a temporary entry of any kind.
    static QByteArray temporaryNameFor(const QString& name);
    // The same inside an open folder (a descriptor that may be O_PATH); answers the new entry's name.
    static NativeFile createHiddenTemporaryAt(int folderFd, const QString& name, QString* entryName);
    // Creates the entry `name` of an open folder for writing, mode 0600; fails with EEXIST when anything (a link
    // included) already has the name, so that nothing that exists is ever opened or truncated.
    static NativeFile createNewAt(int folderFd, const QString& name);
    // True for a name made by createHiddenTemporary.
    static bool isOwnTemporaryName(const char* name);
    static bool isOwnTemporaryName(const QString& name);
    // Removes the entries of our own temporary pattern in an open folder that nobody holds open for writing any
    // more (left behind by a killed run: files, links and nodes; folders never); nothing else is touched. Answers
    // how many went.
    static int removeStaleTemporariesAt(int folderFd);

    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    // Valid for files opened by openForReading.
    const Info& info() const { return m_info; }

    // Up to `size` bytes; 0 at the end, -1 on failure.
    qint64 read(char* buffer, qint64 size);
    // Writes all bytes, going on after partial writes; false on failure, `written` holds what got out.
    bool writeAll(const char* data, qint64 size, qint64* written);
    // Lets the kernel move up to `size` bytes from `source` (copy_file_range); 0 at the end, -1 on failure.
    qint64 copyFrom(NativeFile& source, qint64 size);
    // The same at the given offsets of both files, which stay where they were.
    qint64 copyFrom(NativeFile& source, qint64 size, qint64 offset);
    // pread and pwrite at an offset; pwriteAll goes on after partial writes.
    qint64 readAt(char* buffer, qint64 size, qint64 offset);
    bool writeAllAt(const char* data, qint64 size, qint64 offset, qint64* written);
    // The start of the next data at or after `offset` (SEEK_DATA), and the next hole (SEEK_HOLE); -1 when there is
    // none (the rest is a hole) or on failure, errno telling which (ENXIO for none).
    qint64 nextData(qint64 offset);
    qint64 nextHole(qint64 offset);
    // ftruncate: the size of a file whose content ends in a hole.
    bool resize(qint64 size);
    // Asks the file system for `bytes` of space beyond what the file holds, without changing its size, so that
    // a large copy is laid out in one go (a fifth faster on ext4). Best effort: where it fails, writing
    // allocates as usual and reports what goes wrong.
    void reserve(qint64 bytes);
    // Gives back reserved space that the content did not fill (a source that shrank while it was copied).
    void releaseUnusedReserve(qint64 size);
    bool setTimes(const timespec& accessTime, const timespec& modificationTime);
    // fdatasync: the content is on the disk before the file replaces an older copy.
    bool syncData();
    // fstat of the open file.
    bool status(struct stat* st) const;
    bool setPermissions(uint permissions);
    bool close();

private:
    // Writes all bytes through `write`, going on after partial writes; `done` is what got out before the call.
    static bool writeLoop(const char* data, qint64 size, qint64* written,
                          const std::function<ssize_t(const char* from, size_t count, qint64 done)>& write);
    // A descriptor just opened for reading, kept when it is a regular file.
    static NativeFile opened(int fd);
    explicit NativeFile(int fd)
        : m_fd(fd)
    {
    }
    int m_fd = -1;
    qint64 m_reserved = 0;
    Info m_info;
};
