#include "ScriptRunner.h"

#include "scriptjob/ScriptWrapper.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ScriptRunner::ScriptRunner(const Clock* clock)
    : m_job(std::make_unique<ThreadScript>())
{
    // The clock and all connections are in place before start(), so no early signal of the script
    // is missed.
    m_job->setClock(clock);
    ThreadScript* job = m_job.get();
    connect(job, &ThreadScript::setTaskStatus, this, [this](qint64, const QString& status, bool error) {
        statuses.append({status, error});
    });
    connect(job, &ThreadScript::save_thread_log, this, [this](qint64, const QStringList& lines) {
        log = lines;
        ++logsSent;
    });
    connect(job, &ThreadScript::thread_stopped, this, [this](qint64) { stopped = true; });
    ScriptWrapper* host = job->scriptWrapper();
    connect(host, &ScriptWrapper::WriteLnConsole, this, [this](const QString& t) { console.append(t); });
    connect(host, &ScriptWrapper::WriteConsole, this, [this](const QString& t) { written.append(t); });
    connect(host, &ScriptWrapper::showMyMessage, this, [this](const QString& t) { messages.append(t); });
    connect(host, &ScriptWrapper::clearMyConsole, this, [this] { ++clears; });
}

ScriptRunner::~ScriptRunner() = default;

void ScriptRunner::start(const QString& script)
{
    m_job->setJob(script, 77);
    m_job->start();
}

bool ScriptRunner::waitForEnd(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Each pass handles events for up to about 20 ms, so the timeout is checked regularly even
    // when the script stays silent.
    while (!stopped && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return stopped;
}

bool ScriptRunner::waitForConsole(const QString& line, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The end of the job also breaks the loop, so a script that finishes without printing the line
    // does not use up the whole timeout.
    while (!console.contains(line) && !stopped && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return console.contains(line);
}

bool ScriptRunner::run(const QString& script)
{
    start(script);
    return waitForEnd();
}

namespace ScriptFixture {

QString js(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        // Backslash and quote get a backslash in front and a newline becomes the two characters
        // \n, so a"b turns into "a\"b".
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\\n");
            continue;
        }
        out += c;
    }
    return out + QLatin1Char('"');
}

bool makeAllocatedFile(const QString& path, qint64 size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool reserved = ::fallocate(fd, 0, 0, size) == 0;
    return ::close(fd) == 0 && reserved;
}

bool makeOlder(const QString& path, int days)
{
    const qint64 seconds = QDateTime::currentDateTime().addDays(-days).toSecsSinceEpoch();
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // Sets access and modification time alike; a symbolic link is changed itself, not its target.
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

QStringList treeOf(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // A link to a folder is listed without the slash, like a file.
        names.append(base.relativeFilePath(path)
                     + (info.isDir() && !info.isSymLink() ? QStringLiteral("/") : QString()));
    }
    names.sort();
    return names;
}

QStringList consoleOf(const QString& script)
{
    ScriptRunner runner;
    if (!runner.run(script))
        return {QStringLiteral("<the job did not end>")};
    // A clean run logs exactly two lines; with any other number the log is returned, so a failed
    // comparison shows what went wrong.
    if (runner.log.size() != 2)
        return runner.log;
    return runner.console;
}

} // namespace ScriptFixture
