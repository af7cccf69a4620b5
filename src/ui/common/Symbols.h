#pragma once
// Our own symbol artwork (:/symbols/<name>.svg), drawn at a size in logical pixels and the device
// pixel ratio, in a colour of the caller's or in the brand gradient. A missing symbol gives a null
// image.

#include <QColor>
#include <QImage>
#include <QString>

class QBrush;

namespace zarvo::Symbols {

bool exists(const QString& name);
// The symbol `pointSize` logical pixels high, its shape filled with `brush` (source-in).
QImage draw(const QString& name, qreal pointSize, qreal devicePixelRatio, const QBrush& brush);
QImage tinted(const QString& name, qreal pointSize, qreal devicePixelRatio, const QColor& colour);
// The symbol with its detail: its black body in `body`, its white detail in `detail`.
QImage twoTone(const QString& name, qreal pointSize, qreal devicePixelRatio, const QColor& body, const QColor& detail);

}  // namespace zarvo::Symbols
