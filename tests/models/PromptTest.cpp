/*
 * Pins down the text and schema sent to a model and the reading of what comes back. The first
 * tests compare the request and the JSON schema with exact values; the later ones feed answers to
 * parse and parsePlan, which find the JSON object inside free text. Alternatives are read
 * leniently, with unusable items dropped, while a plan with a missing or mistyped known field is
 * refused as a whole.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/AIPrompt.h"

namespace zarvo {
namespace {

TEST(Prompt, TheAlternativesExchangeIsWordedExactly) {
    // Length, beginning and end together stand in for the complete text, so a change of wording in
    // the middle shows up through the count, which must then be updated with it.
    EXPECT_EQ(AIPrompt::alternativesInstructions.size(), 319u);
    EXPECT_TRUE(AIPrompt::alternativesInstructions.starts_with("You suggest other words a person may have used"));
    EXPECT_TRUE(AIPrompt::alternativesInstructions.ends_with("Reply with JSON only, one key per word."));
    EXPECT_EQ(AIPrompt::request({"invoice", "car"}, "the car invoice from last spring"),
              "Description: the car invoice from last spring\nWords: invoice, car");
    // The description is not trimmed: one space from the template and two typed ones make three
    // after the colon. Without words, the second line still stands, with nothing behind its label.
    EXPECT_EQ(AIPrompt::request({}, "  as typed  "), "Description:   as typed  \nWords: ");
}

TEST(Prompt, TheSchemaAsksForShortListsOfEveryWord) {
    // The repeated word tells the two parts of the schema apart: properties is an object and holds
    // "invoice" once, while required is a list and keeps both.
    const nlohmann::json schema = AIPrompt::schema({"invoice", "car", "invoice"});
    const nlohmann::json list = {{"type", "array"}, {"maxItems", 4}, {"items", {{"type", "string"}}}};
    EXPECT_EQ(schema, (nlohmann::json{{"type", "object"},
                                      {"properties", {{"invoice", list}, {"car", list}}},
                                      {"required", {"invoice", "car", "invoice"}}}));
    // The JSON library compares 4 and 4.0 as equal, so the comparison above would not notice a
    // floating-point limit.
    EXPECT_TRUE(schema["properties"]["car"]["maxItems"].is_number_integer());

    // A JSON value that was never filled would be null, so the empty object and the empty list are
    // checked by type as well as by size.
    const nlohmann::json none = AIPrompt::schema({});
    EXPECT_TRUE(none["properties"].is_object() && none["properties"].empty()) << none.dump();
    EXPECT_TRUE(none["required"].is_array() && none["required"].empty()) << none.dump();
}

TEST(Prompt, AlternativesAreReadFromTheOneObjectInTheAnswer) {
    struct Case {
        const char* answer;
        // Absent means the answer could not be read. An empty map is a valid reading, as for "{}".
        std::optional<Alternatives> read;
    };
    // The outcomes fit a cut from the first opening brace to the last closing one: a trailing ":}"
    // or a second object spoils the cut. Keys are lower-cased, values are kept as written, and
    // items that are not strings are dropped. When keys meet after lower-casing, the later one in
    // the text wins: "car" then "CAR" gives "b", whereas visiting the keys in byte order would put
    // "CAR" first and end with "a".
    const Case cases[] = {
        {"```json\n{\"Invoice\": [\"bill\", \"receipt\"]}\n```", Alternatives{{"invoice", {"bill", "receipt"}}}},
        {"{\"a\": [\"b\"]} Hope this helps! :}", std::nullopt},
        {"Here you go: {\"a\": [\"b\"]}\nHope this helps.", Alternatives{{"a", {"b"}}}},
        {"{\"car\": \"auto\"}", Alternatives{{"car", {}}}},
        {"{\"car\": [\"auto\", 3, null, \"Vehicle\", [\"x\"]]}", Alternatives{{"car", {"auto", "Vehicle"}}}},
        {"{\"a\": [\" B \"]}", Alternatives{{"a", {" B "}}}},
        {"{\"ÉTÉ\": [\"Summer\"]}", Alternatives{{"été", {"Summer"}}}},
        {"{\"a\": [\"}\"]}", Alternatives{{"a", {"}"}}}},
        {"{}", Alternatives{}},
        {"{\"car\": [\"a\"], \"car\": [\"b\"]}", Alternatives{{"car", {"b"}}}},
        {"{\"Car\": [\"a\"], \"car\": [\"b\"]}", Alternatives{{"car", {"b"}}}},
        {"{\"car\": [\"a\"], \"CAR\": [\"b\"]}", Alternatives{{"car", {"b"}}}},
        {"Sure! {\"a\": [\"b\"]} and {\"c\": [\"d\"]}", std::nullopt},
        {"[\"bill\"]", std::nullopt},
        {"} nothing here {", std::nullopt},
        {"no braces at all", std::nullopt},
        {"", std::nullopt},
        {"{\"a\": [\"b\"]", std::nullopt},
        {"{not json}", std::nullopt},
        {"{\"a\": [\"\xff\"]}", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(AIPrompt::parse(c.answer), c.read);
    }
}

TEST(Prompt, APlanIsReadByItsOwnRulesOrNotAtAll) {
    struct Case {
        const char* text;
        bool read;
    };
    // Both names and kinds must be present and of the right type. An unknown key is ignored and a
    // null head is accepted, but a head of 1.5 or an after of "yesterday" makes the whole plan
    // unreadable.
    const Case cases[] = {
        {"{\"names\": [[\"invoice\"]], \"kinds\": []}", true},
        {"```json\n{\"names\": [], \"kinds\": [\"pdf\"]}\n``` That is the plan.", true},
        {"{\"names\": [[\"invoice\"]], \"kinds\": [], \"colour\": \"red\", \"head\": null}", true},
        {"{\"names\": [[\"invoice\"]]}", false},
        {"{\"kinds\": []}", false},
        {"{}", false},
        {"{\"names\": [[\"invoice\"]], \"kinds\": \"pdf\"}", false},
        {"{\"names\": [[1]], \"kinds\": []}", false},
        {"{\"names\": [[\"a\"]], \"kinds\": [], \"after\": \"yesterday\"}", false},
        {"{\"names\": [[\"a\"]], \"kinds\": [], \"head\": 1.5}", false},
        {"[{\"names\": [], \"kinds\": []}]", true},  // the braces hold one plan; the list around it is not read
        {"{\"names\": [], \"kinds\": []} {\"names\": [], \"kinds\": []}", false},
        {"no plan", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AIPrompt::parsePlan(c.text).has_value(), c.read);
    }
}

TEST(Prompt, APlanKeepsWhatItWasGivenAndNothingElse) {
    const std::optional<SearchPlan> plan = AIPrompt::parsePlan("{\"names\": [[\"invoice\"]], \"kinds\": []}");
    ASSERT_TRUE(plan);
    SearchPlan expected;
    expected.names = {{"invoice"}};
    // Comparing the encoded forms also catches a field that parsePlan filled in without being
    // given it, as long as encode() writes that field.
    EXPECT_EQ(plan->encode(), expected.encode());

    const std::optional<SearchPlan> repeated =
        AIPrompt::parsePlan("{\"names\": [], \"kinds\": [], \"kinds\": [\"pdf\"], \"head\": 0}");
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->kinds, std::vector<std::string>{"pdf"}) << "a key written twice keeps its last value";
    // Zero is a real value for head and must not be taken for a missing one.
    EXPECT_EQ(repeated->head, 0);
}

}  // namespace
}  // namespace zarvo
