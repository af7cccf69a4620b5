#pragma once
// The developer and test switches: the environment variables named TOVRICK_*, read once when the
// program starts, as docs/developer-switches.md lists them. A text switch holds its value (the
// empty one included) when it is set; a flag is on when its variable is set, to any value.

#include <optional>
#include <string>

namespace zarvo {

struct DeveloperSwitches {
    // The index and the places it reads.
    std::optional<std::string> indexRoot;  // TOVRICK_INDEX_ROOT
    std::optional<std::string> home;  // TOVRICK_HOME
    std::optional<std::string> userName;  // TOVRICK_USER_NAME
    std::optional<std::string> region;  // TOVRICK_REGION
    std::optional<std::string> languages;  // TOVRICK_LANGUAGES
    std::optional<std::string> myWords;  // TOVRICK_MY_WORDS
    bool translateWait = false;  // TOVRICK_TRANSLATE_WAIT

    // The language models.
    std::optional<std::string> modelFile;  // TOVRICK_MODEL_FILE
    bool modelApple = false;  // TOVRICK_MODEL_APPLE
    bool noAppleAI = false;  // TOVRICK_NO_APPLE_AI
    bool aiNoModel = false;  // TOVRICK_AI_NO_MODEL
    std::optional<std::string> aiPlan;  // TOVRICK_AI_PLAN
    std::optional<std::string> aiAlts;  // TOVRICK_AI_ALTS
    std::optional<std::string> aiTime;  // TOVRICK_AI_TIME
    std::optional<std::string> aiSlow;  // TOVRICK_AI_SLOW
    std::optional<std::string> fakePicks;  // TOVRICK_FAKE_PICKS
    bool debug = false;  // TOVRICK_DEBUG

    // The windows and the screenshot mode.
    std::optional<std::string> snapshot;  // TOVRICK_SNAPSHOT
    std::optional<std::string> delay;  // TOVRICK_DELAY
    std::optional<std::string> query;  // TOVRICK_QUERY
    std::optional<std::string> describe;  // TOVRICK_DESCRIBE
    bool selectFirst = false;  // TOVRICK_SELECT_FIRST
    std::optional<std::string> offerScope;  // TOVRICK_OFFER_SCOPE
    std::optional<std::string> quick;  // TOVRICK_QUICK
    std::optional<std::string> quickScope;  // TOVRICK_QUICK_SCOPE
    bool changes = false;  // TOVRICK_CHANGES
    bool settings = false;  // TOVRICK_SETTINGS
    std::optional<std::string> settingsTab;  // TOVRICK_SETTINGS_TAB
    std::optional<std::string> settingsTry;  // TOVRICK_SETTINGS_TRY
    std::optional<std::string> onboarding;  // TOVRICK_ONBOARDING
    bool onboardingNoAccess = false;  // TOVRICK_ONBOARDING_NO_ACCESS
    bool showBanner = false;  // TOVRICK_SHOW_BANNER
    bool exit = false;  // TOVRICK_EXIT

    // The evaluation modes.
    std::optional<std::string> tests;  // TOVRICK_TESTS
    std::optional<std::string> find;  // TOVRICK_FIND

    // The switches as the environment holds them now.
    static DeveloperSwitches fromEnvironment();

    // The switches the process started with, read at its first use (the program's entry makes that
    // its start). Never destroyed, and safe to read from any thread.
    static const DeveloperSwitches& current();

    // Reads the environment again, for tests that set switches: what current() answers from then
    // on. An earlier answer stays readable, so that threads still reading it are not disturbed.
    static void reloadForTests();
};

}  // namespace zarvo
