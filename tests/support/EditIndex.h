#pragma once
// A test's change of a model's live index, made as the program makes its own: on the index queue,
// under the index lock. Waits until the change is in, so that what the test does next sees it.

#include <functional>

#include "app/AppModel.h"
#include "index/IndexKeeper.h"

namespace zarvo::test {

inline void editIndex(AppModel& model, const std::function<void(FileIndex&)>& editor) {
    model.keeper().live().edit(editor);
    model.keeper().live().queue().sync([] {});
}

}  // namespace zarvo::test
