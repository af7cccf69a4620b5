#pragma once
// The two things every language model back end offers, so that callers pick the back end by the
// model's kind and otherwise treat them alike. A call blocks its thread until the model answered;
// callers run it under AISearch::withTimeLimit, which cancels it when the limit passes. Calls throw
// AISearchError for the back end's own failures and pass other errors (transport, JSON, Cancelled)
// through as they come.

#include <memory>
#include <string>
#include <vector>

#include "models/AIModelChoice.h"
#include "models/AIPrompt.h"
#include "platform/Cancellation.h"

namespace zarvo {

class LanguageModel {
public:
    virtual ~LanguageModel() = default;

    // One answer to the prompt (the user text) under the instructions (the system text), as the
    // model gave it.
    virtual std::string ask(const std::string& instructions, const std::string& prompt,
                            const Cancellation& cancellation) = 0;
    // Other words for each of the words, in the sense of the description.
    virtual Alternatives alternatives(const std::vector<std::string>& words, const std::string& description,
                                      const Cancellation& cancellation) = 0;
};

// The back end that serves the choice of that kind.
std::unique_ptr<LanguageModel> languageModel(const AIModelChoice::Kind& kind);

}  // namespace zarvo
