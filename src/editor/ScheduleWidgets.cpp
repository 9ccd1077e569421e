#include "ScheduleWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QStackedWidget>
#include <QTimeEdit>

namespace {

const QString monthlyDateFormat = QStringLiteral("по dd числам");
enum RepeatType
{
    Once = 0,
    Daily = 1,
    Monthly = 2,
    Yearly = 3,
    EveryMinutes = 4
};
enum RepeatPage
{
    WeekdaysPage = 0,
    MonthsPage = 1,
    MinutesPage = 2
};

} // namespace

const QString ScheduleWidgets::dateFormat = QStringLiteral("dd.MM.yyyy");
const QString ScheduleWidgets::timeFormat = QStringLiteral("HH:mm");

void ScheduleWidgets::applyRepeatType(int index) const
{
    if (index < Once || index > EveryMinutes)
        return;
    const int page = index == Monthly ? MonthsPage : index == EveryMinutes ? MinutesPage : WeekdaysPage;
    stack->setCurrentIndex(page);
    stack->setEnabled(index == Daily || index == Monthly || index == EveryMinutes);
    if (index == Monthly) {
        for (QCheckBox* box : months)
            box->setChecked(true);
    } else {
        for (QCheckBox* box : days)
            box->setChecked(index == Daily);
    }
    date->setDisplayFormat(index == Monthly ? monthlyDateFormat : dateFormat);
    date->setEnabled(index != Daily && index != EveryMinutes);
    time->setEnabled(index != EveryMinutes);
}

void ScheduleWidgets::setRepeatType(int index) const
{
    combo->setCurrentIndex(-1);
    combo->setCurrentIndex(index);
}

void ScheduleWidgets::reapplyRepeatType() const
{
    setRepeatType(combo->currentIndex());
}

QString ScheduleWidgets::dateText() const
{
    return date->date().toString(dateFormat);
}

QString ScheduleWidgets::timeText() const
{
    return time->text();
}
