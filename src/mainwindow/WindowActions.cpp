#include "WindowActions.h"

#include "new_scheduller.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

namespace WindowActions {

namespace {

void setIcon(new_scheduller* window, const char* name, const QString& icon)
{
    if (auto* action = window->findChild<QAction*>(QLatin1String(name)))
        action->setIcon(QIcon(icon));
}

} // namespace

void fillToolBar(new_scheduller* window, QToolBar* bar, bool schedulerOn)
{
    struct Entry
    {
        const char* text;
        QString icon;
        const char* name;
        void (new_scheduller::*slot)();
    };
    const QString pauseIcon = schedulerOn ? QStringLiteral(":/icons/pause.png") : QStringLiteral(":/icons/play.png");
    // A null name stands for a separator.
    const Entry entries[] = {
        {"Новое задание", QStringLiteral(":/icons/new.png"), "add_action", &new_scheduller::addtsk},
        {"Создать копию", QStringLiteral(":/icons/copy.png"), "copy_action", &new_scheduller::copytsk_menu},
        {"Редактировать задание", QStringLiteral(":/icons/edit.png"), "edit_action", &new_scheduller::edittsk},
        {"Удалить задание", QStringLiteral(":/icons/del.png"), "del_action", &new_scheduller::deltsk},
        {nullptr, QString(), nullptr, nullptr},
        {"Настройки планировщика заданий", QStringLiteral(":/icons/plan.png"), "plan_action", &new_scheduller::plantsk},
        {"Запустить/остановить планировщик и активные задания", pauseIcon, "pause_action", &new_scheduller::stop_start},
        {"Запустить/остановить активные задания", QStringLiteral(":/icons/play_one.png"), "startnow_action",
         &new_scheduller::startnow},
        {nullptr, QString(), nullptr, nullptr},
        {"Очистить лог событий всех заданий", QStringLiteral(":/icons/clear.png"), "clear_action",
         &new_scheduller::clear},
        {nullptr, QString(), nullptr, nullptr},
        {"Создать копию базы данных", QStringLiteral(":/icons/backup.png"), "backup_action", &new_scheduller::backup},
        {"Восстановить базу данных из копии", QStringLiteral(":/icons/restore.png"), "restore_action",
         &new_scheduller::restore},
        {"Сохранить выбранные задания в XML файл", QStringLiteral(":/icons/export.png"), "export_action",
         &new_scheduller::save_to_file},
        {"Добавить задания из XML файла", QStringLiteral(":/icons/import.png"), "import_action",
         &new_scheduller::restore_from_file},
        {nullptr, QString(), nullptr, nullptr},
        {"Настройки", QStringLiteral(":/icons/setup.png"), "setup_action", &new_scheduller::setup},
    };
    for (const Entry& e : entries) {
        if (!e.name) {
            bar->addSeparator();
            continue;
        }
        auto* action = new QAction(QIcon(e.icon), QString::fromUtf8(e.text), window);
        action->setObjectName(QLatin1String(e.name));
        if (e.slot)
            QObject::connect(action, &QAction::triggered, window, e.slot);
        bar->addAction(action);
    }
}

QMenu* trayMenu(new_scheduller* window)
{
    auto* menu = new QMenu;
    menu->addAction(QIcon(QStringLiteral(":/icons/win.png")), QStringLiteral("Развернуть"), window,
                    &new_scheduller::restoremywindow);
    menu->addAction(QIcon(QStringLiteral(":/icons/fullscreen.png")), QStringLiteral("Развернуть на весь экран"), window,
                    &new_scheduller::restoremywindowfull);
    menu->addSeparator();
    menu->addAction(QIcon(QStringLiteral(":/icons/default.png")),
                    QStringLiteral("Восстановить размер окон по умолчанию"), window, &new_scheduller::eraseDat);
    menu->addSeparator();
    menu->addAction(QIcon(QStringLiteral(":/icons/pro.png")), QStringLiteral("О программе"), window,
                    &new_scheduller::help);
    menu->addAction(QIcon(QStringLiteral(":/icons/exit.png")), QStringLiteral("Выход"), window,
                    &new_scheduller::askToQuit);
    return menu;
}

QMenu* tableMenu(new_scheduller* window, bool jobsExist)
{
    struct Entry
    {
        const char* icon;
        const char* text;
        void (new_scheduller::*slot)();
        bool onlyWithoutJobs;
    };
    static const Entry entries[] = {
        {":/icons/edit.png", "Редактировать", &new_scheduller::edittsk, true},
        {":/icons/run.png", "Выполнить текущее задание", &new_scheduller::runtsk, false},
        {":/icons/stop_.png", "Остановить текущее задание", &new_scheduller::stoptsk, false},
        {":/icons/copy.png", "Скопировать", &new_scheduller::copytsk, true},
        {":/icons/log.png", "Просмотр событий", &new_scheduller::show_err, false},
        {":/icons/console.png", "Показать консоль", &new_scheduller::show_hide_console, false},
        {":/icons/menu.png", "Показать меню", &new_scheduller::show_bar, false},
    };
    auto* menu = new QMenu;
    for (const Entry& e : entries) {
        if (e.onlyWithoutJobs && jobsExist)
            continue;
        menu->addAction(QIcon(QLatin1String(e.icon)), QString::fromUtf8(e.text), window, e.slot);
    }
    return menu;
}

void lockWhileJobsExist(new_scheduller* window, bool jobsExist, bool runNow)
{
    static const char* const lockedActions[]
        = {"add_action",   "copy_action",   "edit_action",    "del_action",    "plan_action",  "setup_action",
           "clear_action", "backup_action", "restore_action", "export_action", "import_action"};
    showRunNow(window, jobsExist && runNow);
    for (const char* name : lockedActions) {
        if (auto* action = window->findChild<QAction*>(QLatin1String(name)))
            action->setEnabled(!jobsExist);
    }
}

void showRunNow(new_scheduller* window, bool on)
{
    setIcon(window, "startnow_action",
            on ? QStringLiteral(":/icons/stop.png") : QStringLiteral(":/icons/play_one.png"));
}

void showScheduler(new_scheduller* window, bool on)
{
    setIcon(window, "pause_action", on ? QStringLiteral(":/icons/pause.png") : QStringLiteral(":/icons/play.png"));
}

} // namespace WindowActions
