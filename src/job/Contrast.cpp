#include "Contrast.h"

#include <QPalette>

#include <algorithm>
#include <cmath>

namespace Contrast {

namespace {

double channel(double value)
{
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// In whole steps of 8 bits, so that the ratio measured is the one drawn.
QColor mixed(const QColor& from, const QColor& to, double share)
{
    const auto step = [share](int a, int b) { return qRound(a + (b - a) * share); };
    const QColor x = from.toRgb();
    const QColor y = to.toRgb();
    return QColor(step(x.red(), y.red()), step(x.green(), y.green()), step(x.blue(), y.blue()));
}

// The least share of `to` mixed into `from` that reaches `minimum` on `background`; -1 when even `to` does not.
double shareNeeded(const QColor& from, const QColor& to, const QColor& background, double minimum)
{
    if (ratio(to, background) < minimum)
        return -1;
    double low = 0;
    double high = 1;
    for (int i = 0; i < 20; ++i) {
        const double middle = (low + high) / 2;
        (ratio(mixed(from, to, middle), background) >= minimum ? high : low) = middle;
    }
    return high;
}

} // namespace

double luminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

double ratio(const QColor& a, const QColor& b)
{
    const double x = luminance(a);
    const double y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QColor readableOn(const QColor& colour, const QColor& background, double minimum)
{
    if (ratio(colour, background) >= minimum)
        return colour;
    // Away from the background first: towards black on a light one, towards white on a dark one.
    const bool lightBackground = luminance(background) > 0.18;
    const QColor away = lightBackground ? QColor(Qt::black) : QColor(Qt::white);
    const QColor other = lightBackground ? QColor(Qt::white) : QColor(Qt::black);
    double share = shareNeeded(colour, away, background, minimum);
    if (share >= 0)
        return mixed(colour, away, share);
    share = shareNeeded(colour, other, background, minimum);
    return share >= 0 ? mixed(colour, other, share) : away;
}

QColor mix(const QColor& from, const QColor& to, double share)
{
    return mixed(from, to, std::clamp(share, 0.0, 1.0));
}

QColor fadedText(const QPalette& palette)
{
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    const QColor disabled = palette.color(QPalette::Disabled, QPalette::Text);
    if (ratio(disabled, base) >= minimumRatio)
        return disabled;
    const double share = shareNeeded(disabled, text, base, minimumRatio);
    return share >= 0 ? mixed(disabled, text, share) : readableOn(disabled, base);
}

} // namespace Contrast
