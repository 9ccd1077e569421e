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
#include <cstring>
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

enum class Kind : quint8
{
    Unknown,
    Folder,
    Link,
    Other,
    // Went between the listing and its status call.
    Gone
};

// A folder's entries in listing order, their names in one buffer, and the status calls their sizes need. A folder
// of many files has them read by several threads at once, since one folder cannot be shared out like a tree.
struct Listing
{
    struct Entry
    {
        int nameAt;
        Kind kind;
        qint64 size;
    };

    // Below this many status calls one thread reads them all.
    static constexpr int sharedFrom = 4096;

    QByteArray names;
    std::vector<Entry> entries;

    // The threads that read parts of folders beside the walk's own, over all counts at once.
    static std::atomic_int sharingThreads;

    // Up to `wanted` of them, fewer when other folders have them.
    static int takeThreads(int wanted)
    {
        const int most = std::max(QThread::idealThreadCount() - 1, 0);
        int used = sharingThreads.load();
        int granted = 0;
        do {
            granted = std::max(0, std::min(wanted, most - used));
        } while (granted > 0 && !sharingThreads.compare_exchange_weak(used, used + granted));
        return granted;
    }

    void add(const char* name, Kind kind)
    {
        entries.push_back(Entry{names.size(), kind, 0});
        names.append(name, int(std::strlen(name)) + 1);
    }
    const char* name(const Entry& entry) const { return names.constData() + entry.nameAt; }

    // Reads the status of every entry whose kind the listing left open; answers 0, or the errno of the first such
    // entry in listing order whose status cannot be read (a folder that can be listed but not searched).
    int readStatus(int dirFd)
    {
        std::vector<size_t> open;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].kind == Kind::Unknown)
                open.push_back(i);
        }
        const int wanted = open.size() < size_t(sharedFrom)
            ? 0
            : int(std::min<size_t>(open.size() / size_t(sharedFrom), size_t(QThread::idealThreadCount()) - 1));
        const int extra = takeThreads(wanted);
        const int parts = extra + 1;
        std::vector<int> errors(size_t(parts), 0);
        const auto readPart = [&](int part) {
            const size_t from = open.size() * size_t(part) / size_t(parts);
            const size_t to = open.size() * size_t(part + 1) / size_t(parts);
            for (size_t k = from; k < to; ++k) {
                Entry& entry = entries[open[k]];
                struct stat st;
                if (::fstatat(dirFd, name(entry), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    // One that went meanwhile is simply gone.
                    if (errno == ENOENT) {
                        entry.kind = Kind::Gone;
                        continue;
                    }
                    errors[size_t(part)] = errno;
                    return;
                }
                entry.kind = S_ISDIR(st.st_mode) ? Kind::Folder : S_ISLNK(st.st_mode) ? Kind::Link : Kind::Other;
                entry.size = entry.kind == Kind::Other ? st.st_size : 0;
            }
        };
        std::vector<std::thread> helpers;
        for (int part = 1; part < parts; ++part) {
            try {
                helpers.emplace_back(readPart, part);
            } catch (const std::system_error&) {
                // No thread to be had: this one reads the part.
                readPart(part);
            }
        }
        readPart(0);
        for (std::thread& helper : helpers)
            helper.join();
        sharingThreads.fetch_sub(extra);
        for (const int error : errors) {
            if (error != 0)
                return error;
        }
        return 0;
    }
};

std::atomic_int Listing::sharingThreads{0};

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
        // The listing first, the status calls after it: a large folder's calls are then shared among threads.
        Listing listing;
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
            listing.add(name, d->d_type == DT_DIR ? Kind::Folder : d->d_type == DT_LNK ? Kind::Link : Kind::Unknown);
        }
        int error = errno;
        if (complete && !m_stop.load(std::memory_order_relaxed)) {
            error = listing.readStatus(dirFd);
            complete = error == 0;
        }
        ::closedir(dir);
        if (!complete) {
            subfolders->clear();
            errno = error;
            fail(folder);
            return 0;
        }
        qint64 files = 0;
        qint64 found = 0;
        for (const Listing::Entry& entry : listing.entries) {
            if (entry.kind == Kind::Gone)
                continue;
            if (entry.kind == Kind::Folder) {
                if (m_recursive) {
                    PendingFolder sub{base + listing.name(entry), folder.place};
                    sub.place.append(subfolders->size());
                    subfolders->append(std::move(sub));
                }
                continue;
            }
            // A link is copied as a link, an entry of size 0, and never entered; the rest count with their size.
            files += entry.size;
            ++found;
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
