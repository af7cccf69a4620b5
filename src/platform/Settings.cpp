#include "platform/Settings.h"
#include "platform/SettingsKeys.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.h"
#include "platform/DeveloperSwitches.h"
#include "platform/Expected.h"
#include "platform/RegularFile.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

namespace zarvo {

namespace {

constexpr size_t maxSettingsBytes = 16u << 20;
constexpr size_t ownKeysOnlyBytes = 1u << 20;
// Values are copied and written out by recursion: deeper nesting than this, far beyond anything the
// program writes, could overflow a thread's stack, so such a file counts as damaged.
constexpr int maxSettingsDepth = 64;

std::string errorText(int error) { return std::error_code(error, std::system_category()).message(); }

// What lies at the settings file's place. Only an absent file or a regular one may be replaced, and a
// regular one that does not hold a JSON object is set aside first.
struct Found {
    enum class State { absent, settings, unusable, unreachable };
    State state = State::absent;
    nlohmann::json settings = nlohmann::json::object();  // empty unless state is `settings`
    std::string problem;  // unusable, unreachable: why
};

Found unusable(std::string problem) { return {Found::State::unusable, nlohmann::json::object(), std::move(problem)}; }

bool isOwnKey(const std::string& key) {
    return std::find(std::begin(SettingsKey::everyKey), std::end(SettingsKey::everyKey), key) !=
           std::end(SettingsKey::everyKey);
}

// Which keys a read keeps: a writer keeps every key, so that it writes back what it did not change.
enum class Keys { every, ownWhenLarge };

Found parseSettings(const std::string& bytes, Keys keys) {
    bool tooDeep = false;
    const bool ownKeysOnly = keys == Keys::ownWhenLarge && bytes.size() > ownKeysOnlyBytes;
    // Deeper values, and the keys not kept, are dropped as they are read, so that none is ever built.
    const auto keep = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& value) {
        if (depth > maxSettingsDepth) tooDeep = true;
        if (tooDeep) return false;
        if (ownKeysOnly && depth == 1 && event == nlohmann::json::parse_event_t::key)
            return isOwnKey(value.get_ref<const std::string&>());
        return true;
    };
    nlohmann::json parsed = nlohmann::json::parse(bytes, keep, false);
    if (tooDeep) return unusable("nested too deeply");
    if (parsed.is_discarded() || !parsed.is_object()) return unusable("not a JSON object");
    return {Found::State::settings, std::move(parsed), {}};
}

// Reads the regular file at `path` (links followed); anything else reads as absent, and is never
// opened: opening a device may act on it.
Found readSettings(const std::string& path, Keys keys) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return {};
        return unusable(errorText(errno));
    }
    if (!S_ISREG(status.st_mode)) return {};
    if (static_cast<uint64_t>(status.st_size) > maxSettingsBytes) return unusable("larger than 16 MB");
    errno = 0;
    auto file = RegularFile::open(path);
    if (!file) {
        const int error = errno;
        // Out of descriptors or memory says nothing about the file: keep it where it is.
        if (error == EMFILE || error == ENFILE || error == ENOMEM)
            return {Found::State::unreachable, nlohmann::json::object(), errorText(error)};
        // Replaced by something else since the look: nothing to set aside.
        if (error == 0) return {Found::State::unreachable, nlohmann::json::object(), "changed while read"};
        return unusable(errorText(error));
    }
    if (static_cast<uint64_t>(file->size()) > maxSettingsBytes) return unusable("larger than 16 MB");
    const auto bytes = file->read(maxSettingsBytes);
    if (!bytes) return unusable(errorText(errno));
    return parseSettings(*bytes, keys);
}

// Moves what is at `path` to a new name beside it, stamped with the time; never over an earlier
// copy, even one from the same second. The caller holds the write lock, so no writer of ours races.
Expected<void> setAside(const std::string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string stamped = path + ".damaged-" + stamp;
    for (int copy = 1; copy <= 1000; ++copy) {
        const std::string name = copy == 1 ? stamped : stamped + "-" + std::to_string(copy);
        struct stat taken {};
        if (lstat(name.c_str(), &taken) == 0) continue;
        if (std::rename(path.c_str(), name.c_str()) == 0) return {};
        return Failure{errorText(errno)};
    }
    return Failure{"too many kept copies"};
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

Settings::Settings() : cached_(std::make_shared<const nlohmann::json>(nlohmann::json::object())) {}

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

std::shared_ptr<const nlohmann::json> Settings::current() {
    const std::string path = filePath();
    FileIdentity identity = identify(path);
    std::lock_guard guard(mutex_);
    if (!(identity == cachedIdentity_)) {
        cached_ = std::make_shared<const nlohmann::json>(readSettings(path, Keys::ownWhenLarge).settings);
        cachedIdentity_ = identity;
    }
    return cached_;
}

void Settings::update(const std::function<void(nlohmann::json&)>& change) {
    const std::string folder = Paths::configDir();
    if (!Paths::createFolders(folder, 0700))
        return refuseWrite("the folder " + folder + " cannot be made (" + errorText(errno) + ")");
    // Another user could read the settings there, or link settings.json to a file of the user's.
    if (const auto own = Paths::openOwnFolder(folder); !own)
        return refuseWrite("the folder " + folder + " " + own.error());
    const std::string path = folder + "/settings.json";
    WriteLock lock(path + ".lock");
    if (!lock.held()) return refuseWrite(path + ".lock cannot be opened (" + errorText(errno) + ")");
    // A linked settings file is replaced at its target, so that the link stays; what is not a
    // regular file is never replaced, set aside or written into.
    const AtomicFile::Target target = AtomicFile::targetOf(path);
    const std::string named = target.path == path ? path : path + " (a link to " + target.path + ")";
    using Kind = AtomicFile::Target::Kind;
    if (target.kind == Kind::unreachable && target.error == ELOOP)
        return refuseWrite(path + " is a symbolic link that cannot be followed");
    if (target.kind == Kind::unreachable) return refuseWrite(named + " cannot be reached (" + errorText(target.error) + ")");
    if (target.kind == Kind::notRegular) return refuseWrite(named + " is not a regular file");
    Found found = readSettings(target.path, Keys::every);
    const std::string unread = named + " cannot be read (" + found.problem + ")";
    if (found.state == Found::State::unreachable) return refuseWrite(unread);
    if (found.state == Found::State::unusable) {
        if (const auto aside = setAside(target.path); !aside)
            return refuseWrite(unread + " and cannot be set aside (" + aside.error() + ")");
    }
    nlohmann::json& settings = found.settings;
    change(settings);
    // JSON holds only UTF-8: other bytes are stored repaired rather than failing the write.
    const std::string text = settings.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    const Expected<void> written = AtomicFile::write(target.path, text, 0600);
    if (!written) return refuseWrite(named + " cannot be written (" + written.error() + ")");
    std::lock_guard guard(mutex_);
    told_.clear();
    // Kept as any reader would read the file.
    cached_ = std::make_shared<const nlohmann::json>(parseSettings(text, Keys::ownWhenLarge).settings);
    cachedIdentity_ = identify(path);
}

void Settings::refuseWrite(const std::string& why) {
    std::lock_guard guard(mutex_);
    if (told_.insert(why).second) std::fprintf(stderr, "zarvo: settings not saved: %s\n", why.c_str());
}

std::optional<bool> Settings::boolValue(std::string_view key) {
    const std::shared_ptr<const nlohmann::json> held = current();
    const nlohmann::json& settings = *held;
    const auto it = settings.find(key);
    if (it == settings.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<int64_t> Settings::intValue(std::string_view key) {
    const std::shared_ptr<const nlohmann::json> held = current();
    const nlohmann::json& settings = *held;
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
    const std::shared_ptr<const nlohmann::json> held = current();
    const nlohmann::json& settings = *held;
    const auto it = settings.find(key);
    if (it == settings.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::vector<std::string>> Settings::stringListValue(std::string_view key) {
    const std::shared_ptr<const nlohmann::json> held = current();
    const nlohmann::json& settings = *held;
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
    if (const auto& words = DeveloperSwitches::current().myWords) return *words;
    return d().stringValue(SettingsKey::myWords).value_or("");
}

}  // namespace zarvo
