#include "platform/Settings.h"
#include "platform/SettingsKeys.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

namespace zarvo {

namespace {

constexpr size_t maxSettingsBytes = 16u << 20;
// Values are copied and written out by recursion: deeper nesting than this, far beyond anything the
// program writes, could overflow a thread's stack, so such a file counts as damaged.
constexpr int maxSettingsDepth = 64;

std::string errorText(int error) { return std::error_code(error, std::system_category()).message(); }

// What lies at the settings file's place. Only an absent file or one holding a JSON object may be
// replaced; anything else is the user's and is set aside first.
struct Found {
    enum class State { absent, settings, unusable, unreachable };
    State state = State::absent;
    nlohmann::json settings = nlohmann::json::object();  // empty unless state is `settings`
    std::string problem;  // unusable, unreachable: why
};

Found unusable(std::string problem) { return {Found::State::unusable, nlohmann::json::object(), std::move(problem)}; }

Found readSettings(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return {};
        return unusable(errorText(errno));
    }
    if (!S_ISREG(status.st_mode)) return unusable("not a regular file");
    if (static_cast<uint64_t>(status.st_size) > maxSettingsBytes) return unusable("larger than 16 MB");
    errno = 0;
    auto file = RegularFile::open(path);
    if (!file) {
        const int error = errno;
        // Out of descriptors or memory says nothing about the file: keep it where it is.
        if (error == EMFILE || error == ENFILE || error == ENOMEM)
            return {Found::State::unreachable, nlohmann::json::object(), errorText(error)};
        return unusable(error != 0 ? errorText(error) : "not a regular file");
    }
    if (static_cast<uint64_t>(file->size()) > maxSettingsBytes) return unusable("larger than 16 MB");
    const auto bytes = file->read(maxSettingsBytes);
    if (!bytes) return unusable(errorText(errno));
    bool tooDeep = false;
    // Deeper values are dropped as they are read, so that none is ever built.
    const auto keepShallow = [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > maxSettingsDepth) tooDeep = true;
        return !tooDeep;
    };
    nlohmann::json parsed = nlohmann::json::parse(*bytes, keepShallow, false);
    if (tooDeep) return unusable("nested too deeply");
    if (parsed.is_discarded() || !parsed.is_object()) return unusable("not a JSON object");
    return {Found::State::settings, std::move(parsed), {}};
}

// The file a write replaces: the path itself, or the end of the chain of symbolic links it starts,
// whether or not that end exists yet. nullopt for a chain that does not end.
std::optional<std::string> linkTarget(const std::string& path) {
    std::filesystem::path at = path;
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, error))) return at.string();
        const std::filesystem::path next = std::filesystem::read_symlink(at, error);
        if (error) return std::nullopt;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return std::nullopt;
}

// Moves what is at `path` to a new name beside it, stamped with the time; never over an earlier
// copy, even one from the same second. The caller holds the write lock, so no writer of ours races.
bool setAside(const std::string& path, std::string& problem) {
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
        if (std::rename(path.c_str(), name.c_str()) == 0) return true;
        problem = errorText(errno);
        return false;
    }
    problem = "too many kept copies";
    return false;
}

void refuseWrite(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "zarvo: settings not saved: %s %s\n", path.c_str(), why.c_str());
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
        cached_ = readSettings(path).settings;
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
    // A linked settings file is replaced at its target, so that the link stays.
    const std::optional<std::string> target = linkTarget(path);
    if (!target) return refuseWrite(path, "is a symbolic link that cannot be followed");
    Found found = readSettings(*target);
    const std::string unread = "cannot be read (" + found.problem + ")";
    if (found.state == Found::State::unreachable) return refuseWrite(*target, unread);
    if (found.state == Found::State::unusable) {
        std::string problem;
        if (!setAside(*target, problem))
            return refuseWrite(*target, unread + " and cannot be set aside (" + problem + ")");
    }
    nlohmann::json& settings = found.settings;
    change(settings);
    // JSON holds only UTF-8: other bytes are stored repaired rather than failing the write.
    const std::string text = settings.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (!AtomicFile::write(*target, text, 0600)) return;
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
