#pragma once
// Whether this system lets the tests' user put a fanotify mark on a folder (a container or an old
// kernel may not): the tests of marked folders are skipped where it does not.

#include "platform/FolderMarks.h"
#include "support/TestSupport.h"

namespace zarvo::test {

inline bool folderMarksWork() {
    TempDir dir;
    FolderMarks marks;
    return marks.add(dir.str()) != -1;
}

}  // namespace zarvo::test
