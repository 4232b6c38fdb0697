// Dialog units: the template's measure, a quarter of the font's average
// character width horizontally and an eighth of its height vertically.
#pragma once

#include <QFont>
#include <QRect>

// The templates' font: 8 pt of the system's sans face. The pixel layout of
// the main dialog (a 264-pixel right column) is made for a base unit of 6 x
// 13 pixels; a face wider than that is taken semi-condensed, so that the
// controls sized in dialog units fit the column.
QFont DialogFont(const QFont& systemFont);

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    // Pixels for a rectangle given in dialog units (rounded as the template
    // conversion rounds: multiply, then divide to the nearest pixel).
    QRect ToPixels(int x, int y, int width, int height) const;
    int ToPixelsX(int units) const;
    int ToPixelsY(int units) const;

    int BaseX() const { return baseX_; }
    int BaseY() const { return baseY_; }

private:
    int baseX_;
    int baseY_;
};
