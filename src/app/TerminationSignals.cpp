#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_fds[2] = {-1, -1};
volatile sig_atomic_t g_received = 0;
volatile sig_atomic_t g_lastSignal = 0;

void onSignal(int number)
{
    g_received = 1;
    g_lastSignal = number;
    const char byte = 1;
    // Only async-signal-safe work here: one byte into the pipe.
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &byte, 1);
}

bool openPipe()
{
    // Made once per process; later calls find g_fds[0] set and succeed at once.
    return g_fds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) == 0;
}

void putHandler()
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    if (!openPipe())
        return;
    // A byte written before this object existed is still in the pipe, and the notifier reports it.
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);
    claim();
}

void TerminationSignals::installHandler()
{
    if (openPipe())
        putHandler();
}

void TerminationSignals::claim()
{
    if (!m_notifier)
        return;
    // Latched here because g_received alone cannot tell later whether the signal came before or
    // after a claim.
    if (g_received)
        m_receivedBeforeClaim = true;
    putHandler();
}

bool TerminationSignals::wasRequested() const
{
    return g_received != 0;
}

int TerminationSignals::lastSignal()
{
    return g_lastSignal;
}

TerminationSignals::~TerminationSignals()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &action, nullptr);
}

void TerminationSignals::drain()
{
    char byte = 0;
    [[maybe_unused]] const ssize_t n = ::read(g_fds[1], &byte, 1);
    // The wait the signal interrupted left EINTR in errno, and no successful call clears it. The embedded engine,
    // when it opens its shared files at the detach of the shut-down, retries while errno says EINTR, whatever its
    // call answered: left as it is, the detach would spin for ever.
    errno = 0;
    emit terminationRequested();
}
