#pragma once

#include <QString>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;

// The widgets of one schedule: a task's on the schedule page or the common one on the settings page, which follow
// the same table of repeat types.
struct ScheduleWidgets
{
    QComboBox* combo;
    QStackedWidget* stack;
    QCheckBox* days[7]; // Monday first
    QCheckBox* months[12]; // January first
    QSpinBox* minutes;
    QDateEdit* date;
    QTimeEdit* time;

    // Shows the page of boxes of the repeat type `index` and sets the boxes, the date format and what may be
    // changed; any other index changes nothing.
    void applyRepeatType(int index) const;
    // Sets the combo to -1 and then to `index`, so that the table of the index is applied even when it is current.
    void setRepeatType(int index) const;
    // Applies the table of the current index once more.
    void reapplyRepeatType() const;
    // The start date and time as the records and the settings file hold them.
    QString dateText() const;
    QString timeText() const;

    static const QString dateFormat;
    static const QString timeFormat;
};
