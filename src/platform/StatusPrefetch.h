#pragma once

#include "platform/NativeFileSystem.h"

#include <QString>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The status of a batch of files of one source folder and of their namesakes in a destination folder, read by a
// few helper threads ahead of a walk that decides on the files one by one in listing order. A run with nothing to
// do spends nearly all its time in these status calls, and they spread over cores where the decisions cannot.
// The caller takes the results in order; one that no helper has reached yet, or that a helper is slow to finish, is
// read on the calling thread, so the walk never waits for a helper that has not woken up or lost its core. A caller
// that changed something on the disk says so (changedFrom), and every result it takes after that was read after
// the change: what the helpers read before it is read again, without stopping them.
class StatusPrefetch
{
public:
    // The largest batch: the memory of the results stays the same whatever the size of a folder.
    static constexpr int batchCapacity = 256;

    // What the tree copy reads for one entry: the source entry and the destination entry, neither followed.
    struct Result
    {
        bool sourceFound = false;
        NativeFileSystem::Status source;
        bool destinationFound = false;
        NativeFileSystem::Status destination;
        // errno as the calls left it, in the order the copy makes them.
        int errorNumber = 0;
        // The byte length of the extended attribute names of both, read only where both are regular files (the
        // only pair a re-run may find equal) and the folders' paths were given; -1 where not read.
        int sourceAttributeNames = -1;
        int destinationAttributeNames = -1;
    };

    // Reads the result for `name` on the calling thread, exactly as a helper does. `destinationFd` < 0 stands for
    // a destination folder that is not open, where nothing is found. The destination is read only when the source
    // entry exists.
    // `sourcePath` and `destinationPath`, the folders' paths, are used only for the attribute names, which the
    // kernel lists by path alone: empty leaves them unread.
    static void read(int sourceFd, int destinationFd, const QString& name, Result* result,
                     const QByteArray& sourcePath = QByteArray(), const QByteArray& destinationPath = QByteArray());

    // Up to `helpers` threads, started on the first batch; none where `helpers` is 0 (every result is then read
    // on the calling thread).
    explicit StatusPrefetch(int helpers);
    ~StatusPrefetch();
    StatusPrefetch(const StatusPrefetch&) = delete;
    StatusPrefetch& operator=(const StatusPrefetch&) = delete;

    // Starts a batch of at most batchCapacity names of the source folder open as `sourceFd`, with the destination
    // folder open as `destinationFd` (< 0: not open). The names and both descriptors must stay as they are until
    // finish().
    void begin(int sourceFd, int destinationFd, const QVector<QString>& names,
               const QByteArray& sourcePath = QByteArray(), const QByteArray& destinationPath = QByteArray());
    // The result of the batch's entry `index`, in order of the caller's choosing; valid until the next take().
    const Result& take(int index);
    // The caller changed something on the disk: the entries from `index` on are read again, after this call.
    void changedFrom(int index);
    // Ends the batch: helpers stop taking its entries, and it returns once none is still reading one.
    void finish();

private:
    struct Slot
    {
        // Set while one thread reads into `result`.
        std::atomic_int busy{0};
        // The change count (m_changes + 1) at the start of the reading that `result` holds; 0 before any.
        std::atomic<quint64> readIn{0};
        Result result;
    };

    // Reads the entry into its slot unless a reading after the last change is there already; false when another
    // thread holds the slot.
    bool readSlot(int index);

    void startHelpers();
    void helperLoop();

    const int m_wanted;
    std::vector<std::thread> m_helpers;
    std::unique_ptr<Slot[]> m_slots;
    // The result of an entry that the caller read itself while a helper was still reading it.
    Result m_own;
    const QVector<QString>* m_names = nullptr;
    int m_sourceFd = -1;
    int m_destinationFd = -1;
    QByteArray m_sourcePath;
    QByteArray m_destinationPath;
    int m_size = 0;
    std::atomic_int m_cursor{0};
    // Counts the batches begun and the changes the caller made; a result read before the last one is not used.
    std::atomic<quint64> m_changes{0};
    // Helpers waiting for work, so that a change wakes them only when some wait.
    std::atomic_int m_idle{0};
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
    bool m_quit = false;
    // Helpers inside the open batch.
    int m_busy = 0;
};
