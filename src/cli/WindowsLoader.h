#pragma once

#include "ui/common/Windows.h"

namespace zarvo {

// Loads the windows' library once; nothing, said on stderr, when it cannot be loaded.
const Windows::Entry* loadWindows();

// Whether there is a display to show windows on: DISPLAY or QT_QPA_PLATFORM set.
bool hasDisplay();

}  // namespace zarvo
