#include "dialog_units.h"

#include <QFontMetrics>

namespace {

// MulDiv: a * b / c rounded to the nearest integer.
int MulDiv(int a, int b, int c)
{
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    // Average width of the 52 Latin letters, rounded, as the template's
    // base unit is defined.
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    baseX_ = (letters / 26 + 1) / 2;
    if (baseX_ <= 0)
        baseX_ = 1;
    baseY_ = metrics.height();
    if (baseY_ <= 0)
        baseY_ = 1;
}

QFont DialogFont(const QFont& systemFont)
{
    QFont font = systemFont;
    font.setPointSize(8);
    if (DialogUnits(font).BaseX() > 6)
        font.setStretch(QFont::SemiCondensed);
    return font;
}

int DialogUnits::ToPixelsX(int units) const
{
    return MulDiv(units, baseX_, 4);
}

int DialogUnits::ToPixelsY(int units) const
{
    return MulDiv(units, baseY_, 8);
}

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const
{
    return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(width), ToPixelsY(height));
}
