/*
 * Reads one folder listing on a worker thread and hands it over through a single slot. request()
 * names the folder and wakes loop(), which stores what it read; take() moves the result out and
 * empties the slot. One mutex guards the slot and its flags, and one condition variable announces
 * their changes.
 */
#include "platform/ListingAhead.h"

#include <system_error>
#include <utility>

ListingAhead::ListingAhead(const std::atomic_bool* stop)
    : m_stop(stop)
{
}

ListingAhead::~ListingAhead()
{
    {
        // Set under the lock, so that loop() cannot miss it between testing its condition and
        // falling asleep.
        std::lock_guard<std::mutex> lock(m_lock);
        m_quit = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ListingAhead::request(const QString& folder)
{
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { loop(); });
        } catch (const std::system_error&) {
            // No thread to be had: every folder is read when the walk comes to it.
            return;
        }
    }
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return !m_reading; });
        m_folder = folder;
        m_listing = DirectoryListing();
        m_read = false;
        m_requested = true;
    }
    m_changed.notify_all();
}

bool ListingAhead::take(const QString& folder, DirectoryListing* listing)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Only a read under way is waited for; a request not yet picked up is withdrawn below and
    // answers false.
    m_changed.wait(lock, [this] { return !m_reading; });
    const bool found = m_read && listing && m_folder == folder;
    if (found)
        *listing = std::move(m_listing);
    m_listing = DirectoryListing();
    m_folder.clear();
    m_requested = false;
    m_read = false;
    return found;
}

void ListingAhead::loop()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || m_requested; });
        if (m_quit)
            return;
        m_requested = false;
        m_reading = true;
        const QString folder = m_folder;
        // The disk is read unlocked; m_reading makes request() and take() wait meanwhile.
        lock.unlock();
        DirectoryListing listing = DirectoryListing::read(folder, m_stop);
        lock.lock();
        m_listing = std::move(listing);
        m_read = true;
        m_reading = false;
        m_changed.notify_all();
    }
}
