#pragma once
// A text-search backend for tests: answers every request with the paths it was given (cut to the
// request's limit) and records what was asked. ScopedTextSearch installs one for a scope.

#include <mutex>
#include <string>
#include <vector>

#include "platform/TextSearch.h"

namespace zarvo::test {

class FakeTextSearch final : public TextSearch {
public:
    struct Request {
        std::vector<std::string> stems;
        size_t limit = 0;
    };

    explicit FakeTextSearch(std::vector<std::string> answer = {}) : answer_(std::move(answer)) {}

    std::vector<std::string> filesWithWordsStarting(const std::vector<std::string>& stems, size_t limit,
                                                    const StopToken&) override {
        std::lock_guard guard(mutex_);
        requests_.push_back({stems, limit});
        return {answer_.begin(), answer_.begin() + static_cast<std::ptrdiff_t>(std::min(limit, answer_.size()))};
    }

    void setAnswer(std::vector<std::string> answer) {
        std::lock_guard guard(mutex_);
        answer_ = std::move(answer);
    }

    std::vector<Request> requests() const {
        std::lock_guard guard(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> answer_;
    std::vector<Request> requests_;
};

class ScopedTextSearch {
public:
    explicit ScopedTextSearch(TextSearch* backend) : previous_(TextSearch::installed()) {
        TextSearch::install(backend);
    }
    ~ScopedTextSearch() { TextSearch::install(previous_); }
    ScopedTextSearch(const ScopedTextSearch&) = delete;
    ScopedTextSearch& operator=(const ScopedTextSearch&) = delete;

private:
    TextSearch* previous_;
};

}  // namespace zarvo::test
