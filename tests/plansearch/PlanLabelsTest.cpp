/*
 * Checks the text that AISearch::describe makes of a plan and the label that AISearch::kindLabel
 * gives a single kind. The plans are built in memory and never run, so no index or model is
 * needed. Cases are gathered in a list and compared in one loop at the end; each holds a copy of
 * its plan, which lets a block change the plan and add it again. The expected texts fix the order
 * of the parts: names, kinds, time, place, then the note on what was ignored.
 */
#include "plansearch/PlanLabels.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// The answer when no part of the plan gives any words. It also stands in front of the note when
// the only part was relaxed away.
const std::string nothing = "Not sure what to look for. Try a word from the name, a file type or a time.";

SearchPlan invoicePlan() {
    SearchPlan plan;
    // No own counts are set, and "bill" still makes the short label speak of similar words.
    plan.names = {{"invoice", "bill"}};
    plan.kinds = {"pdf"};
    // The bounds do not show in the label; the time is worded from timeLabel alone.
    plan.after = 1000;
    plan.before = 2000;
    plan.timeLabel = "last week";
    plan.place = "downloads";
    return plan;
}

TEST(PlanLabels, EveryShapeOfPlan) {
    struct Case {
        std::string name;
        SearchPlan plan;
        std::vector<std::string> relaxed;
        bool detailed;
        std::string label;
    };
    std::vector<Case> cases;
    // The detailed flag changes the wording of the names; the kinds, time and place read the same
    // as in the short case below.
    cases.push_back({"detailed",
                     invoicePlan(),
                     {},
                     true,
                     "Names with invoice (or bill) \u00B7 PDFs \u00B7 Last week \u00B7 In Downloads"});
    cases.push_back({"short",
                     invoicePlan(),
                     {},
                     false,
                     "Searching names and similar words \u00B7 PDFs \u00B7 Last week \u00B7 In Downloads"});
    // A relaxed time or place loses its own part and is named in the closing note instead, with
    // "are" for two facets and "is" for one.
    cases.push_back({"relaxed time and place",
                     invoicePlan(),
                     {"time", "place"},
                     false,
                     "Searching names and similar words \u00B7 PDFs \u00B7 No exact match, so the time and the folder "
                     "are ignored"});
    cases.push_back({"relaxed time",
                     invoicePlan(),
                     {"time"},
                     false,
                     "Searching names and similar words \u00B7 PDFs \u00B7 In Downloads \u00B7 No exact match, so the "
                     "time is ignored"});
    {
        // The note names just the facets that the plan has: the place is gone and "colour" is no
        // facet, so both are passed over. A relaxed kind is named in the note while its own part
        // stays.
        SearchPlan plan = invoicePlan();
        plan.place.reset();
        cases.push_back({"relaxed facet the plan lacks",
                         plan,
                         {"time", "place", "kind", "colour"},
                         false,
                         "Searching names and similar words \u00B7 PDFs \u00B7 No exact match, so the time and the "
                         "file type are ignored"});
    }
    {
        // Plurals and other spellings of the first word are not similar words, so the short label
        // does not mention them and the detailed one leaves them out.
        SearchPlan plan;
        plan.names = {{"photo", "photos"}, {"colour", "color", "colours", "colors"}};
        cases.push_back({"variants only", plan, {}, false, "Searching names"});
        cases.push_back({"variants only, detailed", plan, {}, true, "Names with photo, colour"});
    }
    {
        // Of seven words, the first leads and the next four follow in brackets; "fattura" is past
        // the limit.
        SearchPlan plan;
        plan.names = {{"invoice", "bill", "facture", "rechnung", "factura", "fattura", "invoices"}};
        cases.push_back(
            {"four alternatives at most", plan, {}, true, "Names with invoice (or bill, facture, rechnung, factura)"});
    }
    {
        SearchPlan plan;
        plan.names = {{"tax"}};
        plan.kinds = {"image", "code", "text", "app", "audio", "design", "spreadsheet"};
        cases.push_back({"kind labels",
                         plan,
                         {},
                         false,
                         "Searching names \u00B7 Images or code files or text files or apps or audio or design files "
                         "or spreadsheets"});
    }
    {
        // Unlike photo and photos, "tax" is listed as an alternative to "taxes". The short form
        // leaves the names out altogether.
        SearchPlan plan;
        plan.holds = true;
        plan.names = {{"taxes", "tax"}};
        cases.push_back({"folders holding, short", plan, {}, false, "Folders of files"});
        cases.push_back({"folders holding, detailed", plan, {}, true, "Folders of files \u00B7 Named taxes (or tax)"});
        // The wording depends on whether holds is set, not on its value.
        plan.holds = false;
        plan.kinds = {"pdf", "image"};
        cases.push_back(
            {"holds false reads the same", plan, {}, true, "Folders of PDFs or images \u00B7 Named taxes (or tax)"});
    }
    {
        SearchPlan plan;
        plan.content = "quarterly";
        plan.size = "large";
        cases.push_back({"content and size", plan, {}, false, "Containing \u201Cquarterly\u201D \u00B7 Largest first"});
    }
    {
        // Empty content counts as no content and adds no part.
        SearchPlan plan;
        plan.content = "";
        plan.size = "small";
        cases.push_back({"only small", plan, {}, false, "Smallest first"});
    }
    {
        SearchPlan plan;
        plan.recency = "newest";
        cases.push_back({"newest", plan, {}, false, "Newest first"});
        // The plan now has both a recency and a size, and the size alone is worded.
        plan.recency = "oldest";
        plan.size = "large";
        cases.push_back({"size before recency", plan, {}, false, "Largest first"});
    }
    {
        // Any set recency other than "newest" falls to the second wording, as this unknown value
        // shows.
        SearchPlan plan;
        plan.recency = "whenever";
        cases.push_back({"other recency", plan, {}, false, "Oldest first"});
    }
    {
        SearchPlan plan;
        plan.place = "icloud";
        cases.push_back({"icloud", plan, {}, false, "In iCloud Drive"});
        // Each word gets a capital and the rest is lowered, whereas "icloud" above has a fixed
        // name.
        plan.place = "mY dOWNLOADS";
        cases.push_back({"capitalised words", plan, {}, false, "In My Downloads"});
        cases.push_back(
            {"place relaxed", plan, {"place"}, false, nothing + " \u00B7 No exact match, so the folder is ignored"});
    }
    {
        // The first letter takes two bytes in UTF-8, so raising it has to work on the whole
        // character and not on its first byte.
        SearchPlan plan;
        plan.timeLabel = "\u00E9t\u00E9 2023";
        cases.push_back({"time label of another script", plan, {}, false, "\u00C9t\u00E9 2023"});
    }
    cases.push_back({"empty", SearchPlan{}, {}, false, nothing});
    // With nothing in the plan to ignore, there is no note either.
    cases.push_back({"empty, every facet relaxed", SearchPlan{}, {"time", "place", "kind"}, true, nothing});

    for (const Case& c : cases) EXPECT_EQ(AISearch::describe(c.plan, c.relaxed, c.detailed), c.label) << c.name;
}

TEST(PlanLabels, KindLabels) {
    // Case does not matter, audio takes no plural, and an empty kind leaves the bare ending.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"pdf", "PDFs"},
        {"image", "images"},
        {"code", "code files"},
        {"text", "text files"},
        {"app", "apps"},
        {"audio", "audio"},
        {"design", "design files"},
        {"folder", "folders"},
        {"spreadsheet", "spreadsheets"},
        {"PDF", "PDFs"},
        {"", "s"},
    };
    for (const auto& [kind, label] : table) EXPECT_EQ(AISearch::kindLabel(kind), label) << kind;
}

}  // namespace
}  // namespace zarvo
