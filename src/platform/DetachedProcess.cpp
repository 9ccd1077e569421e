#include "platform/DetachedProcess.h"

#include "platform/InheritedDescriptors.h"
#include "platform/NativePath.h"

#include <QStandardPaths>
#include <QVector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Between fork and exec only async-signal-safe calls are allowed: the child reports a failure as its errno
// through the pipe, whose write end closes by itself when exec succeeds.
[[noreturn]] void failInChild(int pipeFd)
{
    const int code = errno;
    ssize_t ignored = ::write(pipeFd, &code, sizeof code);
    (void)ignored;
    ::_exit(127);
}

void resetSignalsInChild()
{
    // The program must not inherit the blocked signals or the ignored SIGPIPE of the thread that starts it.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

bool reap(pid_t pid)
{
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid)
            return true;
        if (errno == EINTR)
            continue;
        // ECHILD: the child has been reaped already (SIGCHLD ignored), so it has ended.
        return errno == ECHILD;
    }
}

} // namespace

bool DetachedProcess::start(const QString& program, const QStringList& arguments, const QString& workingFolder,
                            Mode mode, qint64* processId)
{
    QString path = program;
    if (!program.contains(NativePath::separator())) {
        path = QStandardPaths::findExecutable(program);
        if (path.isEmpty()) {
            errno = ENOENT;
            return false;
        }
    } else {
        path = NativePath::absolutePath(program);
    }
    const QByteArray file = NativePath::encoded(path);
    const QByteArray folder = NativePath::encoded(workingFolder);
    QVector<QByteArray> argumentBytes;
    argumentBytes.append(NativePath::encoded(program));
    for (const QString& a : arguments)
        argumentBytes.append(NativePath::encoded(a));
    QVector<char*> argv;
    for (QByteArray& a : argumentBytes)
        argv.append(a.data());
    argv.append(nullptr);

    const int descriptorLimit = InheritedDescriptors::limit();
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        const int code = errno;
        ::close(report[0]);
        ::close(report[1]);
        errno = code;
        return false;
    }
    if (child == 0) {
        ::close(report[0]);
        resetSignalsInChild();
        ::setsid();
        if (mode == Mode::Forget) {
            const pid_t grandchild = ::fork();
            if (grandchild < 0)
                failInChild(report[1]);
            if (grandchild > 0)
                ::_exit(0);
        }
        if (!folder.isEmpty() && ::chdir(folder.constData()) != 0)
            failInChild(report[1]);
        InheritedDescriptors::closeOnExec(descriptorLimit);
        ::execv(file.constData(), argv.data());
        failInChild(report[1]);
    }
    ::close(report[1]);
    if (mode == Mode::Forget)
        reap(child);
    int code = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof code)) {
        if (mode == Mode::Waitable)
            reap(child);
        errno = code;
        return false;
    }
    // The intermediate child of a forgotten start is gone already; only a waitable child has a useful id.
    if (processId)
        *processId = mode == Mode::Waitable ? child : 0;
    errno = 0;
    return true;
}

bool DetachedProcess::waitForEnd(qint64 processId)
{
    errno = 0;
    if (processId <= 0) {
        errno = ESRCH;
        return false;
    }
    return reap(static_cast<pid_t>(processId));
}
