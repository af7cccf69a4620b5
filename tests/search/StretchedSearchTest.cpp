#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "index/GuardedIndex.h"
#include "platform/RequestLoad.h"
#include "search/SearchEngine.h"
#include "support/IndexBuilder.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

// A live index of many names behind its lock, searched in stretches while writers change it.
class StretchedSearch : public testing::Test {
public:
    ReadWriteLock lock;
    FileIndex index;
    uint64_t serial = 1;
    const GuardedIndex guarded{lock, index, &serial};
    int32_t notes = 0;
    std::vector<std::thread> writers;
    bool edited = false;  // under the lock

    void SetUp() override { index = notesIndex(); }
    void TearDown() override { joinWriters(); }
    void joinWriters() {
        for (std::thread& writer : writers) writer.join();
        writers.clear();
    }

    FileIndex notesIndex() {
        FileIndex made;
        const int32_t root = test::addRoot(made);
        const int32_t home = test::add(made, {.name = "home", .in = root, .folder = true});
        notes = test::add(made, {.name = "notes", .in = home, .folder = true});
        for (int i = 0; i < 60000; ++i)
            test::add(made, {.name = "note-" + std::to_string(i) + ".txt",
                             .in = notes,
                             .size = 1,
                             .mtime = static_cast<uint32_t>(i)});
        return made;
    }

    // Whether a writer waits for the lock that this thread holds shared: then no reader gets in.
    bool writerWaits() {
        if (!lock.try_lock_shared()) return true;
        lock.unlock_shared();
        return false;
    }

    // Runs `edit` under the lock on a thread of its own and answers once it waits for the lock, which
    // the caller holds: the edit is made at the search's next let-go, if it lets go.
    void editWhenLetIn(std::function<void(FileIndex&)> edit) {
        writers.emplace_back([this, edit = std::move(edit)] {
            std::lock_guard guard(lock);
            edit(index);
            edited = true;
        });
        ASSERT_TRUE(test::eventually([&] { return writerWaits(); }));
    }

    // The index made again, and a cancel test that never stops and has `edit` wait for the lock from
    // its first ask on.
    StopToken editedAfresh(const std::function<void(FileIndex&, StretchedSearch&)>& edit) {
        joinWriters();
        index = notesIndex();
        edited = false;
        return StopToken([this, edit, asked = false]() mutable {
            if (!asked) editWhenLetIn([&](FileIndex& live) { edit(live, *this); });
            asked = true;
            return false;
        });
    }

    struct Found {
        bool finished = false;
        bool editedFirst = false;  // the edit was in when the ids were taken
        std::vector<int32_t> ids;
    };
    // The query searched in stretches; the edit waits for the lock from the first time the search
    // asks whether it should go on.
    Found search(const std::string& text, std::function<void(FileIndex&)> edit, StopToken cancelled = {},
                 std::optional<uint32_t> since = std::nullopt) {
        SearchQuery query(text, false);
        query.minMtime = since;
        bool asked = false;
        Found found;
        found.finished = SearchEngine::runInStretches(
            query, guarded, StopToken([&] {
                if (!asked && edit) editWhenLetIn(edit);
                asked = true;
                return cancelled.stopRequested();
            }),
            SIZE_MAX, [&](const FileIndex& live, std::vector<int32_t> ids) {
                found.editedFirst = edited;
                found.ids = std::move(ids);
                EXPECT_EQ(SearchEngine::run(query, live, std::nullopt, {}), found.ids) << text;
            });
        return found;
    }
};

// The ids are those of the index as it stands once the writer is done: a new entry found, a removed
// one gone, a replaced index or a retimed entry under a time filter searched again.
TEST_F(StretchedSearch, AWriterGetsInBetweenStretchesAndTheIdsAreTheEditedIndexs) {
    const struct {
        const char* label;
        std::string text;
        std::optional<uint32_t> since;
        std::function<void(FileIndex&, StretchedSearch&)> edit;
    } cases[] = {
        {"an entry added and one removed", "note .txt", std::nullopt,
         [](FileIndex& live, StretchedSearch& test) {
             test::add(live, {.name = "note-new.txt", .in = test.notes, .size = 1});
             live.remove(10);
         }},
        {"an entry added to a folder of the scope", "in:/home/notes note-1", std::nullopt,
         [](FileIndex& live, StretchedSearch& test) {
             test::add(live, {.name = "note-1-new.txt", .in = test.notes, .size = 1});
         }},
        {"the scope folder made again", "in:/home/notes note-2", std::nullopt,
         [](FileIndex& live, StretchedSearch&) {
             live.remove(*live.lookup("/home/notes"));
             const int32_t again = test::add(live, {.name = "notes", .in = *live.lookup("/home"), .folder = true});
             test::add(live, {.name = "note-2-again.txt", .in = again, .size = 1});
         }},
        {"the index replaced", "note-3", std::nullopt,
         [](FileIndex& live, StretchedSearch& test) {
             live = test.notesIndex();
             live.remove(*live.lookup("/home/notes/note-3.txt"));
             ++test.serial;
         }},
        {"an entry retimed under a time filter", "note", 59990u,
         [](FileIndex& live, StretchedSearch&) {
             live.mtime[static_cast<size_t>(*live.lookup("/home/notes/note-7.txt"))] = 60000;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        joinWriters();
        index = notesIndex();
        edited = false;
        const Found found = search(c.text, [&](FileIndex& live) { c.edit(live, *this); }, {}, c.since);
        EXPECT_TRUE(found.finished);
        EXPECT_TRUE(found.editedFirst);
        EXPECT_FALSE(found.ids.empty());
    }
}

// Changes that make a scan start again, each time the search lets go, cannot keep it from ending:
// after a few starts it holds the lock to the end.
TEST_F(StretchedSearch, ASearchStartedAgainAndAgainEndsHoldingTheLock) {
    std::function<void(FileIndex&)> replace = [&](FileIndex& live) {
        live = notesIndex();
        ++serial;
    };
    SearchQuery query("note", false);
    size_t asked = 0;
    std::vector<int32_t> ids;
    const bool finished =
        SearchEngine::runInStretches(query, guarded, StopToken([&] {
                                         if (++asked <= 6) editWhenLetIn(replace);
                                         return false;
                                     }),
                                     SIZE_MAX, [&](const FileIndex& live, std::vector<int32_t> found) {
                                         EXPECT_EQ(SearchEngine::run(query, live, std::nullopt, {}), found);
                                         ids = std::move(found);
                                     });
    EXPECT_TRUE(finished);
    EXPECT_EQ(ids.size(), 60001u);  // the notes and their folder
}

// A listing's head kept from one stretch to the next is the head of the index as the writer left
// it, with its count: a better name added, the best one removed, the index replaced.
TEST_F(StretchedSearch, AListingsHeadKeptAcrossStretchesIsTheHeadOfTheEditedIndex) {
    const SearchQuery query("note", false);
    const StopToken never;
    const auto best = [&](const FileIndex& live) { return SearchEngine::runHead(query, live, never, 1)->ids.at(0); };
    const struct {
        const char* label;
        std::function<void(FileIndex&, StretchedSearch&)> edit;
    } cases[] = {
        {"a better name added",
         [](FileIndex& live, StretchedSearch& test) { test::add(live, {.name = "note", .in = test.notes, .size = 1}); }},
        {"the best name removed", [&](FileIndex& live, StretchedSearch&) { live.remove(best(live)); }},
        {"the index replaced",
         [&](FileIndex& live, StretchedSearch& test) {
             live = test.notesIndex();
             live.remove(best(live));
             ++test.serial;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto head = SearchEngine::runHeadInStretches(query, guarded, editedAfresh(c.edit), 10);
        joinWriters();
        ASSERT_TRUE(head);
        EXPECT_TRUE(edited);
        const auto whole = SearchEngine::runHead(query, index, never, 10);
        EXPECT_EQ(head->ids, whole->ids);
        EXPECT_EQ(head->total, whole->total);
    }
    EXPECT_EQ(SearchEngine::runHeadInStretches(query, guarded, StopToken([] { return true; }), 10), std::nullopt);
}

// A count read in stretches is the count of the index as the writer left it, though it cannot tell
// which entries it has counted: an entry added and one removed, the index replaced.
TEST_F(StretchedSearch, ACountAcrossAWritersEditIsTheCountOfTheEditedIndex) {
    const SearchQuery query("note", false);
    const struct {
        const char* label;
        std::function<void(FileIndex&, StretchedSearch&)> edit;
    } cases[] = {
        {"an entry added and one removed",
         [](FileIndex& live, StretchedSearch& test) {
             test::add(live, {.name = "note-new.txt", .in = test.notes, .size = 1});
             live.remove(10);
         }},
        {"the index replaced",
         [](FileIndex& live, StretchedSearch& test) {
             live = test.notesIndex();
             live.remove(*live.lookup("/home/notes/note-3.txt"));
             ++test.serial;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto count = SearchEngine::countInStretches(query, guarded, editedAfresh(c.edit), 0);
        joinWriters();
        ASSERT_TRUE(count);
        EXPECT_TRUE(edited);
        EXPECT_EQ(count->total, SearchEngine::run(query, index, std::nullopt, {})->size());
    }
}

// A search of the live index tells the request it answers that it is heavy when most names hold its
// word, whether it counts, lists the first few or lists them all, and never for a rare word.
TEST_F(StretchedSearch, ASearchOfAWordMostNamesHoldTellsItsRequestHeavy) {
    const std::function<void(const SearchQuery&)> searches[] = {
        [&](const SearchQuery& query) { SearchEngine::countInStretches(query, guarded, {}, 0); },
        [&](const SearchQuery& query) { SearchEngine::runHeadInStretches(query, guarded, {}, 50, 51); },
        [&](const SearchQuery& query) {
            EXPECT_TRUE(SearchEngine::runInStretches(query, guarded, {}, SIZE_MAX,
                                                     [](const FileIndex&, std::vector<int32_t>) {}));
        },
    };
    for (const auto& [text, heavy] : {std::pair{"note", true}, {"note-31337", false}, {"zqxj", false}}) {
        for (const auto& search : searches) {
            bool told = false;
            const RequestLoad::Listening listening([&] { told = true; });
            search(SearchQuery(text, false));
            EXPECT_EQ(told, heavy) << text;
        }
    }
}

// A search asked to stop stops between its stretches and answers nothing.
TEST_F(StretchedSearch, ACancelledSearchStopsAndFinishesNothing) {
    const Found found = search("note", nullptr, StopToken([] { return true; }));
    EXPECT_FALSE(found.finished);
    EXPECT_TRUE(found.ids.empty());
}

}  // namespace
}  // namespace zarvo
