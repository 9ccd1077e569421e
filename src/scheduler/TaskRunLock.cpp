#include "scheduler/TaskRunLock.h"

#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

TaskRunLock::TaskRunLock(const QString& scope, qint64 taskId)
    : m_path(path(scope, taskId))
{
}

TaskRunLock::~TaskRunLock()
{
    if (m_fd < 0)
        return;
    // Removed while still held: whoever opened the file meanwhile finds, once it holds the lock, that the name
    // leads elsewhere, and tries again on the new file.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
}

TaskRunLock::Outcome TaskRunLock::take()
{
    if (m_fd >= 0)
        return Outcome::Taken;
    if (m_path.isEmpty())
        return Outcome::Unavailable;
    const QByteArray name = QFile::encodeName(m_path);
    // Not inherited by the programs a job starts, which could outlive it and keep the task locked.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return Outcome::Unavailable;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EINTR)
                continue;
            return error == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::Unavailable;
        }
        // The file may have been removed by the run that let it go just before this one took it.
        struct stat held;
        struct stat named;
        if (::fstat(fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino) {
            m_fd = fd;
            return Outcome::Taken;
        }
        ::close(fd);
    }
    return Outcome::Unavailable;
}

bool TaskRunLock::isHeld(const QString& scope, qint64 taskId)
{
    TaskRunLock probe(scope, taskId);
    return probe.take() == Outcome::HeldElsewhere;
}

QString TaskRunLock::path(const QString& scope, qint64 taskId)
{
    if (scope.isEmpty())
        return QString();
    // Asked at every start of a job, and without XDG_RUNTIME_DIR Qt warns at every look at the runtime folder: it
    // is looked at once for each value of the variable.
    static QByteArray lookedAtFor;
    static QString folder;
    const QByteArray variable = qgetenv("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || variable != lookedAtFor) {
        folder = SingleInstance::runtimeFolder();
        lookedAtFor = variable;
    }
    if (folder.isEmpty())
        return QString();
    return folder + QStringLiteral("/rendal-task-") + scope + QLatin1Char('-') + QString::number(taskId)
        + QStringLiteral(".lock");
}

QString TaskRunLock::scopeOf(const QString& host, const QString& databaseName)
{
    if (databaseName.isEmpty())
        return QString();
    QString database = databaseName;
    if (host.isEmpty()) {
        const QFileInfo file(databaseName);
        const QString canonical = file.canonicalFilePath();
        database = canonical.isEmpty() ? file.absoluteFilePath() : canonical;
    }
    const QByteArray key = host.toUtf8() + '\n' + database.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16));
}

QString TaskRunLock::defaultConnectionScope()
{
    const QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    if (!db.isValid())
        return QString();
    return scopeOf(db.hostName(), db.databaseName());
}
