#pragma once
// An application model of a test's own, on its own queues, clock and home folder, with no event
// stream: for code that must read the model it is handed, never the shared one.

#include "app/AppModel.h"
#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Timers.h"
#include "support/TestSupport.h"

namespace zarvo::test {

struct StandaloneModel {
    TempHome home;
    ManualClock clock;
    TimerQueue timers{clock};
    MainQueue main;
    NotificationCenter center{main};
    AppModel model{AppModel::Services{main, center, timers, [](EventStream::Handler) { return nullptr; }}};
};

}  // namespace zarvo::test
