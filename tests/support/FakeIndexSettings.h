#pragma once
// Settings for the index held in memory, in place of the settings file; safe from any thread, as
// the index reads them from its own.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/IndexSettings.h"

namespace zarvo::test {

class FakeIndexSettings final : public IndexSettings {
public:
    bool indexSystem() const override {
        std::lock_guard guard(lock_);
        return system_;
    }
    std::vector<std::string> excludedFolders() const override {
        std::lock_guard guard(lock_);
        return excluded_;
    }
    std::optional<bool> indexBuiltLean() const override {
        std::lock_guard guard(lock_);
        return builtLean_;
    }
    void setIndexBuiltLean(bool lean) override {
        std::lock_guard guard(lock_);
        builtLean_ = lean;
    }

    void setIndexSystem(bool system) {
        std::lock_guard guard(lock_);
        system_ = system;
    }
    void setExcludedFolders(std::vector<std::string> excluded) {
        std::lock_guard guard(lock_);
        excluded_ = std::move(excluded);
    }

private:
    mutable std::mutex lock_;
    bool system_ = false;
    std::vector<std::string> excluded_;
    std::optional<bool> builtLean_;
};

}  // namespace zarvo::test
