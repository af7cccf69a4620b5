// The application's progress lines: one for each real step of the index, each telling what
// happened, for the tree that was walked.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "cli/IndexProgress.h"
#include "app/AppModel.h"
#include "index/IndexKeeper.h"
#include "support/FakeEventStream.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

// What the lines say, with the counts and times taken out.
class IndexProgressTest : public ::testing::Test {
protected:
    IndexProgressTest() {
        test::writeFile(tree / "docs/report.pdf", "pdf");
        out = open_memstream(&buffer, &length);
    }
    ~IndexProgressTest() override {
        progress.reset();
        model.reset();
        std::fclose(out);
        std::free(buffer);
    }

    void startModel() {
        progress.reset();
        model.reset();
        model = std::make_unique<AppModel>(AppModel::Services{
            main, center, timers,
            [log = stream](EventStream::Handler) { return std::make_unique<test::FakeEventStream>(log); }, tree.str()});
        progress = std::make_unique<IndexProgress>(*model, center, out);
        model->start();
    }

    void settle() {
        model->keeper().live().queue().sync([] {});
        main.drain();
    }

    std::string lines() {
        std::fflush(out);
        return std::string(buffer, length);
    }

    test::TempHome home;
    test::TempDir tree;
    ManualClock clock;
    TimerQueue timers{clock};
    MainQueue main;
    NotificationCenter center{main};
    std::shared_ptr<test::StreamLog> stream = std::make_shared<test::StreamLog>();
    char* buffer = nullptr;
    size_t length = 0;
    std::FILE* out = nullptr;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<IndexProgress> progress;
};

TEST_F(IndexProgressTest, AWalkNamesItsRootAndIsToldOnceItIsSaved) {
    std::promise<void> release;
    stream->holdStarts = release.get_future().share();  // the build starts the stream before it saves
    startModel();
    ASSERT_TRUE(test::eventually([&] { return stream->startsHeld > 0; }));
    main.drain();  // the walk is ready, not yet saved
    EXPECT_EQ(lines(), "Walking " + tree.str() + "…\n");
    EXPECT_FALSE(fs::exists(AppModel::indexURL()));
    release.set_value();
    settle();
    const std::string told = lines();
    EXPECT_NE(told.find(" entries walked in "), std::string::npos) << told;
    EXPECT_NE(told.find(": " + AppModel::indexURL() + "\n"), std::string::npos) << told;
}

TEST_F(IndexProgressTest, ALoadIsToldOnceWhateverFollowsIt) {
    startModel();
    settle();
    const size_t afterWalk = lines().size();
    stream->canStart = false;  // an earlier process's events: a catch-up walk follows the load
    startModel();
    settle();
    model->rebuild();
    settle();
    const std::string told = lines().substr(afterWalk);
    const size_t loaded = told.find(" entries loaded in ");
    ASSERT_NE(loaded, std::string::npos) << told;
    EXPECT_EQ(told.find(" entries loaded in ", loaded + 1), std::string::npos) << told;
    EXPECT_NE(told.find("Walking " + tree.str() + "…\n"), std::string::npos) << "the rebuild is a walk: " << told;
    EXPECT_EQ(told.find(" entries walked in "), told.rfind(" entries walked in ")) << told;
}

// A saved index that cannot be loaded is walked again, and the walk's line says why, once.
TEST_F(IndexProgressTest, AWalkAfterARefusedSavedIndexSaysWhyOnce) {
    test::writeFile(AppModel::indexURL(), "not an index at all");
    startModel();
    settle();
    const std::string told = lines();
    EXPECT_EQ(told.substr(0, told.find('\n') + 1),
              "Walking " + tree.str() + "… (" + AppModel::indexURL() +
                  " was not loaded: the file does not begin as an index file does)\n");
    model->rebuild();
    settle();
    const std::string rebuilt = lines().substr(told.size());
    EXPECT_NE(rebuilt.find("Walking " + tree.str() + "…\n"), std::string::npos) << rebuilt;
}

}  // namespace
}  // namespace zarvo
