#pragma once

#include <QString>

// The text of the calling thread's last system error (errno). Every native call of the platform layer
// clears errno first and again after a success, so the text is empty exactly when the last call worked.
class SystemError
{
public:
    static void clear();
    static int code();
    // strerror of the current code, trimmed; empty when the code is 0.
    static QString text();
    static QString textFor(int code);
};
