/*
 * Stands in for the platform's translator, working from tables a test fills in. Sessions keep no
 * state of their own: each shares ownership of the service that made it and reads that service's
 * tables, switches and hold under one mutex. A whole text passes the hold, is logged, then fails
 * or is looked up, while a list of words skips both the hold and the log.
 */
#pragma once
// A translation service for tests: each language is installed, supported or unsupported as told,
// each text translates through a table (unknown texts come back as they are), every request is
// recorded, and translations can be held back until released or made to fail.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/TranslationService.h"

namespace zarvo::test {

class FakeTranslationService final : public TranslationService,
                                     public std::enable_shared_from_this<FakeTranslationService> {
public:
    // A language missing from this table counts as unsupported. Sessions don't consult it.
    std::map<std::string, Availability> languages;
    std::map<std::string, std::string> english;  // text or word to its English
    bool present = true;
    bool failWhole = false;
    bool failWords = false;
    // Makes a list's answer one shorter than its request: three words in, two translations out.
    bool dropAWord = false;

    bool exists() const override { return present; }

    Availability availability(std::string_view language) override {
        std::lock_guard guard(mutex_);
        availabilityAsked_.emplace_back(language);
        auto found = languages.find(std::string(language));
        return found == languages.end() ? Availability::unsupported : found->second;
    }

    // The service must already be owned by a shared_ptr, or shared_from_this() throws. The
    // language is only logged; sessions for different languages translate alike.
    std::shared_ptr<Session> makeSession(std::string_view language) override {
        std::lock_guard guard(mutex_);
        sessionsMade_.emplace_back(language);
        return std::make_shared<FakeSession>(shared_from_this());
    }

    // Translations wait until release() while held.
    void hold() {
        std::lock_guard guard(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard guard(mutex_);
        held_ = false;
        // Wakes all waiting sessions, as several threads may be held at once.
        changed_.notify_all();
    }

    // The whole texts that were translated, in order.
    std::vector<std::string> translated() const {
        std::lock_guard guard(mutex_);
        return translated_;
    }
    std::vector<std::string> availabilityAsked() const {
        std::lock_guard guard(mutex_);
        return availabilityAsked_;
    }
    std::vector<std::string> sessionsMade() const {
        std::lock_guard guard(mutex_);
        return sessionsMade_;
    }

private:
    class FakeSession final : public Session {
    public:
        explicit FakeSession(std::shared_ptr<FakeTranslationService> service) : service_(std::move(service)) {}
        std::optional<std::string> translate(std::string_view text) override {
            // Must come before the lock below: the wait takes the same non-recursive mutex. A held
            // text is therefore missing from translated() until it is released.
            service_->waitWhileHeld();
            std::lock_guard guard(service_->mutex_);
            // Logged before the failure check, so a text whose translation fails still shows in
            // translated().
            service_->translated_.emplace_back(text);
            if (service_->failWhole) return std::nullopt;
            return service_->englishOf(std::string(text));
        }
        std::optional<std::vector<std::string>> translate(const std::vector<std::string>& texts) override {
            std::lock_guard guard(service_->mutex_);
            if (service_->failWords) return std::nullopt;
            std::vector<std::string> out;
            for (const std::string& text : texts) out.push_back(service_->englishOf(text));
            // An empty list stays empty, since pop_back() needs an element.
            if (service_->dropAWord && !out.empty()) out.pop_back();
            return out;
        }

    private:
        std::shared_ptr<FakeTranslationService> service_;
    };

    // Takes no lock itself; both callers already hold the mutex.
    std::string englishOf(const std::string& text) const {
        auto found = english.find(text);
        return found == english.end() ? text : found->second;
    }
    void waitWhileHeld() {
        std::unique_lock lock(mutex_);
        // Waiting gives up the mutex, so release() and the log readers can get in meanwhile.
        changed_.wait(lock, [this] { return !held_; });
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    std::vector<std::string> translated_;
    std::vector<std::string> availabilityAsked_;
    std::vector<std::string> sessionsMade_;
};

}  // namespace zarvo::test
