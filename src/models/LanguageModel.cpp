/*
 * Gives callers one interface to two back ends, chosen by the kind of model. languageModel makes a
 * small object that forwards each call, either to AppleModel or, with the model's path, to the
 * shared LlamaModel. The objects themselves keep no conversation or runner.
 */
#include "models/LanguageModel.h"

#include "models/AppleModel.h"
#include "models/LlamaModel.h"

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

// A model file, served by the local model runner.
class ModelFile final : public LanguageModel {
public:
    explicit ModelFile(std::string path) : path_(std::move(path)) {}
    std::string ask(const std::string& instructions, const std::string& prompt,
                    const Cancellation& cancellation) override {
        // The path goes along with each call because all ModelFile objects share one runner: it is
        // kept while the path stays the same and replaced when another is asked for.
        return LlamaModel::shared().ask(instructions, prompt, path_, cancellation);
    }
    Alternatives alternatives(const std::vector<std::string>& words, const std::string& description,
                              const Cancellation& cancellation) override {
        return LlamaModel::shared().alternatives(words, description, path_, cancellation);
    }

private:
    std::string path_;
};

}  // namespace

std::unique_ptr<LanguageModel> languageModel(const AIModelChoice::Kind& kind) {
    if (std::holds_alternative<AIModelChoice::Apple>(kind)) return std::make_unique<OnDevice>();
    // std::get throws std::bad_variant_access if the kind is not a File.
    return std::make_unique<ModelFile>(std::get<AIModelChoice::File>(kind).path);
}

}  // namespace zarvo
