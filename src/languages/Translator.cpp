/*
 * Answers requests for the English of a description from a cache, and starts a detached thread
 * when the cache has neither a result nor a recorded failure and a source language is found. A
 * caller that wants an answer at once gets nothing and a notification later; other callers block
 * on a Signal until the thread is done or the time is up, then read the cache again. Both kinds of
 * thread end in State::run, which records the result or the failure under one mutex. The threads
 * share ownership of State, so it outlives a Translator destroyed while they run.
 */
#include "languages/Translator.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <unicode/uchar.h>

#include "languages/Detection.h"
#include "languages/LanguageStore.h"
#include "languages/Languages.h"
#include "languages/WordTables.h"
#include "platform/DeveloperSwitches.h"
#include "platform/LanguageRecognizer.h"
#include "platform/NotificationCenter.h"
#include "platform/Text.h"
#include "platform/TextNormalise.h"
#include "platform/TextPieces.h"

namespace zarvo {

namespace {

// Past this many results the cache is emptied whole.
constexpr size_t maxDone = 500;

std::vector<std::string> tokensOf(std::string_view text) {
    std::vector<std::string> tokens;
    const std::string normalised = normalise(text);
    // Copied into strings of their own, since views into `normalised` would dangle after the
    // return.
    for (std::string_view token : splitAtSpaces(normalised)) tokens.emplace_back(token);
    return tokens;
}

// One waiting caller's signal; shared with the translation, which may finish after the caller left.
struct Signal {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;

    void set() {
        std::lock_guard guard(mutex);
        done = true;
        changed.notify_all();
    }
    void waitFor(Duration timeout) {
        std::unique_lock lock(mutex);
        // The predicate covers a set() that came before the wait began as well as spurious
        // wake-ups. A timeout is not reported; the caller finds out by looking in the cache.
        changed.wait_for(lock, timeout, [this] { return done; });
    }
};

}  // namespace

// Everything a background translation touches, kept alive by each translation that runs.
struct Translator::State {
    State(std::shared_ptr<TranslationService> translations, Timing times)
        : service(std::move(translations)), timing(times) {}

    const std::shared_ptr<TranslationService> service;
    const Timing timing;
    std::atomic<bool> answersAtOnce{false};

    // Guards the fields below it. Held only for short reads and writes, never across a translation.
    mutable std::mutex lock;
    std::unordered_map<std::string, Result> done;
    std::unordered_set<std::string> failed;
    // Texts that already have a background thread, so that asking again does not start a second
    // one.
    std::unordered_set<std::string> pending;
    std::vector<std::string> missing;
    // The text last asked for by a caller answered at once; runInBackground compares its own text
    // with it after the pause.
    std::string latest;

    // One session for each language, made on first need and kept for the run.
    std::mutex sessionsLock;
    std::unordered_map<std::string, std::shared_ptr<TranslationService::Session>> sessions;

    // The mutex is held while the session is made, so two threads cannot both make one for the
    // same language. A null session is not kept as an answer: the next call tries again.
    std::shared_ptr<TranslationService::Session> session(const std::string& language) {
        std::lock_guard guard(sessionsLock);
        auto& session = sessions[language];
        if (!session) session = service->makeSession(language);
        return session;
    }

    std::optional<Result> translate(const std::string& text, const std::string& language) {
        if (!service->exists()) return std::nullopt;
        switch (service->availability(language)) {
            case TranslationService::Availability::installed: break;
            case TranslationService::Availability::supported: {
                std::lock_guard guard(lock);
                // Erasing before appending keeps each language once and moves it to the end: with
                // "nl", "ja" in the list, meeting "nl" again gives "ja", "nl".
                std::erase(missing, language);
                missing.push_back(language);
                return std::nullopt;
            }
            case TranslationService::Availability::unsupported: return std::nullopt;
        }
        const auto translator = session(language);
        if (!translator) return std::nullopt;
        std::vector<std::string> tokens = tokensOf(text);
        if (tokens.empty()) return std::nullopt;
        std::optional<std::string> english = translator->translate(std::string_view(text));
        if (!english) return std::nullopt;
        std::optional<std::vector<std::string>> words = translator->translate(tokens);
        // pairs() matches tokens and their English by position, so a list of another length is
        // refused whole.
        if (!words || words->size() != tokens.size()) return std::nullopt;
        for (std::string& word : *words) word = normalisedLower(word);
        return Result{language, std::move(*english), std::move(tokens), std::move(*words)};
    }

    void run(const std::string& text, const std::string& language) {
        std::optional<Result> result = translate(text, language);
        // Taken only after translate() has returned, because that call locks the same
        // non-recursive mutex for a language that is supported but not installed, and would
        // deadlock.
        std::lock_guard guard(lock);
        pending.erase(text);
        if (result) done[text] = std::move(*result);
        else failed.insert(text);
        if (done.size() > maxDone) done.clear();
    }

    void runInBackground(const std::string& text, const std::string& language) {
        std::this_thread::sleep_for(timing.settle);
        {
            std::lock_guard guard(lock);
            // A newer text has replaced this one during the pause. Leaving `pending` lets the same
            // text be asked for again later.
            if (latest != text) {
                pending.erase(text);
                return;
            }
        }
        run(text, language);
        bool ready;
        {
            std::lock_guard guard(lock);
            ready = done.contains(text);
        }
        // Posted after the mutex is released, so an observer can call prepared() or holds()
        // without blocking on this thread. A failure is not announced.
        if (ready) NotificationCenter::shared().post(NotificationName::translationReady, text);
    }
};

Translator& Translator::shared() {
    static Translator& translator = *new Translator(TranslationService::system());
    return translator;
}

Translator::Translator(std::shared_ptr<TranslationService> service) : Translator(std::move(service), Timing{}) {}

Translator::Translator(std::shared_ptr<TranslationService> service, Timing timing)
    : state_(std::make_shared<State>(std::move(service), timing)) {}

void Translator::setAnswersAtOnce(bool atOnce) { state_->answersAtOnce = atOnce; }

std::optional<Translator::Result> Translator::prepared(std::string_view description) {
    const std::string text(stripped(description));
    {
        std::lock_guard guard(state_->lock);
        if (auto found = state_->done.find(text); found != state_->done.end()) return found->second;
    }
    if (text.empty()) return std::nullopt;
    {
        std::lock_guard guard(state_->lock);
        if (state_->failed.contains(text)) return std::nullopt;
    }
    const std::optional<std::string> language = sourceLanguage(text);
    if (!language) return std::nullopt;

    if (state_->answersAtOnce && !DeveloperSwitches::current().translateWait) {
        {
            std::lock_guard guard(state_->lock);
            // Set even when the text is already pending. If A is asked for, then B, then A again
            // within the pause, the second A starts no thread, but the first thread finds A the
            // latest and goes on.
            state_->latest = text;
            if (!state_->pending.insert(text).second) return std::nullopt;
        }
        std::thread([state = state_, text, language = *language] { state->runInBackground(text, language); }).detach();
        return std::nullopt;
    }

    auto signal = std::make_shared<Signal>();
    std::thread([state = state_, text, language = *language, signal] {
        state->run(text, language);
        signal->set();
    }).detach();
    // If the time runs out, the thread keeps going and can still fill the cache for a later call.
    // The lookup below therefore serves success, failure and timeout alike.
    signal->waitFor(state_->timing.wait);
    std::lock_guard guard(state_->lock);
    if (auto found = state_->done.find(text); found != state_->done.end()) return found->second;
    return std::nullopt;
}

bool Translator::holds(std::string_view description) const {
    std::lock_guard guard(state_->lock);
    return state_->done.contains(std::string(stripped(description)));
}

std::optional<std::string> Translator::sourceLanguage(std::string_view text) const {
    if (!state_->service->exists()) return std::nullopt;
    const std::string normalised = normalise(text);
    // A text that a pack reads is left to the pack's own tables.
    if (Languages::detect(padded(normalised), LanguageStore::shared().snapshot()->packs)) return std::nullopt;

    const auto guesses = LanguageRecognizer::installed().hypotheses(text, {}, 3);
    const LanguageRecognizer::Hypothesis* top = nullptr;
    // The list need not be sorted; among equal probabilities the first guess wins.
    for (const auto& guess : guesses)
        if (!top || guess.probability > top->probability) top = &guess;
    if (!top || top->language == "en" || top->language == "und") return std::nullopt;

    // One letter at U+0250 or above, such as the Cyrillic U+0434, makes this false and skips the
    // stricter checks below. Text without letters counts as Latin.
    const bool latin = !anyScalar(text, [](UChar32 c) { return c >= 0x250 && u_isalpha(c); });
    if (latin) {
        const auto words = splitAtSpaces(normalised);
        // A probability of exactly 0.8 passes, but a single word does not, however firm the guess.
        // After that, one English word or stop word is enough to refuse the text.
        if (words.size() < 2 || top->probability < 0.8) return std::nullopt;
        for (std::string_view word : words)
            if (Languages::englishWords().contains(std::string(word)) || DescriptionParser::stopWords().contains(word))
                return std::nullopt;
    }
    return top->language;
}

// The partners are normalised again because the English of one token may be several words. A token
// left with no words gets no entry, and when a token occurs twice, the later position that has
// words replaces the earlier one.
Languages::WordPartners Translator::pairs(const Result& result) {
    Languages::WordPartners partners;
    const size_t positions = std::min(result.tokens.size(), result.wordEnglish.size());
    for (size_t i = 0; i < positions; ++i) {
        const std::string& token = result.tokens[i];
        const std::string english = normalise(result.wordEnglish[i]);
        std::vector<std::string> words;
        for (std::string_view word : splitAtSpaces(english))
            if (!DescriptionParser::isRuleWord(word) && word != token) words.emplace_back(word);
        if (!words.empty()) partners[token] = std::move(words);
    }
    return partners;
}

std::vector<std::string> Translator::missing() const {
    std::lock_guard guard(state_->lock);
    return state_->missing;
}

}  // namespace zarvo
