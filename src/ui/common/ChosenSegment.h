#pragma once
// The segments of a switch (checkable buttons, one of them chosen): the chosen one takes the
// palette's highlight, which reads as chosen under light and dark palettes alike; the style's own
// pressed look barely differs from the others under a dark one.

class QAbstractButton;

namespace zarvo::ChosenSegment {

// Keeps the button's colours with its checked state from now on.
void follow(QAbstractButton* segment);

}  // namespace zarvo::ChosenSegment
