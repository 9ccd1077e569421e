// Draws every icon of the program into a folder, in one flat style: rounded shapes, a dark outline and
// one accent colour per kind of action. Run tools/make-icons.sh after a change and commit the PNGs.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <functional>
#include <map>

namespace {

// Renders vector drawings to PNG files. A table maps an icon name to a function that paints on a
// grid of 32 by 32 units, built from small shape helpers that share the caller's QPainter. The
// render step scales that grid to the wanted pixel size and runs the function, so one drawing
// serves several sizes. The splash panel and the wizard banner are painted in plain pixels
// instead, the banner reusing a drawing from the table. The entry point saves the results below
// one output folder and reports a failed save through its exit status.
const QColor ink(45, 52, 64);
const QColor paper(250, 250, 247);
const QColor blue(52, 120, 210);
const QColor green(46, 160, 67);
const QColor red(210, 57, 52);
const QColor orange(232, 140, 30);
const QColor grey(120, 128, 140);
const QColor violet(125, 85, 200);

using Draw = std::function<void(QPainter&)>;

// The width is in grid units, so it scales with the picture: 1.6 becomes 0.8 pixels in a 16-pixel
// icon and 12.8 in a 256-pixel one.
QPen outline(qreal width = 1.6)
{
    return QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Cuts the top right corner by 30% of the width, 5.4 units on a page 18 wide, then adds two
// strokes for the folded flap. The outline pen and the fill stay set on the painter afterwards.
void document(QPainter& p, const QRectF& r, const QColor& fill = paper)
{
    QPainterPath path;
    const qreal fold = r.width() * 0.3;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    p.setPen(outline());
    p.setBrush(fill);
    p.drawPath(path);
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

// The white ring separates the disc from the shape it overlaps, so draw the badge after that
// shape. It leaves a thin white pen behind; a symbol on top needs its own.
void badge(QPainter& p, const QPointF& c, qreal radius, const QColor& fill)
{
    p.setPen(QPen(Qt::white, 1.4));
    p.setBrush(fill);
    p.drawEllipse(c, radius, radius);
}

// The round caps add half the pen width, 1.2 units, to each arm: a half of 3.8 reaches 5.0 from
// the centre and stays inside a badge of radius 7.5.
void plus(QPainter& p, const QPointF& c, qreal half)
{
    p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.x() - half, c.y()), QPointF(c.x() + half, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - half), QPointF(c.x(), c.y() + half));
}

// The height of the ellipses is 22% of the whole, 5.28 for a height of 24. The sides start and end
// half an ellipse inside the rectangle, so the curves stay within it.
void cylinder(QPainter& p, const QRectF& r, const QColor& fill)
{
    const qreal e = r.height() * 0.22;
    QPainterPath body;
    body.moveTo(r.left(), r.top() + e / 2);
    body.lineTo(r.left(), r.bottom() - e / 2);
    // Path angles are in degrees and run counterclockwise from three o'clock: from 180 over the
    // bottom to the right side, the front edge of the base.
    body.arcTo(QRectF(r.left(), r.bottom() - e, r.width(), e), 180, 180);
    body.lineTo(r.right(), r.top() + e / 2);
    // The negative sweep runs clockwise, from the right along the lower half of the top ellipse
    // back to the starting point, which closes the outline.
    body.arcTo(QRectF(r.left(), r.top(), r.width(), e), 0, -180);
    p.setPen(outline());
    p.setBrush(fill);
    p.drawPath(body);
    // The lid goes on after the body, so that its lighter fill covers the back of the rim.
    p.setBrush(fill.lighter(130));
    p.drawEllipse(QRectF(r.left(), r.top(), r.width(), e));
    p.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree, unlike arcTo above, hence the factor 16. The lower
    // half of the ellipse gives a band around the front.
    p.drawArc(QRectF(r.left(), r.top() + r.height() * 0.36, r.width(), e), 180 * 16, 180 * 16);
}

// The head is two strokes of 5.5 units going back from the tip, 0.6 radians (about 34 degrees) to
// either side of the shaft. Its length does not follow the shaft's length or width. From (23,
// 17.5) to (23, 26) the strokes end near (19.9, 21.5) and (26.1, 21.5).
void arrow(QPainter& p, QPointF from, QPointF to, const QColor& color, qreal width = 3.0)
{
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(from, to);
    const qreal angle = qAtan2(to.y() - from.y(), to.x() - from.x());
    const qreal head = 5.5;
    p.drawLine(to, to - QPointF(head * qCos(angle - 0.6), head * qSin(angle - 0.6)));
    p.drawLine(to, to - QPointF(head * qCos(angle + 0.6), head * qSin(angle + 0.6)));
}

// The arc runs counterclockwise from 40 to 320 degrees and leaves a gap of 80 degrees on the
// right. The head sits at the 40-degree end and keeps its size of 8 by 8 units whatever the
// rectangle. The painter is left without a pen.
void circularArrow(QPainter& p, const QRectF& r, const QColor& color)
{
    p.setPen(QPen(color, 3.0, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(r, 40 * 16, 280 * 16);
    // The sine is subtracted because y grows downwards while arc angles run counterclockwise. For
    // a circle of radius 4 around (23, 23) the tip is near (26.1, 20.4).
    const QPointF tip(r.center().x() + r.width() / 2 * qCos(qDegreesToRadians(40.0)),
                      r.center().y() - r.height() / 2 * qSin(qDegreesToRadians(40.0)));
    QPainterPath head;
    head.moveTo(tip + QPointF(-6, -1));
    head.lineTo(tip + QPointF(2, -3));
    head.lineTo(tip + QPointF(1, 5));
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(head);
}

void triangle(QPainter& p, const QRectF& r, const QColor& fill)
{
    QPainterPath t;
    t.moveTo(r.left(), r.top());
    t.lineTo(r.right(), r.center().y());
    t.lineTo(r.left(), r.bottom());
    t.closeSubpath();
    p.setPen(outline());
    p.setBrush(fill);
    p.drawPath(t);
}

// The title bar is 5 units high for any rectangle. Painted last, its square corners cover the
// rounded ones at the top.
void window(QPainter& p, const QRectF& r)
{
    p.setPen(outline());
    p.setBrush(paper);
    p.drawRoundedRect(r, 2, 2);
    p.setBrush(blue);
    p.drawRect(QRectF(r.left(), r.top(), r.width(), 5));
}

// The last line lies at top + (count - 1) * step: from 11 with 4 lines and step 4.5 they are at
// 11, 15.5, 20 and 24.5.
void lines(QPainter& p, qreal left, qreal right, qreal top, int count, qreal step)
{
    p.setPen(QPen(grey, 1.6, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < count; ++i)
        p.drawLine(QPointF(left, top + i * step), QPointF(right, top + i * step));
}

// The task file with an arrow leaving it (export) or entering it (import).
void xmlFile(QPainter& p, qreal left, QPointF from, QPointF to, const QColor& arrowColour)
{
    document(p, QRectF(left, 3, 17, 25));
    p.setPen(QPen(violet, 1.4));
    // Where this font is not installed Qt substitutes another, so the lettering can differ between
    // machines.
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 6, QFont::Bold));
    p.drawText(QRectF(left + 1, 13, 15, 8), Qt::AlignCenter, QStringLiteral("XML"));
    // Drawn after the page so that it crosses the edge visibly: the export arrow runs from x 14 to
    // 29 over the right edge at 20, the import arrow from 2 to 17 over the left edge at 12.
    arrow(p, from, to, arrowColour, 2.6);
}

void gear(QPainter& p, const QPointF& c, qreal outer, qreal inner, const QColor& fill)
{
    QPainterPath g;
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal a0 = (i * M_PI) / teeth;
        const qreal a1 = ((i + 1) * M_PI) / teeth;
        const qreal rad = i % 2 == 0 ? outer : outer * 0.78;
        const QPointF p0 = c + QPointF(rad * qCos(a0), rad * qSin(a0));
        const QPointF p1 = c + QPointF(rad * qCos(a1), rad * qSin(a1));
        // Without this move the path would begin at the origin of the grid and draw a spike to the
        // corner.
        if (i == 0)
            g.moveTo(p0);
        else
            g.lineTo(p0);
        g.lineTo(p1);
    }
    g.closeSubpath();
    g.addEllipse(c, inner, inner);
    // With this rule the inner circle is a hole through which the transparent background shows,
    // not a second filled shape.
    g.setFillRule(Qt::OddEvenFill);
    p.setPen(outline(1.3));
    p.setBrush(fill);
    p.drawPath(g);
}

// The key becomes the file name, so renaming one renames the PNG. "main" is also looked up by name
// for the banner and the desktop icons, where at() throws if it is absent. The table is built on
// the first call and lives until the program ends. The helpers leave their pen and brush set, so a
// drawing must choose its own before it strokes directly.
const std::map<QString, Draw>& icons()
{
    static const std::map<QString, Draw> all{
        {QStringLiteral("main"),
         [](QPainter& p) {
             cylinder(p, QRectF(5, 4, 22, 24), blue);
             // With half of its ring the badge reaches 23 + 7.5 + 0.7 = 31.2, just inside the
             // grid; a larger one would be clipped.
             badge(p, QPointF(23, 23), 7.5, green);
             circularArrow(p, QRectF(19, 19, 8, 8), Qt::white);
         }},
        // The tray's icon while a task has had no clean end for too long: the same cylinder, an exclamation mark.
        {QStringLiteral("main_stale"),
         [](QPainter& p) {
             cylinder(p, QRectF(5, 4, 22, 24), blue);
             badge(p, QPointF(23, 23), 7.5, orange);
             p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(23, 18.8), QPointF(23, 23.6));
             // The round cap turns the point into a dot of 2.4 units, from 26.0 to 28.4. The
             // stroke above ends at 24.8 with its cap, which leaves a gap of 1.2.
             p.drawPoint(QPointF(23, 27.2));
         }},
        {QStringLiteral("new"),
         [](QPainter& p) {
             document(p, QRectF(6, 3, 18, 25));
             badge(p, QPointF(23, 23), 7.5, green);
             plus(p, QPointF(23, 23), 3.8);
         }},
        {QStringLiteral("copy"),
         [](QPainter& p) {
             document(p, QRectF(4, 3, 16, 21), QColor(225, 232, 242));
             // The front page lies 8 units right and 6 down, and its opaque fill hides the
             // overlapped part of the tinted one.
             document(p, QRectF(12, 9, 16, 21));
         }},
        {QStringLiteral("edit"),
         [](QPainter& p) {
             document(p, QRectF(4, 3, 18, 25));
             p.save();
             // The pencil is drawn upright around its own origin. Moving before turning makes (21,
             // 15) the pivot, and the 45 degrees swing the tip from (0, 11) to about (13.2, 22.8),
             // pointing down and left on the page.
             p.translate(21, 15);
             p.rotate(45);
             p.setPen(outline(1.3));
             p.setBrush(orange);
             p.drawRect(QRectF(-3, -12, 6, 18));
             QPainterPath tip;
             tip.moveTo(-3, 6);
             tip.lineTo(3, 6);
             tip.lineTo(0, 11);
             tip.closeSubpath();
             p.setBrush(QColor(240, 210, 160));
             p.drawPath(tip);
             p.restore();
         }},
        {QStringLiteral("del"),
         [](QPainter& p) {
             p.setPen(outline());
             p.setBrush(QColor(235, 235, 235));
             p.drawRect(QRectF(9, 10, 14, 18));
             p.drawLine(QPointF(6, 9), QPointF(26, 9));
             p.drawRect(QRectF(13, 5, 6, 4));
             p.setPen(QPen(red, 2.2, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(13, 14), QPointF(19, 24));
             p.drawLine(QPointF(19, 14), QPointF(13, 24));
         }},
        {QStringLiteral("plan"),
         [](QPainter& p) {
             p.setPen(outline());
             p.setBrush(paper);
             p.drawRoundedRect(QRectF(3, 6, 22, 20), 2, 2);
             p.setBrush(red);
             p.drawRect(QRectF(3, 6, 22, 5));
             p.setPen(QPen(grey, 2));
             // Six day marks at x 8, 13, 18 and y 15, 20; the pen's default square cap makes them
             // small squares.
             for (int r = 0; r < 2; ++r)
                 for (int c = 0; c < 3; ++c)
                     p.drawPoint(QPointF(8 + c * 5, 15 + r * 5));
             badge(p, QPointF(24, 23), 7, blue);
             p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(24, 23), QPointF(24, 18.5));
             p.drawLine(QPointF(24, 23), QPointF(27, 24.5));
         }},
        {QStringLiteral("pause"),
         [](QPainter& p) {
             p.setPen(outline());
             p.setBrush(orange);
             p.drawRoundedRect(QRectF(7, 5, 7, 22), 2, 2);
             p.drawRoundedRect(QRectF(18, 5, 7, 22), 2, 2);
         }},
        {QStringLiteral("play"), [](QPainter& p) { triangle(p, QRectF(8, 5, 18, 22), green); }},
        {QStringLiteral("play_one"),
         [](QPainter& p) {
             p.setPen(outline());
             p.setBrush(green.darker(120));
             p.drawRoundedRect(QRectF(5, 6, 5, 20), 1.5, 1.5);
             triangle(p, QRectF(13, 6, 15, 20), green);
         }},
        {QStringLiteral("stop"),
         [](QPainter& p) {
             p.setPen(outline());
             p.setBrush(red);
             p.drawRoundedRect(QRectF(6, 6, 20, 20), 3, 3);
         }},
        {QStringLiteral("stop_"),
         [](QPainter& p) {
             QPainterPath oct;
             for (int i = 0; i < 8; ++i) {
                 // Starting half a step in, at 22.5 degrees, gives the octagon flat sides at the
                 // top, bottom, left and right instead of corners there.
                 const qreal a = M_PI / 8 + i * M_PI / 4;
                 const QPointF pt(16 + 12 * qCos(a), 16 + 12 * qSin(a));
                 if (i == 0)
                     oct.moveTo(pt);
                 else
                     oct.lineTo(pt);
             }
             oct.closeSubpath();
             p.setPen(outline());
             p.setBrush(red);
             p.drawPath(oct);
             p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(10, 16), QPointF(22, 16));
         }},
        {QStringLiteral("clear"),
         [](QPainter& p) {
             document(p, QRectF(4, 3, 17, 23));
             lines(p, 7, 15, 11, 3, 4);
             p.save();
             p.translate(21, 21);
             // A negative angle turns counterclockwise. The two parts of the eraser meet at x = 4
             // in the turned coordinates, so they must be changed together.
             p.rotate(-35);
             p.setPen(outline(1.3));
             p.setBrush(QColor(240, 120, 150));
             p.drawRoundedRect(QRectF(-8, -4, 12, 8), 1.5, 1.5);
             p.setBrush(paper);
             p.drawRoundedRect(QRectF(4, -4, 5, 8), 1.5, 1.5);
             p.restore();
         }},
        {QStringLiteral("backup"),
         [](QPainter& p) {
             cylinder(p, QRectF(4, 4, 18, 22), blue);
             badge(p, QPointF(23, 22), 7.5, green);
             arrow(p, QPointF(23, 17.5), QPointF(23, 26), Qt::white, 2.2);
         }},
        {QStringLiteral("restore"),
         [](QPainter& p) {
             cylinder(p, QRectF(4, 4, 18, 22), blue);
             badge(p, QPointF(23, 22), 7.5, orange);
             // Differs from the backup icon in the direction of the arrow as well as in the
             // badge's colour.
             arrow(p, QPointF(23, 26.5), QPointF(23, 18), Qt::white, 2.2);
         }},
        {QStringLiteral("export"), [](QPainter& p) { xmlFile(p, 3, QPointF(14, 24), QPointF(29, 24), green); }},
        {QStringLiteral("import"), [](QPainter& p) { xmlFile(p, 12, QPointF(2, 24), QPointF(17, 24), blue); }},
        {QStringLiteral("setup"), [](QPainter& p) { gear(p, QPointF(16, 16), 13, 4.5, grey); }},
        {QStringLiteral("win"), [](QPainter& p) { window(p, QRectF(5, 7, 22, 18)); }},
        {QStringLiteral("fullscreen"),
         [](QPainter& p) {
             window(p, QRectF(3, 4, 26, 24));
             arrow(p, QPointF(12, 18), QPointF(7, 23), blue, 2.0);
             arrow(p, QPointF(20, 18), QPointF(25, 23), blue, 2.0);
             // The upper tips stop at y 12, below the title bar that ends at 9.
             arrow(p, QPointF(12, 17), QPointF(7, 12), blue, 2.0);
             arrow(p, QPointF(20, 17), QPointF(25, 12), blue, 2.0);
         }},
        {QStringLiteral("default"),
         [](QPainter& p) {
             window(p, QRectF(3, 4, 22, 18));
             badge(p, QPointF(23, 23), 7.5, orange);
             circularArrow(p, QRectF(19, 19, 8, 8), Qt::white);
         }},
        {QStringLiteral("pro"),
         [](QPainter& p) {
             p.setPen(outline());
             p.setBrush(blue);
             p.drawEllipse(QPointF(16, 16), 13, 13);
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::white);
             p.drawEllipse(QPointF(16, 9.5), 2.2, 2.2);
             p.drawRoundedRect(QRectF(14, 13.5, 4, 11), 1.5, 1.5);
         }},
        {QStringLiteral("exit"),
         [](QPainter& p) {
             p.setPen(QPen(red, 3.2, Qt::SolidLine, Qt::RoundCap));
             p.setBrush(Qt::NoBrush);
             // Starting at 120 degrees and sweeping 300 ends at 60, which leaves a gap of 60
             // degrees centred at the top for the upright stroke.
             p.drawArc(QRectF(5, 6, 22, 22), 120 * 16, 300 * 16);
             p.drawLine(QPointF(16, 3), QPointF(16, 15));
         }},
        {QStringLiteral("run"),
         [](QPainter& p) {
             p.setPen(outline());
             p.setBrush(green);
             p.drawEllipse(QPointF(16, 16), 13, 13);
             QPainterPath t;
             // The corners average to x = (12.5 + 23 + 12.5) / 3 = 16, so the triangle's centre of
             // mass sits on the disc's centre.
             t.moveTo(12.5, 9);
             t.lineTo(23, 16);
             t.lineTo(12.5, 23);
             t.closeSubpath();
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::white);
             p.drawPath(t);
         }},
        {QStringLiteral("log"),
         [](QPainter& p) {
             document(p, QRectF(5, 3, 22, 26));
             lines(p, 9, 22, 11, 4, 4.5);
             p.setPen(QPen(red, 2.2, Qt::SolidLine, Qt::RoundCap));
             // Lies on the third grey line, at 11 + 2 * 4.5 = 20, and covers its left part; move
             // both together.
             p.drawLine(QPointF(9, 20), QPointF(16, 20));
         }},
        {QStringLiteral("console"),
         [](QPainter& p) {
             p.setPen(outline());
             p.setBrush(QColor(35, 40, 48));
             p.drawRoundedRect(QRectF(3, 5, 26, 22), 2.5, 2.5);
             p.setPen(QPen(QColor(120, 230, 140), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             p.drawPolyline(QPolygonF(QVector<QPointF>{QPointF(8, 11), QPointF(13, 15.5), QPointF(8, 20)}));
             p.drawLine(QPointF(15, 21), QPointF(23, 21));
         }},
        {QStringLiteral("menu"),
         [](QPainter& p) {
             p.setPen(QPen(ink, 3.2, Qt::SolidLine, Qt::RoundCap));
             for (int i = 0; i < 3; ++i)
                 p.drawLine(QPointF(6, 9 + i * 7), QPointF(26, 9 + i * 7));
         }},
        {QStringLiteral("script"),
         [](QPainter& p) {
             p.setPen(outline());
             p.setBrush(QColor(255, 236, 170));
             p.drawRoundedRect(QRectF(3, 5, 26, 22), 3, 3);
             p.setPen(QPen(violet, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             p.drawPolyline(QPolygonF(QVector<QPointF>{QPointF(12, 10), QPointF(8, 16), QPointF(12, 22)}));
             p.drawPolyline(QPolygonF(QVector<QPointF>{QPointF(20, 10), QPointF(24, 16), QPointF(20, 22)}));
             p.drawLine(QPointF(17.5, 10), QPointF(14.5, 22));
         }},
    };
    return all;
}

// A size of 16 scales by 0.5 and one of 256 by 8, and the shapes are drawn anew each time rather
// than resampled.
QImage render(const Draw& draw, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before anything is blended onto it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    draw(p);
    return image;
}

QImage loader()
{
    QImage image(260, 110, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 2));
    p.setBrush(paper);
    // The 2-pixel pen is centred on a rectangle inset by 1, so the border just touches the image's
    // edge without being cut.
    p.drawRoundedRect(QRectF(1, 1, 258, 108), 10, 10);
    for (int i = 0; i < 12; ++i) {
        const qreal a = i * M_PI / 6;
        QColor c = blue;
        // Opacity climbs from 0.25 on the first dot to 1.0 on the last, index 11, so the ring of
        // dots 30 degrees apart looks like a spinner in motion.
        c.setAlphaF(0.25 + 0.75 * i / 11.0);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(130 + 22 * qCos(a), 40 + 22 * qSin(a)), 4, 4);
    }
    return image;
}

// No clearing is needed here, as the opaque gradient covers the whole image.
QImage wizard()
{
    QImage image(140, 320, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 320);
    g.setColorAt(0, blue.lighter(150));
    g.setColorAt(1, blue.darker(130));
    p.fillRect(image.rect(), g);
    // The move comes before the scaling, so it counts in pixels. The icon then spans 32 * 3 = 96
    // pixels, which leaves 22 on either side of the 140.
    p.translate(22, 90);
    p.scale(3.0, 3.0);
    icons().at(QStringLiteral("main"))(p);
    return image;
}

} // namespace

int main(int argc, char* argv[])
{
    // Qt needs the application object for the text in the XML icons. It also removes its own
    // options, such as -platform, from argv, so the folder is read only afterwards.
    QGuiApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources/icons");
    QDir().mkpath(out);
    // Joined with &=, which does not short-circuit: after a failed save the remaining images are
    // still written.
    bool ok = true;
    for (const auto& [name, draw] : icons())
        ok &= render(draw, 32).save(out + QLatin1Char('/') + name + QStringLiteral(".png"));
    ok &= loader().save(out + QStringLiteral("/loader.png"));
    ok &= wizard().save(out + QStringLiteral("/wiz.png"));
    // The program's icon for the desktop menu, in the sizes of the freedesktop hicolor theme.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // arg() replaces both places of %1, so 16 gives "/hicolor/16x16/apps".
        const QString dir = out + QStringLiteral("/hicolor/%1x%1/apps").arg(size);
        QDir().mkpath(dir);
        ok &= render(icons().at(QStringLiteral("main")), size).save(dir + QStringLiteral("/rendal.png"));
    }
    return ok ? 0 : 1;
}
