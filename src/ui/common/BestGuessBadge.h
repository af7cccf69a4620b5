#pragma once
// The mark of a best guess in both result lists: the brand's sparkles right after the name, plain
// white on a selected row. A list cuts a long name short by room() rather than push the mark out.

#include <QImage>

class QPainter;

namespace zarvo {

class BestGuessBadge {
public:
    // points: the symbol's size beside 13-point text; gap: from the name's end; width: the mark's box.
    BestGuessBadge(qreal points, int gap, int width);

    // What a name gives up so that the mark fits after it.
    int room() const { return gap_ + width_; }
    // Draws the mark after a name ending at x = nameEnd, its box ending at most at x = limit,
    // centred on y = centre.
    void paint(QPainter& painter, qreal nameEnd, qreal limit, qreal centre, bool selected) const;

private:
    int gap_, width_;
    QImage glyph_, selectedGlyph_;
};

}  // namespace zarvo
