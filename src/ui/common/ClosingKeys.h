#pragma once
// Escape and Ctrl+W close a window of its own (settings, recent changes), as they close a dialog,
// but only once no view inside took the key first: an open drop-down list closes alone, and a
// shortcut recorder keeps the keys it records.

class QWidget;

namespace zarvo::ClosingKeys {

void install(QWidget* window);

}  // namespace zarvo::ClosingKeys
