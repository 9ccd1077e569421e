/*
 * Paints a table cell as a percent bar for copy tasks and as a centred symbol for other kinds.
 * paint reads the kind and the run state from sibling columns of the same row, and barColours
 * turns the state into a bar and text pair before the style draws it.
 */
#include "ProgressBarDelegate.h"

#include "core/TaskTableModel.h"
#include "db/TaskKind.h"
#include "job/Contrast.h"
#include "job/RunState.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

ProgressBarDelegate::ProgressBarDelegate(QObject* parent)
    : QItemDelegate(parent)
    , m_script(QStringLiteral(":/icons/script.png"))
{
}

ProgressBarDelegate::BarColours ProgressBarDelegate::barColours(const QPalette& palette, bool failed)
{
    const QColor text = palette.color(QPalette::Active, QPalette::HighlightedText);
    // This first adjustment is given the flat colour; the loop below tests the lighter top. The
    // green of 110, for example, has a top of 132, which is nearer to a white text.
    QColor bar = Contrast::readableOn(failed ? QColor(180, 0, 0) : QColor(0, 110, 0), text);
    // Away from the text until the shaded top reads as well: darker under a light text, lighter under a dark one.
    const bool lightText = Contrast::luminance(text) > 0.18;
    // Each step changes the brightness by about 5 percent. The limit of 40 ends the loop in any
    // case, by which time a darkened bar is down to about a seventh of its brightness.
    for (int i = 0; i < 40 && Contrast::ratio(barTop(bar), text) < Contrast::minimumRatio; ++i)
        bar = lightText ? bar.darker(105) : bar.lighter(105);
    return {bar, text};
}

void ProgressBarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto kind
        = static_cast<TaskKind>(index.sibling(index.row(), TaskTableModel::KindColumn).data(Qt::DisplayRole).toInt());
    if (kind == TaskKind::Copy) {
        QStyleOptionProgressBar bar;
        bar.rect = option.rect;
        bar.minimum = 0;
        bar.maximum = 100;
        // The cell's own value gives both the filled part and the text, so the two agree.
        bar.progress = index.data().toInt();
        bar.textVisible = true;
        bar.text = index.data().toString() + QLatin1Char('%');
        bar.palette = option.palette;
        // A run with errors is not shown as a green full bar.
        const RunState state = RunStates::fromText(
            index.sibling(index.row(), TaskTableModel::StatusColumn).data(Qt::EditRole).toString());
        // The table's style sheet gives its selection a blue text of its own; the bar takes the desktop's.
        const BarColours colours = barColours(
            QGuiApplication::palette(), state == RunState::FinishedWithErrors || state == RunState::RunningWithErrors);
        // Set for all three groups, so that the bar keeps its checked contrast when the window
        // loses the focus or the table is disabled.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            bar.palette.setBrush(group, QPalette::Highlight, colours.bar);
            bar.palette.setBrush(group, QPalette::HighlightedText, colours.text);
        }
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
    } else {
        // Centred across the cell but drawn from its top edge, unscaled: a symbol 16 wide in a
        // cell 60 wide starts 22 from the left.
        painter->drawPixmap(option.rect.left() + option.rect.width() / 2 - m_script.width() / 2, option.rect.top(),
                            m_script);
    }
    drawFocus(painter, option, option.rect.adjusted(0, 0, -1, -1));
}

QWidget* ProgressBarDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const
{
    // Without an editor the view has nothing to open, so the percent cannot be edited in place.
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
