#pragma once
// An event stream for application models under test: it starts when told to, remembers the ids it
// was started from, and can hold the model where it stops or starts the stream.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "index/EventStream.h"

namespace zarvo::test {

struct StreamLog {
    bool canStart = true;
    uint64_t currentId = 500;
    std::vector<uint64_t> startedFrom;
    std::atomic<int> stops{0};
    // When set, stop() waits for it: a full build stops the stream first, so the build can be held.
    std::shared_future<void> holdStops;
    // When set, start() waits for it once it has noted the id: a full build starts the stream
    // between showing its walk and saving it.
    std::shared_future<void> holdStarts;
    std::atomic<int> startsHeld{0};
    // False: no watches until the id is asked for or a start sets them; `beforeWatching` runs just
    // before, as changes that no watch saw.
    bool watching = true;
    std::function<void()> beforeWatching;
    // When set, watchTree() waits until the stream ends, as the journal's does while it sets up the
    // watches of a large tree.
    bool watchTreesWait = false;
    std::atomic<int> watchTreesHeld{0};
    void end() {
        std::call_once(endedOnce_, [this] { ended_.set_value(); });
    }
    void waitForEnd() { endedSeen_.wait(); }

private:
    std::once_flag endedOnce_;
    std::promise<void> ended_;
    std::shared_future<void> endedSeen_ = ended_.get_future().share();
};

class FakeEventStream final : public EventStream {
public:
    explicit FakeEventStream(std::shared_ptr<StreamLog> log) : log_(std::move(log)) {}
    bool start(const std::vector<std::string>& paths, uint64_t since, SerialQueue&) override {
        EXPECT_EQ(paths, std::vector<std::string>{"/"});
        log_->startedFrom.push_back(since);
        if (log_->holdStarts.valid()) {
            ++log_->startsHeld;
            log_->holdStarts.wait();
        }
        watch();
        return log_->canStart;
    }
    void stop() override {
        ++log_->stops;
        if (log_->holdStops.valid()) log_->holdStops.wait();
    }
    // No thread records for the fake: ending it lets the calls it holds go.
    void shutdown() override { log_->end(); }
    void watchTree(const std::string&) override {
        if (!log_->watchTreesWait) return;
        ++log_->watchTreesHeld;
        log_->waitForEnd();
    }
    uint64_t currentEventId() const override {
        watch();
        return log_->currentId;
    }

private:
    void watch() const {
        if (!log_->watching && log_->beforeWatching) log_->beforeWatching();
        log_->watching = true;
    }

    std::shared_ptr<StreamLog> log_;
};

}  // namespace zarvo::test
