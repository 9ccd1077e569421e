#pragma once

#include "ScheduleWidgets.h"

#include <QObject>

class QWidget;
struct ProgramSettings;
struct PowerSetupValues;
struct SaveSetupValues;

namespace Ui {
class add_task;
}

// The task editor's page of the program settings, with the common schedule that replaces the tasks' own ones
// when the tasks do not run each by its own schedule.
class ProgramSettingsPage : public QObject
{
    Q_OBJECT

public:
    // Works on the widgets of the settings page of `form`, already set up on `dialog`.
    ProgramSettingsPage(QWidget* dialog, Ui::add_task& form);

    // Fills the page; the common schedule is shown only when it is the one in use.
    void load(const ProgramSettings& settings);
    // The page's values, as save_setup sends them.
    SaveSetupValues values() const;
    // The catch-up and battery options, which are saved beside them.
    PowerSetupValues powerValues() const;

    // The page's slots, which the dialog forwards to.
    void applyRepeatType(int index);
    void concurrencyChanged();
    // Sends the values to be saved and says that they take effect at the next start.
    void save();

signals:
    void saveRequested(const SaveSetupValues& values);
    void powerSaveRequested(const PowerSetupValues& values);

private:
    void setCommonScheduleEnabled(bool on);

    QWidget* m_dialog;
    Ui::add_task& m_ui;
    ScheduleWidgets m_widgets;
};
