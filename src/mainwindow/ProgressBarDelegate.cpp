/*
 * Paints a cell as a percent bar or as a centred icon, depending on the task kind that the same
 * row holds in column 4. Both values are read from the model at each paint, so a changed cell
 * needs no notice to the delegate, and createEditor() answers null to keep the cell from being
 * edited.
 */
#include "ProgressBarDelegate.h"

#include "db/TaskKind.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

ProgressBarDelegate::ProgressBarDelegate(QObject* parent)
    : QItemDelegate(parent)
    , m_script(QStringLiteral(":/icons/script.png"))
{
}

void ProgressBarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto kind = static_cast<TaskKind>(index.sibling(index.row(), 4).data(Qt::DisplayRole).toInt());
    if (kind == TaskKind::Copy) {
        QStyleOptionProgressBar bar;
        bar.rect = option.rect;
        bar.minimum = 0;
        bar.maximum = 100;
        // A value of 42 fills 42 of 100 and reads "42%"; an empty cell gives 0.
        bar.progress = index.data().toInt();
        bar.textVisible = true;
        bar.text = index.data().toString() + QLatin1Char('%');
        bar.palette = option.palette;
        // Set for all three groups, so that the colours stay when the window loses the focus.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            bar.palette.setBrush(group, QPalette::Window, QColor(Qt::white));
            bar.palette.setBrush(group, QPalette::Highlight, QColor(Qt::darkGreen));
        }
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
    } else {
        // Centred across, at the top: a cell from 100, 80 wide, puts a 16 wide icon at 100 + 40 -
        // 8 = 132.
        painter->drawPixmap(option.rect.left() + option.rect.width() / 2 - m_script.width() / 2, option.rect.top(),
                            m_script);
    }
    drawFocus(painter, option, option.rect.adjusted(0, 0, -1, -1));
}

QWidget* ProgressBarDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const
{
    Q_UNUSED(parent)
    Q_UNUSED(option)
    Q_UNUSED(index)
    return nullptr;
}

void ProgressBarDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const
{
    Q_UNUSED(index)
    editor->setGeometry(option.rect);
}
