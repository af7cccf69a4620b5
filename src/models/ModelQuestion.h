#pragma once
// One question put to a language model and its answer, or why there is none: the sentence of the
// model's AISearchError, another failure's own text, or the time limit passing first. Every model
// step of a search asks this way, so that the reason reaches whoever tells it.

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "models/AISearchError.h"
#include "models/LanguageModel.h"
#include "models/TimeLimit.h"
#include "platform/Expected.h"

namespace zarvo::AISearch {

// What `ask()` returns, or the text of what it threw.
template <class Ask>
auto answerOf(Ask&& ask) -> Expected<std::invoke_result_t<Ask&>> {
    try {
        return ask();
    } catch (const AISearchError& error) {
        return Failure{error.errorDescription()};
    } catch (const std::exception& error) {
        return Failure{error.what()};
    } catch (...) {
        return Failure{"unknown failure"};
    }
}

// question(model, cancellation) under a time limit of `seconds` (AISearch::withTimeLimit).
template <class Question>
auto askWithin(double seconds, std::shared_ptr<LanguageModel> model, Question question)
    -> Expected<std::invoke_result_t<Question&, LanguageModel&, const Cancellation&>> {
    using Answer = std::invoke_result_t<Question&, LanguageModel&, const Cancellation&>;
    auto ask = [model = std::move(model), question = std::move(question)](const Cancellation& cancellation) {
        return answerOf([&] { return question(*model, cancellation); });
    };
    std::optional<Expected<Answer>> answer = withTimeLimit(seconds, std::move(ask));
    if (!answer) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", seconds > 0 ? seconds : 0.0);
        return Failure{std::string("no answer within ") + limit + " s"};
    }
    return std::move(*answer);
}

// Under TOVRICK_DEBUG, prints on stdout why a model step got no answer.
void tellUnanswered(std::string_view step, const std::string& reason);

}  // namespace zarvo::AISearch
