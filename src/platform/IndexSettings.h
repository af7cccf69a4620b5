#pragma once
// The settings the index follows, handed to it by whoever makes the model, so that it never reads
// the settings file itself. Each is read when asked: the settings window changes them while the
// application runs, and then tells the model (AppModel::indexModeChanged, setExcluded).

#include <optional>
#include <string>
#include <vector>

namespace zarvo {

class IndexSettings {
public:
    virtual ~IndexSettings() = default;

    // "indexSystem": system and application folders are indexed in full, not lean.
    virtual bool indexSystem() const = 0;
    // "excludedFolders", the entries as stored (ExcludedFolders reads them).
    virtual std::vector<std::string> excludedFolders() const = 0;
    // "indexBuiltLean": whether the saved index was built lean; nothing when never noted.
    virtual std::optional<bool> indexBuiltLean() const = 0;
    virtual void setIndexBuiltLean(bool lean) = 0;

    // The user's settings (Settings::d()); created once and never destroyed.
    static IndexSettings& stored();
};

}  // namespace zarvo
