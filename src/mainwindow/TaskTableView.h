#pragma once

#include "core/TaskTableModel.h"

#include <QItemSelectionModel>
#include <QModelIndex>
#include <QTableView>

// The main window's task table: a view of the core's task list that keeps the table's signals by name, so that the
// window's slots are connected by object name, and answers rows and cells as a table does.
class TaskTableView : public QTableView
{
    Q_OBJECT

public:
    explicit TaskTableView(QWidget* parent = nullptr);

    void setTaskModel(TaskTableModel* model);
    TaskTableModel* taskModel() const { return m_model; }

    int rowCount() const;
    int columnCount() const;
    // The current row, -1 without one.
    int currentRow() const;
    int currentColumn() const;
    void setCurrentCell(int row, int column);
    void setCurrentCell(int row, int column, QItemSelectionModel::SelectionFlags command);
    QVariant cellData(int row, int column, int role = Qt::DisplayRole) const;
    QString cellText(int row, int column) const { return cellData(row, column).toString(); }
    // What the status button writes back when it closes; only the status column takes it.
    void setCellText(int row, int column, const QString& text);
    // The TaskId of the row, 0 outside the rows.
    qint64 taskIdAt(int row) const;
    // Room a cell needs beside its text: the margins the view draws on both sides.
    int textPadding() const;
    // What the cell's tooltip shows: its whole text first when the column is too narrow for it, then the
    // model's own tooltip.
    QString toolTipAt(const QModelIndex& index) const;
    // Shows only the tasks that run on this computer (its own and those given to none), or every task.
    void setOnlyThisMachine(bool only);
    bool onlyThisMachine() const { return m_onlyThisMachine; }

signals:
    void cellClicked(int row, int column);
    // The current cell moved; `current` is invalid when there is none.
    void currentItemChanged(const QModelIndex& current, const QModelIndex& previous);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool viewportEvent(QEvent* event) override;

private:
    TaskTableModel* m_model = nullptr;
    // Hides the rows of other computers' tasks while the filter asks for it; the model keeps every row, so that the
    // row helpers answer as before.
    void applyMachineFilter();
    bool m_onlyThisMachine = false;
    bool m_rowsHidden = false;
};
