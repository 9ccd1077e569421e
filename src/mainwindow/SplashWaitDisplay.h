#pragma once

#include "scheduler/JobWaitDisplay.h"

#include <memory>

class QWidget;
class WaitSplash;

// The runner's stop waits shown as the wait splash over the main window. The waits block the GUI thread, so
// the splash is repainted directly and no event, user input or timer, is taken in meanwhile.
class SplashWaitDisplay : public JobWaitDisplay
{
public:
    explicit SplashWaitDisplay(QWidget* over);
    ~SplashWaitDisplay() override;

    void show(const QString& message) override;
    void keepPainted() override;
    void hide() override;
    // How often the splash was repainted during the waits so far.
    int paints() const { return m_paints; }

private:
    QWidget* m_over;
    std::unique_ptr<WaitSplash> m_splash;
    int m_paints = 0;
};
