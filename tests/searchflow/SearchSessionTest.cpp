// What a window keeps of its searches: when an index change searches the shown text again, what
// stays shown while it does, which rows are chosen again, and the description read in AI mode.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "plansearch/ContentMatches.h"
#include "searchflow/FlowHome.h"
#include "searchflow/SearchSession.h"
#include "support/FakeTextSearch.h"
#include "support/HeldQueue.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using State = SearchFlow::State;

// A session as a window drives it: index changes search its text again, keeping what is chosen;
// the rows it shows are those of each answer and of the files that mention the words.
class SessionTest : public test::FlowHome {
protected:
    explicit SessionTest(const test::Switches& switches = {}) : FlowHome(switches) {
        session = SearchSession::make(
            {model().reader(),
             model().searchQueue,
             model().contentQueue,
             standalone->main,
             standalone->timers,
             {},
             steps.starter()},
            {}, [this](const State& state) { render(state); },
            [this] {
                ++reruns;
                session->search(request(text), true);
            });
    }
    ~SessionTest() override {
        release();
        session.reset();
        steps.release();
        settle();
    }

    static SearchFlow::Request request(const std::string& searched) {
        return SearchFlow::Request(searched, SearchSession::query(searched));
    }
    void search(const std::string& searched) {
        text = searched;
        session->search(request(text), false);
    }
    void render(const State& state) {
        states.push_back(state);
        std::optional<std::vector<int32_t>> rows;
        if (const auto* found = std::get_if<SearchFlow::Found>(&state)) rows = found->ids;
        if (const auto* content = std::get_if<SearchFlow::ContentFound>(&state)) rows = content->found.results;
        if (!rows) return;
        shown = *rows;
        fewest = std::min(fewest, shown.size());
    }
    bool settled() {
        return standalone->main.runUntil([&] { return !session->searching(); }, 20s);
    }
    // The clock moves on and what fell due runs, the search queue left as it is.
    void tick(Duration by) {
        standalone->clock.advance(by);
        standalone->main.drain();
    }

    // Searches queue up behind the hold until release().
    void holdSearchQueue() { held_.hold(model().searchQueue); }
    void release() { held_.release(); }

    std::shared_ptr<SearchSession> session;
    std::string text;
    std::vector<State> states;
    std::vector<int32_t> shown;
    size_t fewest = SIZE_MAX;
    int reruns = 0;

private:
    test::HeldQueue held_;
};

TEST_F(SessionTest, ContentChangesDuringASearchGiveOneRerunASecondAfterIt) {
    search("invoice");
    ASSERT_TRUE(settled());
    holdSearchQueue();
    session->search(request("invoice"), true);
    for (int i = 0; i < 3; ++i) session->contentChanged(true);
    release();
    ASSERT_TRUE(settled());
    // Held, a re-run stays under way where the test can see it.
    holdSearchQueue();
    tick(999ms);
    EXPECT_FALSE(session->searching());
    tick(1ms);
    EXPECT_TRUE(session->searching()) << "no re-run a second after the search";
    release();
    ASSERT_TRUE(settled());
    holdSearchQueue();
    tick(5s);
    EXPECT_FALSE(session->searching()) << "a second re-run";
    release();
    EXPECT_EQ(reruns, 1);
}

TEST_F(SessionTest, ContentChangesWithinASecondGiveOneRerun) {
    search("invoice");
    ASSERT_TRUE(settled());
    // Held, a re-run stays under way where the test can see it.
    holdSearchQueue();
    for (int i = 0; i < 3; ++i) {
        session->contentChanged(true);
        tick(300ms);
    }
    EXPECT_FALSE(session->searching());
    tick(100ms);
    EXPECT_TRUE(session->searching()) << "no re-run a second after the first change";
    release();
    ASSERT_TRUE(settled());
    holdSearchQueue();
    tick(1s);
    EXPECT_FALSE(session->searching()) << "a second re-run";

    // A window that shows nothing worth searching again (hidden, or an empty field) is not searched.
    session->contentChanged(false);
    tick(2s);
    EXPECT_FALSE(session->searching());
    release();
    EXPECT_EQ(reruns, 1);
}

// A change anywhere in the home (even the window's own write of its frame) searches the shown text
// again: the files that mention its words stay shown until the re-run's own replace them.
TEST_F(SessionTest, ARerunAfterAnIndexChangeKeepsTheMentioningFilesShown) {
    test::FakeTextSearch mentions({"/home/ann/Documents/letter.docx"});
    test::ScopedTextSearch installed(&mentions);
    const int32_t letter = ids["letter.docx"];
    search("stamp duty");
    ASSERT_TRUE(settled());
    advance(ContentMatches::delay);
    ASSERT_TRUE(standalone->main.runUntil([&] { return shown == std::vector<int32_t>{letter}; }, 20s));

    fewest = shown.size();
    for (int change = 0; change < 2; ++change) {
        SCOPED_TRACE("change " + std::to_string(change));
        session->contentChanged(true);
        advance(SearchSession::refreshDelay);
        ASSERT_TRUE(settled());
        advance(ContentMatches::delay);
        ASSERT_TRUE(standalone->main.runUntil([&] { return mentions.requests().size() == size_t(change) + 2; }, 20s));
        settle();
        EXPECT_EQ(shown, std::vector<int32_t>{letter});
    }
    EXPECT_EQ(fewest, 1u) << "the rows fell to the names alone in between";
    EXPECT_EQ(reruns, 2);

    // Once the file no longer mentions the words, the re-run's answer is the names alone.
    mentions.setAnswer({});
    session->contentChanged(true);
    advance(SearchSession::refreshDelay);
    ASSERT_TRUE(settled());
    advance(ContentMatches::delay + SearchSession::contentHoldLimit);
    ASSERT_TRUE(standalone->main.runUntil([&] { return shown.empty(); }, 20s));
}

TEST(SessionRows, TheChosenEntriesAreChosenAgainWhereverTheyMovedElseTheRowAtTheirPlace) {
    const struct {
        const char* what;
        std::vector<int32_t> shown;
        std::vector<int32_t> chosen;
        std::optional<size_t> place;
        std::vector<size_t> rows;
    } cases[] = {
        {"moved down", {7, 8, 9, 5}, {5}, 1, {3}},
        {"moved up, several", {5, 9, 8}, {8, 5}, std::nullopt, {0, 2}},
        {"gone, at its place", {7, 8, 9}, {5}, 1, {1}},
        {"gone, its place past the end", {7, 8}, {5}, 4, {1}},
        {"gone, no place", {7, 8}, {5}, std::nullopt, {}},
        {"nothing shown", {}, {5}, 0, {}},
        {"nothing chosen", {7, 8}, {}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const SearchSession::Chosen chosen{std::set<int32_t>(c.chosen.begin(), c.chosen.end()), c.place};
        EXPECT_EQ(SearchSession::keptRows(c.shown, chosen), c.rows) << c.what;
    }
}

TEST_F(SessionTest, TheSameSearchAgainIsTheOneShownAndChoosesAgain) {
    search("invoice");
    ASSERT_TRUE(settled());
    EXPECT_FALSE(session->keepsChosen());
    EXPECT_TRUE(session->shows(request("invoice")));
    EXPECT_FALSE(session->shows(request("invoice 1")));
    SearchFlow::Request described = request("invoice");
    described.description = "invoice";
    EXPECT_FALSE(session->shows(described)) << "read as a description too, it answers otherwise";

    session->contentChanged(true);
    advance(SearchSession::refreshDelay);
    ASSERT_TRUE(settled());
    EXPECT_EQ(reruns, 1);
    EXPECT_TRUE(session->keepsChosen());

    session->clear();
    EXPECT_FALSE(session->shows(request("invoice"))) << "nothing is shown after a clear";
}

class DescribeSession : public SessionTest {
protected:
    DescribeSession() : SessionTest({{"TOVRICK_FAKE_PICKS", "2"}}) {}
};

TEST_F(DescribeSession, TheDescriptionReadKeepsItsPlanAndPicksUntilAnotherIsRead) {
    ASSERT_TRUE(session->describe("invoice"));
    EXPECT_EQ(session->description().text, "invoice");
    EXPECT_TRUE(session->description().working);
    EXPECT_FALSE(session->planFor("invoice"));

    steps.release();
    settle();
    ASSERT_TRUE(session->planFor("invoice"));
    EXPECT_FALSE(session->planFor("invoice pdf")) << "the plan of another text";
    EXPECT_FALSE(session->description().working);

    steps.release();
    settle();
    EXPECT_EQ(session->description().picks.size(), 2u);
    EXPECT_EQ(session->description().pickNote, "Best guesses first");

    // A plan's search ends its hint with the note; a name search does not.
    SearchFlow::Request planned = request("invoice");
    planned.plan = *session->planFor("invoice");
    session->search(std::move(planned), true);
    ASSERT_TRUE(settled());
    EXPECT_EQ(session->hint(SearchFlow::Found{{}, "3 PDFs", 0, {}}), "3 PDFs \u00B7 Best guesses first");
    EXPECT_EQ(session->hint(SearchFlow::Found{{}, std::nullopt, 0, {}}), "Best guesses first");
    search("invoice");
    ASSERT_TRUE(settled());
    EXPECT_EQ(session->hint(SearchFlow::Found{{}, "3 PDFs", 0, {}}), "3 PDFs");

    EXPECT_TRUE(session->edited("invoices")) << "another text than the one read";
    EXPECT_FALSE(session->edited("invoice")) << "the text read";
    EXPECT_EQ(session->description().picks.size(), 2u) << "edits keep the description read";

    session->forgetPicks();
    EXPECT_TRUE(session->description().picks.empty());
    EXPECT_FALSE(session->description().pickNote);
    session->forgetDescription();
    EXPECT_FALSE(session->description().text);
    EXPECT_FALSE(session->planFor("invoice"));
}

TEST_F(DescribeSession, DroppedStepsChangeNothingAndLeaveNothingWorking) {
    ASSERT_TRUE(session->describe("invoice"));
    session->dropDescribeSteps();
    EXPECT_FALSE(session->description().working);
    EXPECT_EQ(session->description().text, "invoice") << "the description read stays";
    const size_t before = states.size();
    steps.release();
    settle();
    steps.release();
    settle();
    EXPECT_EQ(states.size(), before);
    EXPECT_FALSE(session->description().plan);
}

}  // namespace
}  // namespace zarvo
