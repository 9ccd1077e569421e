#pragma once

#include <QSplashScreen>

// The frameless picture shown over the main window while the GUI thread loads data or waits.
class WaitSplash : public QSplashScreen
{
    Q_OBJECT

public:
    explicit WaitSplash(QWidget* over);
    // Centres the splash over the window it was made for and shows the message at its bottom edge.
    void showOver(const QString& message);

private:
    QWidget* m_over;
};
