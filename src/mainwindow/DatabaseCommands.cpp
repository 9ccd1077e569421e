#include "mainwindow/DatabaseCommands.h"

#include "desktop/Dialogs.h"
#include "mainwindow/WaitSplash.h"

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

void DatabaseCommands::backup()
{
    WaitSplash splash(m_parent);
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
    WaitSplash splash(m_parent);
    splash.showOver(QStringLiteral("Восстановление..."));
    const int interval = interfaceTimer->interval();
    interfaceTimer->stop();
    for (const MaintenanceMessage& message : m_tools.restore(file))
        show(message);
    interfaceTimer->start(interval);
}
