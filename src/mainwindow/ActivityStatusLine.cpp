/*
 * Shows the activity text of the table's current row in a label on the window's status bar.
 * Changed data, a model reset and a move to another row all end in update(), which asks the model
 * afresh, so no text is kept here that could go stale.
 */
#include "mainwindow/ActivityStatusLine.h"

#include "core/TaskTableModel.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTableView>

ActivityStatusLine::ActivityStatusLine(QMainWindow* window, QTableView* table, TaskTableModel& tasks)
    : QObject(window)
    , m_table(table)
    , m_tasks(tasks)
    , m_label(new QLabel(window))
{
    m_label->setObjectName(QStringLiteral("activityLine"));
    // A long path must not widen the window; the line is cut at the status bar's end instead.
    m_label->setMinimumWidth(1);
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    window->statusBar()->addWidget(m_label, 1);
    connect(&m_tasks, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex&, const QModelIndex&, const QVector<int>& roles) {
                // In Qt an empty role list means that anything may have changed, so it counts as a
                // hit.
                if (roles.isEmpty() || roles.contains(Qt::ToolTipRole))
                    update();
            });
    connect(&m_tasks, &QAbstractItemModel::modelReset, this, &ActivityStatusLine::update);
    // selectionModel() is null until the view has a model; a line made earlier would not follow
    // the current row.
    if (QItemSelectionModel* selection = m_table->selectionModel())
        connect(selection, &QItemSelectionModel::currentRowChanged, this, &ActivityStatusLine::update);
}

ActivityStatusLine* ActivityStatusLine::attach(QMainWindow* window, QTableView* table, TaskTableModel& tasks)
{
    return new ActivityStatusLine(window, table, tasks);
}

void ActivityStatusLine::update()
{
    const QModelIndex current = m_table->currentIndex();
    const QString line = current.isValid() ? m_tasks.activityLine(m_tasks.taskIdAt(current.row())) : QString();
    m_label->setText(line);
    m_label->setToolTip(line);
}
