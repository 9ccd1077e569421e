#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the GUI thread, so that a session logout or a
// `kill` runs the normal shut-down sequence. The embedded database engine puts a handler of its own in place
// when it is first loaded; it still calls the one it replaced, but it also shuts itself down, which would leave
// the program running without a database. So the handler is installed before the engine is loaded (a signal
// during start-up still ends the program) and claimed back once the database is open.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // Puts the handler in place before there is an application object to listen with (and before the engine
    // loads): a signal then is kept, and the object made later reports it.
    static void installHandler();

    // Puts this object's handler in place again, after the engine replaced it.
    void claim();
    // Whether a signal arrived already, perhaps before anyone was connected to terminationRequested.
    bool wasRequested() const;
    // The number of the last signal that arrived (SIGTERM, SIGINT or SIGHUP), 0 before any: a command line run
    // tells by its exit code which one ended it.
    static int lastSignal();
    // Whether one arrived before claim(): the engine may then have shut itself down and unloaded, and the
    // exit handlers it left behind must not run.
    bool receivedBeforeClaim() const { return m_receivedBeforeClaim; }

signals:
    void terminationRequested();

private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
    bool m_receivedBeforeClaim = false;
};
