#include "platform/StatusPrefetch.h"

#include "platform/NativePath.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/xattr.h>
#include <system_error>

namespace {

// A helper reads a file's status in a few microseconds; the caller waits about that long for one that is under
// way, and after that reads it itself, so that a helper that lost its core to other work never holds the walk up.
constexpr int spinsBeforeOwnRead = 256;

inline void cpuPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

namespace {

// The length of an entry's attribute name list, by the folder's path and the name; -1 when it cannot be read.
int attributeNames(const QByteArray& folder, const QByteArray& name)
{
    char path[PATH_MAX];
    if (folder.size() + 1 + name.size() >= int(sizeof path))
        return -1;
    std::memcpy(path, folder.constData(), size_t(folder.size()));
    path[folder.size()] = '/';
    std::memcpy(path + folder.size() + 1, name.constData(), size_t(name.size()) + 1);
    const ssize_t length = ::llistxattr(path, nullptr, 0);
    return length < 0 ? (errno == ENOTSUP ? 0 : -1) : int(length);
}

} // namespace

void StatusPrefetch::read(int sourceFd, int destinationFd, const QString& name, Result* result,
                          const QByteArray& sourcePath, const QByteArray& destinationPath)
{
    *result = Result();
    const QByteArray encoded = NativePath::encoded(name);
    result->sourceFound = NativeFileSystem::entryStatus(sourceFd, encoded, &result->source, false);
    if (result->sourceFound) {
        if (destinationFd >= 0)
            result->destinationFound
                = NativeFileSystem::entryStatus(destinationFd, encoded, &result->destination, false);
    }
    result->errorNumber = errno;
    if (!sourcePath.isEmpty() && !destinationPath.isEmpty() && result->destinationFound && result->source.isRegularFile
        && result->destination.isRegularFile) {
        result->sourceAttributeNames = attributeNames(sourcePath, encoded);
        if (result->sourceAttributeNames == 0)
            result->destinationAttributeNames = attributeNames(destinationPath, encoded);
        errno = result->errorNumber;
    }
}

StatusPrefetch::StatusPrefetch(int helpers)
    : m_wanted(helpers)
    , m_slots(new Slot[batchCapacity])
{
}

StatusPrefetch::~StatusPrefetch()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Set under the lock, so a helper cannot check the flag, miss the notification and then
        // sleep for good while join() waits.
        m_quit = true;
    }
    m_changed.notify_all();
    for (std::thread& helper : m_helpers)
        helper.join();
}

void StatusPrefetch::startHelpers()
{
    m_helpers.reserve(size_t(m_wanted));
    for (int i = 0; i < m_wanted; ++i) {
        try {
            m_helpers.emplace_back([this] { helperLoop(); });
        } catch (const std::system_error&) {
            // No more threads to be had: the caller reads what the others do not.
            break;
        }
    }
}

void StatusPrefetch::begin(int sourceFd, int destinationFd, const QVector<QString>& names, const QByteArray& sourcePath,
                           const QByteArray& destinationPath)
{
    m_sourcePath = sourcePath;
    m_destinationPath = destinationPath;
    m_size = qMin(names.size(), int(batchCapacity));
    m_names = &names;
    m_sourceFd = sourceFd;
    m_destinationFd = destinationFd;
    // A new count leaves every slot's old reading behind.
    m_changes.fetch_add(1);
    m_cursor.store(0);
    if (m_wanted == 0)
        return;
    if (m_helpers.empty())
        startHelpers();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
    }
    m_changed.notify_all();
}

bool StatusPrefetch::readSlot(int index)
{
    Slot& slot = m_slots[index];
    int expected = 0;
    if (!slot.busy.compare_exchange_strong(expected, 1, std::memory_order_acquire))
        return false;
    // Read after the count, so that a reading tagged with the newest count began after the caller's last change.
    const quint64 current = m_changes.load() + 1;
    if (slot.readIn.load(std::memory_order_acquire) != current) {
        read(m_sourceFd, m_destinationFd, m_names->at(index), &slot.result, m_sourcePath, m_destinationPath);
        slot.readIn.store(current, std::memory_order_release);
    }
    slot.busy.store(0, std::memory_order_release);
    return true;
}

const StatusPrefetch::Result& StatusPrefetch::take(int index)
{
    Slot& slot = m_slots[index];
    // Only the caller changes the count, so it is the caller's own.
    const quint64 current = m_changes.load(std::memory_order_relaxed) + 1;
    if (slot.readIn.load(std::memory_order_acquire) == current)
        return slot.result;
    if (readSlot(index))
        return slot.result;
    for (int spins = 0; spins < spinsBeforeOwnRead; ++spins) {
        if (slot.readIn.load(std::memory_order_acquire) == current)
            return slot.result;
        cpuPause();
    }
    if (slot.readIn.load(std::memory_order_acquire) == current)
        return slot.result;
    // The helper's own reading is left to it; the status calls have no effect that a second reading could repeat.
    read(m_sourceFd, m_destinationFd, m_names->at(index), &m_own, m_sourcePath, m_destinationPath);
    return m_own;
}

void StatusPrefetch::changedFrom(int index)
{
    m_changes.fetch_add(1);
    m_cursor.store(qBound(0, index, m_size));
    if (m_wanted == 0 || m_idle.load() == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
    }
    m_changed.notify_all();
}

void StatusPrefetch::finish()
{
    m_cursor.store(m_size);
    if (m_wanted == 0)
        return;
    std::unique_lock<std::mutex> lock(m_lock);
    m_open = false;
    m_changed.wait(lock, [this] { return m_busy == 0; });
}

void StatusPrefetch::helperLoop()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        // Counted as idle before the cursor is looked at, so that a change made meanwhile either is seen here or
        // sees this helper waiting and wakes it.
        m_idle.fetch_add(1);
        m_changed.wait(lock, [this] { return m_quit || (m_open && m_cursor.load() < m_size); });
        m_idle.fetch_sub(1);
        if (m_quit)
            return;
        ++m_busy;
        lock.unlock();
        for (;;) {
            const int index = m_cursor.fetch_add(1);
            if (index >= m_size)
                break;
            readSlot(index);
        }
        lock.lock();
        if (--m_busy == 0)
            m_changed.notify_all();
    }
}
