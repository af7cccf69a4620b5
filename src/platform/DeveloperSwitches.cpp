/*
 * Turns the environment into a DeveloperSwitches value and publishes it through an atomic pointer.
 * The first call of current() makes a reading, and reloadForTests() adds another that becomes the
 * latest. Readings are appended and not removed, so a reference handed out earlier stays valid
 * while readers take the latest one without a lock.
 */
#include "platform/DeveloperSwitches.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace zarvo {

namespace {

// An unset variable gives nullopt, a set but empty one an empty string. The value is copied
// because getenv's pointer may not outlive a change of the environment.
std::optional<std::string> text(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

bool flag(const char* name) { return std::getenv(name) != nullptr; }

// Every reading the process made, kept to its end: a thread may still read an earlier one.
struct Readings {
    std::mutex lock;
    std::vector<std::unique_ptr<const DeveloperSwitches>> all;
    std::atomic<const DeveloperSwitches*> latest{nullptr};

    void add(DeveloperSwitches switches) {
        std::lock_guard guard(lock);
        // Each reading is a heap object of its own, so its address holds when the vector grows.
        all.push_back(std::make_unique<const DeveloperSwitches>(std::move(switches)));
        // Stored once the reading is complete: the acquire load in current() then sees all its
        // fields.
        latest.store(all.back().get(), std::memory_order_release);
    }
};

Readings& readings() {
    static auto* shared = new Readings;
    return *shared;
}

}  // namespace

DeveloperSwitches DeveloperSwitches::fromEnvironment() {
    DeveloperSwitches s;
    s.indexRoot = text("TOVRICK_INDEX_ROOT");
    s.home = text("TOVRICK_HOME");
    s.userName = text("TOVRICK_USER_NAME");
    s.region = text("TOVRICK_REGION");
    s.languages = text("TOVRICK_LANGUAGES");
    s.myWords = text("TOVRICK_MY_WORDS");
    s.translateWait = flag("TOVRICK_TRANSLATE_WAIT");
    s.modelFile = text("TOVRICK_MODEL_FILE");
    s.modelApple = flag("TOVRICK_MODEL_APPLE");
    s.noAppleAI = flag("TOVRICK_NO_APPLE_AI");
    s.aiNoModel = flag("TOVRICK_AI_NO_MODEL");
    s.aiPlan = text("TOVRICK_AI_PLAN");
    s.aiAlts = text("TOVRICK_AI_ALTS");
    s.aiTime = text("TOVRICK_AI_TIME");
    s.aiSlow = text("TOVRICK_AI_SLOW");
    s.fakePicks = text("TOVRICK_FAKE_PICKS");
    s.debug = flag("TOVRICK_DEBUG");
    s.snapshot = text("TOVRICK_SNAPSHOT");
    s.delay = text("TOVRICK_DELAY");
    s.query = text("TOVRICK_QUERY");
    s.describe = text("TOVRICK_DESCRIBE");
    s.selectFirst = flag("TOVRICK_SELECT_FIRST");
    s.offerScope = text("TOVRICK_OFFER_SCOPE");
    s.quick = text("TOVRICK_QUICK");
    s.quickScope = text("TOVRICK_QUICK_SCOPE");
    s.changes = flag("TOVRICK_CHANGES");
    s.settings = flag("TOVRICK_SETTINGS");
    s.settingsTab = text("TOVRICK_SETTINGS_TAB");
    s.settingsTry = text("TOVRICK_SETTINGS_TRY");
    s.onboarding = text("TOVRICK_ONBOARDING");
    s.onboardingNoAccess = flag("TOVRICK_ONBOARDING_NO_ACCESS");
    s.showBanner = flag("TOVRICK_SHOW_BANNER");
    s.exit = flag("TOVRICK_EXIT");
    s.tests = text("TOVRICK_TESTS");
    s.find = text("TOVRICK_FIND");
    return s;
}

const DeveloperSwitches& DeveloperSwitches::current() {
    // The initialiser runs once and concurrent callers wait for it, so `latest` is set before the
    // load below.
    static const bool read = (readings().add(fromEnvironment()), true);
    (void)read;
    return *readings().latest.load(std::memory_order_acquire);
}

void DeveloperSwitches::reloadForTests() { readings().add(fromEnvironment()); }

}  // namespace zarvo
