/*
 * Moves the program settings between their structures and the widgets of a form it does not
 * create. load() fills the widgets, values() and powerValues() read them back as two separate
 * structures, and save() sends both out by signals, so the storing itself is left to whoever is
 * connected. The two concurrency buttons decide whether the common schedule can be edited: it is
 * enabled while the button that disables concurrent execution is checked.
 */
#include "ProgramSettingsPage.h"

#include "ui_add_task.h"

#include "app/ProgramSettings.h"
#include "desktop/Dialogs.h"

// The braces fill m_widgets by position, so their order must follow its fields. The order inside
// the lists also fixes the indexes: days[0] is Monday and days[6] Sunday, months[0] is month_1_1
// and months[11] month_1_12, and load() and values() rely on it.
ProgramSettingsPage::ProgramSettingsPage(QWidget* dialog, Ui::add_task& form)
    : m_dialog(dialog)
    , m_ui(form)
    , m_widgets{form.comboBox_2,
                form.stackedWidget_3,
                {form.Monday_1, form.Tuesday_1, form.Wednesday_1, form.Thursday_1, form.Friday_1, form.Saturday_1,
                 form.Sunday_1},
                {form.month_1_1, form.month_1_2, form.month_1_3, form.month_1_4, form.month_1_5, form.month_1_6,
                 form.month_1_7, form.month_1_8, form.month_1_9, form.month_1_10, form.month_1_11, form.month_1_12},
                form.repeat_min_2,
                form.dateEdit_2,
                form.timeEdit_2}
{
    // Both buttons lead to one slot that reads the state afresh, so it does not matter which of
    // them fires or whether both do.
    connect(m_ui.enable_concurrent_execution, &QRadioButton::toggled, this, &ProgramSettingsPage::concurrencyChanged);
    connect(m_ui.disable_concurrent_execution, &QRadioButton::toggled, this, &ProgramSettingsPage::concurrencyChanged);
}

void ProgramSettingsPage::applyRepeatType(int index)
{
    m_widgets.applyRepeatType(index);
}

void ProgramSettingsPage::setCommonScheduleEnabled(bool on)
{
    for (QWidget* widget :
         std::initializer_list<QWidget*>{m_ui.label_4, m_ui.comboBox_2, m_ui.groupBox_12, m_ui.stackedWidget_3})
        widget->setEnabled(on);
}

void ProgramSettingsPage::concurrencyChanged()
{
    const bool common = m_ui.disable_concurrent_execution->isChecked();
    setCommonScheduleEnabled(common);
    if (common)
        m_widgets.reapplyRepeatType();
}

void ProgramSettingsPage::load(const ProgramSettings& settings)
{
    m_ui.autostart_planner->setChecked(settings.autostart_planner);
    m_ui.ext_log->setChecked(settings.ext_log);
    m_ui.viewMessages->setChecked(settings.viewMessages);
    m_ui.clear_log->setChecked(settings.clear_log);
    m_ui.stream_waiting->setChecked(settings.stream_waiting);
    m_ui.copy_empty_dir->setChecked(settings.copy_empty_dir);
    m_ui.do_limited_threds->setChecked(settings.do_limited_threds);
    m_ui.count_limited_threads->setValue(settings.count_limited_threads);
    m_ui.do_add_dir->setChecked(settings.do_add_dir != 0);
    m_ui.doHide->setChecked(settings.doHide);
    m_ui.catch_up_missed->setChecked(settings.catch_up_missed);
    m_ui.catch_up_delay->setValue(settings.catch_up_delay);
    m_ui.no_start_on_battery->setChecked(settings.no_start_on_battery);
    // With concurrent tasks the schedule fields keep what they held. The explicit enabling call
    // here and below is needed because toggled is not emitted when the button is already checked.
    if (settings.concurrent_execution) {
        m_ui.enable_concurrent_execution->setChecked(true);
        setCommonScheduleEnabled(false);
        return;
    }
    m_ui.disable_concurrent_execution->setChecked(true);
    setCommonScheduleEnabled(true);
    m_widgets.setRepeatType(settings.repeat);
    m_widgets.time->setTime(settings.start_time);
    m_widgets.date->setDate(settings.start_date);
    // A list shorter than seven leaves the rest unticked: with five entries, days[5] and days[6]
    // are cleared.
    for (int i = 0; i < 7; ++i)
        m_widgets.days[i]->setChecked(i < settings.days.size() && settings.days[i]);
    for (int i = 0; i < 12; ++i)
        m_widgets.months[i]->setChecked(i < settings.months.size() && settings.months[i]);
    m_widgets.minutes->setValue(settings.repeat_min);
}

SaveSetupValues ProgramSettingsPage::values() const
{
    // Takes the common base class, since it serves both check boxes and radio buttons.
    auto on = [](const QAbstractButton* box) { return box->isChecked() ? 1 : 0; };
    SaveSetupValues v;
    v.autostart_planner = on(m_ui.autostart_planner);
    v.concurrent_execution = on(m_ui.enable_concurrent_execution);
    v.ext_log = on(m_ui.ext_log);
    v.viewMessages = on(m_ui.viewMessages);
    v.currentIndex = m_widgets.combo->currentIndex();
    for (int i = 0; i < 7; ++i)
        v.days[i] = on(m_widgets.days[i]);
    for (int i = 0; i < 12; ++i)
        v.months[i] = on(m_widgets.months[i]);
    v.repeat_min_2 = m_widgets.minutes->value();
    v.dateEdit_2 = m_widgets.dateText();
    v.timeEdit_2 = m_widgets.timeText();
    v.clear_log = on(m_ui.clear_log);
    v.stream_waiting = on(m_ui.stream_waiting);
    v.copy_empty_dir = on(m_ui.copy_empty_dir);
    v.do_limited_threds = on(m_ui.do_limited_threds);
    v.count_limited_threads = m_ui.count_limited_threads->value();
    v.do_add_dir = on(m_ui.do_add_dir);
    v.doHide = on(m_ui.doHide);
    return v;
}

PowerSetupValues ProgramSettingsPage::powerValues() const
{
    PowerSetupValues v;
    v.catch_up_missed = m_ui.catch_up_missed->isChecked() ? 1 : 0;
    v.catch_up_delay = m_ui.catch_up_delay->value();
    v.no_start_on_battery = m_ui.no_start_on_battery->isChecked() ? 1 : 0;
    return v;
}

void ProgramSettingsPage::save()
{
    // The signals go out before the box opens, so directly connected receivers have run before the
    // user reads it.
    emit saveRequested(values());
    emit powerSaveRequested(powerValues());
    Dialogs::instance().information(
        m_dialog, QStringLiteral("Сохранение данных"),
        QStringLiteral("Данные сохранены.<p><b>Перезапустите программу для применения обновленных настроек !</b></p>"));
}
