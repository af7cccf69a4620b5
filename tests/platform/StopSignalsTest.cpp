#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/StopSignals.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

// In a child of its own, which may take the signals over for good. A signal left ignored and
// blocked by the parent, as a service manager or a shell may, still arrives as main-queue work.
TEST(StopSignals, ArriveOnTheMainQueueEvenWhenLeftIgnoredAndBlocked) {
    for (const int sent : {SIGTERM, SIGINT}) {
        const pid_t child = test::forkFlushed();
        if (child == 0) {
            sigset_t stops;
            sigemptyset(&stops);
            sigaddset(&stops, sent);
            ::sigprocmask(SIG_BLOCK, &stops, nullptr);
            ::signal(sent, SIG_IGN);
            MainQueue main;
            int received = 0;
            bool onMain = false;
            if (!StopSignals::install([&](int signal) { received = signal, onMain = main.isMainThread(); }, main))
                ::_exit(3);
            ::kill(::getpid(), sent);
            main.runUntil([&] { return received != 0; }, std::chrono::seconds(20));
            ::_exit(received == sent && onMain ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << sent;
    }
}

// A thread started afterwards, as every worker is, blocks them, so that none of its waits is cut
// short by one, and each signal still arrives as main-queue work.
TEST(StopSignals, ThreadsStartedAfterwardsBlockThemAndTheyStillArrive) {
    const pid_t child = test::forkFlushed();
    if (child == 0) {
        MainQueue main;
        int received = 0;
        if (!StopSignals::install([&](int signal) { received = signal; }, main)) ::_exit(3);
        bool workerBlocks = false;
        std::thread worker([&] {
            sigset_t mask;
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            workerBlocks = sigismember(&mask, SIGTERM) == 1 && sigismember(&mask, SIGINT) == 1;
        });
        worker.join();
        for (const int sent : {SIGTERM, SIGINT}) {
            received = 0;
            ::kill(::getpid(), sent);
            main.runUntil([&] { return received != 0; }, std::chrono::seconds(20));
            if (received != sent) ::_exit(1);
        }
        ::_exit(workerBlocks ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a signal did not arrive, 2: a later thread takes them";
}

}  // namespace
}  // namespace zarvo
