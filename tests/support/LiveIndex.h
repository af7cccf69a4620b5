#pragma once
// The live index of a model that a test owns, for a test that fills it in place before anything
// else reads it, or changes it on the index queue as the program does.

#include "index/AppModel.h"

namespace zarvo {

struct LiveIndexProbe {
    static FileIndex& of(AppModel& model) { return model.index; }
    static void renewSerial(AppModel& model) { model.indexSerial = AppModel::newIndexSerial(); }
};

namespace test {

inline FileIndex& liveIndex(AppModel& model) { return LiveIndexProbe::of(model); }
// After the index was filled in place: caches tell it from the index it was before.
inline void renewSerial(AppModel& model) { LiveIndexProbe::renewSerial(model); }

}  // namespace test
}  // namespace zarvo
