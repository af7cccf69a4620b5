/*
 * Decides which model is in use and whether it can run, as two separate questions. current takes
 * the developer switches first, then the stored key matched against the choices all offers, then
 * the on-device model. key ties the two sides together: addModelFile stores a path, and current
 * looks for the choice whose key equals it. The result may be a model that cannot run, so callers
 * ask availability as well.
 */
#include "models/AIModelChoice.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "models/AppleModel.h"
#include "models/RunnerExecutable.h"
#include "platform/DeveloperSwitches.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"

namespace zarvo {

namespace {

constexpr char appleKey[] = "apple";

// Follows symbolic links and accepts a directory as well as a file. A path that cannot be reached,
// for instance for lack of permission, counts as missing.
bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The file name a menu shows for a path: its last component, trailing slashes aside.
std::string fileName(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Without this case the root path would give an empty title, since nothing follows its slash.
    if (path == "/") return path;
    // With no slash, rfind gives npos and adding 1 wraps to 0, so the whole name is kept.
    return path.substr(path.rfind('/') + 1);
}

AIModelChoice fileChoice(const std::string& path) { return {AIModelChoice::File{path}, fileName(path)}; }

}  // namespace

std::string AIModelChoice::key() const {
    if (const auto* file = std::get_if<File>(&kind)) return file->path;
    return appleKey;
}

// The file is checked before the runner, so when both are missing the user hears about the file
// first.
Expected<void> AIModelChoice::availability() const {
    const auto* file = std::get_if<File>(&kind);
    if (!file) return AppleModel::availability();
    if (!exists(file->path)) return Failure{ModelSentence::fileMissing};
    if (!runnerExecutable()) return Failure{ModelSentence::runnerMissing};
    return {};
}

std::optional<std::string> AIModelChoice::rulesOnlyNote() {
    const auto available = current().availability();
    if (available) return std::nullopt;
    return available.error() + " Only Zarvo\u2019s own rules read the description.";
}

AIModelChoice AIModelChoice::onDevice() { return {Apple{}, "On-device model (not available on Linux)"}; }

std::vector<AIModelChoice> AIModelChoice::all() {
    std::vector<AIModelChoice> choices{onDevice()};
    for (const std::string& path : Settings::d().getStringList(SettingsKey::customModels))
        if (exists(path)) choices.push_back(fileChoice(path));
    return choices;
}

AIModelChoice AIModelChoice::current() {
    const DeveloperSwitches& switches = DeveloperSwitches::current();
    if (switches.modelFile) return fileChoice(*switches.modelFile);
    if (switches.modelApple) return onDevice();
    const std::string stored = Settings::d().stringValue(SettingsKey::aiModel).value_or("");
    // all leaves out files that are gone from the disk, so a stored path to a deleted file falls
    // through to the on-device model. The setting is not changed, and the choice returns if the
    // file does.
    for (AIModelChoice& choice : all())
        if (choice.key() == stored) return choice;
    return onDevice();
}

// Paths are compared as text, so two spellings of one file are listed twice. The path must be in
// the list as well as stored as the choice, because current accepts a stored path only if all
// offers it.
void AIModelChoice::addModelFile(const std::string& path) {
    Settings& settings = Settings::d();
    std::vector<std::string> models = settings.getStringList(SettingsKey::customModels);
    if (std::find(models.begin(), models.end(), path) == models.end()) {
        models.push_back(path);
        settings.setStringList(SettingsKey::customModels, models);
    }
    settings.setString(SettingsKey::aiModel, path);
}

const std::string& AIModelChoice::suggestedDownload() {
    static const std::string& address =
        *new std::string("https://huggingface.co/unsloth/Qwen3-0.6B-GGUF/resolve/main/Qwen3-0.6B-Q4_K_M.gguf");
    return address;
}

}  // namespace zarvo
