/*
 * Works out the user's folders and the program's own from the environment, the password entry and
 * user-dirs.dirs, and creates and checks the program's own. Base folders come from XDG variables
 * and otherwise hang below home(). The ownership checks go through openFolder(), which judges the
 * folder it has opened rather than its path. Asking for the support folder can change the disk,
 * since supportDir() may first rename an older folder.
 */
#include "platform/Paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/DeveloperSwitches.h"
#include "platform/RegularFile.h"

namespace zarvo::Paths {

namespace {

// XDG base folders must be absolute; a relative value is ignored, as the XDG rules ask.
std::string xdgFolder(const char* variable, const char* fallbackBelowHome) {
    // A variable set to an empty string also falls through, because its first character is then
    // the terminator.
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    const std::string base = home();
    // A home of "/" is dropped before joining, which gives "/.config" and not "//.config".
    return (base == "/" ? "" : base) + "/" + fallbackBelowHome;
}

std::string errorText(int error) { return std::error_code(error, std::system_category()).message(); }

// Opened with O_PATH, which needs no right to read the folder: another user's private folder is
// still told as theirs.
struct OpenedFolder {
    UniqueFd fd;
    int error = 0;  // the open's, when it failed
    std::optional<std::string> notOwn;  // why it is not the user's own, when it opened
};

// A folder that is not the user's own still comes back with an open descriptor, so callers must
// test `notOwn` as well as `fd`. Without `followLinks`, a link as the last part of the path fails
// to open; links earlier in the path are still followed.
OpenedFolder openFolder(const std::string& path, bool followLinks) {
    OpenedFolder opened;
    opened.fd.reset(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW)));
    struct stat status {};
    // Owner and mode are read from the descriptor, so they belong to the very folder that is
    // returned, even if the path is replaced meanwhile.
    if (!opened.fd || ::fstat(opened.fd.get(), &status) != 0) {
        // Saved before the reset, since closing a descriptor may change errno.
        opened.error = errno;
        opened.fd.reset();
    } else if (status.st_uid != ::geteuid()) {
        opened.notOwn = "belongs to another user";
    } else if (status.st_mode & (S_IWGRP | S_IWOTH)) {
        opened.notOwn = "can be written by other users";
    }
    return opened;
}

// Follows links, so a link to a folder counts as one.
bool isFolder(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

constexpr size_t userDirsCap = 64u << 10;

struct UserFolderName {
    const char* variable;
    const char* englishDefault;
};

UserFolderName nameOf(UserFolder folder) {
    switch (folder) {
        case UserFolder::desktop: return {"XDG_DESKTOP_DIR", "Desktop"};
        case UserFolder::download: return {"XDG_DOWNLOAD_DIR", "Downloads"};
        case UserFolder::documents: return {"XDG_DOCUMENTS_DIR", "Documents"};
        case UserFolder::pictures: return {"XDG_PICTURES_DIR", "Pictures"};
        case UserFolder::music: return {"XDG_MUSIC_DIR", "Music"};
        case UserFolder::videos: return {"XDG_VIDEOS_DIR", "Videos"};
    }
    return {"", ""};
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmedBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The quoted value of one `NAME="value"` line, backslash escapes undone; nullopt when the line
// is not of that form.
std::optional<std::string> quotedValue(std::string_view rest) {
    if (rest.empty() || rest.front() != '"') return std::nullopt;
    std::string value;
    // Whatever follows the closing quote is ignored. The text "a\"b" # note, opening quote
    // included, yields a"b; a value with no closing quote is refused.
    for (size_t i = 1; i < rest.size(); ++i) {
        if (rest[i] == '"') return value;
        if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
        value += rest[i];
    }
    return std::nullopt;
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The value that user-dirs.dirs gives the variable, $HOME replaced by the home folder; empty when
// the text does not set it, sets the home folder itself, or a path neither absolute nor below
// $HOME. As when the shell reads the file, the last setting counts.
std::string userDirsValue(std::string_view text, std::string_view variable, const std::string& homeFolder) {
    std::string found;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = trimmedBlanks(text.substr(0, end));
        // Steps over the newline too; the minimum covers a last line that has none.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.starts_with(variable)) continue;
        line = trimmedBlanks(line.substr(variable.size()));
        // Requiring the equals sign here rejects longer names that share the prefix, such as
        // XDG_MUSIC_DIR_OLD when XDG_MUSIC_DIR is wanted.
        if (line.empty() || line.front() != '=') continue;
        const std::optional<std::string> value = quotedValue(trimmedBlanks(line.substr(1)));
        if (!value) continue;
        std::string path;
        // The size and slash tests keep $HOMEWORK/x from passing as $HOME. With a home of /home/u,
        // $HOME/Bilder becomes /home/u/Bilder.
        if (value->starts_with("$HOME") && (value->size() == 5 || (*value)[5] == '/')) {
            path = homeFolder + value->substr(5);
        } else if (value->starts_with("/")) {
            path = *value;
        } else {
            continue;
        }
        path = withoutTrailingSlashes(std::move(path));
        // Naming the home folder clears an earlier setting, whereas the lines skipped above leave
        // it in force. Both sides lose trailing slashes first, so "$HOME/" compares equal as well.
        found = path == withoutTrailingSlashes(homeFolder) ? std::string() : std::move(path);
    }
    return found;
}

// Uses lstat, so a dangling link counts as existing and keeps supportDir() from renaming over it.
bool exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

template <typename Use>
void withPasswordEntry(Use use) {
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the entry did not fit. Starting from 16384 bytes, the buffer doubles six times
    // to 1 MiB, and the try at that size is the last.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // The entry's strings point into `buffer`, so `use` must copy what it wants to keep.
    if (found) use(*found);
}

}  // namespace

std::string home() {
    const char* value = std::getenv("HOME");
    if (value && value[0]) return value;
    // Stays "/" when the user has no password entry or the entry names no folder.
    std::string result = "/";
    withPasswordEntry([&](const passwd& entry) {
        if (entry.pw_dir && entry.pw_dir[0]) result = entry.pw_dir;
    });
    return result;
}

std::string homeDir() {
    // The switch affects only callers of this function: the XDG fallbacks and $HOME in
    // user-dirs.dirs go by home().
    return DeveloperSwitches::current().home.value_or(home());
}

std::string userFullName() {
    if (const auto& named = DeveloperSwitches::current().userName) return *named;
    std::string result;
    withPasswordEntry([&](const passwd& entry) {
        std::string gecos = entry.pw_gecos ? entry.pw_gecos : "";
        // The name is the part before the first comma: "Full Name,Room 1" gives "Full Name".
        // Without a comma the whole field is taken, and an empty result gives way to the login
        // name.
        result = gecos.substr(0, gecos.find(','));
        if (result.empty() && entry.pw_name) result = entry.pw_name;
    });
    return result;
}

std::string dataHome() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

// The new path is returned even when the rename fails, and the folder may not exist yet.
std::string supportDir() {
    const std::string base = dataHome();
    const std::string current = base + "/Zarvo";
    const std::string old = base + "/Tovrick";
    // Only a folder is the old support folder: whatever else has that name is not ours to move.
    if (!exists(current) && isFolder(old)) std::rename(old.c_str(), current.c_str());
    return current;
}

bool createSupportDir() { return createFolders(supportDir(), 0700); }

Expected<void> supportDirReady() {
    const std::string folder = supportDir();
    if (!createSupportDir())
        return Failure{"the support folder " + folder + " could not be created (" + errorText(errno) + ")"};
    // createFolders() accepts an existing folder whatever its owner or mode, so those are checked
    // separately here.
    if (const auto own = openOwnFolder(folder); !own)
        return Failure{"the support folder " + folder + " " + own.error()};
    return {};
}

std::string configDir() { return xdgFolder("XDG_CONFIG_HOME", ".config") + "/Zarvo"; }

Expected<UniqueFd> openOwnFolder(const std::string& path, bool followLinks) {
    OpenedFolder opened = openFolder(path, followLinks);
    if (!opened.fd) return Failure{"cannot be opened (" + errorText(opened.error) + ")"};
    if (opened.notOwn) return Failure{*opened.notOwn};
    return std::move(opened.fd);
}

Expected<void> checkOwnFolders(bool makeMissing) {
    const struct {
        const char* what;
        std::string path;
    } folders[] = {{"the support folder ", supportDir()}, {"the settings folder ", configDir()}};
    for (const auto& folder : folders) {
        // One that cannot be made or opened holds nothing of the user's: writing there fails and
        // says why.
        if (makeMissing) static_cast<void>(createFolders(folder.path, 0700));
        // Links are followed, so a linked folder is judged by its target. The descriptor serves
        // only this check and closes at the end of each round.
        if (const OpenedFolder opened = openFolder(folder.path, true); opened.notOwn)
            return Failure{folder.what + folder.path + " " + *opened.notOwn};
    }
    return {};
}

std::string userFolder(UserFolder folder) {
    const UserFolderName name = nameOf(folder);
    const std::string base = homeDir();
    const std::string fallback = (base == "/" ? "" : base) + "/" + name.englishDefault;
    const auto text = readRegularFile(xdgFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs", userDirsCap);
    if (!text) return fallback;
    const std::string named = userDirsValue(*text, name.variable, home());
    // A configured folder must exist to be used; the fallback is returned unchecked, so callers
    // may get a path that is not there.
    return !named.empty() && isFolder(named) ? named : fallback;
}

bool createFolders(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    if (isFolder(path)) return true;
    // Starting at 1 skips the root: for /a/b/c the loop makes /a and then /a/b, leaving the last
    // part to the code below.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        // EEXIST is let through because another process may create the folder between the test and
        // the mkdir.
        if (!isFolder(prefix) && mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
    // EEXIST may also have come from a plain file, so only a real folder counts as success.
    if (isFolder(path)) return true;
    // Set by hand because the calls above may leave EEXIST or a stale value, and supportDirReady()
    // builds its message from errno.
    errno = ENOTDIR;
    return false;
}

}  // namespace zarvo::Paths
