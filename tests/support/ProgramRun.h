#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct CopyTaskParams;

// The real program as a child process, in a home folder of the test's own: its data folder installed there,
// its settings and database prepared before the start, and what it stored read back after it ended.
class ProgramRun
{
public:
    ProgramRun();
    ~ProgramRun();

    bool isValid() const { return m_home.isValid(); }
    QString home() const { return m_home.path(); }
    // <home>/Rendal
    QString dataFolder() const;
    QString databasePath() const;
    QString setupPath() const;

    // Installs the program's data folder (settings, engine, icons) into the home. Called by the constructor.
    bool installData();
    // Replaces `from` by `to` in setup.ini; false when `from` is not in it.
    bool editSetup(const QByteArray& from, const QByteArray& to);
    // The scheduler starts with the program.
    bool startSchedulerAtStartUp() { return editSetup("autostart_planner=0", "autostart_planner=1"); }

    // Creates the task database (if not there yet) and opens it as the test's default connection; closeRecords
    // must follow before the program starts.
    bool openRecords();
    void closeRecords();
    // A copy task whose schedule of type 4 every `minutes` minutes is due at the first tick after start-up;
    // needs openRecords. Answers its TaskId, or -1.
    qint64 addScheduledCopyTask(CopyTaskParams task, int minutes = 0);

    // The environment the program runs in: the home as XDG_DATA_HOME, its runtime folder as XDG_RUNTIME_DIR,
    // offscreen.
    QProcessEnvironment environment() const { return environmentFor(home()); }
    static QProcessEnvironment environmentFor(const QString& home);
    // <home>/runtime, made (0700) when missing: the single-start socket lives there, so that the programs of a test
    // meet only each other, never another program of the same user.
    static QString runtimeFolderFor(const QString& home);
    static QString socketPathFor(const QString& home);
    QString socketPath() const { return socketPathFor(home()); }

    // A generous guard for a start-up on a loaded machine: the waits end as soon as the program is there.
    static constexpr int startTimeoutMs = 120000;
    // Asks the program listening in `home` for its window, as a second start does, and answers its reply: "raised"
    // once the window is built and the main loop runs, "starting" while the start-up shows a box; empty when
    // nobody listens or answers.
    static QByteArray askForWindow(const QString& home);
    // Waits until the program answers "raised"; false when it ended first or the guard ran out.
    static bool waitUntilReady(QProcess& program, const QString& home, int timeoutMs = startTimeoutMs);
    bool waitUntilReady(int timeoutMs = startTimeoutMs) { return waitUntilReady(m_process, home(), timeoutMs); }
    // Waits until the program answers at all (its window is up, or its start-up shows a box) or has ended.
    bool waitUntilAnsweredOrEnded(int timeoutMs = startTimeoutMs);
    // The stored status of a task, read while the program runs by isql through the data folder's own engine, which
    // shares the file with the program as its gbak does; "<failed>" when isql could not read it.
    QString liveStatus(qint64 taskId) const;
    // Later starts run the program as this user (through setpriv), the home handed over to it first; empty: the
    // test's own user.
    bool runAs(const QString& user);
    // Starts the program; `waitForDatabase` waits until it is attached to its database and its main loop runs (see
    // waitUntilReady).
    bool start(bool waitForDatabase = true, const QStringList& arguments = {});
    // SIGTERM, which runs the normal shut-down, then a wait; false when it had to be killed.
    bool stop(int timeoutMs = startTimeoutMs);
    QProcess& process() { return m_process; }
    // Everything the program wrote on stderr so far (kept across calls).
    QString errorOutput();
    // Everything it wrote on stdout so far (kept across calls).
    QString output();
    // Waits until the program's standard error holds `text`; false when it ended first or the guard ran out.
    bool waitForErrorOutput(const QString& text, int timeoutMs = startTimeoutMs);

    // A command line of the program (rendal --run ...) beside the one started by start(): `process` gets the
    // environment and working folder start() gives; the records are closed first.
    void prepare(QProcess& process);
    struct Result
    {
        // -1 when the program crashed or did not end within the guard.
        int exitCode = -1;
        QString output;
        QString errors;
    };
    // Runs such a command to its end.
    Result runCommand(const QStringList& arguments, int timeoutMs = startTimeoutMs);

    // Read back after the program ended (opens and closes the database itself).
    QString storedStatus(qint64 taskId);
    QString storedLog(qint64 taskId);

private:
    // The value of the text `expression` in the one row that "SELECT ... <rest>" gives.
    QString liveValue(const QByteArray& expression, const QByteArray& rest) const;

    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_stderr;
    QByteArray m_stdout;
    bool m_recordsOpen = false;
    QString m_user;
};
