/*
 * Shows a TaskTableModel through QTableView and offers row and cell calls that also work before a
 * model is set. Rows of other computers' tasks are hidden in the view while the model keeps them,
 * so row numbers mean the same in both. The filter is applied again whenever the model resets,
 * changes its layout or changes the computer column. Tooltips are put together here, because only
 * the view knows how wide a column is.
 */
#include "TaskTableView.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

TaskTableView::TaskTableView(QWidget* parent)
    : QTableView(parent)
{
    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { emit cellClicked(index.row(), index.column()); });
}

void TaskTableView::setTaskModel(TaskTableModel* model)
{
    m_model = model;
    // Comes before the connections below: slots run in the order they were connected, so the view
    // and its headers take in a change before the filter hides rows.
    setModel(model);
    if (!model)
        return;
    // A refill or a sort gives the rows new places, and a task may get another computer.
    connect(model, &QAbstractItemModel::modelReset, this, &TaskTableView::applyMachineFilter);
    connect(model, &QAbstractItemModel::layoutChanged, this, &TaskTableView::applyMachineFilter);
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                // A change arrives as a block of cells, so the test is whether the computer column
                // lies between its first and last column.
                if (topLeft.column() <= TaskTableModel::MachineColumn
                    && bottomRight.column() >= TaskTableModel::MachineColumn)
                    applyMachineFilter();
            });
}

void TaskTableView::setOnlyThisMachine(bool only)
{
    if (only == m_onlyThisMachine)
        return;
    m_onlyThisMachine = only;
    applyMachineFilter();
}

void TaskTableView::applyMachineFilter()
{
    // With the filter off, a pass is needed only while rows are still hidden from before. That
    // pass shows them all and clears m_rowsHidden, so later changes skip the loop.
    if (!m_model || (!m_onlyThisMachine && !m_rowsHidden))
        return;
    bool hidden = false;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const bool hide = m_onlyThisMachine && !m_model->runsHere(m_model->taskIdAt(row));
        // Touches only rows whose state differs, which spares the header needless work on a long
        // list.
        if (isRowHidden(row) != hide)
            setRowHidden(row, hide);
        hidden = hidden || hide;
    }
    m_rowsHidden = hidden;
}

int TaskTableView::rowCount() const
{
    return m_model ? m_model->rowCount() : 0;
}

int TaskTableView::columnCount() const
{
    return m_model ? m_model->columnCount() : 0;
}

int TaskTableView::currentRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

int TaskTableView::currentColumn() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.column() : -1;
}

void TaskTableView::setCurrentCell(int row, int column)
{
    if (m_model)
        setCurrentIndex(m_model->index(row, column));
}

void TaskTableView::setCurrentCell(int row, int column, QItemSelectionModel::SelectionFlags command)
{
    if (m_model)
        selectionModel()->setCurrentIndex(m_model->index(row, column), command);
}

QVariant TaskTableView::cellData(int row, int column, int role) const
{
    return m_model ? m_model->index(row, column).data(role) : QVariant();
}

void TaskTableView::setCellText(int row, int column, const QString& text)
{
    if (m_model)
        m_model->setData(m_model->index(row, column), text, Qt::EditRole);
}

qint64 TaskTableView::taskIdAt(int row) const
{
    return m_model ? m_model->taskIdAt(row) : 0;
}

void TaskTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The base class goes first, so that slots of the signal find the view already updated.
    QTableView::currentChanged(current, previous);
    emit currentItemChanged(current, previous);
}

int TaskTableView::textPadding() const
{
    // A margin of 2 gives 2 * (2 + 1) = 6 pixels for both sides together.
    return 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
}

QString TaskTableView::toolTipAt(const QModelIndex& index) const
{
    if (!index.isValid())
        return QString();
    const QString own = index.data(Qt::ToolTipRole).toString();
    const QString text = index.data(Qt::DisplayRole).toString();
    if (index.column() != TaskTableModel::NameColumn && index.column() != TaskTableModel::StatusColumn)
        return own;
    // In a section of 100 with a padding of 6, a text 94 wide fits and one 95 wide is added to the
    // tooltip.
    const int room = horizontalHeader()->sectionSize(index.column()) - textPadding();
    if (text.isEmpty() || fontMetrics().horizontalAdvance(text) <= room)
        return own;
    return own.isEmpty() ? text : text + QLatin1Char('\n') + own;
}

bool TaskTableView::viewportEvent(QEvent* event)
{
    // A name or status cut by its column is shown whole in the tooltip, before what the model says of the task.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString tip = toolTipAt(index);
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
        // Handled even without a tip; passing the event on would let the base class show the
        // model's tooltip by itself.
        return true;
    }
    return QTableView::viewportEvent(event);
}
