#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

// A file system mounted by a test under a folder of its own temporary folder, unmounted when the object goes,
// so that a failed test never leaves a mount behind for the removal of the temporary folder to walk into.
// Mounting needs root; isMounted() tells a test whether it has to skip.
class ScratchMount
{
public:
    // A small tmpfs at `at`.
    static ScratchMount tmpfs(const QString& at) { return ScratchMount(QString(), at, false); }
    // The folder `from` again at `at`.
    static ScratchMount bind(const QString& from, const QString& at) { return ScratchMount(from, at, true); }

    ScratchMount(ScratchMount&& other) noexcept
        : m_at(other.m_at)
        , m_mounted(other.m_mounted)
        , m_error(other.m_error)
    {
        other.m_mounted = false;
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;
    ScratchMount& operator=(ScratchMount&&) = delete;
    ~ScratchMount() { unmount(); }

    bool isMounted() const { return m_mounted; }
    QString error() const { return m_error; }
    void unmount()
    {
        if (!m_mounted)
            return;
        const QByteArray at = QFile::encodeName(m_at);
        // A busy mount is detached all the same: the removal of the temporary folder must not reach into it.
        if (::umount2(at.constData(), 0) != 0)
            ::umount2(at.constData(), MNT_DETACH);
        m_mounted = false;
    }

private:
    ScratchMount(const QString& from, const QString& at, bool bind)
        : m_at(at)
    {
        const QByteArray target = QFile::encodeName(at);
        const int result = bind
            ? ::mount(QFile::encodeName(from).constData(), target.constData(), nullptr, MS_BIND, nullptr)
            : ::mount("rendal-test", target.constData(), "tmpfs", 0, "size=4m");
        m_mounted = result == 0;
        if (!m_mounted)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }

    QString m_at;
    bool m_mounted = false;
    QString m_error;
};
