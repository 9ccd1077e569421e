#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>

#include <memory>

class QSettings;

// The program options of group MainSetup of setup.ini, as the main window holds them in memory.
struct ProgramSettings
{
    bool autostart_planner = false;
    bool concurrent_execution = false;
    bool ext_log = false;
    bool viewMessages = false;
    int repeat = 0; // repeat type of the common schedule
    QVector<bool> days; // Monday first
    QVector<bool> months; // January first
    int repeat_min = 0;
    QDate start_date; // start of the common schedule
    QTime start_time;
    QDateTime last_run; // last run of the common schedule
    bool clear_log = false;
    bool stream_waiting = false;
    bool copy_empty_dir = false;
    bool do_limited_threds = false;
    int count_limited_threads = 0;
    int do_add_dir = 0; // non-zero means on
    bool doHide = false;
    // Beyond the 34 values of save_setup: starts missed while the program or the computer was off are run once, a
    // delay after start-up or wake; starts are held back on battery.
    bool catch_up_missed = false;
    int catch_up_delay = 2; // minutes
    bool no_start_on_battery = false;
    // Where the last task export was written; empty until the first one, when the home folder stands in.
    QString last_export_folder;
    // The name of this computer on a database several computers share (the host name when the key is missing or
    // empty), and how many seconds a run's claim whose heartbeat stopped keeps its task from the other computers.
    QString machine_name;
    int claim_expiry_seconds = 180;
};

// The options that the settings page stores besides the save_setup values.
struct PowerSetupValues
{
    int catch_up_missed = 0;
    int catch_up_delay = 2;
    int no_start_on_battery = 0;
};

// The 34 values of the save_setup signal and slot, in their order.
struct SaveSetupValues
{
    int autostart_planner = 0;
    int concurrent_execution = 0;
    int ext_log = 0;
    int viewMessages = 0;
    int currentIndex = 0;
    int days[7] = {};
    int months[12] = {};
    int repeat_min_2 = 0;
    QString dateEdit_2;
    QString timeEdit_2;
    int clear_log = 0;
    int stream_waiting = 0;
    int copy_empty_dir = 0;
    int do_limited_threds = 0;
    int count_limited_threads = 0;
    int do_add_dir = 0;
    int doHide = 0;

    // The values as the save_setup signal passes them.
    static SaveSetupValues fromSignal(int autostart_planner, int concurrent_execution, int ext_log, int viewMessages,
                                      int currentIndex, int Monday_1, int Tuesday_1, int Wednesday_1, int Thursday_1,
                                      int Friday_1, int Saturday_1, int Sunday_1, int month_1_1, int month_1_2,
                                      int month_1_3, int month_1_4, int month_1_5, int month_1_6, int month_1_7,
                                      int month_1_8, int month_1_9, int month_1_10, int month_1_11, int month_1_12,
                                      int repeat_min_2, const QString& dateEdit_2, const QString& timeEdit_2,
                                      int clear_log, int stream_waiting, int copy_empty_dir, int do_limited_threds,
                                      int count_limited_threads, int do_add_dir, int doHide);
};

namespace SettingsFile {

// One QSettings on the file in INI format with the CP1251 code page. A file that is valid UTF-8 and holds
// non-ASCII bytes is read as UTF-8; writes are always CP1251.
std::unique_ptr<QSettings> open(const QString& path);
// Whether the bytes hold non-ASCII characters and are valid UTF-8 throughout.
bool isUtf8Text(const QByteArray& bytes);

ProgramSettings read(QSettings& settings);
void write(QSettings& settings, const SaveSetupValues& values);
void writeLastRun(QSettings& settings, const QDateTime& when);
void writePowerSetup(QSettings& settings, const PowerSetupValues& values);
void writeLastExportFolder(QSettings& settings, const QString& folder);

int headerWidth(QSettings& settings, int column);
void writeHeaderWidths(QSettings& settings, int width1, int width2);

// Restricts the file to its owner: it holds the database password.
void restrictToOwner(const QString& path);

} // namespace SettingsFile
