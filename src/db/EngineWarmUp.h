#pragma once

#include "TaskList.h"

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

class DatabaseLink;

// The embedded engine's first attachment in a process loads the engine, its character sets and its lock tables,
// and its first statements load the table's metadata: together about as long as building the window. A second
// attachment to the same file, made in the background while the window is built, takes the first cost and reads
// the task table's list, so that the window can show it without waiting. It only reads; when anything fails
// there, the program's own open and read report the cause as before.
class EngineWarmUp
{
public:
    EngineWarmUp() = default;
    ~EngineWarmUp();
    EngineWarmUp(const EngineWarmUp&) = delete;
    EngineWarmUp& operator=(const EngineWarmUp&) = delete;

    // Starts the background attachment when `link` names an embedded database that exists and whose disks have
    // room for the engine; otherwise does nothing.
    void start(const DatabaseLink& link);
    // Waits until the background attachment is made or has failed: the engine is loaded then.
    void waitAttached();
    // Waits for the background read of the task list and answers it; false when it failed or never ran.
    bool takeTaskList(TaskListContent& content);
    // Lets the background attachment go, without waiting for it; call once the program's own connection is open.
    void release();
    // Releases and waits for the background thread.
    void finish();
    // Whether start() found a database to attach to.
    bool started() const { return m_thread.joinable(); }

private:
    void run(const QString& path, const QString& user, const QString& password);

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_release = false;
    bool m_attached = false;
    bool m_read = false;
    bool m_readOk = false;
    TaskListContent m_taskList;
};
