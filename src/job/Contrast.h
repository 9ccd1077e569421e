#pragma once

#include <QColor>

class QPalette;

// How readable a text colour is on its background, as WCAG 2 measures it, and colours moved until they are: every
// text the task table shows must reach minimumRatio in a light palette and in a dark one.
namespace Contrast {

constexpr double minimumRatio = 4.5;

// WCAG relative luminance of an sRGB colour, 0 (black) to 1 (white).
double luminance(const QColor& colour);
// (lighter + 0.05) / (darker + 0.05), 1 to 21.
double ratio(const QColor& a, const QColor& b);
// `colour` when it reaches `minimum` on `background`, else the nearest colour on the way from it to black or to
// white (whichever gets further from the background) that does.
QColor readableOn(const QColor& colour, const QColor& background, double minimum = minimumRatio);
// `from` with `share` (0 to 1) of `to` mixed in, in whole 8-bit steps as the screen shows it.
QColor mix(const QColor& from, const QColor& to, double share);
// The text of something switched off: the palette's own disabled text, brought just close enough to the normal
// text to stay readable on the base colour.
QColor fadedText(const QPalette& palette);

} // namespace Contrast
