#pragma once
// The home the search flow's tests search, on a manual clock and a main queue the test drains, with
// model steps the test lets go.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "index/AppModel.h"
#include "platform/Calendar.h"
#include "support/EditIndex.h"
#include "support/LiveIndex.h"
#include "support/StandaloneModel.h"
#include "support/StepThreads.h"
#include "support/TestSupport.h"

namespace zarvo::test {

// Model steps held until the test lets them go, each then on a thread of its own.
class HeldSteps {
public:
    ~HeldSteps() { release(); }
    std::function<bool(Task)> starter() {
        return [this](Task task) {
            std::lock_guard guard(lock_);
            waiting_.push_back(std::move(task));
            return true;
        };
    }
    size_t waiting() {
        std::lock_guard guard(lock_);
        return waiting_.size();
    }
    void release() {
        std::deque<Task> tasks;
        {
            std::lock_guard guard(lock_);
            tasks.swap(waiting_);
        }
        for (Task& task : tasks) threads_.starter()(std::move(task));
        EXPECT_TRUE(threads_.waitIdle());
    }

private:
    std::mutex lock_;
    std::deque<Task> waiting_;
    StepThreads threads_;
};

// Every model switch unset, so that each test sets only its own, before the model's threads start.
struct NoSwitches {
    ScopedEnv plan{"TOVRICK_AI_PLAN", std::nullopt}, slow{"TOVRICK_AI_SLOW", std::nullopt},
        alts{"TOVRICK_AI_ALTS", std::nullopt}, time{"TOVRICK_AI_TIME", std::nullopt},
        noModel{"TOVRICK_AI_NO_MODEL", std::nullopt}, file{"TOVRICK_MODEL_FILE", std::nullopt},
        apple{"TOVRICK_MODEL_APPLE", std::nullopt}, picks{"TOVRICK_FAKE_PICKS", std::nullopt};
};

using Switches = std::vector<std::pair<const char*, std::optional<std::string>>>;

// /home/ann: two invoices and a bill in Documents, an invoice scan in Photos, a letter whose text
// mentions stamp duty.
class FlowHome : public ::testing::Test {
protected:
    explicit FlowHome(const Switches& switches = {}) {
        for (const auto& [name, value] : switches) set.push_back(std::make_unique<ScopedEnv>(name, value));
        standalone = std::make_unique<StandaloneModel>();
        fill();
    }

    AppModel& model() { return standalone->model; }

    void fill() {
        editIndex(model(), [&](FileIndex& live) {
            FileIndex index;
            const int32_t root = index.append("", -1, true, false, 0, 0);
            const int32_t ann = index.append("ann", index.append("home", root, true, false, 0, 0), true, false, 0, 0);
            const int32_t docs = index.append("Documents", ann, true, false, 0, 0);
            const int32_t photos = index.append("Photos", ann, true, false, 0, 0);
            ids["invoice 0.pdf"] = index.append("invoice 0.pdf", docs, false, false, 100, 1'765'000'000);
            ids["invoice 1.pdf"] = index.append("invoice 1.pdf", docs, false, false, 100, 1'765'100'000);
            ids["bill march.pdf"] = index.append("bill march.pdf", docs, false, false, 100, 1'764'000'000);
            ids["letter.docx"] = index.append("letter.docx", docs, false, false, 100, 1'763'000'000);
            ids["invoice scan.pdf"] = index.append("invoice scan.pdf", photos, false, false, 100, 1'766'000'000);
            live = std::move(index);
            test::renewSerial(model());
        });
    }

    // Every queue idle and what they posted run.
    void settle() {
        for (int round = 0; round < 3; ++round) {
            standalone->main.runUntil([&] { return model().searchQueue.idle() && model().contentQueue.idle(); },
                                      std::chrono::seconds(20));
            standalone->main.drain();
        }
    }
    void advance(Duration by) {
        standalone->clock.advance(by);
        settle();
    }

    std::vector<std::string> names(const std::vector<int32_t>& found) {
        std::vector<std::string> named;
        return model().read([&](const FileIndex& index) {
            for (const int32_t id : found) named.emplace_back(index.name(id));
            return named;
        });
    }

    std::vector<std::unique_ptr<ScopedEnv>> set;
    NoSwitches none;
    Calendar::ScopedPin calendar{"UTC", "en_GB", "GB"};
    std::unique_ptr<StandaloneModel> standalone;
    std::map<std::string, int32_t> ids;
    HeldSteps steps;
};

}  // namespace zarvo::test
