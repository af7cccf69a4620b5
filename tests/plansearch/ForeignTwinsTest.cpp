// Descriptions in the packs' languages find what their English twins find first, on a home of dated
// files where the named file sits among many others of its period.

#include <string>

#include <gtest/gtest.h>

#include "plansearch/PlanDispatch.h"
#include "plansearch/RulesPlan.h"
#include "platform/Calendar.h"
#include "support/FakeLanguageRecognizer.h"
#include "support/FakeTextSearch.h"
#include "support/IndexBuilder.h"
#include "support/StandaloneModel.h"

namespace zarvo {
namespace {

// Wednesday 14 May 2025, 12:00 in Berlin.
constexpr double now = 1'747'216'800;
constexpr uint32_t day = 86'400;
constexpr uint32_t june2024 = 1'717'236'000;  // 1 June 2024
constexpr uint32_t threeDaysAgo = 1'746'957'600;  // 11 May 2025, 12:00

class ForeignTwinsTest : public ::testing::Test, protected test::StandaloneModel {
protected:
    test::FakeTextSearch noTextSearch;
    test::ScopedTextSearch installed{&noTextSearch};
    test::ScopedPreferredLanguages preferred;
    Calendar::ScopedPin pin{"Europe/Berlin", "en_GB", std::string("GB")};
    test::IndexBuilder files;
    int32_t folder = -1;

    void SetUp() override {
        folder = files.add({.name = "files", .folder = true});
        // The named files come first, so that an order by id alone would not put them first.
        add("tax-return-2024.pdf", june2024);
        add("receipt-bakery.pdf", threeDaysAgo);
        add("tax notes 2019.txt", 1'560'000'000);
        add("receipt-old.pdf", 1'680'000'000);
        for (uint32_t i = 0; i < 60; ++i) add("holiday " + std::to_string(i) + ".jpg", june2024 + (i + 1) * day);
        for (uint32_t i = 0; i < 30; ++i) add("screen " + std::to_string(i) + ".png", threeDaysAgo + i * 60);
        files.installIn(model);
    }
    void add(const std::string& name, uint32_t mtime) {
        files.add({.name = name, .in = folder, .size = 100, .mtime = mtime});
    }

    std::string first(const std::string& description) {
        const SearchPlan plan = AISearch::rulesPlan(description, model.reader(), now);
        const auto result = AISearch::run(plan, model.reader(), StopToken{});
        if (!result || result->first.empty()) return "(nothing)";
        return std::string(files.index().name(result->first.front()));
    }
};

TEST_F(ForeignTwinsTest, FindWhatTheirEnglishTwinsFindFirst) {
    const struct {
        const char* description;
        const char* english;
        const char* file;
    } cases[] = {
        {"die Steuererklärung vom letzten Jahr", "the tax return from last year", "tax-return-2024.pdf"},
        {"la ricevuta di tre giorni fa", "the receipt from three days ago", "receipt-bakery.pdf"},
        {"el recibo de hace tres días", "the receipt from three days ago", "receipt-bakery.pdf"},
        {"le reçu d'il y a trois jours", "the receipt from three days ago", "receipt-bakery.pdf"},
        {"o recibo de três dias atrás", "the receipt from three days ago", "receipt-bakery.pdf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(first(c.english), c.file) << c.english;
        EXPECT_EQ(first(c.description), c.file) << c.description;
    }
}

// The English that a pack gives for the user's word is the user's own; the word's family is not.
TEST_F(ForeignTwinsTest, PartnersOfAWordThatAPackReadsAreTheUsersOwn) {
    const SearchPlan german = AISearch::rulesPlan("die Steuererklärung vom letzten Jahr", model.reader(), now);
    ASSERT_EQ(german.names.size(), 1u);
    const std::vector<std::string>& group = german.names[0];
    ASSERT_TRUE(german.own);
    ASSERT_NE(std::find(group.begin(), group.end(), "tax"), group.end());
    EXPECT_EQ((*german.own)[0], std::find(group.begin(), group.end(), "tax") - group.begin() + 1);

    // An English description keeps its partners as added words.
    add("facture-2024.pdf", june2024);
    files.installIn(model);
    const SearchPlan english = AISearch::rulesPlan("invoice", model.reader(), now);
    ASSERT_EQ(english.names.size(), 1u);
    ASSERT_NE(std::find(english.names[0].begin(), english.names[0].end(), "facture"), english.names[0].end());
    EXPECT_EQ(english.own, std::vector<int64_t>{2});
}

}  // namespace
}  // namespace zarvo
