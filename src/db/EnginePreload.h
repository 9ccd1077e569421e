#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

// The embedded engine's first attachment in a process loads the engine and then looks for the ICU libraries by
// trying several hundred library names one after the other: about 20 ms before anything can be read. An
// attachment made at the very start of the program, while the application object connects to the display, takes
// that cost out of the window's way. It is made with the client's own interface (the Qt driver needs the
// application object), reads nothing, and is let go once the program's own attachments are made; a failure there
// only means the engine loads later, as it did before.
class EnginePreload
{
public:
    EnginePreload() = default;
    // Lets the attachment go and waits for the detach.
    ~EnginePreload();
    EnginePreload(const EnginePreload&) = delete;
    EnginePreload& operator=(const EnginePreload&) = delete;

    // Attaches to the database file `path` as `user` on a thread of its own; does nothing when `path` is not a file.
    // The embedded engine must already be selected for the process (see EmbeddedFirebird::prepare).
    void start(const QString& path, const QString& user);
    // Waits until the attachment is made or has failed; answers whether it was made.
    bool waitAttached();
    // Lets the attachment go, without waiting for it.
    void release();
    bool started() const { return m_thread.joinable(); }

private:
    void run(const QByteArray& path, const QByteArray& user);

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    bool m_attached = false;
    bool m_release = false;
};
