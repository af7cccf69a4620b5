/*
 * Checks the pass that counts many words at once against a slow reference. A test builds an index
 * from a list of names, marks some of them noisy or deleted, and hands a list of probes to
 * WordHits::count. Count i belongs to probe i, so it is compared with what oneAtATime finds for
 * that probe alone. The marks have to be set before counting, because oneAtATime reads the flags
 * as they stand when it is called.
 */
#include "plansearch/WordHits.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index/FileIndex.h"
#include "support/IndexBuilder.h"

namespace zarvo {
namespace {

// Only a to z count: digits, punctuation, the 0 after a name and the bytes of é all end a word.
bool isLetter(char c) { return c >= 'a' && c <= 'z'; }

// One search per probe, occurrence after occurrence: what the pass must agree with.
int oneAtATime(const FileIndex& index, const WordHits::Probe& probe) {
    // Without this an empty word would match at every offset, and a word holding a 0 could match
    // across the end of one name and the start of the next.
    if (probe.word.empty() || probe.word.find('\0') != std::string::npos) return 0;
    const std::string lower(std::string_view(index.lower));
    int hits = 0;
    // The stop limits accepted hits, not occurrences looked at, and is tested first, so a stop of
    // 0 gives 0. Hits are counted per occurrence: a name holding the word twice adds 2.
    for (size_t at = lower.find(probe.word); at != std::string::npos && hits < probe.stop;
         at = lower.find(probe.word, at + 1)) {
        const size_t end = at + probe.word.size();
        // At offset 0 there is no byte before to look at. In "einvoice" the word sits after an e
        // and is passed over.
        if (at > 0 && isLetter(lower[at - 1])) continue;
        if (probe.wholeWord && end < lower.size() && isLetter(lower[end])) continue;
        const uint8_t flags = index.flags[static_cast<size_t>(index.indexForLowerOffset(at))];
        if (flags & (EntryFlag::deleted | EntryFlag::noisy)) continue;
        ++hits;
    }
    return hits;
}

FileIndex indexOf(const std::vector<std::string>& names) {
    FileIndex index;
    const int32_t root = test::addRoot(index);
    for (const std::string& name : names) test::add(index, {.name = name, .in = root, .size = 1, .mtime = 1});
    return index;
}

TEST(WordHits, CountsWordStartsAndWholeWordsInLiveNames) {
    FileIndex index = indexOf({"Invoice-2023.pdf", "einvoice.txt", "invoices", "my invoice", "invoicedraft",
                               "old_invoice", "hidden invoice", "gone invoice"});
    // The root takes index 0, so names count from 1: 7 is "hidden invoice" and 8 is "gone
    // invoice".
    index.flags[7] |= EntryFlag::noisy;
    index.remove(8);
    struct Case {
        std::string word;
        bool wholeWord;
        int stop;
        int expected;
    };
    // The 5 are "Invoice-2023.pdf", "invoices", "my invoice", "invoicedraft" and "old_invoice",
    // since an underscore is no letter. Asking for whole words drops the two that run on, leaving
    // 3.
    const std::vector<Case> cases = {
        {"invoice", false, 100, 5},  // not inside "einvoice", not in the noisy or deleted names
        {"invoice", true, 100, 3},  // "invoices" and "invoicedraft" go on with a letter
        {"invoice", false, 2, 2},  // stops
        {"invoicedraft", true, 100, 1},
        {"2023", true, 100, 1},  // after a hyphen
        {"pdf", true, 100, 1},
        {"", false, 100, 0},  // an empty word matches nothing
        {std::string("pdf\0inv", 7), false, 100, 0},  // would span two names
        {"nothing", false, 100, 0},
    };
    std::vector<WordHits::Probe> probes;
    for (const Case& c : cases) probes.push_back({c.word, c.wholeWord, c.stop});
    const std::vector<int> counts = WordHits::count(index, probes);
    ASSERT_EQ(counts.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(counts[i], cases[i].expected) << cases[i].word << (cases[i].wholeWord ? " whole" : "");
        // Holding the reference to the same fixed numbers gives the random tests below, which have
        // no others, something to rest on.
        EXPECT_EQ(counts[i], oneAtATime(index, probes[i])) << cases[i].word;
    }
}

// Words sharing prefixes, hits across the pass's blocks, noisy and deleted names: the one pass
// counts exactly what one search per word counts.
TEST(WordHits, OnePassAgreesWithOneSearchPerWord) {
    // A fixed seed and plain remainders give the same names on every run, so a failure can be
    // repeated.
    std::mt19937 random(18);
    const std::vector<std::string> pieces = {"paint", "painting", "painter", "pain", "ed", "s", "photo",   "photos",
                                             "pho",   "x",        "-",       " ",    ".",  "1", "\xc3\xa9"};
    std::vector<std::string> names;
    for (int i = 0; i < 60000; ++i) {
        std::string name;
        for (int k = 1 + static_cast<int>(random() % 4); k > 0; --k) name += pieces[random() % pieces.size()];
        names.push_back(name);
    }
    FileIndex index = indexOf(names);
    ASSERT_GT(index.lower.size(), 3u * 128 * 1024);
    // The two steps overlap now and then: entry 36 is both noisy and deleted, and must still be
    // left out just once.
    for (size_t id = 1; id < index.count(); id += 7) index.flags[id] |= EntryFlag::noisy;
    for (int32_t id = 3; id < static_cast<int32_t>(index.count()); id += 11) index.remove(id);

    std::vector<WordHits::Probe> probes;
    // Some words arise only where pieces meet, such as "painted" from "paint" and "ed". The 13
    // words, two modes and four stops make 104 probes; the stop of 1 << 30 is far beyond the
    // number of hits, so it leaves the count unlimited.
    for (const std::string word : {"paint", "painting", "paintings", "painted", "pain", "photo", "photos", "pho", "ph",
                                   "edx", "\xc3\xa9", "1paint", "s"}) {
        for (const bool whole : {false, true}) {
            for (const int stop : {1, 50, 2000, 1 << 30}) probes.push_back({word, whole, stop});
        }
    }
    const std::vector<int> counts = WordHits::count(index, probes);
    for (size_t i = 0; i < probes.size(); ++i) {
        EXPECT_EQ(counts[i], oneAtATime(index, probes[i]))
            << probes[i].word << (probes[i].wholeWord ? " whole" : "") << " stop " << probes[i].stop;
    }
}

// More words than the sieve has buckets, some of one or two bytes, some sharing their first bytes,
// with hits in the first and the last bytes of the buffer: still exactly one search per word.
TEST(WordHits, ManyWordsAtOnceAgreeWithOneSearchPerWord) {
    std::mt19937 random(1104);
    const std::vector<std::string> pieces = {"tax", "taxes", "budget", "report", "rapport", "zeugnis",
                                             "a",   "ab",    "b",      "draft",  "dra",     "r\xc3\xa9sum\xc3\xa9",
                                             "_",   " ",     "-",      ".pdf",   "9"};
    std::vector<std::string> names = {"a"};
    for (int i = 0; i < 30000; ++i) {
        std::string name;
        for (int k = 1 + static_cast<int>(random() % 3); k > 0; --k) name += pieces[random() % pieces.size()];
        names.push_back(name);
    }
    names.push_back("zeugnis b");
    FileIndex index = indexOf(names);
    // Starting at 2 in steps of 13 leaves both end names live: "a" is entry 1, and "zeugnis b" is
    // entry 30002, which the steps miss.
    for (size_t id = 2; id < index.count(); id += 13) index.flags[id] |= EntryFlag::noisy;

    // In these names é comes only after r or m, so it has to count 0, just like "nowhere" and
    // "zz".
    const std::vector<std::string> words = {
        "a",        "b",       "ab",      "tax",     "taxes", "budget",
        "report",   "rapport", "zeugnis", "draft",   "dra",   "r\xc3\xa9sum\xc3\xa9",
        "\xc3\xa9", "9",       "pdf",     "nowhere", "zz"};
    // The needles are counted rather than the words, because words sharing a prefix can melt into
    // one needle and leave too few to fill the buckets.
    ASSERT_GT(WordHits::needles(words).size(), 8u);
    std::vector<WordHits::Probe> probes;
    for (const std::string& word : words) {
        for (const bool whole : {false, true}) {
            for (const int stop : {1, 300, 1 << 30}) probes.push_back({word, whole, stop});
        }
    }
    const std::vector<int> counts = WordHits::count(index, probes);
    for (size_t i = 0; i < probes.size(); ++i) {
        EXPECT_EQ(counts[i], oneAtATime(index, probes[i]))
            << probes[i].word << (probes[i].wholeWord ? " whole" : "") << " stop " << probes[i].stop;
    }
}

// A pool's probes stop together once their counts add up to its stop; the others count on.
TEST(WordHits, PooledProbesStopTogether) {
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) names.push_back("report " + std::to_string(i));
    for (int i = 0; i < 40; ++i) names.push_back("reports " + std::to_string(i));
    for (int i = 0; i < 7; ++i) names.push_back("budget " + std::to_string(i));
    const FileIndex index = indexOf(names);
    struct Case {
        std::string what;
        std::vector<int> poolStops;
        std::vector<int> pools;  // of report, reports, budget, budgets
        int firstPoolTotal;  // expected sum of pool 0's counts
    };
    // Alone, the words count 3040, 40, 7 and 0, as "report" also begins "reports". The first pool
    // could thus reach 3080 but must end at exactly 1999, while the second pool runs out at 7. A
    // firstPoolTotal of -1 means no sum is checked.
    const std::vector<Case> cases = {
        {"common word and its rare plural", {1999}, {0, 0, -1, -1}, 1999},
        {"pool never full", {1999}, {-1, -1, 0, 0}, 7},
        {"stop of 0", {0}, {0, 0, -1, -1}, 0},
        {"pool beyond the stops", {}, {5, 5, -1, -1}, -1},
        {"two pools", {100, 1999}, {0, 0, 1, 1}, 100},
    };
    for (const Case& c : cases) {
        std::vector<WordHits::Probe> probes;
        const std::vector<std::string> words = {"report", "reports", "budget", "budgets"};
        // The stop of 4000 is above every word's own count, so only a pool can cut a count short.
        for (size_t i = 0; i < words.size(); ++i) probes.push_back({words[i], false, 4000, c.pools[i]});
        const std::vector<int> counts = WordHits::count(index, probes, c.poolStops);
        int total = 0;
        for (size_t i = 0; i < probes.size(); ++i) {
            const bool pooled = probes[i].pool >= 0 && static_cast<size_t>(probes[i].pool) < c.poolStops.size();
            if (!pooled) {
                EXPECT_EQ(counts[i], oneAtATime(index, probes[i])) << c.what << ": " << words[i];
                continue;
            }
            // How a pool's total is shared among its probes is left open; a probe just can't
            // exceed what it would find alone.
            EXPECT_LE(counts[i], oneAtATime(index, probes[i])) << c.what << ": " << words[i];
            if (probes[i].pool == 0) total += counts[i];
        }
        if (c.firstPoolTotal >= 0) {
            EXPECT_EQ(total, c.firstPoolTotal) << c.what;
        }
    }
}

// Nine-byte names ("invoices" and its 0) cut every block boundary of the pass at some name.
TEST(WordHits, HitsAcrossTheBlocksOfThePassCount) {
    const FileIndex index = indexOf(std::vector<std::string>(100000, "invoices"));
    const std::vector<int> counts =
        WordHits::count(index, {{"invoice", false, 1 << 30}, {"invoices", true, 1 << 30}, {"voices", false, 1 << 30}});
    // "voices" is in every name, but always after a letter, so it counts 0.
    EXPECT_EQ(counts, (std::vector<int>{100000, 100000, 0}));
    // Enough words for the sieve.
    const std::vector<int> sieved = WordHits::count(index, {{"invoice", false, 1 << 30},
                                                            {"invoices", true, 1 << 30},
                                                            {"voices", false, 1 << 30},
                                                            {"s", false, 1 << 30},
                                                            {"nvoices", false, 1 << 30},
                                                            {"in", true, 1 << 30}});
    EXPECT_EQ(sieved, (std::vector<int>{100000, 100000, 0, 0, 0, 0}));
}

TEST(WordHits, WordsSharingAPrefixAreFoundByOneSearch) {
    // A needle need not be a word that was asked for: "invoic" is merely what three words share.
    // "cvs" is covered by "cv", and the empty word gives no needle.
    EXPECT_EQ(WordHits::needles({"invoicing", "invoice", "invoices", "paint", "painter", "cv", "cvs", "tax", ""}),
              (std::vector<std::string>{"cv", "invoic", "paint", "tax"}));
    // The shared "dat" is not enough to join these two.
    EXPECT_EQ(WordHits::needles({"data", "date"}), (std::vector<std::string>{"data", "date"}));
}

}  // namespace
}  // namespace zarvo
