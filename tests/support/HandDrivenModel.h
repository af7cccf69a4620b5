#pragma once
// A base for tests of an application model of their own: a temporary home, timers on a manual
// clock and a main queue drained by hand, with the event stream the test makes. The test's members
// are gone before the model: a fixture whose members the model uses ends the model itself first.

#include <memory>
#include <string>
#include <utility>

#include "app/AppModel.h"
#include "index/EventStream.h"
#include "index/IndexKeeper.h"
#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Timers.h"
#include "support/TestSupport.h"

namespace zarvo::test {

class HandDrivenModel {
protected:
    // A new model walking `root` (the one before it ended first), started and settled.
    AppModel& startModel(EventStreamFactory streams, std::string root) {
        model.reset();
        model =
            std::make_unique<AppModel>(AppModel::Services{main, center, timers, std::move(streams), std::move(root)});
        model->start();
        settle();
        return *model;
    }

    // Lets the index queue finish, then delivers what it handed to the main queue.
    void settle() {
        model->keeper().live().queue().sync([] {});
        main.drain();
    }

    TempHome home;
    ManualClock clock;
    TimerQueue timers{clock};
    MainQueue main;
    NotificationCenter center{main};
    std::unique_ptr<AppModel> model;
};

}  // namespace zarvo::test
