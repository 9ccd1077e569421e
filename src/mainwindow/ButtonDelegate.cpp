/*
 * Paints a status cell in the colours of its run state and serves a push button as that cell's
 * editor. The view calls createEditor and then setEditorData, which labels the button and
 * remembers the task number of its row; a click passes that number to the viewer and shows it. The
 * colours are looked up from the cell's edit text and the model's stale flag.
 */
#include "ButtonDelegate.h"

#include "core/TaskTableModel.h"
#include "eventlog/get_my_status.h"
#include "job/RunState.h"

#include <QPainter>
#include <QPushButton>

ButtonDelegate::ButtonDelegate(get_my_status* viewer, QObject* parent)
    : QItemDelegate(parent)
    , m_viewer(viewer)
{
}

QColor ButtonDelegate::statusColour(const QString& status)
{
    return RunStates::colour(RunStates::fromText(status));
}

QColor ButtonDelegate::cellColour(const QModelIndex& index)
{
    return RunStates::colour(RunStates::fromText(index.data(Qt::EditRole).toString()),
                             index.data(TaskTableModel::StaleRole).toBool());
}

QColor ButtonDelegate::textColour(const QModelIndex& index, const QPalette& palette, bool selected)
{
    const QColor own = RunStates::textColour(RunStates::fromText(index.data(Qt::EditRole).toString()),
                                             index.data(TaskTableModel::StaleRole).toBool());
    // An invalid colour means that the state brings none of its own, so the palette decides.
    if (own.isValid())
        return own;
    return palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
}

void ButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    const QColor colour = cellColour(index);
    if (colour.isValid()) {
        // Filled before the base class paints, which then draws the text on top.
        painter->fillRect(opt.rect, colour);
        // A selected row keeps the status colour, and the text the colour it is readable in on it.
        const QColor text = textColour(index, opt.palette, false);
        // The base class picks the group by whether the cell is enabled and its window active, and
        // paints a selected cell with Highlight. With one group left out, the status colour would
        // vanish in that state.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            opt.palette.setBrush(group, QPalette::Highlight, colour);
            opt.palette.setBrush(group, QPalette::HighlightedText, text);
            opt.palette.setBrush(group, QPalette::Text, text);
        }
    }
    QItemDelegate::paint(painter, opt, index);
}

QWidget* ButtonDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    Q_UNUSED(option)
    Q_UNUSED(index)
    auto* button = new QPushButton(parent);
    connect(button, &QPushButton::clicked, this, &ButtonDelegate::view_status);
    return button;
}

void ButtonDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* button = qobject_cast<QPushButton*>(editor))
        button->setText(index.data(Qt::EditRole).toString());
    // Column 0 of the same row holds the task number; text that is no number gives 0.
    m_taskId = index.sibling(index.row(), 0).data(Qt::DisplayRole).toLongLong();
}

void ButtonDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* button = qobject_cast<QPushButton*>(editor))
        model->setData(index, button->text(), Qt::EditRole);
}

void ButtonDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const
{
    Q_UNUSED(index)
    editor->setGeometry(option.rect);
}

void ButtonDelegate::view_status()
{
    if (!m_viewer)
        return;
    // The number goes in first, so that the viewer has its task when it appears.
    m_viewer->setTaskId(m_taskId);
    m_viewer->show();
}
