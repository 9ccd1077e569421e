#include "platform/TreeSize.h"

#include "platform/NativeFile.h"
#include "platform/NativePath.h"
#include "platform/SystemError.h"

#include <QByteArray>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Beyond this many threads reading folders at once, the count gains little more on a warm cache.
constexpr int maxThreads = 8;

// A folder still to be read, with its place in the depth-first order of a walk by one thread: the listing
// positions of the folders that lead to it from the top.
struct PendingFolder
{
    QByteArray path;
    QVector<int> place;
};

struct Failure
{
    QVector<int> place;
    QString folder;
    QString errorText;
};

// The walk shared by the threads that read folders: a stack of folders to read, the failures met and the total.
class Walk
{
public:
    Walk(bool recursive, const std::atomic_bool& stop)
        : m_recursive(recursive)
        , m_stop(stop)
    {
    }

    void add(PendingFolder folder)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_folders.append(std::move(folder));
        ++m_unfinished;
    }

    // Reads folders until none is left and no other thread can add one.
    void work()
    {
        qint64 total = 0;
        qint64 entries = 0;
        QVector<PendingFolder> found;
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_ready.wait(lock, [this] { return !m_folders.isEmpty() || m_unfinished == 0; });
            if (m_folders.isEmpty())
                break;
            PendingFolder folder = m_folders.takeLast();
            lock.unlock();
            found.clear();
            if (!m_stop.load(std::memory_order_relaxed))
                total += read(folder, &found, &entries);
            lock.lock();
            // Pushed in reverse so that the next folder taken is the first of the listing, as a plain walk goes.
            for (auto it = found.rbegin(); it != found.rend(); ++it)
                m_folders.append(std::move(*it));
            m_unfinished += found.size() - 1;
            m_ready.notify_all();
        }
        m_total += total;
        m_entries += entries;
    }

    bool mayShare() const { return m_recursive; }
    qint64 total() const { return m_total; }
    qint64 entries() const { return m_entries; }

    // The failures in the order a walk by one thread would have met them.
    QVector<Failure> failures()
    {
        std::sort(m_failures.begin(), m_failures.end(),
                  [](const Failure& a, const Failure& b) { return a.place < b.place; });
        return m_failures;
    }

private:
    void fail(const PendingFolder& folder)
    {
        Failure failure{folder.place, QString(), SystemError::text()};
        failure.folder = NativePath::decoded(folder.path.constData());
        std::lock_guard<std::mutex> lock(m_lock);
        m_failures.append(std::move(failure));
    }

    // The folder's own files are summed; its sub-folders are handed back once its listing is complete. A
    // folder whose listing fails part-way counts 0 and is not entered further.
    qint64 read(const PendingFolder& folder, QVector<PendingFolder>* subfolders, qint64* entries)
    {
        errno = 0;
        const int fd = ::open(folder.path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!dir) {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            errno = error;
            fail(folder);
            return 0;
        }
        const int dirFd = ::dirfd(dir);
        QByteArray base = folder.path;
        if (!base.endsWith('/'))
            base += '/';
        qint64 files = 0;
        qint64 found = 0;
        bool complete = true;
        while (!m_stop.load(std::memory_order_relaxed)) {
            errno = 0;
            const dirent* d = ::readdir(dir);
            if (!d) {
                complete = errno == 0;
                break;
            }
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            // The tree copy leaves our own temporary files out, so the count does too.
            if (name[0] == '.' && NativeFile::isOwnTemporaryName(name))
                continue;
            struct stat st;
            bool isFolder = d->d_type == DT_DIR;
            bool isLink = d->d_type == DT_LNK;
            if (!isFolder && !isLink) {
                // An entry whose status cannot be read (a folder that can be listed but not searched) cannot be
                // copied either: the folder does not count as read. One that went meanwhile is simply gone.
                if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT)
                        continue;
                    complete = false;
                    break;
                }
                isFolder = S_ISDIR(st.st_mode);
                isLink = S_ISLNK(st.st_mode);
            }
            if (isLink) {
                // A link is copied as a link, an entry of size 0, and never entered.
                ++found;
            } else if (isFolder) {
                if (m_recursive) {
                    PendingFolder sub{base + name, folder.place};
                    sub.place.append(subfolders->size());
                    subfolders->append(std::move(sub));
                }
            } else {
                files += st.st_size;
                ++found;
            }
        }
        const int error = errno;
        ::closedir(dir);
        if (!complete) {
            subfolders->clear();
            errno = error;
            fail(folder);
            return 0;
        }
        errno = 0;
        *entries += found;
        return files;
    }

    const bool m_recursive;
    const std::atomic_bool& m_stop;
    std::mutex m_lock;
    std::condition_variable m_ready;
    QVector<PendingFolder> m_folders;
    // Folders added and not yet read to the end; the walk is over when it reaches 0.
    int m_unfinished = 0;
    QVector<Failure> m_failures;
    std::atomic<qint64> m_total{0};
    std::atomic<qint64> m_entries{0};
};

} // namespace

qint64 TreeSize::ofFolder(const QString& folder, bool recursive, const std::atomic_bool& stop,
                          const FailureReport& report, qint64* entries)
{
    Walk walk(recursive, stop);
    walk.add(PendingFolder{NativePath::encoded(NativePath::extendedLengthPath(folder)), {}});
    // Other threads read folders beside this one: the count is mostly status calls, which spread over cores, and a
    // tree copy must wait for the whole count before it starts.
    std::vector<std::thread> helpers;
    const int wanted = walk.mayShare() ? std::min(QThread::idealThreadCount(), maxThreads) - 1 : 0;
    for (int i = 0; i < wanted; ++i) {
        try {
            helpers.emplace_back([&walk] { walk.work(); });
        } catch (const std::system_error&) {
            // No more threads to be had: those there are read every folder.
            break;
        }
    }
    walk.work();
    for (std::thread& helper : helpers)
        helper.join();
    for (const Failure& failure : walk.failures())
        report(failure.folder, failure.errorText);
    if (entries)
        *entries = walk.entries();
    return walk.total();
}
