/*
 * Passes each request straight to the shared settings store and keeps no copy, so a changed value
 * shows at the next call.
 */
#include "platform/IndexSettings.h"

#include "platform/Settings.h"
#include "platform/SettingsKeys.h"

namespace zarvo {

namespace {

class StoredIndexSettings final : public IndexSettings {
public:
    bool indexSystem() const override { return Settings::d().getBool(SettingsKey::indexSystem); }
    std::vector<std::string> excludedFolders() const override {
        return Settings::d().getStringList(SettingsKey::excludedFolders);
    }
    std::optional<bool> indexBuiltLean() const override { return Settings::d().boolValue(SettingsKey::indexBuiltLean); }
    void setIndexBuiltLean(bool lean) override { Settings::d().setBool(SettingsKey::indexBuiltLean, lean); }
};

}  // namespace

IndexSettings& IndexSettings::stored() {
    // Initialised once even when several threads ask first; the object holds no state of its own.
    static auto* settings = new StoredIndexSettings;
    return *settings;
}

}  // namespace zarvo
