#include "platform/Settings.h"
#include "platform/SettingsKeys.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

namespace zarvo {

namespace {

constexpr size_t maxSettingsBytes = 16u << 20;

// An absent, unreadable or damaged file reads as no settings at all; `damaged` tells which.
nlohmann::json parseSettings(const std::string& path, bool* damaged = nullptr) {
    if (damaged) *damaged = false;
    const auto bytes = readRegularFile(path, maxSettingsBytes);
    if (!bytes) return nlohmann::json::object();
    nlohmann::json parsed = nlohmann::json::parse(*bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        if (damaged) *damaged = true;
        return nlohmann::json::object();
    }
    return parsed;
}

// Holds an exclusive lock on the lock file beside the settings for one read-modify-write.
class WriteLock {
public:
    explicit WriteLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~WriteLock() {
        if (fd_ >= 0) close(fd_);
    }
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

}  // namespace

Settings& Settings::d() {
    static Settings* store = new Settings();
    return *store;
}

std::string Settings::filePath() { return Paths::configDir() + "/settings.json"; }

Settings::FileIdentity Settings::identify(const std::string& path) {
    FileIdentity identity;
    identity.path = path;
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
        identity.size = status.st_size;
        identity.mtimeNs = status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec;
        identity.ctimeNs = status.st_ctim.tv_sec * 1'000'000'000LL + status.st_ctim.tv_nsec;
    }
    return identity;
}

nlohmann::json Settings::current() {
    const std::string path = filePath();
    FileIdentity identity = identify(path);
    std::lock_guard guard(mutex_);
    if (!(identity == cachedIdentity_)) {
        cached_ = parseSettings(path);
        cachedIdentity_ = identity;
    }
    return cached_;
}

void Settings::update(const std::function<void(nlohmann::json&)>& change) {
    const std::string folder = Paths::configDir();
    if (!Paths::createFolders(folder, 0700)) return;
    const std::string path = folder + "/settings.json";
    WriteLock lock(path + ".lock");
    if (!lock.held()) return;
    bool damaged = false;
    nlohmann::json settings = parseSettings(path, &damaged);
    // A damaged file is kept aside rather than silently overwritten.
    if (damaged) std::rename(path.c_str(), (path + ".damaged").c_str());
    change(settings);
    // JSON holds only UTF-8: other bytes are stored repaired rather than failing the write.
    const std::string text = settings.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (!AtomicFile::write(path, text, 0600)) return;
    std::lock_guard guard(mutex_);
    cached_ = nlohmann::json::parse(text, nullptr, false);
    cachedIdentity_ = identify(path);
}

std::optional<bool> Settings::boolValue(std::string_view key) {
    const nlohmann::json settings = current();
    const auto it = settings.find(key);
    if (it == settings.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<int64_t> Settings::intValue(std::string_view key) {
    const nlohmann::json settings = current();
    const auto it = settings.find(key);
    if (it == settings.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto value = it->get<uint64_t>();
        if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(value);
    }
    if (it->is_number_integer()) return it->get<int64_t>();
    return std::nullopt;
}

std::optional<std::string> Settings::stringValue(std::string_view key) {
    const nlohmann::json settings = current();
    const auto it = settings.find(key);
    if (it == settings.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::vector<std::string>> Settings::stringListValue(std::string_view key) {
    const nlohmann::json settings = current();
    const auto it = settings.find(key);
    if (it == settings.end() || !it->is_array()) return std::nullopt;
    std::vector<std::string> list;
    for (const auto& element : *it) {
        if (!element.is_string()) return std::nullopt;
        list.push_back(element.get<std::string>());
    }
    return list;
}

void Settings::setBool(std::string_view key, bool value) {
    update([&](nlohmann::json& settings) { settings[std::string(key)] = value; });
}

void Settings::setInt(std::string_view key, int64_t value) {
    update([&](nlohmann::json& settings) { settings[std::string(key)] = value; });
}

void Settings::setString(std::string_view key, std::string_view value) {
    update([&](nlohmann::json& settings) { settings[std::string(key)] = std::string(value); });
}

void Settings::setStringList(std::string_view key, const std::vector<std::string>& value) {
    update([&](nlohmann::json& settings) { settings[std::string(key)] = value; });
}

void Settings::remove(std::string_view key) {
    update([&](nlohmann::json& settings) { settings.erase(std::string(key)); });
}

void Settings::postChanged() { NotificationCenter::shared().post(NotificationName::settingsChanged); }

std::string Settings::myWords() {
    if (const char* value = std::getenv("TOVRICK_MY_WORDS")) return value;
    return d().stringValue(SettingsKey::myWords).value_or("");
}

}  // namespace zarvo
