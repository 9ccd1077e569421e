#pragma once

#include "maintenance/DatabaseMaintenance.h"

class QString;
class QTimer;
class QWidget;

// Database backup and restore as the user meets them: the splash, the file question and the boxes around the
// maintenance, which does the work.
class DatabaseCommands
{
public:
    DatabaseCommands(QWidget* parent, DatabaseMaintenance tools);

    void backup();
    // `interfaceTimer` is held while the database is off-line, so that the connection check does not rebuild it.
    void restore(QTimer* interfaceTimer);
    // The question before a restore replaces every task by the backup's.
    static QString restoreQuestion(const QString& file);

private:
    void show(const MaintenanceMessage& message);
    bool confirmRestore(const QString& file);

    QWidget* m_parent;
    DatabaseMaintenance m_tools;
};
