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
        session = SearchSession::make({model(), standalone->main, standalone->timers, {}, steps.starter()}, {},
                                      SearchSession::Reading::onReturn,
                                      [this](const SearchSession::Report& report) { render(report); });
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
        session->setText(searched);
        ++asked;
        session->run(false);
    }
    void render(const SearchSession::Report& report) {
        if (std::holds_alternative<SearchSession::Started>(report)) ++started;
        if (std::holds_alternative<SearchSession::Unsearched>(report)) ++unsearched;
        const auto* state = std::get_if<State>(&report);
        if (!state) return;
        states.push_back(*state);
        std::optional<std::vector<int32_t>> rows;
        if (const auto* found = std::get_if<SearchFlow::Found>(state)) rows = found->ids;
        if (const auto* content = std::get_if<SearchFlow::ContentFound>(state)) rows = content->found.results;
        if (!rows) return;
        shown = *rows;
        fewest = std::min(fewest, shown.size());
    }
    // The searches the session started of its own, as after index changes.
    int reruns() const { return started - asked; }
    bool settled() {
        return standalone->main.runUntil([&] { return !session->searching(); }, 20s);
    }
    // The clock moves on and what fell due runs, the search queue left as it is.
    void tick(Duration by) {
        standalone->clock.advance(by);
        standalone->main.drain();
    }

    // Searches queue up behind the hold until release().
    void holdSearchQueue() { held_.hold(model().searchQueue()); }
    void release() { held_.release(); }

    std::shared_ptr<SearchSession> session;
    std::vector<State> states;
    std::vector<int32_t> shown;
    size_t fewest = SIZE_MAX;
    int asked = 0;  // searches the test started
    int started = 0;
    int unsearched = 0;

private:
    test::HeldQueue held_;
};

TEST_F(SessionTest, ContentChangesDuringASearchGiveOneRerunASecondAfterIt) {
    search("invoice");
    ASSERT_TRUE(settled());
    holdSearchQueue();
    ++asked;
    session->run(true);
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
    EXPECT_EQ(reruns(), 1);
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
    EXPECT_EQ(reruns(), 1);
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
    EXPECT_EQ(reruns(), 2);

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
    EXPECT_EQ(reruns(), 1);
    EXPECT_TRUE(session->keepsChosen());

    session->clear();
    EXPECT_FALSE(session->shows(request("invoice"))) << "nothing is shown after a clear";
}

// What the window asks is what the session searches: the text with its folder's prefix, the sort,
// the description as the window reads it; an empty or refused text, or a description not read yet,
// searches nothing.
TEST_F(SessionTest, WhatIsAskedIsWhatIsSearched) {
    const struct {
        const char* what;
        SearchSession::Reading reading;
        SearchSession::Asked asked;
        std::optional<std::string> searched;  // the request's text; none: unsearched
        bool described;
    } cases[] = {
        {"a name", SearchSession::Reading::onReturn, {"invoice", {}, false, {}}, "invoice", false},
        {"sorted",
         SearchSession::Reading::onReturn,
         {"invoice", SortDescriptor{"size", false}, false, {}},
         "invoice",
         false},
        {"in a folder",
         SearchSession::Reading::asTyped,
         {"invoice", {}, false, "/home/ann"},
         "in:\"/home/ann\" invoice",
         false},
        {"only blanks", SearchSession::Reading::onReturn, {" \t ", {}, false, {}}, std::nullopt, false},
        {"only a folder", SearchSession::Reading::asTyped, {"", {}, false, "/home/ann"}, std::nullopt, false},
        {"read as typed", SearchSession::Reading::asTyped, {"invoice", {}, true, {}}, "invoice", true},
        {"not read yet", SearchSession::Reading::onReturn, {"invoice", {}, true, {}}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int reported = 0;
        std::optional<SearchSession::Report> last;
        auto window = SearchSession::make({model(), standalone->main, standalone->timers, {}, steps.starter()}, {},
                                          c.reading, [&](const SearchSession::Report& report) {
                                              if (!std::holds_alternative<State>(report)) ++reported, last = report;
                                          });
        window->setText(c.asked.text);
        window->setSort(c.asked.sort);
        window->setAI(c.asked.ai);
        window->setScope(c.asked.scope);
        window->run(false);
        ASSERT_EQ(reported, 1);
        EXPECT_EQ(std::holds_alternative<SearchSession::Started>(*last), c.searched.has_value());
        EXPECT_EQ(window->searching(), c.searched.has_value());
        ASSERT_TRUE(standalone->main.runUntil([&] { return !window->searching(); }, 20s));
        if (!c.searched) continue;
        EXPECT_EQ(window->searchedText(), *c.searched);
        SearchFlow::Request request(*c.searched, SearchSession::query(*c.searched));
        if (c.described) request.description = c.asked.text;
        EXPECT_TRUE(window->shows(request)) << "another search than the one asked";
        EXPECT_TRUE(window->showsAsked());
        window->setText(c.asked.text + "x");
        EXPECT_FALSE(window->showsAsked()) << "an edit not searched yet";
    }
}

class DescribeSession : public SessionTest {
protected:
    DescribeSession() : SessionTest({{"TOVRICK_FAKE_PICKS", "2"}}) {}
};

TEST_F(DescribeSession, TheDescriptionReadKeepsItsPlanAndPicksUntilAnotherIsRead) {
    session->setAI(true);
    session->setText("invoice");
    ASSERT_TRUE(session->describe());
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

    // The picks' plan was searched as it came: its hint ends with the note; a name search's does not.
    ASSERT_TRUE(settled());
    EXPECT_EQ(session->hint(SearchFlow::Found{{}, "3 PDFs", 0, {}}), "3 PDFs \u00B7 Best guesses first");
    EXPECT_EQ(session->hint(SearchFlow::Found{{}, std::nullopt, 0, {}}), "Best guesses first");
    session->setAI(false);
    search("invoice");
    ASSERT_TRUE(settled());
    EXPECT_EQ(session->hint(SearchFlow::Found{{}, "3 PDFs", 0, {}}), "3 PDFs");

    session->setText("invoices");
    EXPECT_TRUE(session->edited()) << "another text than the one read";
    session->setText("invoice");
    EXPECT_FALSE(session->edited()) << "the text read";
    EXPECT_EQ(session->description().picks.size(), 2u) << "edits keep the description read";

    session->forgetPicks();
    EXPECT_TRUE(session->description().picks.empty());
    EXPECT_FALSE(session->description().pickNote);
    session->forgetDescription();
    EXPECT_FALSE(session->description().text);
    EXPECT_FALSE(session->planFor("invoice"));
}

// Read on Return, a description is searched by each of its plans as it comes and by nothing before.
TEST_F(DescribeSession, EachPlanOfTheDescriptionIsSearchedAsItComes) {
    session->setAI(true);
    session->setText("invoice");
    session->run(false);
    EXPECT_EQ(unsearched, 1) << "searched before it was read";
    EXPECT_EQ(started, 0);
    ASSERT_TRUE(session->describe());
    steps.release();
    settle();
    EXPECT_GE(started, 1) << "the rules plan was not searched";
    ASSERT_TRUE(session->searchedPlan());
    steps.release();
    settle();
    EXPECT_GE(started, 2) << "the picks' plan was not searched";
    ASSERT_TRUE(settled());
    EXPECT_TRUE(session->keepsChosen()) << "a later plan chooses the rows chosen on the earlier one";
}

TEST_F(DescribeSession, DroppedStepsChangeNothingAndLeaveNothingWorking) {
    session->setText("invoice");
    ASSERT_TRUE(session->describe());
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
