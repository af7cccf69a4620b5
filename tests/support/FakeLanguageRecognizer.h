#pragma once
// A language recognizer for tests: answers every request with the guesses it was given, and records
// what was asked. ScopedLanguageRecognizer installs one for a scope; ScopedPreferredLanguages pins
// the preferred languages that settle what the recognizer leaves open.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/LanguageRecognizer.h"
#include "support/TestSupport.h"

namespace zarvo::test {

class FakeLanguageRecognizer final : public LanguageRecognizer {
public:
    struct Request {
        std::string text;
        std::vector<std::string> allowed;
        size_t maximum = 0;
    };

    explicit FakeLanguageRecognizer(std::vector<Hypothesis> answer = {}) : answer_(std::move(answer)) {}

    std::vector<Hypothesis> hypotheses(std::string_view text, const std::vector<std::string>& allowed,
                                       size_t maximum) override {
        std::lock_guard guard(mutex_);
        requests_.push_back({std::string(text), allowed, maximum});
        return answer_;
    }

    std::vector<Request> requests() const {
        std::lock_guard guard(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Hypothesis> answer_;
    std::vector<Request> requests_;
};

class ScopedLanguageRecognizer {
public:
    explicit ScopedLanguageRecognizer(LanguageRecognizer* backend) : previous_(&LanguageRecognizer::installed()) {
        LanguageRecognizer::install(backend);
    }
    ~ScopedLanguageRecognizer() { LanguageRecognizer::install(previous_); }
    ScopedLanguageRecognizer(const ScopedLanguageRecognizer&) = delete;
    ScopedLanguageRecognizer& operator=(const ScopedLanguageRecognizer&) = delete;

private:
    LanguageRecognizer* previous_;
};

// For a scope, LANGUAGE alone (unset by default) names the preferred languages: the locale variables
// are unset.
class ScopedPreferredLanguages {
public:
    explicit ScopedPreferredLanguages(std::optional<std::string> language = std::nullopt)
        : language_("LANGUAGE", std::move(language)),
          all_("LC_ALL", std::nullopt),
          messages_("LC_MESSAGES", std::nullopt),
          lang_("LANG", std::nullopt) {}

private:
    ScopedEnv language_, all_, messages_, lang_;
};

}  // namespace zarvo::test
