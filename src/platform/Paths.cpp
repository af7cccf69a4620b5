#include "platform/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zarvo::Paths {

namespace {

// XDG base folders must be absolute; a relative value is ignored, as the XDG rules ask.
std::string xdgFolder(const char* variable, const char* fallbackBelowHome) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    const std::string base = home();
    return (base == "/" ? "" : base) + "/" + fallbackBelowHome;
}

bool isFolder(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

template <typename Use>
void withPasswordEntry(Use use) {
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found) use(*found);
}

}  // namespace

std::string home() {
    const char* value = std::getenv("HOME");
    if (value && value[0]) return value;
    std::string result = "/";
    withPasswordEntry([&](const passwd& entry) {
        if (entry.pw_dir && entry.pw_dir[0]) result = entry.pw_dir;
    });
    return result;
}

std::string homeDir() {
    const char* value = std::getenv("TOVRICK_HOME");
    return value ? std::string(value) : home();
}

std::string userFullName() {
    if (const char* value = std::getenv("TOVRICK_USER_NAME")) return value;
    std::string result;
    withPasswordEntry([&](const passwd& entry) {
        std::string gecos = entry.pw_gecos ? entry.pw_gecos : "";
        result = gecos.substr(0, gecos.find(','));
        if (result.empty() && entry.pw_name) result = entry.pw_name;
    });
    return result;
}

std::string dataHome() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

std::string supportDir() {
    const std::string base = dataHome();
    const std::string current = base + "/Zarvo";
    const std::string old = base + "/Tovrick";
    if (!exists(current) && exists(old)) std::rename(old.c_str(), current.c_str());
    return current;
}

bool createSupportDir() { return createFolders(supportDir(), 0700); }

std::string configDir() { return xdgFolder("XDG_CONFIG_HOME", ".config") + "/Zarvo"; }

bool createFolders(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    if (isFolder(path)) return true;
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (!isFolder(prefix) && mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
    return isFolder(path);
}

}  // namespace zarvo::Paths
