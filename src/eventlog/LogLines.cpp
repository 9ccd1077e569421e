#include "LogLines.h"

#include "job/RunSummary.h"

#include <QFontMetrics>
#include <QListWidget>
#include <QStringList>
#include <QStyle>
#include <QtMath>

#include <algorithm>
#include <vector>

namespace LogLines {

void show(QListWidget* list, const QStringList& lines)
{
    list->setUpdatesEnabled(false);
    list->clear();
    list->setUniformItemSizes(true);
    list->addItems(lines);
    // Error lines carry a mark of their own, drawn no taller than a line so that every item keeps one height.
    const int lineHeight = QFontMetrics(list->font()).height();
    list->setIconSize(QSize(lineHeight, lineHeight));
    const QIcon errorIcon = list->style()->standardIcon(QStyle::SP_MessageBoxWarning);
    const QColor errorColour(170, 0, 0);
    bool anyError = false;
    for (int i = 0; i < lines.size(); ++i) {
        if (!RunSummary::isErrorLine(lines.at(i)))
            continue;
        QListWidgetItem* item = list->item(i);
        item->setIcon(errorIcon);
        item->setForeground(errorColour);
        item->setData(errorRole, true);
        anyError = true;
    }
    if (QListWidgetItem* sample = list->item(list->count() - 1)) {
        // A uniform list takes its last item's size for every item: its height is every line's, its width is made
        // the widest line's, with the room the item draws around its text.
        const QFontMetrics metrics(list->font());
        const QSize measured = list->sizeHintForIndex(list->model()->index(list->count() - 1, 0));
        const int around = measured.width() - metrics.horizontalAdvance(sample->text());
        // Shaping every line costs as much as the layout it replaces; the advances of its characters, each looked
        // up once, give its width closely enough (kerning only narrows a line, so no end is cut off).
        const QFontMetricsF exact(list->font());
        std::vector<qreal> advances(0x10000, -1);
        qreal widest = 0;
        for (const QString& line : lines) {
            qreal width = 0;
            for (const QChar c : line) {
                qreal& advance = advances[c.unicode()];
                if (advance < 0)
                    advance = exact.horizontalAdvance(c);
                width += advance;
            }
            widest = std::max(widest, width);
        }
        const int icon = anyError ? lineHeight + list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) * 2 + 4 : 0;
        sample->setSizeHint(QSize(qCeil(widest) + around + icon, qMax(measured.height(), lineHeight)));
    }
    list->setUpdatesEnabled(true);
}

} // namespace LogLines
