#include "EngineWarmUp.h"

#include "DatabaseLink.h"

#include <QFileInfo>
#include <QSqlDatabase>

#include <malloc.h>

EngineWarmUp::~EngineWarmUp()
{
    finish();
}

void EngineWarmUp::start(const DatabaseLink& link)
{
    if (m_thread.joinable() || !link.settings().host.isEmpty())
        return;
    const QString path = link.databasePath();
    // A missing file is the program's own to create or report; an attachment here must not race with that.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    QSqlError space;
    if (!link.engineHasRoom(&space))
        return;
    // The thread's sort frees a collation key per name at its end, above the names it keeps; in the C library's fast
    // bins they would hold 8 MB of the thread's heap at fifty thousand tasks for the program's life. Without fast
    // bins (for the whole process) they merge at once and are given back; each thread's cache still serves the
    // frequent small sizes.
    mallopt(M_MXFAST, 0);
    m_release = false;
    m_attached = false;
    m_read = false;
    m_readOk = false;
    m_thread = std::thread(&EngineWarmUp::run, this, path, link.settings().userName, link.settings().password);
}

void EngineWarmUp::waitAttached()
{
    if (!m_thread.joinable())
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_attached; });
}

bool EngineWarmUp::takeTaskList(TaskListContent& content)
{
    if (!m_thread.joinable())
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_read; });
    if (!m_readOk)
        return false;
    content = std::move(m_taskList);
    m_readOk = false;
    return true;
}

void EngineWarmUp::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_release = true;
    }
    m_changed.notify_all();
}

void EngineWarmUp::finish()
{
    if (!m_thread.joinable())
        return;
    release();
    m_thread.join();
}

void EngineWarmUp::run(const QString& path, const QString& user, const QString& password)
{
    // A connection belongs to the thread that made it, so this one is made, used and removed here.
    const QString name = QStringLiteral("rendal-engine-warm-up");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
        ConnectionSettings settings;
        settings.databaseName = path;
        settings.userName = user;
        settings.password = password;
        DatabaseLink::applySettings(db, settings);
        const bool open = db.open();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_attached = true;
        }
        m_changed.notify_all();
        TaskListContent list;
        const bool listed = open && TaskList::read(db, list, nullptr);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_taskList = std::move(list);
        m_readOk = listed;
        m_read = true;
        m_attached = true;
        m_changed.notify_all();
        // Held until the program's own attachment is made: the last one to close would release the database.
        m_changed.wait(lock, [this] { return m_release; });
        lock.unlock();
        if (open)
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}
