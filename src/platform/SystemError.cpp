#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

void SystemError::clear()
{
    errno = 0;
}

int SystemError::code()
{
    return errno;
}

QString SystemError::text()
{
    return textFor(errno);
}

QString SystemError::textFor(int code)
{
    if (code == 0)
        return QString();
    char buffer[256];
    // The GNU strerror_r answers a pointer that may or may not be the buffer; both are valid texts.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    return QString::fromLocal8Bit(message).trimmed();
}
