#pragma once
// The fake model runner as the only llama-server on PATH, with a script of the test's as the chosen
// model file, for code that asks the process's one LlamaModel. The runner is stopped, and must be
// gone, when the scope ends.

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "models/LlamaModel.h"
#include "support/FakeRunner.h"
#include "support/TestSupport.h"

namespace zarvo::test {

class SharedRunner {
public:
    ~SharedRunner() {
        LlamaModel::shared().stopBeforeExit();
        EXPECT_TRUE(nothingLeftOf(runner_)) << "a runner outlived the test";
    }

    // Chooses a new model file with this script; the runner starts at its first request.
    std::filesystem::path script(const nlohmann::json& directions) {
        model_ = writeScript(dir_ / ("model" + std::to_string(++scripts_) + ".gguf"), directions);
        modelFile_.emplace("TOVRICK_MODEL_FILE", model_.string());
        return model_;
    }
    const std::filesystem::path& model() const { return model_; }
    const std::filesystem::path& runner() const { return runner_; }
    const TempDir& bin() const { return bin_; }
    // The completion requests the current model's runner logged, oldest first.
    std::vector<nlohmann::json> completions() const { return runnerLog(model_, "completion"); }
    // The user text of each completion request.
    std::vector<std::string> prompts() const {
        std::vector<std::string> texts;
        for (const auto& event : completions()) texts.push_back(event["body"]["messages"].back().value("content", ""));
        return texts;
    }

private:
    TempDir bin_, dir_;
    ScopedEnv path_{"PATH", bin_.str()};
    std::filesystem::path runner_ = installFakeRunner(bin_ / "llama-server");
    std::filesystem::path model_;
    std::optional<ScopedEnv> modelFile_;
    int scripts_ = 0;
};

}  // namespace zarvo::test
