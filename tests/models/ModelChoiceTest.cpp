/*
 * Checks which model choices are offered, which one is current and what each says about its
 * availability, by setting up stored settings, environment variables and files and then asking
 * AIModelChoice. The fixture gives each of its tests a temporary home and fixed switches, so the
 * machine's own environment doesn't decide the outcome. The table test fills in settings and
 * switches for one row, then compares the offered keys and the current choice with that row. The
 * availability tests change the runner file or the installed on-device model between questions, so
 * their order of steps matters. The tests without the fixture look only at values: equality, the
 * suggested address and the error sentences.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "models/AIModelChoice.h"
#include "models/AISearchError.h"
#include "models/RunnerExecutable.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "support/FakeOnDeviceModel.h"
#include "support/Outcome.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using test::ScopedEnv;

// A home of its own, model files a.gguf and b.gguf in it, the model switches unset, and PATH naming
// one folder that may or may not hold a runner.
class ModelChoiceTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so home_ exists and the switches are in place when
    // the files are written.
    ModelChoiceTest() {
        test::writeFile(home_.dir() / "models/a.gguf", "GGUF");
        test::writeFile(home_.dir() / "models/b.gguf", "GGUF");
    }

    // "@name" stands for the file of that name in the models folder.
    std::string path(const std::string& name) const {
        // "@a.gguf" becomes the full path of a.gguf in the models folder, while "apple", "" and
        // "/nowhere/x.gguf" come back unchanged. A bare "@" appends an empty name, which leaves
        // the folder's path with a slash at its end.
        return name.starts_with("@") ? (home_.dir() / "models" / name.substr(1)).string() : name;
    }

    // PATH already names this bin folder, so creating the file is enough to make a runner appear
    // in the middle of a test. The execute bits are needed: a plain 0644 file is not accepted as a
    // runner.
    void addRunnerOnPath() {
        const auto runner = home_.dir() / "bin/llama-server";
        test::writeFile(runner, "#!/bin/sh\n");
        ::chmod(runner.c_str(), 0755);
    }

    // Must stay above path_, whose initializer calls home_.dir(); members are initialized in the
    // order they are declared.
    test::TempHome home_;
    // Unset, not empty: an empty file switch still counts as set and would override the stored
    // choice.
    ScopedEnv modelFile_{"TOVRICK_MODEL_FILE", std::nullopt};
    ScopedEnv modelApple_{"TOVRICK_MODEL_APPLE", std::nullopt};
    ScopedEnv noAppleAI_{"TOVRICK_NO_APPLE_AI", std::nullopt};
    // Replaces the whole PATH, so a runner installed elsewhere on the machine is not found through
    // it.
    ScopedEnv path_{"PATH", (home_.dir() / "bin").string()};
};

// Precedence from strongest to weakest: the file switch, the apple switch, the stored choice if it
// is listed and its file exists, and last the on-device model.
TEST_F(ModelChoiceTest, ChoicesFollowTheEnvironmentThenTheSettings) {
    // Serves both as the stored value and as the key of the on-device choice. It has no "@", so
    // path() leaves it alone.
    const std::string onDevice = "apple";
    struct Case {
        const char* name;
        // Without a value the key stays removed from the settings.
        std::optional<std::vector<std::string>> customModels;
        std::optional<std::string> aiModel;
        // No value unsets the variable, while "" sets it to an empty string, which wins and gives
        // a current choice with an empty key and title.
        std::optional<std::string> modelFile;  // TOVRICK_MODEL_FILE
        bool modelApple = false;  // TOVRICK_MODEL_APPLE
        // The order counts: the on-device model first, then the listed files as stored, repeats
        // included. A file named only by the switch can be current without appearing here.
        std::vector<std::string> allKeys;
        std::string currentKey;
        std::string currentTitle;
    };
    const std::string onDeviceTitle = "On-device model (not available on Linux)";
    // For the deleted file, the stored list is gone.gguf and a.gguf and the choice is gone.gguf.
    // The missing file is dropped from the offer, leaving "apple" and a.gguf, and the current
    // choice falls back to "apple" rather than to the remaining file.
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, std::nullopt, false, {onDevice}, onDevice, onDeviceTitle},
        {"a listed file chosen",
         {{"@a.gguf", "@b.gguf"}},
         "@b.gguf",
         std::nullopt,
         false,
         {onDevice, "@a.gguf", "@b.gguf"},
         "@b.gguf",
         "b.gguf"},
        {"apple chosen beside listed files",
         {{"@a.gguf"}},
         "apple",
         std::nullopt,
         false,
         {onDevice, "@a.gguf"},
         onDevice,
         onDeviceTitle},
        {"a chosen file that is not listed",
         {{"@a.gguf"}},
         "@b.gguf",
         std::nullopt,
         false,
         {onDevice, "@a.gguf"},
         onDevice,
         onDeviceTitle},
        {"a listed file that was deleted",
         {{"@gone.gguf", "@a.gguf"}},
         "@gone.gguf",
         std::nullopt,
         false,
         {onDevice, "@a.gguf"},
         onDevice,
         onDeviceTitle},
        {"a file listed twice is offered twice",
         {{"@a.gguf", "@a.gguf"}},
         "@a.gguf",
         std::nullopt,
         false,
         {onDevice, "@a.gguf", "@a.gguf"},
         "@a.gguf",
         "a.gguf"},
        {"the file switch needs no file",
         {{"@a.gguf"}},
         "@a.gguf",
         "/nowhere/x.gguf",
         false,
         {onDevice, "@a.gguf"},
         "/nowhere/x.gguf",
         "x.gguf"},
        {"an empty file switch still wins", std::nullopt, "apple", "", false, {onDevice}, "", ""},
        {"the file switch beats the apple switch",
         std::nullopt,
         std::nullopt,
         "@a.gguf",
         true,
         {onDevice},
         "@a.gguf",
         "a.gguf"},
        {"the apple switch beats the settings",
         {{"@a.gguf"}},
         "@a.gguf",
         std::nullopt,
         true,
         {onDevice, "@a.gguf"},
         onDevice,
         onDeviceTitle},
        {"a folder path is named by its last component",
         {{"@"}},
         "@",
         std::nullopt,
         false,
         {onDevice, "@"},
         "@",
         "models"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings& settings = Settings::d();
        // The rows share one home and one settings object, so a row that stores nothing would
        // otherwise see the values of the row before.
        settings.remove(SettingsKey::customModels);
        settings.remove(SettingsKey::aiModel);
        if (c.customModels) {
            std::vector<std::string> paths;
            for (const std::string& name : *c.customModels) paths.push_back(path(name));
            settings.setStringList(SettingsKey::customModels, paths);
        }
        if (c.aiModel) settings.setString(SettingsKey::aiModel, path(*c.aiModel));
        // Both overrides live until the end of this pass, so the next row starts again from the
        // fixture's unset switches.
        ScopedEnv file("TOVRICK_MODEL_FILE", c.modelFile ? std::optional(path(*c.modelFile)) : std::nullopt);
        // Set to an empty string on purpose: the presence of the variable turns the switch on, not
        // its text.
        ScopedEnv apple("TOVRICK_MODEL_APPLE", c.modelApple ? std::optional<std::string>("") : std::nullopt);

        std::vector<std::string> keys;
        for (const AIModelChoice& choice : AIModelChoice::all()) keys.push_back(choice.key());
        std::vector<std::string> expected;
        for (const std::string& key : c.allKeys) expected.push_back(path(key));
        EXPECT_EQ(keys, expected);
        const AIModelChoice current = AIModelChoice::current();
        EXPECT_EQ(current.key(), path(c.currentKey));
        EXPECT_EQ(current.title, c.currentTitle);
        // Checks the kind apart from the key, so an empty file switch has to give a file choice
        // with an empty path, not an on-device one.
        EXPECT_EQ(std::holds_alternative<AIModelChoice::Apple>(current.kind), c.currentKey == onDevice);
    }
}

// The list is stored as a string and the choice as a list. The path names a file that exists, so
// only the wrong type can explain why it is not offered.
TEST_F(ModelChoiceTest, StoredValuesOfTheWrongTypeReadAsMissing) {
    Settings::d().setString(SettingsKey::customModels, path("@a.gguf"));
    Settings::d().setStringList(SettingsKey::aiModel, {path("@a.gguf")});
    EXPECT_EQ(AIModelChoice::all(), std::vector<AIModelChoice>{AIModelChoice::onDevice()});
    EXPECT_EQ(AIModelChoice::current(), AIModelChoice::onDevice());
}

// The file is asked about before the runner: a missing file gives the same sentence with and
// without a runner, and a present one goes on to the runner.
TEST_F(ModelChoiceTest, AFileChoiceSaysWhatItLacks) {
    const AIModelChoice missing{AIModelChoice::File{path("@gone.gguf")}, "gone.gguf"};
    const AIModelChoice present{AIModelChoice::File{path("@a.gguf")}, "a.gguf"};
    EXPECT_EQ(outcomeOf(missing.availability()), "The model file is missing.");
    // A runner beside the test executable is found even with an empty bin folder, so the expected
    // answer depends on what the lookup finds at this point.
    EXPECT_EQ(outcomeOf(present.availability()), runnerExecutable() ? done : ModelSentence::runnerMissing);
    addRunnerOnPath();
    EXPECT_EQ(outcomeOf(present.availability()), done);
    // The file is missing whether or not a runner is there.
    EXPECT_EQ(outcomeOf(missing.availability()), "The model file is missing.");
}

TEST_F(ModelChoiceTest, TheRunnerIsARegularExecutableFileOnPath) {
    const auto runner = home_.dir() / "bin/llama-server";
    // Such a runner would be found in each state below, and the two checks that expect none could
    // not hold.
    if (runnerExecutable()) GTEST_SKIP() << "a runner lies beside the test executable: " << *runnerExecutable();
    test::writeFile(runner, "#!/bin/sh\n");
    ::chmod(runner.c_str(), 0644);
    EXPECT_EQ(runnerExecutable(), std::nullopt) << "not executable";
    ::chmod(runner.c_str(), 0755);
    EXPECT_EQ(runnerExecutable(), runner.string());
    // The file has to go first, since a folder can't be created under a name a file holds. A
    // folder normally has execute bits too, so this step shows that the bits alone don't make a
    // runner.
    std::filesystem::remove(runner);
    std::filesystem::create_directories(runner);
    EXPECT_EQ(runnerExecutable(), std::nullopt) << "a folder";
}

TEST_F(ModelChoiceTest, TheOnDeviceChoiceAsksTheSystemsModel) {
    EXPECT_EQ(outcomeOf(AIModelChoice::onDevice().availability()), "The on-device model isn't available on Linux.");
    // Declared before the object that is given its address, so it is destroyed after it.
    test::FakeOnDeviceModel available;
    test::ScopedOnDeviceModel installed(&available);
    EXPECT_EQ(outcomeOf(AIModelChoice::onDevice().availability()), done);
}

TEST(ModelChoice, EqualityNeedsTheSameKindPathAndTitle) {
    const AIModelChoice file{AIModelChoice::File{"/m/a.gguf"}, "a.gguf"};
    EXPECT_EQ(file, (AIModelChoice{AIModelChoice::File{"/m/a.gguf"}, "a.gguf"}));
    EXPECT_NE(file, (AIModelChoice{AIModelChoice::File{"/m/a.gguf"}, "other"}));
    // Paths are compared as text: "/m/./a.gguf" names the same file as "/m/a.gguf" but makes a
    // different choice.
    EXPECT_NE(file, (AIModelChoice{AIModelChoice::File{"/m/./a.gguf"}, "a.gguf"}));
    EXPECT_NE(file, (AIModelChoice{AIModelChoice::Apple{}, "a.gguf"}));
    EXPECT_EQ(AIModelChoice::onDevice().key(), "apple");
}

TEST(ModelChoice, TheSuggestedDownloadIsTheSmallModelOverHttps) {
    const std::string& address = AIModelChoice::suggestedDownload();
    EXPECT_TRUE(address.starts_with("https://")) << address;
    EXPECT_TRUE(address.ends_with("/Qwen3-0.6B-Q4_K_M.gguf")) << address;
    // Two calls give the same object, not just equal text, so the function hands out one lasting
    // string and not a fresh one for each call.
    EXPECT_EQ(&address, &AIModelChoice::suggestedDownload());
}

TEST(ModelErrors, DescriptionsAreSentencesForTheUser) {
    EXPECT_EQ(AISearchError::badReply().errorDescription(),
              "The model's answer couldn't be read. Try describing it another way.");
    EXPECT_EQ(AISearchError::badReply().kind(), AISearchError::Case::badReply);
    // The sentence passed in comes back unchanged from what(), whereas badReply brings its own.
    const AISearchError unavailable = AISearchError::unavailable("The model file is missing.");
    EXPECT_EQ(unavailable.kind(), AISearchError::Case::unavailable);
    EXPECT_STREQ(unavailable.what(), "The model file is missing.");
}

}  // namespace
}  // namespace zarvo
