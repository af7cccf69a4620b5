/*
 * Chooses the progress text for refinement: only a model chosen as a file can be reported as
 * loading; any other choice gets the search text.
 */
#include "searchflow/ModelStepTexts.h"

#include <variant>

#include "models/AIModelChoice.h"
#include "models/LlamaModel.h"

namespace zarvo::ModelStepTexts {

const char* refining() {
    const bool file = std::holds_alternative<AIModelChoice::File>(AIModelChoice::current().kind);
    return file && !LlamaModel::shared().isReady() ? "Loading the model (a few seconds the first time)\u2026"
                                                   : "Finding similar words\u2026";
}

}  // namespace zarvo::ModelStepTexts
