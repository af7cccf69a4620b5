/*
 * Checks the JSON form of SearchPlan in both directions: what encode writes, what decode reads
 * back, and which input each refuses with CodingError. The tests share a plan with every key
 * filled in, a comparison that goes field by field, and a helper that lists an object's keys in
 * written order. A new plan field has to be added to the sample plan, the comparison and the
 * expected key list together, or the tests will not notice when it is lost.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "describe/SearchPlan.h"

namespace zarvo {
namespace {

using nlohmann::json;

// Fills every key that encode can write, so a field dropped on the way shows up as a difference
// from an absent one.
SearchPlan fullPlan() {
    SearchPlan plan;
    plan.names = {{"invoice", "invoices"}, {"plumber", "plumbers"}};
    plan.kinds = {"pdf", "image"};
    // Quarters and halves are exact in binary, so the fraction survives the trip through text and
    // can be compared for equality.
    plan.after = 1'700'000'000.25;
    plan.before = 1'700'086'400.5;
    plan.timeLabel = "changed since yesterday";
    plan.place = "downloads";
    plan.content = "budget review";
    plan.names_proper = std::vector<std::string>{"john"};
    plan.dateWords = std::vector<std::string>{"march", "2024"};
    // Descending on purpose for the comparison: a reader or writer that sorted the list would
    // return {1, 2} and fail.
    plan.own = std::vector<int64_t>{2, 1};
    plan.size = "large";
    plan.head = 1;
    plan.holds = true;
    // A present false must not be confused with an absent value, so one flag is true and the other
    // false.
    plan.mine = false;
    plan.coreAfter = 1'700'010'000;
    plan.coreBefore = 1'700'020'000;
    plan.recency = "newest";
    return plan;
}

// Compares field by field so that a failure names the field. An absent optional equals only
// another absent one, never a present false or zero.
void expectSamePlan(const SearchPlan& a, const SearchPlan& b) {
    EXPECT_EQ(a.names, b.names);
    EXPECT_EQ(a.kinds, b.kinds);
    EXPECT_EQ(a.after, b.after);
    EXPECT_EQ(a.before, b.before);
    EXPECT_EQ(a.timeLabel, b.timeLabel);
    EXPECT_EQ(a.place, b.place);
    EXPECT_EQ(a.content, b.content);
    EXPECT_EQ(a.names_proper, b.names_proper);
    EXPECT_EQ(a.dateWords, b.dateWords);
    EXPECT_EQ(a.own, b.own);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.head, b.head);
    EXPECT_EQ(a.holds, b.holds);
    EXPECT_EQ(a.mine, b.mine);
    EXPECT_EQ(a.coreAfter, b.coreAfter);
    EXPECT_EQ(a.coreBefore, b.coreBefore);
    EXPECT_EQ(a.recency, b.recency);
}

// Needs ordered_json, whose items come in the order they were inserted. The plain json type sorts
// its keys and would hide the written order.
std::vector<std::string> keysOf(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// The two lists are written even when empty because decode requires both keys. An absent optional
// leaves no key at all, not a null.
TEST(SearchPlanJson, EmptyPlanWritesOnlyNamesAndKinds) {
    EXPECT_EQ(SearchPlan().encode().dump(), R"({"names":[],"kinds":[]})");
}

TEST(SearchPlanJson, WritesPresentFieldsInFieldOrder) {
    nlohmann::ordered_json written = fullPlan().encode();
    const std::vector<std::string> expected = {
        "names", "kinds", "after", "before", "timeLabel", "place",     "content",    "names_proper", "dateWords",
        "own",   "size",  "head",  "holds",  "mine",      "coreAfter", "coreBefore", "recency",
    };
    EXPECT_EQ(keysOf(written), expected);
    // The published key list is held to the same order as the written object, so the two cannot
    // drift apart.
    EXPECT_EQ(std::vector<std::string>(SearchPlan::codingKeys().begin(), SearchPlan::codingKeys().end()), expected);
    EXPECT_TRUE(written["after"].is_number_float());
    EXPECT_TRUE(written["head"].is_number_integer());
    EXPECT_TRUE(written["own"][0].is_number_integer());

    // With the fields in between absent, "mine" follows "kinds" directly.
    SearchPlan mineOnly;
    mineOnly.mine = true;
    EXPECT_EQ(mineOnly.encode().dump(), R"({"names":[],"kinds":[],"mine":true})");
}

TEST(SearchPlanJson, RoundTripKeepsEveryField) {
    SearchPlan plan = fullPlan();
    // Going through text and plain json also sorts the keys, so reading must not depend on their
    // order. The next line skips the text step.
    expectSamePlan(SearchPlan::decode(json::parse(plan.encode().dump())), plan);
    expectSamePlan(SearchPlan::decode(plan.encode()), plan);
    expectSamePlan(SearchPlan::decode(SearchPlan().encode()), SearchPlan());
}

TEST(SearchPlanJson, ReadsNullAndMissingAsAbsentAndFalseAsPresent) {
    // Also mixes in an unknown key, "explanation", which is passed over, and puts "kinds" before
    // "names".
    SearchPlan plan = SearchPlan::decode(json::parse(
        R"({"kinds":["pdf"],"explanation":"a model's note","after":null,"mine":false,"holds":null,"names":[["a"]]})"));
    EXPECT_EQ(plan.names, (std::vector<std::vector<std::string>>{{"a"}}));
    EXPECT_EQ(plan.kinds, std::vector<std::string>{"pdf"});
    EXPECT_FALSE(plan.after);
    EXPECT_FALSE(plan.holds);
    // Stops the test here if the value is absent, since the next line dereferences it.
    ASSERT_TRUE(plan.mine);
    EXPECT_FALSE(*plan.mine);

    SearchPlan minimal = SearchPlan::decode(json::parse(R"({"names":[],"kinds":[]})"));
    expectSamePlan(minimal, SearchPlan());
}

TEST(SearchPlanJson, ReadsIntegersWithZeroFractionAndDoublesWrittenAsIntegers) {
    // The parser types 1.0 as floating point and 5 as an integer, so decode has to convert in both
    // directions: head 1.0 becomes 1, after 5 becomes 5.0.
    SearchPlan plan =
        SearchPlan::decode(json::parse(R"({"names":[],"kinds":[],"head":1.0,"own":[2.0,3,-1],"after":5,"before":-2})"));
    EXPECT_EQ(plan.head, 1);
    EXPECT_EQ(plan.own, (std::vector<int64_t>{2, 3, -1}));
    EXPECT_EQ(plan.after, 5.0);
    EXPECT_EQ(plan.before, -2.0);

    // The largest int64_t has no exact double. Converted through one it would round up to
    // 9223372036854775808, which no longer fits.
    SearchPlan extreme = SearchPlan::decode(json::parse(R"({"names":[],"kinds":[],"head":9223372036854775807})"));
    EXPECT_EQ(extreme.head, std::numeric_limits<int64_t>::max());
}

TEST(SearchPlanJson, RefusesMissingRequiredKeysAndWrongTypes) {
    // Every text is valid JSON, so the exception must come from decode and not from the parser.
    // The numbers for head each break a different rule: 1.5 has a fraction, 1e30 is far out of
    // range, and 9223372036854775808 is one above the largest int64_t. Null counts as absent for
    // optional keys but is refused for the required ones.
    const char* refused[] = {
        R"({"names":[]})",
        R"({"kinds":[]})",
        R"({"names":null,"kinds":[]})",
        R"({"names":[],"kinds":null})",
        R"({"names":[],"kinds":[],"after":"yesterday"})",
        R"({"names":[],"kinds":[],"after":true})",
        R"({"names":[],"kinds":[],"head":1.5})",
        R"({"names":[],"kinds":[],"head":true})",
        R"({"names":[],"kinds":[],"head":"0"})",
        R"({"names":[],"kinds":[],"head":1e30})",
        R"({"names":[],"kinds":[],"head":9223372036854775808})",
        R"({"names":[],"kinds":[],"mine":1})",
        R"({"names":[],"kinds":[],"mine":"true"})",
        R"({"names":[],"kinds":[],"place":3})",
        R"({"names":[],"kinds":[],"names_proper":"john"})",
        R"({"names":[],"kinds":[],"names_proper":[null]})",
        R"({"names":[],"kinds":[],"own":[1,"2"]})",
        R"({"names":[],"kinds":[],"own":{}})",
        R"({"names":["invoice"],"kinds":[]})",
        R"({"names":[["invoice",1]],"kinds":[]})",
        R"({"names":[],"kinds":"pdf"})",
        R"({"names":[],"kinds":[["pdf"]]})",
        R"([])",
        R"("plan")",
        R"(null)",
    };
    for (const char* text : refused)
        EXPECT_THROW(SearchPlan::decode(json::parse(text)), SearchPlan::CodingError) << text;

    // A required key is required also when every other key is there.
    for (const char* key : {"names", "kinds"}) {
        // Encoded afresh for each key, so exactly one is missing at a time.
        nlohmann::ordered_json written = fullPlan().encode();
        written.erase(key);
        EXPECT_THROW(SearchPlan::decode(written), SearchPlan::CodingError) << key;
    }
}

// JSON has no way to write these values, and the library would write them as null, which decode
// reads as absent. Without the refusal a time bound would disappear silently.
TEST(SearchPlanJson, TimesThatAreNotFiniteAreRefused) {
    const double notFinite[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
    for (double value : notFinite) {
        // Pointers to members run the same check over all four time fields, each on a fresh plan
        // so that only one value is bad.
        for (auto field : {&SearchPlan::after, &SearchPlan::before, &SearchPlan::coreAfter, &SearchPlan::coreBefore}) {
            SearchPlan plan;
            plan.*field = value;
            EXPECT_THROW(plan.encode(), SearchPlan::CodingError) << value;
        }
        // Built in memory, because parsed text could not carry such a value as far as decode.
        json object = {{"names", json::array()}, {"kinds", json::array()}, {"coreAfter", value}};
        EXPECT_THROW(SearchPlan::decode(object), SearchPlan::CodingError) << value;
    }
    // JSON text has no NaN; the reader of the text refuses it before the plan is read.
    EXPECT_FALSE(json::accept(R"({"names":[],"kinds":[],"after":NaN})"));
}

TEST(SearchPlanJson, TextThatIsNotUtf8IsRefusedWhenWriting) {
    SearchPlan plan;
    // The byte e9 opens a three-byte sequence in UTF-8, but the string ends there. encode itself
    // must refuse it, before dump is called.
    plan.names = {{"caf\xe9"}};
    EXPECT_THROW(plan.encode(), SearchPlan::CodingError);
    SearchPlan label;
    label.timeLabel = "\xff";
    // Catches by hand instead of using EXPECT_THROW because the message is checked too: it has to
    // name the field at fault.
    try {
        label.encode();
        // Without this line the test would pass when nothing is thrown.
        ADD_FAILURE() << "a label that is not UTF-8 was written";
    } catch (const SearchPlan::CodingError& error) {
        EXPECT_NE(std::string(error.what()).find("timeLabel"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace zarvo
