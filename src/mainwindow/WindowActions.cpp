/*
 * Builds the toolbar, the tray menu and the task table's menu from small tables of texts, icons
 * and slots, and later switches the toolbar's actions on and off. fillToolBar makes each action a
 * child of the window and gives it an object name; followRestore, setIcon and lockWhileJobsExist
 * find it again by that name and do nothing when it is absent. A name therefore has to be spelled
 * the same in the table that creates it and in the function that looks for it. The menus are built
 * without a parent and belong to the caller.
 */
#include "WindowActions.h"

#include "new_scheduller.h"

#include "core/TaskTableModel.h"
#include "mainwindow/DecisionCommands.h"
#include "mainwindow/TaskTableView.h"
#include "restore/gui/RestoreCommands.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QStyle>
#include <QToolBar>

namespace WindowActions {

namespace {

// The preview and the check of the current copy task, in the toolbar and the table's menu alike.
struct DecisionEntry
{
    // The toolbar's action carries this name as it is, the menu's entry with "_menu" added, so the
    // two can be told apart.
    const char* name;
    const char* text;
    const char* tip;
    QStyle::StandardPixmap icon;
    // Handed to DecisionCommands::open when the action is triggered; it is what tells the preview
    // from the check there.
    CopyPurpose purpose;
};
// fillToolBar and tableMenu both loop over this table, so a row added here appears in both places.
// The texts are UTF-8 and are read with fromUtf8; Latin-1 would garble the Cyrillic.
const DecisionEntry decisionEntries[] = {
    {"preview_action", "Предварительный просмотр",
     "Предварительный просмотр: что задание копирования скопирует, заменит, оставит и удалит, ничего не записывая",
     QStyle::SP_FileDialogContentsView, CopyPurpose::Preview},
    {"verify_action", "Проверить копию",
     "Проверить копию: сравнить приемник задания копирования с источником по MD5 каждого файла, ничего не записывая",
     QStyle::SP_DialogApplyButton, CopyPurpose::Verify},
};

// The restore of the current copy task's backup, in the toolbar and the table's menu alike.
const char* const restoreText = "Восстановить из копии";
const char* const restoreTip = "Восстановить из копии: вернуть файлы из приемника задания копирования или его "
                               "датированного подкаталога в новый каталог или на исходное место, ничего не удаляя";

// Asks RestoreCommands afresh at each call. It runs when the current row changes and from
// lockWhileJobsExist, so the button also follows a job that starts or ends while the row stays the
// same.
void followRestore(new_scheduller* window)
{
    if (auto* action = window->findChild<QAction*>(QStringLiteral("restore_copy_action")))
        action->setEnabled(RestoreCommands::available(window));
}

void setIcon(new_scheduller* window, const char* name, const QString& icon)
{
    if (auto* action = window->findChild<QAction*>(QLatin1String(name)))
        action->setIcon(QIcon(icon));
}

// Lists the keys for a tooltip. Return, keypad Enter and F2 give "Enter, F2": Return is written as
// Enter and the keypad's key is skipped, or the list would say Enter twice.
QString keyText(const QList<QKeySequence>& keys)
{
    QStringList texts;
    for (const QKeySequence& key : keys) {
        // Enter of the keypad is the same key to the user as Return.
        if (key == QKeySequence(Qt::Key_Enter))
            continue;
        texts << (key == QKeySequence(Qt::Key_Return) ? QStringLiteral("Enter")
                                                      : key.toString(QKeySequence::NativeText));
    }
    return texts.join(QStringLiteral(", "));
}

// The action answers its keys and names them in its tooltip. It also belongs to the window or the table, so that its
// keys keep working while the toolbar is hidden.
void giveKeys(new_scheduller* window, QAction* action, const QList<QKeySequence>& keys, bool tableKeys)
{
    action->setShortcuts(keys);
    const QString tip = action->text().isEmpty() ? QString() : action->text() + QStringLiteral(" (");
    // An action with a text gets its keys in brackets, as in "Новое задание (Ctrl+N)". One without
    // a text, such as run_action, shows the keys alone.
    action->setToolTip(tip.isEmpty() ? keyText(keys) : tip + keyText(keys) + QLatin1Char(')'));
    if (tableKeys) {
        // The default context is the whole window, where Delete or Return pressed in another
        // widget would reach the tasks. This one limits the keys to the widgets that hold the
        // action and to their children.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        window->taskTable()->addAction(action);
    } else {
        window->addAction(action);
    }
}

} // namespace

// Needs the task table in place, because it connects to the table's signals and adds actions to
// it. It is meant to run once per window: a second call would create further actions under the
// same names, and a lookup by name would return just one of each.
void fillToolBar(new_scheduller* window, QToolBar* bar, bool schedulerOn)
{
    struct Entry
    {
        const char* text;
        QString icon;
        const char* name;
        // The slot takes no arguments; the checked flag that triggered carries is dropped by the
        // connection.
        void (new_scheduller::*slot)();
        QList<QKeySequence> keys;
        // Keys that act only while the task table (or the toolbar) has the focus, where Enter and Delete mean a task.
        bool tableKeys;
    };
    // The switch shows what a click will do: pause while the scheduler is on, play while it is
    // off. showScheduler changes the icon later by the same rule.
    const QString pauseIcon = schedulerOn ? QStringLiteral(":/icons/pause.png") : QStringLiteral(":/icons/play.png");
    // A null name stands for a separator.
    const Entry entries[] = {
        {"Новое задание",
         QStringLiteral(":/icons/new.png"),
         "add_action",
         &new_scheduller::addtsk,
         {QKeySequence(Qt::CTRL | Qt::Key_N)},
         false},
        {"Создать копию", QStringLiteral(":/icons/copy.png"), "copy_action", &new_scheduller::copytsk_menu, {}, false},
        {"Редактировать задание",
         QStringLiteral(":/icons/edit.png"),
         "edit_action",
         &new_scheduller::edittsk,
         {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_F2)},
         true},
        {"Удалить задание",
         QStringLiteral(":/icons/del.png"),
         "del_action",
         &new_scheduller::deltsk,
         {QKeySequence(QKeySequence::Delete)},
         true},
        {nullptr, QString(), nullptr, nullptr, {}, false},
        {"Настройки планировщика заданий",
         QStringLiteral(":/icons/plan.png"),
         "plan_action",
         &new_scheduller::plantsk,
         {},
         false},
        {"Запустить/остановить планировщик и активные задания",
         pauseIcon,
         "pause_action",
         &new_scheduller::stop_start,
         {},
         false},
        {"Запустить/остановить активные задания",
         QStringLiteral(":/icons/play_one.png"),
         "startnow_action",
         &new_scheduller::startnow,
         {},
         false},
        {nullptr, QString(), nullptr, nullptr, {}, false},
        {"Очистить лог событий всех заданий",
         QStringLiteral(":/icons/clear.png"),
         "clear_action",
         &new_scheduller::clear,
         {},
         false},
        {nullptr, QString(), nullptr, nullptr, {}, false},
        {"Создать копию базы данных",
         QStringLiteral(":/icons/backup.png"),
         "backup_action",
         &new_scheduller::backup,
         {},
         false},
        {"Восстановить базу данных из копии",
         QStringLiteral(":/icons/restore.png"),
         "restore_action",
         &new_scheduller::restore,
         {},
         false},
        {"Сохранить выбранные задания в XML файл",
         QStringLiteral(":/icons/export.png"),
         "export_action",
         &new_scheduller::save_to_file,
         {QKeySequence(Qt::CTRL | Qt::Key_E)},
         false},
        {"Добавить задания из XML файла",
         QStringLiteral(":/icons/import.png"),
         "import_action",
         &new_scheduller::restore_from_file,
         {QKeySequence(Qt::CTRL | Qt::Key_I)},
         false},
        {nullptr, QString(), nullptr, nullptr, {}, false},
        {"Настройки", QStringLiteral(":/icons/setup.png"), "setup_action", &new_scheduller::setup, {}, false},
    };
    // The order of the table is the order on the toolbar, separators included.
    for (const Entry& e : entries) {
        if (!e.name) {
            bar->addSeparator();
            continue;
        }
        // The window is the parent, so the action lives as long as the window and findChild on the
        // window reaches it.
        auto* action = new QAction(QIcon(e.icon), QString::fromUtf8(e.text), window);
        action->setObjectName(QLatin1String(e.name));
        if (e.slot)
            QObject::connect(action, &QAction::triggered, window, e.slot);
        bar->addAction(action);
        if (!e.keys.isEmpty())
            giveKeys(window, action, e.keys, e.tableKeys);
    }
    bar->addSeparator();
    for (const DecisionEntry& e : decisionEntries) {
        auto* action = new QAction(window->style()->standardIcon(e.icon), QString::fromUtf8(e.text), window);
        action->setObjectName(QLatin1String(e.name));
        action->setToolTip(QString::fromUtf8(e.tip));
        const CopyPurpose purpose = e.purpose;
        QObject::connect(action, &QAction::triggered, window,
                         [window, purpose] { DecisionCommands::open(window, purpose); });
        bar->addAction(action);
    }
    // A script task has neither: the buttons follow the current row.
    const auto follow = [window] {
        // Both actions get the same answer, since availability depends on the window's current
        // task and not on the purpose. They are looked up by name, so the lambda needs to hold
        // nothing but the window.
        for (const DecisionEntry& e : decisionEntries) {
            if (auto* action = window->findChild<QAction*>(QLatin1String(e.name)))
                action->setEnabled(DecisionCommands::available(window));
        }
    };
    QObject::connect(window->taskTable(), &TaskTableView::currentItemChanged, window, follow);
    // Called once by hand. The window's constructor chooses the first row before it builds the
    // toolbar, so no change of row may follow to set the first state.
    follow();
    auto* restoreAction
        = new QAction(window->style()->standardIcon(QStyle::SP_BrowserReload), QString::fromUtf8(restoreText), window);
    restoreAction->setObjectName(QStringLiteral("restore_copy_action"));
    restoreAction->setToolTip(QString::fromUtf8(restoreTip));
    QObject::connect(restoreAction, &QAction::triggered, window, [window] { RestoreCommands::open(window); });
    bar->addAction(restoreAction);
    // A script task has no backup, and a running task's backup is being written: the button follows both.
    QObject::connect(window->taskTable(), &TaskTableView::currentItemChanged, window,
                     [window] { followRestore(window); });
    // The first state is set by hand here too, for the same reason as with the two buttons above.
    followRestore(window);
    // Running and stopping the current task have no button; their keys act wherever the window has the focus.
    const struct
    {
        const char* name;
        void (new_scheduller::*slot)();
        QKeySequence key;
    } runKeys[] = {
        {"run_action", &new_scheduller::runtsk, QKeySequence(Qt::Key_F5)},
        {"stop_action", &new_scheduller::stoptsk, QKeySequence(Qt::SHIFT | Qt::Key_F5)},
    };
    // These actions are never put on the toolbar. giveKeys adds them to the window, and that is
    // what makes their shortcuts work; an action that belongs to no widget would not answer its
    // keys.
    for (const auto& k : runKeys) {
        auto* action = new QAction(window);
        action->setObjectName(QLatin1String(k.name));
        QObject::connect(action, &QAction::triggered, window, k.slot);
        giveKeys(window, action, {k.key}, false);
    }
    QObject::connect(window->taskTable(), &QAbstractItemView::doubleClicked, window,
                     [window](const QModelIndex& index) {
                         // A click on the status cell opens its button, which a double click would reach as well.
                         if (index.column() != TaskTableModel::StatusColumn)
                             window->edittsk();
                     });
}

// The menu has no parent, so the caller has to keep and delete it. Its exit entry goes to
// askToQuit, which may put a question first, and not straight to the shutdown.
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

// Reads the state once, while the menu is built. An open menu does not follow a job that starts or
// ends meanwhile, so a fresh one is needed each time it is shown.
QMenu* tableMenu(new_scheduller* window, bool jobsExist)
{
    struct Entry
    {
        const char* icon;
        const char* text;
        void (new_scheduller::*slot)();
        // Set for editing and copying a task. With jobs present such an entry gives !(true &&
        // true), which disables it, while running, stopping and viewing give !(false && true) and
        // stay enabled.
        bool onlyWithoutJobs;
        // The window's key for the same command, shown beside the entry.
        QKeySequence key;
    };
    const Entry entries[] = {
        {":/icons/edit.png", "Редактировать", &new_scheduller::edittsk, true, QKeySequence(Qt::Key_Enter)},
        {":/icons/run.png", "Выполнить текущее задание", &new_scheduller::runtsk, false, QKeySequence(Qt::Key_F5)},
        {":/icons/stop_.png", "Остановить текущее задание", &new_scheduller::stoptsk, false,
         QKeySequence(Qt::SHIFT | Qt::Key_F5)},
        {":/icons/copy.png", "Скопировать", &new_scheduller::copytsk, true, QKeySequence()},
        {":/icons/log.png", "Просмотр событий", &new_scheduller::show_err, false, QKeySequence()},
        {":/icons/console.png", "Показать консоль", &new_scheduller::show_hide_console, false, QKeySequence()},
        {":/icons/menu.png", "Показать меню", &new_scheduller::show_bar, false, QKeySequence()},
    };
    auto* menu = new QMenu;
    for (const Entry& e : entries) {
        QAction* action = menu->addAction(QIcon(QLatin1String(e.icon)), QString::fromUtf8(e.text), window, e.slot);
        action->setShortcut(e.key);
        // The entries keep their places while jobs exist, so that the hand finds each where it always is.
        action->setEnabled(!(e.onlyWithoutJobs && jobsExist));
    }
    menu->addSeparator();
    // Asked once for both entries: a script task disables the preview and the check together.
    const bool copyTask = DecisionCommands::available(window);
    for (const DecisionEntry& e : decisionEntries) {
        QAction* action = menu->addAction(window->style()->standardIcon(e.icon), QString::fromUtf8(e.text));
        action->setObjectName(QLatin1String(e.name) + QStringLiteral("_menu"));
        action->setToolTip(QString::fromUtf8(e.tip));
        action->setEnabled(copyTask);
        const CopyPurpose purpose = e.purpose;
        QObject::connect(action, &QAction::triggered, window,
                         [window, purpose] { DecisionCommands::open(window, purpose); });
    }
    QAction* restoreEntry
        = menu->addAction(window->style()->standardIcon(QStyle::SP_BrowserReload), QString::fromUtf8(restoreText));
    restoreEntry->setObjectName(QStringLiteral("restore_copy_action_menu"));
    restoreEntry->setToolTip(QString::fromUtf8(restoreTip));
    restoreEntry->setEnabled(RestoreCommands::available(window));
    QObject::connect(restoreEntry, &QAction::triggered, window, [window] { RestoreCommands::open(window); });
    // A QMenu does not show its actions' tooltips by default; without this the longer explanations
    // set above would stay hidden.
    menu->setToolTipsVisible(true);
    return menu;
}

// Runs at each interface tick, so the actions recover by themselves once the last job is gone. The
// run-now and scheduler switches are left out of the list and stay usable during jobs. The preview
// and the check are left out as well, because their state follows the current row.
void lockWhileJobsExist(new_scheduller* window, bool jobsExist, bool runNow)
{
    static const char* const lockedActions[]
        = {"add_action",   "copy_action",   "edit_action",    "del_action",    "plan_action",  "setup_action",
           "clear_action", "backup_action", "restore_action", "export_action", "import_action"};
    // The stop icon needs both a job and the run-now mode; with the mode on but no job left the
    // icon goes back to play.
    showRunNow(window, jobsExist && runNow);
    followRestore(window);
    for (const char* name : lockedActions) {
        if (auto* action = window->findChild<QAction*>(QLatin1String(name)))
            action->setEnabled(!jobsExist);
    }
}

// startnow calls this at once with the runner's answer, and lockWhileJobsExist repeats it at each
// tick, so the icon given here lasts only until the next tick decides again.
void showRunNow(new_scheduller* window, bool on)
{
    setIcon(window, "startnow_action",
            on ? QStringLiteral(":/icons/stop.png") : QStringLiteral(":/icons/play_one.png"));
}

// No tick repeats this, so the icon keeps the last value given. stop_start calls it only after the
// runner accepted the switch.
void showScheduler(new_scheduller* window, bool on)
{
    setIcon(window, "pause_action", on ? QStringLiteral(":/icons/pause.png") : QStringLiteral(":/icons/play.png"));
}

} // namespace WindowActions
