#include "FittingScrollArea.h"

#include <QEvent>
#include <QStyle>

namespace {

// The lines of the page a squeezed area still shows.
constexpr int MinimumLines = 6;

} // namespace

FittingScrollArea::FittingScrollArea(QWidget* parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

QSize FittingScrollArea::sizeHint() const
{
    // QScrollArea caps its hint at a few dozen lines; the page's own hint is what shows it whole.
    const int frame = 2 * frameWidth();
    if (!widget())
        return QScrollArea::sizeHint();
    return widget()->sizeHint().expandedTo(widget()->minimumSizeHint()) + QSize(frame, frame);
}

QSize FittingScrollArea::minimumSizeHint() const
{
    const int frame = 2 * frameWidth();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int width = widget() ? widget()->minimumSizeHint().width() : 0;
    // As wide as the page needs beside the vertical bar, so that a squeezed page only scrolls up and down.
    return QSize(width + bar + frame, MinimumLines * fontMetrics().height() + frame);
}

bool FittingScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    // The page's hint changes when its texts or its shown rows do; the layout around the area has to ask again.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}
