#include "platform/DetachedProcess.h"

#include "platform/InheritedDescriptors.h"
#include "platform/NativePath.h"

#include <QStandardPaths>
#include <QVector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>
#include <thread>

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

// The longest time a wait goes without looking at its stop flag.
constexpr int stopCheckMs = 50;

DetachedProcess::End endOf(int status)
{
    return WIFSIGNALED(status) ? DetachedProcess::End::Killed : DetachedProcess::End::Exited;
}

bool reap(pid_t pid, DetachedProcess::End* end)
{
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid) {
            *end = endOf(status);
            return true;
        }
        if (errno == EINTR)
            continue;
        // ECHILD: the child has been reaped already (SIGCHLD ignored), so it has ended.
        *end = DetachedProcess::End::Exited;
        return errno == ECHILD;
    }
}

// A child nobody waits for any more is reaped when it ends, so that it does not stay a zombie of ours.
void reapLater(pid_t pid)
{
    try {
        std::thread([pid] {
            DetachedProcess::End ignored;
            reap(pid, &ignored);
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the ended program stays a zombie until we exit; it still runs as it should.
    }
}

// A descriptor that becomes readable when the child ends; -1 where the kernel has none, and a short sleep
// stands in for it.
int processDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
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
    End ignored;
    if (mode == Mode::Forget)
        reap(child, &ignored);
    int code = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof code)) {
        if (mode == Mode::Waitable)
            reap(child, &ignored);
        errno = code;
        return false;
    }
    // The intermediate child of a forgotten start is gone already; only a waitable child has a useful id.
    if (processId)
        *processId = mode == Mode::Waitable ? child : 0;
    errno = 0;
    return true;
}

bool DetachedProcess::waitForEnd(qint64 processId, const std::atomic_bool* stop, End* end)
{
    End ended = End::Exited;
    if (!end)
        end = &ended;
    errno = 0;
    if (processId <= 0) {
        errno = ESRCH;
        return false;
    }
    const pid_t pid = static_cast<pid_t>(processId);
    if (!stop)
        return reap(pid, end);
    // The child stays ours until it is reaped, so asking without blocking never misses one that has ended.
    const int descriptor = processDescriptor(pid);
    bool waited = false;
    int code = 0;
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            *end = endOf(status);
            waited = true;
            break;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *end = End::Exited;
            waited = errno == ECHILD;
            code = waited ? 0 : errno;
            break;
        }
        if (stop->load()) {
            reapLater(pid);
            *end = End::NotWaitedFor;
            waited = true;
            break;
        }
        if (descriptor >= 0) {
            struct pollfd ending = {descriptor, POLLIN, 0};
            ::poll(&ending, 1, stopCheckMs);
        } else {
            ::usleep(stopCheckMs * 1000);
        }
    }
    if (descriptor >= 0)
        ::close(descriptor);
    errno = code;
    return waited;
}
