// A question put to a model answers what the model said, or why it said nothing: the model's own
// sentence for its failure, not a bare nothing.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "models/AISearchError.h"
#include "models/ModelQuestion.h"

namespace zarvo::AISearch {
namespace {

// A model whose every answer is `reply()`.
class ScriptedModel final : public LanguageModel {
public:
    // Takes a function rather than a fixed text, so a script can also throw or wait.
    explicit ScriptedModel(std::function<std::string(const Cancellation&)> reply) : reply_(std::move(reply)) {}
    // Ignores the instructions and the prompt but passes the cancellation on, so a slow script can
    // wait on it.
    std::string ask(const std::string&, const std::string&, const Cancellation& cancellation) override {
        return reply_(cancellation);
    }
    Alternatives alternatives(const std::vector<std::string>& words, const std::string&,
                              const Cancellation& cancellation) override {
        // Only the first word gets an entry, with the reply as its one alternative: "invoice" and
        // "bill" give invoice with the list bill. An empty word list throws from at().
        return {{words.at(0), {reply_(cancellation)}}};
    }

private:
    std::function<std::string(const Cancellation&)> reply_;
};

// Whatever the model throws comes back as an error text and doesn't escape askWithin: the
// exception's own sentence where there is one, and a fixed text for a thrown number.
TEST(ModelQuestion, AnswersOrTellsWhyNot) {
    const std::string missing = "The model runner llama-server couldn't be found.";
    const struct {
        const char* what;
        std::function<std::string(const Cancellation&)> reply;
        // Without a value the row expects a failure, and only then is reason compared.
        std::optional<std::string> answer;
        std::string reason;
    } cases[] = {
        {"an answer", [](const Cancellation&) { return std::string("yes"); }, "yes", ""},
        {"an unavailable model", [&](const Cancellation&) -> std::string { throw AISearchError::unavailable(missing); },
         std::nullopt, missing},
        {"an unreadable reply", [](const Cancellation&) -> std::string { throw AISearchError::badReply(); },
         std::nullopt, AISearchError::badReply().errorDescription()},
        {"a transport failure",
         [](const Cancellation&) -> std::string { throw std::runtime_error("connection reset"); }, std::nullopt,
         "connection reset"},
        {"something thrown that is no exception", [](const Cancellation&) -> std::string { throw 42; }, std::nullopt,
         "unknown failure"},
        {"a model slower than the limit",
         [](const Cancellation& cancellation) {
             // Waits through the cancellation it was given, far beyond the 0.2 seconds allowed.
             // The late text must not come back as an answer.
             cancellation.sleepFor(zarvo::seconds(60));
             return std::string("late");
         },
         std::nullopt, "no answer within 0.2 s"},
    };
    for (const auto& c : cases) {
        const auto asked = askWithin(0.2, std::make_shared<ScriptedModel>(c.reply),
                                     [](LanguageModel& model, const Cancellation& cancellation) {
                                         return model.ask("instructions", "prompt", cancellation);
                                     });
        if (c.answer) {
            // Asserted before the value is read; the error is read for the message only if the
            // check fails.
            ASSERT_TRUE(asked.has_value()) << c.what << ": " << asked.error();
            EXPECT_EQ(*asked, *c.answer) << c.what;
        } else {
            ASSERT_FALSE(asked.has_value()) << c.what;
            EXPECT_EQ(asked.error(), c.reason) << c.what;
        }
    }
}

TEST(ModelQuestion, PassesOtherAnswersThroughWhole) {
    // The result type follows what the question returns: a string in the table above, a whole
    // Alternatives here.
    const auto asked =
        askWithin(5, std::make_shared<ScriptedModel>([](const Cancellation&) { return std::string("bill"); }),
                  [](LanguageModel& model, const Cancellation& cancellation) {
                      return model.alternatives({"invoice"}, "an invoice", cancellation);
                  });
    ASSERT_TRUE(asked.has_value()) << asked.error();
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(*asked, (Alternatives{{"invoice", {"bill"}}}));
}

}  // namespace
}  // namespace zarvo::AISearch
