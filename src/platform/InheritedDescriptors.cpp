#include "platform/InheritedDescriptors.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace InheritedDescriptors {

namespace {

// From linux/close_range.h, which older kernel headers lack.
constexpr unsigned closeRangeCloexec = 1U << 2;

} // namespace

int limit()
{
    const long max = ::sysconf(_SC_OPEN_MAX);
    return max > 0 && max < (1 << 20) ? static_cast<int>(max) : (1 << 20);
}

void closeOnExec(int limit)
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, closeRangeCloexec) == 0)
        return;
#endif
    // Kernels before 5.11 have no close_range: every possible descriptor is marked one by one.
    for (int fd = 3; fd < limit; ++fd)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

} // namespace InheritedDescriptors
