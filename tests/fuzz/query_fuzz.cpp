// Any typed query is read, matched and filtered over a small fixed index without a crash, and the
// needle scan accepts exactly the entries that testing every entry one by one accepts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "index/FileIndex.h"
#include "search/QueryFilters.h"
#include "search/SearchEngine.h"
#include "search/SearchQuery.h"

namespace {

using zarvo::FileIndex;
using zarvo::QueryFilters;
using zarvo::SearchQuery;
namespace SearchEngine = zarvo::SearchEngine;

// Fixed, so an input is ranked the same on each run; the file times below that are not 0 count
// back from it.
constexpr uint32_t now = 1'718'193'600;

// /home/ann with a few files and folders of every kind the filters tell apart, some names outside ASCII.
FileIndex& fixedIndex() {
    // Built on the first call and never deleted, so all inputs share one index and pay for it
    // once.
    static FileIndex& index = *[] {
        auto* built = new FileIndex;
        const int32_t root = built->append("", -1, true, false, 0, 0);
        const int32_t home = built->append("home", root, true, false, 0, 0);
        const int32_t ann = built->append("ann", home, true, false, 0, 0);
        const int32_t docs = built->append("Docs", ann, true, false, 0, now - 86'400);
        const int32_t projects = built->append("Projects", ann, true, false, 0, now - 3'600);
        const int32_t hidden = built->append(".cache", ann, true, false, 0, 0);
        const int32_t photos = built->append("Fotos Überblick", ann, true, false, 0, 0);
        const char* inDocs[] = {"report.pdf",       "Annual Report 2023.PDF", "archive.tar.gz", "notes.",
                                "colour chart.png", "color chart.png",        "old report.pdf", "Ελληνικά.txt"};
        uint32_t mtime = now - 100'000;
        // The step is added before the value is passed: report.pdf gets now - 93'000 and the last
        // of the eight now - 44'000. The project files go on from there by 500 to now - 42'000, a
        // time that Makefile and report.tmp then share.
        for (const char* name : inDocs) built->append(name, docs, false, false, 1'000, mtime += 7'000);
        for (const char* name : {"main.c", "main.o", "docs.txt", "Makefile"})
            built->append(name, projects, false, false, 20'000, mtime += 500);
        built->append("report.tmp", hidden, false, false, 5, mtime);
        built->append("straße.jpg", photos, false, false, 3'000'000, now);
        built->append("写真 2024.heic", photos, false, false, 4'000'000, now - 10);
        built->append("e\xcc\x81t\xc3\xa9.mov", photos, false, false, 1, now - 20);
        built->append(".bashrc", ann, false, true, 1, 0);
        // Ids follow the order of appending from the root at 0, so 8 is "Annual Report 2023.PDF";
        // an entry added above it would move the bit to another file.
        built->flags[8] |= zarvo::EntryFlag::deleted;
        built->flags[static_cast<size_t>(hidden)] |= zarvo::EntryFlag::noisy;
        return built;
    }();
    return index;
}

// Terms nest, so a regex inside a group counts too; a term without terms of its own ends the
// recursion.
bool hasRegex(const std::vector<SearchQuery::Term>& terms) {
    for (const SearchQuery::Term& term : terms)
        if (term.kind == SearchQuery::Term::Kind::regex || hasRegex(term.terms)) return true;
    return false;
}

void check(const SearchQuery& query, FileIndex& index) {
    const auto ids = SearchEngine::run(query, index, std::nullopt, {});
    if (!ids) std::abort();  // nothing cancels this search

    // Regexes give up on time, so only regex-free queries have one right answer to compare with.
    if (!hasRegex(query.must) && !hasRegex(query.mustNot)) {
        const QueryFilters filters(query, index);
        const char* lower = index.lower.data();
        std::vector<int32_t> expected;
        // Starts at 1, so the search has to leave out the root as well, and walks upwards, so the
        // comparison below also demands ascending ids.
        for (int32_t id = 1; static_cast<size_t>(id) < index.count(); ++id) {
            // match is called here for the must terms only; whatever else the query shuts out has
            // to be refused by pass.
            bool accepted = filters.pass(id, index, lower);
            for (const SearchQuery::Term& term : query.must)
                accepted = accepted && SearchEngine::match(term, id, index, lower);
            if (accepted) expected.push_back(id);
        }
        if (expected != *ids) std::abort();
    }

    // Ranking and sorting may reorder the hits but not change their number; this is checked for
    // regex queries too.
    const std::vector<int32_t> ranked = SearchEngine::rank(*ids, query, index, now);
    if (ranked.size() != ids->size()) std::abort();
    for (const char* key : {"name", "size", "date", "folder"}) {
        if (SearchEngine::sort(ranked, key, true, index).size() != ids->size()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Runs once before the first input and replaces a value already set, so the home folder is the
    // index's /home/ann whoever runs the fuzzer.
    setenv("TOVRICK_HOME", "/home/ann", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t length) {
    const std::string_view text(reinterpret_cast<const char*>(data), length);
    FileIndex& index = fixedIndex();
    for (const bool excludeNoisy : {false, true}) {
        const SearchQuery query(text, excludeNoisy);
        (void)query.isEmpty();
        (void)query.plainWords();
        (void)query.otherSpellings();
        (void)query.primarySpellings();
        check(query, index);
    }
    return 0;
}
