/*
 * Exercises the serial worker queue, the main-thread queue, the timers and the notification center
 * by what can be seen from outside: what ran, how often, in which order and on which thread. The
 * test thread plays the main thread itself and lets main-queue work through with drain, run or
 * runUntil. Where exact firing counts matter the timers follow a clock moved by hand; tests on
 * real time poll in bounded loops instead. Locals shared with a worker are atomic, or are read
 * only after a sync or join has put the accesses in order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/Timers.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

TEST(SerialQueue, RunsTasksInOrderOnOneThreadAndSyncWaits) {
    SerialQueue queue("tovrick.test");
    std::vector<int> order;
    std::set<std::thread::id> threads;
    for (int i = 0; i < 100; ++i)
        queue.async([&, i] {
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
        });
    // The empty task queues behind the hundred others, so its return means they have all run, and
    // the plain vector and set can be read here without a race.
    ASSERT_TRUE(queue.sync([] {}));
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_EQ(threads.size(), 1u);
    // The tasks ran on the queue's own worker, not on the thread that queued them.
    EXPECT_FALSE(threads.count(std::this_thread::get_id()));
    // The worker marks itself idle just after the waiting caller was released.
    for (int i = 0; i < 1000 && !queue.idle(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(queue.idle());
    EXPECT_EQ(queue.label(), "tovrick.test");
}

TEST(SerialQueue, SyncFromItsOwnThreadRefusesInsteadOfDeadlocking) {
    SerialQueue queue("tovrick.test");
    bool nestedRan = false, refused = false;
    queue.sync([&] {
        EXPECT_TRUE(queue.isCurrent());
        // The worker would wait here for a task that only the worker itself can run. The false
        // answer is the refusal, and the nested task must then be dropped, not run later.
        refused = !queue.sync([&] { nestedRan = true; });
    });
    EXPECT_TRUE(refused);
    EXPECT_FALSE(nestedRan);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, DestructionFinishesQueuedWork) {
    std::atomic<int> ran{0};
    {
        SerialQueue queue("tovrick.test");
        queue.async([&] {
            // The sleep keeps the first task busy while the destructor begins, so the second is
            // most likely still queued at that point and has to be finished too.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++ran;
        });
        queue.async([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 2);
}

TEST(SerialQueue, StopRunsWhatIsQueuedAndRefusesLaterWork) {
    SerialQueue queue("tovrick.test");
    std::atomic<int> ran{0};
    queue.async([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++ran;
    });
    queue.async([&] { ++ran; });
    queue.stop();
    EXPECT_EQ(ran.load(), 2);
    queue.async([&] { ++ran; });
    EXPECT_FALSE(queue.sync([&] { ++ran; })) << "a sync after the stop returns instead of waiting for ever";
    EXPECT_EQ(ran.load(), 2);
    EXPECT_TRUE(queue.idle());
    // Stopping twice is allowed, and the destructor then meets a queue that has already stopped.
    queue.stop();
}

TEST(SerialQueue, StopFromItsOwnTaskEndsTheQueueAfterThatTask) {
    std::atomic<int> ran{0};
    {
        SerialQueue queue("tovrick.test");
        std::atomic<bool> bothQueued{false};
        queue.async([&] {
            // Holds the task back until the second one is queued. Without the wait the stop could
            // come first, the second task would be refused, and the count would be 1 instead of 2.
            EXPECT_TRUE(test::eventually([&] { return bothQueued.load(); }));
            queue.stop();
            // Queued after the stop, even though from the queue's own task, so it is refused; had
            // it run, the count would be 3.
            queue.async([&] { ++ran; });
            ++ran;
        });
        queue.async([&] { ++ran; });
        bothQueued = true;
    }
    EXPECT_EQ(ran.load(), 2) << "the task and the one queued before the stop";
}

TEST(MainQueue, DrainRunsTasksAndWhatTheyQueue) {
    MainQueue main;
    std::vector<int> order;
    main.async([&] {
        order.push_back(1);
        main.async([&] { order.push_back(3); });
    });
    main.async([&] { order.push_back(2); });
    // The first task queues its follow-up behind the second, which gives 1, 2, 3. Drain goes on to
    // tasks queued while it runs, hence a count of three for two tasks queued beforehand.
    EXPECT_EQ(main.drain(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(main.drain(), 0u);
}

TEST(MainQueue, SyncFromAWorkerRunsOnTheMainThread) {
    MainQueue main;
    std::thread::id ranOn;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        EXPECT_FALSE(main.isMainThread());
        main.sync([&] { ranOn = std::this_thread::get_id(); });
        finished = true;
    });
    // The worker's sync can finish only while this thread serves the queue, so this must come
    // before the join; joining first would leave each thread waiting for the other.
    EXPECT_TRUE(main.runUntil([&] { return finished.load(); }, std::chrono::seconds(10)));
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(MainQueue, RunUntilGivesUpAtItsTimeout) {
    MainQueue main;
    EXPECT_FALSE(main.runUntil([] { return false; }, std::chrono::milliseconds(10)));
}

// At rest the loop sleeps: it looks at `stop` again only when work has come.
TEST(MainQueue, RunSleepsUntilATaskArrivesAndEndsWhenOneSaysStop) {
    MainQueue main;
    int asked = 0;
    bool stop = false;
    std::thread worker([&] {
        // Gives the loop time to ask once and fall asleep. A loop that polled would ask many more
        // times in these 100 ms and miss the expected count of two.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The flag is a plain bool because the task sets it on the main thread, the same thread
        // that reads it in the loop's condition.
        main.async([&] { stop = true; });
    });
    main.run([&] {
        ++asked;
        return stop;
    });
    worker.join();
    EXPECT_TRUE(stop);
    EXPECT_EQ(asked, 2) << "once at the start, once after the task";
}

TEST(MainQueue, ADispatcherReceivesPendingAndLaterTasks) {
    MainQueue main;
    std::vector<Task> handedOver;
    int ran = 0;
    main.async([&] { ++ran; });
    // The task already pending is handed over along with later ones, so drain finds nothing left
    // and both tasks run only when the receiver calls them.
    main.setDispatcher([&](Task task) { handedOver.push_back(std::move(task)); });
    main.async([&] { ++ran; });
    EXPECT_EQ(main.drain(), 0u);
    ASSERT_EQ(handedOver.size(), 2u);
    for (auto& task : handedOver) task();
    EXPECT_EQ(ran, 2);
}

TEST(Timers, ManualClockFiresOnceAndRepeatingTimersOntoTheirQueue) {
    ManualClock clock;
    TimerQueue timers(clock);
    MainQueue main;
    int once = 0, repeating = 0;
    // Both handles must stay in scope, since a timer whose handle is destroyed does not fire.
    Timer a = timers.once(main, seconds(0.5), [&] { ++once; });
    Timer b = timers.repeating(main, seconds(90), seconds(3600), [&] { ++repeating; });

    clock.advance(seconds(0.4));
    main.drain();
    EXPECT_EQ(once, 0);
    // 0.4 s and 0.1 s add up to the 0.5 s delay, so the timer must come due as the clock reaches
    // its time, not only once it has passed it.
    clock.advance(seconds(0.1));
    EXPECT_EQ(once, 0) << "a timer's task runs on its queue, not on the advancing thread";
    main.drain();
    EXPECT_EQ(once, 1);

    // 0.5 + 89.5 = 90 s, the first firing of the repeating timer. The next is due at 3690 s, so
    // the 3599 s step below stops one second short of it.
    clock.advance(seconds(89.5));
    main.drain();
    EXPECT_EQ(repeating, 1);
    clock.advance(seconds(3599));
    main.drain();
    EXPECT_EQ(repeating, 1);
    clock.advance(seconds(1));
    main.drain();
    EXPECT_EQ(repeating, 2);
    // A jump over many periods fires once, as a late timer does.
    clock.advance(seconds(5 * 3600));
    main.drain();
    EXPECT_EQ(repeating, 3);
    // The jump went from 3690 s to 21690 s, five periods for one firing. One more period brings
    // exactly one more, so the skipped firings are not made up for.
    clock.advance(seconds(3600));
    main.drain();
    EXPECT_EQ(repeating, 4);
    EXPECT_EQ(once, 1);
}

TEST(Timers, CancelledAndDestroyedTimersNeverFire) {
    ManualClock clock;
    TimerQueue timers(clock);
    MainQueue main;
    int fired = 0;
    Timer kept = timers.once(main, seconds(1), [&] { ++fired; });
    kept.cancel();
    {
        Timer dropped = timers.repeating(main, seconds(1), seconds(1), [&] { ++fired; });
    }
    // Adds 10 rather than 1, so that a firing of the cancelled or the dropped timer would show as
    // 11 or more.
    Timer moved = timers.once(main, seconds(1), [&] { fired += 10; });
    // The timer now belongs to the new handle; the emptied one must neither cancel it nor make it
    // fire twice.
    Timer target = std::move(moved);
    clock.advance(seconds(2));
    main.drain();
    EXPECT_EQ(fired, 10);
}

TEST(Timers, SystemClockTimerFiresOnASerialQueue) {
    SerialQueue queue("tovrick.test");
    std::atomic<int> fired{0};
    Timer timer = TimerQueue::shared().repeating(queue, std::chrono::milliseconds(5), std::chrono::milliseconds(5),
                                                 [&] { ++fired; });
    for (int i = 0; i < 1000 && fired.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    timer.cancel();
    // At least three, not exactly three: the timer may fire again between the last poll and the
    // cancel.
    EXPECT_GE(fired.load(), 3);
}

// The threads of this process named as the queues below name their workers. Counting every thread
// would count a sanitizer's too, which starts along with the first thread a process makes.
size_t queueWorkers() {
    size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // Linux keeps at most 15 characters of a thread's name here, so the compared names must
        // fit in that. A thread that ends between the listing and the read gives no line and is
        // not counted.
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && (name == "tovrick.test" || name == "tovrick.unused" || name == "zarvo.timers"))
            ++count;
    }
    return count;
}

// A process that never queues a task or sets a timer, as the command-line tool searching the saved
// index, starts no thread for its queues; the first task or timer starts the worker.
TEST(Queues, StartTheirWorkerWithTheirFirstTask) {
    // Earlier tests in the same process may have left a worker running, such as that of the shared
    // timers, so the counts below are taken relative to this one.
    const size_t before = queueWorkers();
    auto queue = std::make_unique<SerialQueue>("tovrick.test");
    TimerQueue timers(systemClock());
    EXPECT_EQ(queueWorkers(), before);
    EXPECT_TRUE(queue->idle());

    std::atomic<int> ran{0};
    queue->async([&] { ++ran; });
    EXPECT_TRUE(queue->sync([&] { ++ran; }));
    EXPECT_EQ(ran.load(), 2);
    EXPECT_EQ(queueWorkers(), before + 1);
    Timer timer = timers.once(*queue, std::chrono::milliseconds(1), [&] { ++ran; });
    // The first timer adds the timers' own worker to the queue's, which makes two.
    EXPECT_EQ(queueWorkers(), before + 2);
    for (int i = 0; i < 1000 && ran.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(ran.load(), 3);

    // Stopped before its first task, this queue never gets a worker; the later async and sync must
    // be refused without starting one.
    SerialQueue unused("tovrick.unused");
    unused.stop();
    unused.async([&] { ++ran; });
    EXPECT_FALSE(unused.sync([&] { ++ran; }));
    EXPECT_EQ(ran.load(), 3) << "a stopped queue runs nothing, started or not";
    queue.reset();
    // A joined thread leaves the kernel's list of the process's threads a moment after the join.
    for (int i = 0; i < 1000 && queueWorkers() > before + 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(queueWorkers(), before + 1) << "the timers' worker alone is left";
}

TEST(NotificationCenter, DeliversOnTheMainQueueByName) {
    MainQueue main;
    NotificationCenter center(main);
    std::vector<std::string> seen;
    auto token = center.addObserver("TovrickA", [&](const std::any& object) {
        // A post without an object hands over an empty std::any, on which any_cast to a string
        // would throw, so it is checked first.
        seen.push_back(object.has_value() ? std::any_cast<std::string>(object) : "none");
    });
    center.addObserver("TovrickB", [&](const std::any&) { seen.push_back("b"); });

    center.post("TovrickA");  // from the main thread: delivered at once
    EXPECT_EQ(seen, (std::vector<std::string>{"none"}));

    // The thread is joined at once, so the post has been made by the next line, and a count still
    // at one shows that it is waiting for the main queue.
    std::thread([&] { center.post("TovrickA", std::string("text")); }).join();
    EXPECT_EQ(seen.size(), 1u) << "a post from a worker waits for the main queue";
    main.drain();
    EXPECT_EQ(seen, (std::vector<std::string>{"none", "text"}));

    // Only the observer behind this token goes; the one for the other name still hears its post
    // below.
    center.removeObserver(token);
    center.post("TovrickA");
    center.post("TovrickB");
    EXPECT_EQ(seen, (std::vector<std::string>{"none", "text", "b"}));
}

}  // namespace
}  // namespace zarvo
