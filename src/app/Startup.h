#pragma once

#include "StartupMessage.h"
#include "app/ProgramSettings.h"
#include "db/DatabaseLink.h"
#include "db/EnginePreload.h"
#include "db/EngineWarmUp.h"

#include <QList>
#include <QString>

#include <memory>

class Clock;
class QDateTime;
class QSettings;
class ScheduleRecords;

// What the program does before the window can show its tasks: the data folder, the restore of missing program
// files from the installation copy, the settings file, the database connection and the start-up stamps. It keeps
// what it made (the settings file and the connection) for the rest of the run. Each step answers what the window
// has to show; none opens a box itself.
class Startup
{
public:
    explicit Startup(const Clock& clock);
    ~Startup();
    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;

    // The embedded database that setup.ini in `dataFolder` names, for an attachment before the application object:
    // empty when there is nothing to attach to yet (no readable settings file, a server, no database file).
    struct PreloadTarget
    {
        QString path;
        QString user;
    };
    static PreloadTarget preloadTarget(const QString& dataFolder);
    // Before the application object: selects the embedded engine's root for the process and starts `preload` on
    // preloadTarget() of the data folder when its disks have room for the engine.
    static void preloadEngine(EnginePreload& preload);
    // The early attachment to let go once the program's own is made; none by default.
    void setEnginePreload(EnginePreload* preload) { m_preload = preload; }

    const QString& dataFolder() const { return m_dataFolder; }
    // The settings file; there from openSettings() on.
    QSettings* settings() const { return m_settings.get(); }
    DatabaseLink& database() { return m_db; }

    // Makes the data folder (owner only) and publishes it.
    void prepareDataFolder();
    // Restores missing program files from the installation copy, keeping the files that are there; then adds the
    // data folder's plugins/ to the library paths and installs Qt's Russian texts from it, so that what was restored
    // serves this run already.
    QList<StartupMessage> restoreInstallation();
    // Opens setup.ini; a damaged one is kept aside as setup.ini.damaged before anything rewrites it.
    QList<StartupMessage> openSettings();
    // Registers the connection from group Main; answers the window title that names it. An embedded database
    // that exists starts loading in the background (see EngineWarmUp) until openDatabase().
    QString configureDatabase();
    // Makes the default database when it is missing, opens the connection and brings the schema up to date.
    QList<StartupMessage> openDatabase();
    // The task list read in the background while the window was built, once: only when the open went as usual
    // (nothing created, upgraded or reported); otherwise false, and the window reads the list itself.
    bool takeFirstTaskList(TaskListContent& content);
    // A start counts as the last run of every task this computer runs and of the common schedule.
    QList<StartupMessage> stampLastRuns(ScheduleRecords& records);
    // Until stampLastRuns has run once.
    bool startStampPending() const { return !m_startStamped; }
    // A pass of the common schedule started jobs: `when` becomes the common last run.
    void stampCommonRun(const QDateTime& when);
    ProgramSettings readProgramSettings() const;
    void saveProgramSettings(const SaveSetupValues& values);
    void savePowerSetup(const PowerSetupValues& values);
    // The task table's widths of columns 1 and 2 kept in group Headers.
    int headerWidth(int column) const;
    void saveHeaderWidths(int width1, int width2);

private:
    QList<StartupMessage> restoreMissingFiles();
    // The start stamp: every task of a database of its own; on a shared one this computer's tasks and the unassigned.
    bool stampStartedTasks(ScheduleRecords& records, QString* error);
    void sweepStampedRows();
    // After each write of the settings file: it holds the connection password, so it is made the owner's only.
    void settingsWritten();

private:
    const Clock& m_clock;
    QString m_dataFolder;
    DatabaseLink m_db;
    EngineWarmUp m_warmUp;
    EnginePreload* m_preload = nullptr;
    bool m_firstTaskListReady = false;
    TaskListContent m_firstTaskList;
    std::unique_ptr<QSettings> m_settings;
    bool m_startStamped = false;
};
