#include "search/Vocabulary.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "index/FileIndex.h"
#include "index/IndexReader.h"
#include "support/IndexBuilder.h"
#include "support/TestSupport.h"
#include "platform/RegularFile.h"

namespace zarvo {
namespace {

// An index with one root and, below it, each name as many times as asked.
FileIndex indexOf(const std::vector<std::pair<std::string, int>>& names) {
    FileIndex index;
    test::addRoot(index, "/");
    for (const auto& [name, times] : names)
        for (int i = 0; i < times; ++i) test::add(index, {.name = name, .in = 0});
    return index;
}

std::shared_ptr<const Vocabulary> vocabularyOf(const FileIndex& index) {
    return Vocabulary::build(index.lower, index.lowerOff, index.flags, TimePoint{});
}

std::map<std::string, int> countsOf(const Vocabulary& vocabulary) {
    std::map<std::string, int> counts;
    for (const auto& word : vocabulary.words) {
        counts[std::string(word.text)] = word.count;
        EXPECT_EQ(word.key, Vocabulary::soundKey(word.text));
    }
    return counts;
}

TEST(Vocabulary, SoundKeys) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"cat", "kt"},      {"kat", "kt"},      {"phone", "fn"}, {"summer", "smr"}, {"yellow", "al"},
        {"receive", "rkv"}, {"recieve", "rkv"}, {"hello", "hl"}, {"whale", "wl"},   {"graph", "grf"},
        {"ph", "f"},        {"top", "tp"},      {"zoo", "s"},    {"queue", "k"},    {"chic", "k"},
        {"aa", "a"},        {"ab", "ab"},       {"", ""},        {"pphh", "pf"},    {"batter", "btr"},
    };
    for (const auto& [word, key] : cases) EXPECT_EQ(Vocabulary::soundKey(word), key) << word;
}

TEST(Vocabulary, DistanceExamples) {
    struct Case {
        const char* a;
        const char* b;
        int limit;
        int expected;
    };
    const std::vector<Case> cases = {
        {"", "abc", 5, 3},           {"abc", "", 5, 3},  {"abc", "abc", 0, 0},
        {"kitten", "sitting", 5, 3}, {"ca", "ac", 2, 1}, {"recieve", "receive", 3, 1},
        {"abc", "ca", 3, 3},  // optimal string alignment: no substring is edited twice
        {"a", "abcd", 2, 3},  // lengths too far apart: limit + 1
        {"aaaa", "bbbb", 1, 2},  // gives up once a whole row exceeds the limit
    };
    for (const auto& c : cases) EXPECT_EQ(Vocabulary::distance(c.a, c.b, c.limit), c.expected) << c.a << " " << c.b;
}

int referenceDistance(const std::string& a, const std::string& b) {
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
    for (size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

TEST(Vocabulary, DistanceAgreesWithAPlainReferenceOnRandomStrings) {
    std::mt19937 random(20240607);
    std::uniform_int_distribution<int> length(0, 8), letter(0, 2), limitOf(0, 4);
    auto word = [&] {
        std::string s(static_cast<size_t>(length(random)), 'a');
        for (char& c : s) c = static_cast<char>('a' + letter(random));
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string a = word(), b = word();
        const int limit = limitOf(random);
        const int expected = referenceDistance(a, b);
        const int got = Vocabulary::distance(a, b, limit);
        // Within the limit the answer is exact; beyond it, any value above the limit will do.
        if (expected <= limit) EXPECT_EQ(got, expected) << a << " " << b << " " << limit;
        else EXPECT_GT(got, limit) << a << " " << b << " " << limit;
    }
}

TEST(Vocabulary, BuildCountsLetterRunsOfTwoToTwentyFourLetters) {
    FileIndex index = indexOf({{"Annual Report 2023.pdf", 1},
                               {"report-report", 1},
                               {"x y", 1},
                               {"stra\xC3\x9F"
                                "e",
                                1},
                               {std::string(25, 'q') + " " + std::string(24, 'z'), 1},
                               {"Projects", 1}});
    const int32_t folder = test::add(index, {.name = "folders", .in = 0, .folder = true});
    test::add(index, {.name = "deleted words", .in = folder});
    index.remove(static_cast<int32_t>(index.count() - 1));
    test::add(index, {.name = ".hidden noisy", .in = 0});
    const auto counts = countsOf(*vocabularyOf(index));
    const std::map<std::string, int> expected = {
        {"annual", 1},   {"report", 3},  {"pdf", 1}, {"stra", 1}, {std::string(24, 'z'), 1},
        {"projects", 1}, {"folders", 1},
    };
    EXPECT_EQ(counts, expected);
}

struct VariantCase {
    const char* word;
    std::vector<std::pair<std::string, int>> vocabulary;
    int max;
    std::vector<std::string> expected;
};

class Variants : public ::testing::TestWithParam<VariantCase> {};

TEST_P(Variants, FollowKeyLengthAndDistanceThresholds) {
    const VariantCase& c = GetParam();
    const auto vocabulary = vocabularyOf(indexOf(c.vocabulary));
    EXPECT_EQ(vocabulary->variants(c.word, c.max), c.expected) << c.word;
}

INSTANTIATE_TEST_SUITE_P(
    Vocabulary, Variants,
    ::testing::Values(
        // Too short to vary, and the word itself is never a variant.
        VariantCase{"a", {{"ab", 1}, {"aa", 1}}, 6, {}}, VariantCase{"receive", {{"receive", 50}}, 6, {}},
        // recieve and receive share the key rkv and the first letter: one transposition away.
        VariantCase{"recieve", {{"receive", 5}, {"deceive", 1}}, 6, {"receive", "deceive"}},
        // Three letters: only the same key and first letter, 3 to 6 letters, within 3 edits.
        VariantCase{
            "cat", {{"coat", 1}, {"cart", 9}, {"kat", 9}, {"catalog", 9}, {"ca", 9}, {"cut", 2}}, 6, {"cut", "coat"}},
        // Six letters: nothing shorter than 5; seven letters: nothing shorter than 6.
        VariantCase{"garden", {{"gardn", 1}, {"gard", 9}}, 6, {"gardn"}},
        VariantCase{"gardens", {{"gardns", 1}, {"gardn", 9}}, 6, {"gardns"}},
        // A frequent word two edits away beats a rare one at one edit once it is 1.5 times as frequent.
        VariantCase{"abcdefg", {{"abcdefh", 10}, {"abcdezz", 16}}, 6, {"abcdezz", "abcdefh"}},
        VariantCase{"abcdefg", {{"abcdefh", 10}, {"abcdezz", 14}}, 6, {"abcdefh", "abcdezz"}},
        // Equal scores: the shorter text first.
        VariantCase{"abcdefg", {{"abcdefgh", 4}, {"abcdefx", 4}}, 6, {"abcdefx", "abcdefgh"}},
        // Four to six letters off the key: one edit at most; seven and more: two.
        VariantCase{"bottle", {{"battle", 3}, {"bitter", 3}}, 6, {"battle"}},
        VariantCase{"max", {{"abcdefx", 1}}, 0, {}},
        // Four letters: one edit off the key, and nothing shorter than four letters.
        VariantCase{"boat", {{"goat", 2}, {"bot", 9}, {"bolts", 1}}, 6, {"goat"}},
        // On the key, a text may be three bytes longer than the word, and no more.
        VariantCase{"cat", {{"caaaat", 1}, {"caaaaat", 5}}, 6, {"caaaat"}},
        VariantCase{"printer", {{"printre", 2}, {"pointer", 3}, {"painter", 1}}, 2, {"pointer", "printre"}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.word) + "_" + std::to_string(caseInfo.index); });

// The pipeline builds no vocabulary for words that none could vary: a byte other than a to z costs an
// edit against every vocabulary word. Words it lets through keep their variants.
TEST(Vocabulary, OnlyWordsThatNoVocabularyCanVaryAreTurnedAway) {
    const auto vocabulary = vocabularyOf(indexOf({{"report", 3}, {"reports", 2}, {"invoice", 2}}));
    const struct {
        const char* word;
        bool may;
        std::vector<std::string> variants;
    } cases[] = {
        {"rep0rt", true, {"report"}},
        {"rep0rt5", true, {"report", "reports"}},  // two edits
        {"in\xC3\xA9oice", true, {"invoice"}},  // each byte of the é costs an edit
        {"1nv01c3", false, {}},
        {"r", false, {}},
        {"invoice14826", false, {}},
        {"2023", false, {}},
        {"\xE5\x86\x99\xE7\x9C\x9F", false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Vocabulary::mayHaveVariants(c.word), c.may) << c.word;
        EXPECT_EQ(vocabulary->variants(c.word, 6), c.variants) << c.word;
    }
}

class VocabularyCache : public ::testing::Test {
protected:
    ReadWriteLock lock;
    ManualClock clock;
    // Each test uses serials of its own: the cache is one for the whole process.
    static uint64_t freshSerial() {
        static uint64_t next = 1'000'000;
        return next += 10;
    }
};

TEST_F(VocabularyCache, SameIndexWithinTheLifetimeIsTheSameVocabulary) {
    FileIndex index = indexOf({{"holiday photos", 1}});
    uint64_t serial = freshSerial();
    const auto first = Vocabulary::current(IndexReader(lock, index, serial), clock);
    clock.advance(seconds(899));
    test::add(index, {.name = "brandnew", .in = 0});  // edits of the same index wait for the lifetime
    EXPECT_EQ(Vocabulary::current(IndexReader(lock, index, serial), clock), first);
    clock.advance(seconds(1));
    const auto expired = Vocabulary::current(IndexReader(lock, index, serial), clock);
    EXPECT_NE(expired, first);
    EXPECT_TRUE(countsOf(*expired).contains("brandnew"));
}

// Callers that come while the vocabulary is built share that build: the first ones wait for it, and
// once it has grown old, those that come while it is built again take the old one.
TEST_F(VocabularyCache, CallersDuringABuildShareIt) {
    std::vector<std::pair<std::string, int>> names;
    for (int i = 0; i < 60000; ++i) names.emplace_back("report draft " + std::to_string(i) + " notes", 1);
    FileIndex index = indexOf(names);
    const uint64_t serial = freshSerial();
    const auto askedTogether = [&] {
        std::vector<std::shared_ptr<const Vocabulary>> got(8);
        std::atomic<int> ready{0};
        std::vector<std::thread> callers;
        for (auto& vocabulary : got)
            callers.emplace_back([&] {
                ++ready;
                while (ready < static_cast<int>(got.size())) {}
                vocabulary = Vocabulary::current(IndexReader(lock, index, serial), clock);
            });
        for (std::thread& caller : callers) caller.join();
        return got;
    };
    const auto first = askedTogether();
    EXPECT_EQ(std::count(first.begin(), first.end(), first.front()), static_cast<std::ptrdiff_t>(first.size()));
    clock.advance(seconds(900));
    const auto again = askedTogether();
    // One build again, the others given the one there was.
    std::set<std::shared_ptr<const Vocabulary>> distinct(again.begin(), again.end());
    distinct.erase(first.front());
    EXPECT_EQ(distinct.size(), 1u);
    EXPECT_NE(Vocabulary::current(IndexReader(lock, index, serial), clock), first.front());
}

TEST_F(VocabularyCache, AReplacedIndexIsBuiltAgainAtOnce) {
    FileIndex index = indexOf({{"holiday photos", 1}});
    uint64_t serial = freshSerial();
    const auto first = Vocabulary::current(IndexReader(lock, index, serial), clock);
    // Replaced in place, as the model does: same address, new serial.
    index = indexOf({{"tax return", 1}});
    ++serial;
    const auto second = Vocabulary::current(IndexReader(lock, index, serial), clock);
    EXPECT_NE(second, first);
    EXPECT_EQ(countsOf(*second), (std::map<std::string, int>{{"tax", 1}, {"return", 1}}));
    EXPECT_EQ(countsOf(*first), (std::map<std::string, int>{{"holiday", 1}, {"photos", 1}}));
}

// An index that nothing edits is read in place; the words must be those a copy gives, and the
// result is cached like any other.
TEST_F(VocabularyCache, AnIndexReadInPlaceGivesTheWordsOfACopy) {
    const FileIndex index = indexOf({{"holiday photos", 2}, {"tax return", 1}, {"tax.pdf", 1}});
    const uint64_t copiedSerial = freshSerial();
    const auto copied = Vocabulary::current(IndexReader(lock, index, copiedSerial), clock);
    const uint64_t serial = freshSerial();
    const std::atomic<bool> unstarted{false};
    const auto inPlace = Vocabulary::current(IndexReader(lock, index, serial, &unstarted), clock);
    EXPECT_NE(inPlace, copied);
    EXPECT_EQ(countsOf(*inPlace), countsOf(*copied));
    EXPECT_EQ(Vocabulary::current(IndexReader(lock, index, serial, &unstarted), clock), inPlace);
}

// The saved index read in place for one search keeps its vocabulary in a note beside the file, once
// the file is settled: later searches read the note, with the words and variants of a build. A note
// that does not name the file as it stands, or holds no words, is built anew.
TEST_F(VocabularyCache, ASavedIndexReadInPlaceKeepsItsVocabularyBesideTheFile) {
    test::TempDir dir;
    const std::string path = (dir / "index.bin").string();
    const std::string note = path + ".words";
    const FileIndex saved = indexOf({{"annual report", 3}, {"reports", 2}, {"tax return", 1}});
    const auto built = vocabularyOf(saved);
    test::writeFile(path, saved.serialize(1));
    const std::atomic<bool> unstarted{false};
    const auto search = [&] {
        auto read = FileIndex::readFile(path, FileIndex::Reading::mapped);
        EXPECT_TRUE(read.has_value());
        const uint64_t serial = freshSerial();
        return Vocabulary::current(IndexReader(lock, read->first, serial, &unstarted), clock);
    };
    const auto expectBuiltWords = [&](const Vocabulary& vocabulary, const char* what) {
        EXPECT_EQ(countsOf(vocabulary), countsOf(*built)) << what;
        EXPECT_EQ(vocabulary.variants("reprot", 6), built->variants("reprot", 6)) << what;
    };
    expectBuiltWords(*search(), "a fresh file");
    EXPECT_FALSE(std::filesystem::exists(note)) << "a file changed within a tick could keep its times";

    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    ASSERT_TRUE(test::eventually([&] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return now.tv_sec > status.st_ctim.tv_sec + 2;
    }));
    expectBuiltWords(*search(), "the build that notes it");
    ASSERT_TRUE(std::filesystem::exists(note));
    const std::string noted = readRegularFile(note, size_t{1} << 20).value_or("");
    // The note's words are read: words of its own show, as long as it names the file.
    std::string planted = noted;
    planted.replace(planted.find("annual"), 6, "annuel");
    test::writeFile(note, planted);
    EXPECT_TRUE(countsOf(*search()).contains("annuel"));
    std::string otherFile = noted;
    char& device = otherFile[noted.find('\n') + 1];
    device = device == '9' ? '8' : '9';
    for (const std::string& bad : {noted.substr(0, noted.size() - 1), noted + "x", otherFile}) {
        test::writeFile(note, bad);
        expectBuiltWords(*search(), "a note cut, grown or of another file");
    }
}

}  // namespace
}  // namespace zarvo
