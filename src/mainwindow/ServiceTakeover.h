#pragma once

#include <QString>

class SingleInstance;

// A window start that found the scheduler running as a service: the user is asked whether the window takes the
// scheduler over. On Yes the service is asked to hand it over (it starts nothing more and ends once its running jobs
// have ended), the window waits for the socket to be free and claims it as the user's one scheduler.
class ServiceTakeover
{
public:
    enum class Outcome
    {
        // The user said No (or the program is asked to end): the window does not start.
        Declined,
        // The socket is the window's now: the window starts as usual.
        TakenOver,
        // The service did not hand over, or the socket could not be claimed: *message says why.
        Failed
    };

    // Long enough for the service's running jobs, which end by themselves, to finish.
    static constexpr int releaseTimeoutMs = 30 * 60 * 1000;

    // `instance` is the window's, whose claim found the service. While the window waits, the application may be
    // asked to end: Failed then, and the caller ends quietly.
    static Outcome run(SingleInstance& instance, QString* message, int timeoutMs = releaseTimeoutMs);

    static QString questionTitle();
    static QString questionText();
};
