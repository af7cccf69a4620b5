#pragma once
// The two brand colours that mark AI search in both windows, the symbols painted with their
// gradient, and the image view that shows such images in their own colours.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QWidget>
#include <QLinearGradient>
#include <QString>
#include <optional>

namespace zarvo::Brand {

inline QColor startColour() { return QColor::fromRgbF(0.60f, 0.38f, 0.78f, 1.0f); }  // violet
inline QColor endColour() { return QColor::fromRgbF(0.96f, 0.50f, 0.30f, 1.0f); }  // orange

// From the start colour at the top left to the end colour at the bottom right of `rect`.
QLinearGradient gradient(const QRectF& rect);

// The symbol painted with the brand gradient at the screen's pixel ratio; nothing for a symbol
// that does not exist.
std::optional<QImage> brandGlyph(const QString& symbol, qreal pointSize);

// Zarvo's own icon, the brand glyph of its installed artwork, at the sizes title bars, window
// switchers and docks ask for.
QIcon applicationIcon();
// The status item's symbol: the brand glyph edged in a dark outline, so that it stands out on a
// light panel (by its edge) and on a dark one (by its colours) alike.
QImage panelSymbol(qreal pointSize, qreal devicePixelRatio);

}  // namespace zarvo::Brand

namespace zarvo {

// Shows an image as drawn, centred: never greyed or tinted by the style, whatever the state.
class ColourImageView : public QWidget {
public:
    explicit ColourImageView(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

}  // namespace zarvo
