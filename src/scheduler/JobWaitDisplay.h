#pragma once

#include <QString>

// What the user sees while the runner blocks on stopping jobs: the window shows its wait splash. The wait
// itself takes in no event, so keepPainted() is called every few milliseconds to repaint the splash.
class JobWaitDisplay
{
public:
    virtual ~JobWaitDisplay() = default;
    virtual void show(const QString& message) = 0;
    virtual void keepPainted() = 0;
    virtual void hide() = 0;
};
