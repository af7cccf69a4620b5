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

#include "app/AppModel.h"
#include "platform/Calendar.h"
#include "support/EditIndex.h"
#include "support/IndexBuilder.h"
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
        IndexBuilder files;
        const int32_t docs = files.folderAt("home/ann/Documents");
        const int32_t photos = files.folderAt("home/ann/Photos");
        ids["invoice 0.pdf"] = files.add({.name = "invoice 0.pdf", .in = docs, .size = 100, .mtime = 1'765'000'000});
        ids["invoice 1.pdf"] = files.add({.name = "invoice 1.pdf", .in = docs, .size = 100, .mtime = 1'765'100'000});
        ids["bill march.pdf"] = files.add({.name = "bill march.pdf", .in = docs, .size = 100, .mtime = 1'764'000'000});
        ids["letter.docx"] = files.add({.name = "letter.docx", .in = docs, .size = 100, .mtime = 1'763'000'000});
        ids["invoice scan.pdf"] =
            files.add({.name = "invoice scan.pdf", .in = photos, .size = 100, .mtime = 1'766'000'000});
        files.installIn(model());
    }

    // Every queue idle and what they posted run.
    void settle() {
        for (int round = 0; round < 3; ++round) {
            standalone->main.runUntil([&] { return model().searchQueue().idle() && model().contentQueue().idle(); },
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
