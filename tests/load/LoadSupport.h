#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// What the load tests and the soak share: a roomy tmpfs for their trees, a digest of a tree to compare a copy with
// its source, and a process's memory as /proc tells it.
namespace LoadSupport {

// A tmpfs of `size` (as mount(8) reads it, "512m") at `at`, unmounted when the object goes; when mounting is
// refused the folder stays a plain one, which only makes the test slower.
class Tmpfs
{
public:
    Tmpfs(const QString& at, const QByteArray& size);
    ~Tmpfs();
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;
    bool isMounted() const { return m_mounted; }

private:
    QString m_at;
    bool m_mounted = false;
};

// Every file under `root` by its path below it, with its size and content digest; folders as entries of their own.
QMap<QString, QByteArray> treeDigest(const QString& root);

// The resident and the private memory of a process in KiB, from /proc/<pid>/status and smaps_rollup; 0 when the
// process is gone. pid 0 is this process.
struct Memory
{
    qint64 rssKib = 0;
    qint64 privateKib = 0;
};
Memory memoryOf(qint64 pid = 0);

// How often `needle` occurs in `text`.
int occurrences(const QString& text, const QString& needle);

} // namespace LoadSupport
