#include "models/LanguageModel.h"

#include "models/AISearchError.h"
#include "models/AppleModel.h"

namespace zarvo {

namespace {

class OnDevice final : public LanguageModel {
public:
    std::string ask(const std::string& instructions, const std::string& prompt,
                    const Cancellation& cancellation) override {
        return AppleModel::ask(instructions, prompt, cancellation);
    }
    Alternatives alternatives(const std::vector<std::string>& words, const std::string& description,
                              const Cancellation& cancellation) override {
        return AppleModel::alternatives(words, description, cancellation);
    }
};

// This build has no model runner to serve a model file yet; its calls say so.
class RunnerlessFile final : public LanguageModel {
public:
    std::string ask(const std::string&, const std::string&, const Cancellation&) override {
        throw AISearchError::unavailable(ModelSentence::runnerMissing);
    }
    Alternatives alternatives(const std::vector<std::string>&, const std::string&, const Cancellation&) override {
        throw AISearchError::unavailable(ModelSentence::runnerMissing);
    }
};

}  // namespace

std::unique_ptr<LanguageModel> languageModel(const AIModelChoice::Kind& kind) {
    if (std::holds_alternative<AIModelChoice::Apple>(kind)) return std::make_unique<OnDevice>();
    return std::make_unique<RunnerlessFile>();
}

}  // namespace zarvo
