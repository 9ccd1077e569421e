#pragma once

#include "app/ProgramSettings.h"
#include "db/DatabaseLink.h"

#include <QMainWindow>

#include <memory>

class QSettings;
class QTableWidget;
class QTextBrowser;
class QTimer;

namespace Ui {
class new_schedullerClass;
}

// The program's main window: it owns the settings, the database connection, the task table,
// the console pane and the timers.
class new_scheduller : public QMainWindow
{
    Q_OBJECT

public:
    explicit new_scheduller(QWidget* parent = nullptr);
    ~new_scheduller() override;

    const ProgramSettings& programSettings() const { return m_program; }
    QSettings* settings() const { return m_settings.get(); }
    QTableWidget* taskTable() const;
    QTextBrowser* console() const;
    QTimer* interfaceTimer() const { return m_interfaceTimer.get(); }
    QTimer* schedulerTimer() const { return m_schedulerTimer.get(); }
    // Whether start-up asks to stay hidden: doHide, and only where a tray brings the window back.
    bool startsHidden() const;

    // Reloads the task table from the database.
    bool fillTaskTable();

public slots:
    void get_setup();
    void save_setup(int autostart_planner, int concurrent_execution, int ext_log, int viewMessages, int currentIndex,
                    int Monday_1, int Tuesday_1, int Wednesday_1, int Thursday_1, int Friday_1, int Saturday_1,
                    int Sunday_1, int month_1_1, int month_1_2, int month_1_3, int month_1_4, int month_1_5,
                    int month_1_6, int month_1_7, int month_1_8, int month_1_9, int month_1_10, int month_1_11,
                    int month_1_12, int repeat_min_2, QString dateEdit_2, QString timeEdit_2, int clear_log,
                    int stream_waiting, int copy_empty_dir, int do_limited_threds, int count_limited_threads,
                    int do_add_dir, int doHide);
    void resize_header(int logicalIndex, int oldSize, int newSize);
    void eraseDat();
    void close_app();
    void update_interface();
    void update_fase();

    void WriteLnConsole(const QString& text);
    void WriteConsole(const QString& text);
    void clearMyConsole();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void restoreInstallation();
    void openSettings();
    void restoreLayout();
    void configureDatabase();
    void openDatabase();
    void checkConnection();
    void stampCommonLastRun();
    void shutDown();
    void syncedSettings();

    std::unique_ptr<Ui::new_schedullerClass> m_ui;
    QString m_dataFolder;
    std::unique_ptr<QSettings> m_settings;
    bool m_settingsExisted = false;
    DatabaseLink m_db;
    ProgramSettings m_program;
    int m_headerWidth1 = 0;
    int m_headerWidth2 = 0;
    bool m_defaultsRestored = false;
    bool m_runNowMode = false;
    bool m_shutDown = false;
    std::unique_ptr<QTimer> m_schedulerTimer;
    std::unique_ptr<QTimer> m_interfaceTimer;
};
