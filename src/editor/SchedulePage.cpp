/*
 * Refills the task list, makes the wanted entry current and only then shows the editor.
 */
#include "editor/SchedulePage.h"

#include <QListWidget>

void SchedulePage::openOn(const QVector<PlanItem>& items, qint64 taskId)
{
    QListWidget* list = planItems();
    list->setUpdatesEnabled(false);
    list->clear();
    for (const PlanItem& entry : items) {
        auto* item = new QListWidgetItem(entry.name);
        item->setData(Qt::UserRole, entry.taskId);
        list->insertItem(0, item);
    }
    // Sorting comes first, since both selections below go by row number; an empty list gets no
    // current row.
    list->sortItems(Qt::AscendingOrder);
    if (list->count() > 0)
        list->setCurrentRow(0);
    list->setUpdatesEnabled(true);

    switchToSchedulePage();
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->data(Qt::UserRole).toLongLong() == taskId) {
            list->setCurrentRow(row);
            break;
        }
    }
    showEditor();
}
