/*
 * Runs the backup and the restore and puts up what the user sees around them. A restore passes the
 * tool checks, the choice of a file and a confirmation in turn; a refusal at one of these returns
 * before the interface timer is touched.
 */
#include "mainwindow/DatabaseCommands.h"

#include "desktop/Dialogs.h"
#include "mainwindow/WaitSplash.h"

#include <QDir>
#include <QTimer>

DatabaseCommands::DatabaseCommands(QWidget* parent, DatabaseMaintenance tools)
    : m_parent(parent)
    , m_tools(std::move(tools))
{
}

void DatabaseCommands::show(const MaintenanceMessage& message)
{
    if (message.kind == MaintenanceMessage::Kind::Information)
        Dialogs::instance().information(m_parent, message.title, message.text);
    else
        Dialogs::instance().warning(m_parent, message.title, message.text);
}

bool DatabaseCommands::confirmRestore(const QString& file)
{
    // Only the answer 0 counts as consent; whatever else comes back ends the restore.
    return Dialogs::instance().choose(m_parent, QStringLiteral("Восстановление БД"), restoreQuestion(file),
                                      {QStringLiteral("Восстановить"), QStringLiteral("Отмена")})
        == 0;
}

QString DatabaseCommands::restoreQuestion(const QString& file)
{
    return QStringLiteral("Восстановить базу данных из копии\n") + QDir::toNativeSeparators(file)
        + QStringLiteral(" ?\nВсе текущие задания будут заменены заданиями из этой копии, изменения после её "
                         "создания будут потеряны.");
}

void DatabaseCommands::backup()
{
    WaitSplash splash(m_parent);
    // The callback holds the splash by reference, which works because backup() waits for its tools
    // and returns before the splash goes out of scope.
    show(m_tools.backup([&splash](const QString& text) { splash.showOver(text); }));
}

void DatabaseCommands::restore(QTimer* interfaceTimer)
{
    MaintenanceMessage refusal;
    if (!m_tools.prepareRestore(&refusal))
        return show(refusal);
    const QString file = Dialogs::instance().getOpenFileName(
        m_parent, QStringLiteral("Выберите копию БД для восстановления"), DatabaseMaintenance::restoreStartFolder(),
        QStringLiteral("файлы бекапов (*.*)"));
    if (file.isEmpty())
        return;
    if (!confirmRestore(file))
        return;
    WaitSplash splash(m_parent);
    splash.showOver(QStringLiteral("Восстановление..."));
    const int interval = interfaceTimer->interval();
    interfaceTimer->stop();
    // The range is evaluated once: the whole restore is over before the first box opens, and the
    // timer stays stopped until the last box is closed.
    for (const MaintenanceMessage& message : m_tools.restore(file))
        show(message);
    interfaceTimer->start(interval);
}
