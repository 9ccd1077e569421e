#pragma once

#include <QString>

class Clock;
class DatabaseLink;
class QSettings;

// The check of the database connection on every tick of the interface timer, and its rebuild when the probe
// fails: the connection is dropped, configured again from the settings file and opened, spaced out by the
// link's RebuildPacing. The window sets the title, refills its table and writes the lines this answers.
class ConnectionWatch
{
public:
    ConnectionWatch(DatabaseLink& link, const Clock& clock);

    // Whether this tick rebuilds: the probe failed and the pacing allows a try.
    bool needsRebuild();
    // Drops the connection and registers it again from group Main; answers the window title that names it.
    QString reconfigure(QSettings& settings);
    // Opens the rebuilt connection; on failure `error` gets the driver's and the database's text.
    bool reopen(QString* error);
    // After a rebuild: the console line that says the connection is back, empty while it is not.
    QString restoredLine() const;

private:
    DatabaseLink& m_link;
    const Clock& m_clock;
};
