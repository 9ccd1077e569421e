#pragma once

#include "db/ScheduleRecords.h"

#include <QVector>

class QListWidget;

// What the main window needs of the task editor to open it on its schedule page.
class SchedulePage
{
public:
    virtual ~SchedulePage() = default;
    // The page's task list `plan_items`: text the task name, Qt::UserRole the TaskId.
    virtual QListWidget* planItems() = 0;
    // Switches the editor's page stack to the schedule page.
    virtual void switchToSchedulePage() = 0;
    // Shows the editor, not modal.
    virtual void showEditor() = 0;

    // Fills the task list with `items`, sorted by name, switches to the schedule page with the entry of
    // `taskId` current (the first entry when it is not listed) and shows the editor.
    void openOn(const QVector<PlanItem>& items, qint64 taskId);
};
