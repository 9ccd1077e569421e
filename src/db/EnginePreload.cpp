#include "EnginePreload.h"

#include <QFile>
#include <QFileInfo>

#include <ibase.h>

EnginePreload::~EnginePreload()
{
    if (!m_thread.joinable())
        return;
    release();
    m_thread.join();
}

void EnginePreload::start(const QString& path, const QString& user)
{
    if (m_thread.joinable() || path.isEmpty() || !QFileInfo(path).isFile())
        return;
    m_done = false;
    m_attached = false;
    m_release = false;
    // The client takes the file name in the character set of the C library's locale, as the driver gives it later.
    m_thread = std::thread(&EnginePreload::run, this, QFile::encodeName(path), user.toUtf8());
}

bool EnginePreload::waitAttached()
{
    if (!m_thread.joinable())
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_done; });
    return m_attached;
}

void EnginePreload::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_release = true;
    }
    m_changed.notify_all();
}

void EnginePreload::run(const QByteArray& path, const QByteArray& user)
{
    // The embedded engine takes the user name without a password; the character set is the one the program's
    // connections use, so that its conversion is the one loaded here.
    QByteArray dpb(1, char(isc_dpb_version1));
    const auto add = [&dpb](char tag, const QByteArray& value) {
        dpb.append(tag);
        dpb.append(char(qMin(value.size(), 255)));
        dpb.append(value.left(255));
    };
    if (!user.isEmpty())
        add(char(isc_dpb_user_name), user);
    add(char(isc_dpb_lc_ctype), QByteArrayLiteral("UTF8"));

    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    const bool attached = isc_attach_database(status, 0, path.constData(), &db, short(dpb.size()), dpb.constData()) == 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_attached = attached;
    m_done = true;
    m_changed.notify_all();
    // Held until the program's own attachment is made: the last one to close would release the database.
    m_changed.wait(lock, [this] { return m_release; });
    lock.unlock();
    if (attached) {
        ISC_STATUS_ARRAY detachStatus{};
        isc_detach_database(detachStatus, &db);
    }
}
