#pragma once
// The settings store: one JSON object in $XDG_CONFIG_HOME/Zarvo/settings.json shared by the
// application, the command-line tool and the developer modes. There is no in-memory copy beyond a
// cache of the file, which is read again whenever the file changed, so a value written by another
// process takes effect at the next read. Types are strict: a value of another type reads as missing.
// Reads of a file over 1 MB keep only the program's own keys (SettingsKey::everyKey): a file that
// large holds other things, and building all of them would slow every start of the tool.
// Writes replace the whole file atomically under an exclusive lock, so concurrent writers from
// several processes never lose each other's keys. A regular file that is there but cannot be read as
// settings is never written over: a write first moves it aside, to settings.json.damaged-<UTC time>.
// A settings file that is a symbolic link is read and replaced at the link's target, and the link
// stays. Anything else there (a folder, FIFO, device or socket, or a link to one) reads as no
// settings, and writes leave it alone.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zarvo {

namespace NotificationName {
// Posted by the writers of a setting once they have refreshed what depends on it.
inline constexpr char settingsChanged[] = "TovrickSettingsChanged";
}  // namespace NotificationName

class Settings {
public:
    // The store, created once on first use and never destroyed; safe from any thread.
    static Settings& d();

    std::optional<bool> boolValue(std::string_view key);
    std::optional<int64_t> intValue(std::string_view key);
    std::optional<std::string> stringValue(std::string_view key);
    std::optional<std::vector<std::string>> stringListValue(std::string_view key);

    // Missing (or mistyped) values read as false, 0 and the empty list.
    bool getBool(std::string_view key) { return boolValue(key).value_or(false); }
    int64_t getInt(std::string_view key) { return intValue(key).value_or(0); }
    std::vector<std::string> getStringList(std::string_view key) {
        return stringListValue(key).value_or(std::vector<std::string>{});
    }

    // A failed write leaves the store as it was and says why on stderr, once for each reason until a
    // write succeeds.
    void setBool(std::string_view key, bool value);
    void setInt(std::string_view key, int64_t value);
    void setString(std::string_view key, std::string_view value);
    void setStringList(std::string_view key, const std::vector<std::string>& value);
    void remove(std::string_view key);

    // Posts "TovrickSettingsChanged" on the process's notification centre.
    static void postChanged();

    // The user's own word pairs: $TOVRICK_MY_WORDS when set (even empty), else "myWords", else "".
    static std::string myWords();

    // The settings file of the current environment.
    static std::string filePath();

private:
    Settings();

    struct FileIdentity {
        std::string path;
        uint64_t device = 0, inode = 0;
        int64_t size = -1, mtimeNs = 0, ctimeNs = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    static FileIdentity identify(const std::string& path);
    // The settings as last read, shared rather than copied: a large file is costly to copy at
    // every read.
    std::shared_ptr<const nlohmann::json> current();
    void update(const std::function<void(nlohmann::json&)>& change);
    void refuseWrite(const std::string& why);

    std::mutex mutex_;
    FileIdentity cachedIdentity_;
    std::shared_ptr<const nlohmann::json> cached_;
    std::set<std::string> told_;  // the refusals said since the last write
};

}  // namespace zarvo
