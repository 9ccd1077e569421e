/*
 * Paints a text editor with a numbered margin and a band behind the cursor's line. The margin is
 * drawn on the editor widget itself, in the strip its viewport margins leave free, and the band on
 * the viewport, before the text. Scrolling and edits therefore repaint the editor, while cursor
 * moves repaint the viewport.
 */
#include "Editor.h"

#include "job/Contrast.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>

QColor Editor::marginColor(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::Window);
}

QColor Editor::numberColor(const QPalette& palette)
{
    return Contrast::readableOn(palette.color(QPalette::Disabled, QPalette::WindowText), marginColor(palette));
}

QColor Editor::currentLineColor(const QPalette& palette)
{
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    // The share falls from 15% in steps of one point until the text reads on the band; if no share
    // will do, the plain base means no visible band.
    for (double share = 0.15; share > 0.01; share -= 0.01) {
        const QColor band = Contrast::mix(base, highlight, share);
        if (Contrast::ratio(text, band) >= Contrast::minimumRatio)
            return band;
    }
    return base;
}

Editor::Editor(QWidget* parent)
    : QTextEdit(parent)
{
    setViewportMargins(MarginWidth, 0, 0, 0);
    connect(this, &QTextEdit::cursorPositionChanged, this, &Editor::curposition);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
    connect(this, &QTextEdit::textChanged, this, [this] { update(); });
}

void Editor::curposition()
{
    viewport()->update();
}

bool Editor::event(QEvent* event)
{
    if (event->type() == QEvent::Paint)
        paintLineNumbers();
    return QTextEdit::event(event);
}

void Editor::paintLineNumbers()
{
    QPainter painter(this);
    // The margin lies left of the viewport, inside the frame.
    const int left = frameWidth();
    painter.fillRect(QRect(left, 0, MarginWidth, height()), marginColor(palette()));
    painter.setPen(numberColor(palette()));
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height() + 1;
    const QFontMetrics metrics(font());
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    int number = 1;
    // Blocks above the view are walked too, since a number is the count from the first block.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next(), ++number) {
        const QRectF rect = layout->blockBoundingRect(block);
        const qreal y = rect.top();
        if (y + rect.height() < top)
            continue;
        if (y > bottom)
            break;
        const QString text = QString::number(number);
        // From document to widget coordinates: with y 100, ascent 12, scroll position 40 and
        // viewport y 1, the baseline is 100 + 12 + 1 - 40 + 1 = 74.
        const int baseline = qRound(y) + metrics.ascent() + 1 - top + viewport()->y();
        painter.drawText(left + NumberRight - metrics.horizontalAdvance(text), baseline, text);
    }
}

void Editor::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    QRect band = cursorRect();
    band.setLeft(0);
    band.setWidth(viewport()->width());
    painter.fillRect(band, currentLineColor(palette()));
    // The base class opens its own painter on the viewport, so this one has to end first.
    painter.end();
    QTextEdit::paintEvent(event);
}
