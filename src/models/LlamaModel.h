#pragma once
// The local model runner: llama-server as a child process on 127.0.0.1, spoken to with chat
// completions over HTTP. It is started on demand for a model file, polled until the model is loaded,
// kept while requests come, and stopped after ten idle minutes, at quit, when another file is asked
// for, and by the settings window. On its first start in a run, runners that an earlier run left
// behind are stopped.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/AIPrompt.h"
#include "platform/Cancellation.h"
#include "platform/Clock.h"
#include "platform/Timers.h"

namespace zarvo {

class LlamaModel {
public:
    // The Part's waits; tests shorten them.
    struct Timing {
        Duration pollInterval = std::chrono::milliseconds(250);
        int polls = 240;  // health requests before "too long"
        Duration idleTime = std::chrono::seconds(600);
        std::chrono::milliseconds requestTimeout{60'000};
        std::chrono::milliseconds healthTimeout{2'000};
        // How long a stopped runner has to end before it is killed.
        std::chrono::milliseconds stopGrace{5'000};
    };

    // Created on first use, never destroyed.
    static LlamaModel& shared();
    LlamaModel();
    // The idle stop is queued on `idle` once the timers say the idle time has passed.
    LlamaModel(Timing timing, TimerQueue& timers, TaskQueue& idle);
    // Stops the runner.
    ~LlamaModel();
    LlamaModel(const LlamaModel&) = delete;
    LlamaModel& operator=(const LlamaModel&) = delete;

    // The runner's executable: llama/llama-server beside ours, else llama-server on PATH.
    static std::optional<std::string> serverURL();
    // A port on 127.0.0.1 that the system just gave out, or 47000 plus a random number below 2000
    // when it gives none.
    static uint16_t freePort();

    // One chat completion of at most 40 tokens: the reply text as it stands. Throws AISearchError
    // (a reply with a status other than 2xx is a bad reply, whatever its body holds), or the
    // transport, JSON or Cancelled error as it comes.
    std::string ask(const std::string& system, const std::string& user, const std::string& modelPath,
                    const Cancellation& cancellation);
    // Other words for each word, under a JSON schema, in at most 200 tokens. Throws as ask does.
    Alternatives alternatives(const std::vector<std::string>& words, const std::string& description,
                              const std::string& modelPath, const Cancellation& cancellation);
    // Starts the runner for that file on a thread of its own and returns at once; errors are dropped.
    void warmUp(const std::string& modelPath);
    // Cancels the idle timer and asks the runner to end (it is killed if it has not ended after the
    // grace). Returns at once.
    void stop();
    // As stop(), then waits until the runner has ended: for quit and exit, after which nobody would be
    // left to kill it.
    void stopBeforeExit();
    // The runner answered "/health" and has not been stopped or replaced since.
    bool isReady() const;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace zarvo
