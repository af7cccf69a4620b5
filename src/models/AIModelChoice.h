#pragma once
// Which language model AI search uses: the on-device model or a model file served by the model
// runner. Nothing is kept: every read looks at the settings store, the environment and the disk
// again, so a change made in the settings window holds from the next model call. Any thread.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Expected.h"

namespace zarvo {

struct AIModelChoice {
    // A model file, by its path as stored (neither resolved nor standardised).
    struct File {
        std::string path;
        bool operator==(const File&) const = default;
    };
    // The system's on-device model.
    struct Apple {
        bool operator==(const Apple&) const = default;
    };
    using Kind = std::variant<File, Apple>;

    Kind kind;
    // Shown in the settings window's model menu.
    std::string title;

    bool operator==(const AIModelChoice&) const = default;

    // What "aiModel" holds for this choice: the path, or "apple".
    std::string key() const;

    // Succeeds when the choice can run now, else fails with the sentence that says why not.
    Expected<void> availability() const;
    // What a search by description says when the chosen model cannot run: why, and that only the
    // rules read the description. Nothing when the model can run. The tool and the windows say it.
    static std::optional<std::string> rulesOnlyNote();

    static AIModelChoice onDevice();
    // The on-device model, then every listed model file that exists, in the order added.
    static std::vector<AIModelChoice> all();
    // TOVRICK_MODEL_FILE, else TOVRICK_MODEL_APPLE, else the stored choice when it is still offered,
    // else the on-device model.
    static AIModelChoice current();
    // Lists the model file in "customModels" unless it is there, and makes it the chosen model.
    static void addModelFile(const std::string& path);
    // Where onboarding and the settings window download the default model file from; its last
    // component is the file name the download keeps.
    static const std::string& suggestedDownload();
};

namespace ModelSentence {
inline constexpr char fileMissing[] = "The model file is missing.";
inline constexpr char runnerMissing[] =
    "The model runner (llama-server) wasn't found in llama/ beside Zarvo or on PATH.";
inline constexpr char howToAddAModel[] =
    "To add a model, choose a GGUF model file with Add Your Own Model\u2026 in Zarvo\u2019s settings, and put "
    "llama-server in llama/ beside Zarvo or on PATH.";
}  // namespace ModelSentence

}  // namespace zarvo
