#pragma once

#include "platform/DirectoryListing.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// The listing of the folder a walk is going to read next, read on a thread of its own while the walk is still busy
// with the files of the folder before it: on a warm cache a listing costs as much as the decisions on a hundred
// files. One folder at a time. Whether a listing read ahead is still fresh enough to walk is the caller's business:
// it must not use one that was read before it changed anything on the disk itself.
class ListingAhead
{
public:
    // The reads end early, with what they have, once `stop` is set, as DirectoryListing::read does.
    explicit ListingAhead(const std::atomic_bool* stop);
    ~ListingAhead();
    ListingAhead(const ListingAhead&) = delete;
    ListingAhead& operator=(const ListingAhead&) = delete;

    // Starts reading `folder` (a path as DirectoryListing::read takes it); a listing read before and not taken is
    // dropped. The thread starts with the first request.
    void request(const QString& folder);
    // True, with the listing in *listing, when `folder` is the folder last requested; waits for its read to end.
    // Whatever was requested is dropped either way; a null `listing` only drops it.
    bool take(const QString& folder, DirectoryListing* listing);

private:
    void loop();

    const std::atomic_bool* m_stop;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    QString m_folder;
    // A request the thread has not picked up yet, and one it is reading.
    bool m_requested = false;
    bool m_reading = false;
    bool m_read = false;
    bool m_quit = false;
    DirectoryListing m_listing;
};
