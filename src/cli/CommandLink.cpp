#include "cli/CommandLink.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unistd.h>
#include <sys/stat.h>

#include "platform/Paths.h"

namespace zarvo::CLI {

namespace {

std::vector<std::string> splitPath(const char* path) {
    std::vector<std::string> folders;
    if (!path) return folders;
    std::string_view rest(path);
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        std::string_view part = rest.substr(0, colon);
        if (!part.empty()) folders.emplace_back(part);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return folders;
}

std::optional<std::string> readLink(const std::string& path) {
    std::string buffer(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool writable(const std::string& folder) { return ::access(folder.c_str(), W_OK) == 0; }

// Another copy of this program: its executable is named Zarvo, as a link to it is named zarvo.
bool isOurExecutable(const std::string& destination) {
    const size_t slash = destination.rfind('/');
    return destination.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, "Zarvo") == 0;
}

// Where the user's shell reads the PATH line from, in the words of the advice.
std::string startupFile(const std::string& shell) {
    const size_t slash = shell.rfind('/');
    const std::string name = shell.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name == "bash") return "~/.bashrc";
    if (name == "zsh") return "~/.zshrc";
    if (name == "fish") return "~/.config/fish/config.fish";
    return "your shell's startup file";
}

}  // namespace

InstallEnvironment currentInstallEnvironment() {
    InstallEnvironment environment;
    environment.target = readLink("/proc/self/exe").value_or("");
    environment.home = Paths::home();
    environment.pathFolders = splitPath(std::getenv("PATH"));
    environment.candidates = {"/opt/homebrew/bin", "/usr/local/bin", environment.home + "/.local/bin",
                              environment.home + "/bin"};
    if (const char* shell = std::getenv("SHELL")) environment.shell = shell;
    return environment;
}

Expected<std::string> install() { return install(currentInstallEnvironment()); }

Expected<std::string> install(const InstallEnvironment& environment) {
    std::optional<std::string> folder;
    for (const auto& candidate : environment.candidates) {
        if (writable(candidate) && contains(environment.pathFolders, candidate)) {
            folder = candidate;
            break;
        }
    }
    if (!folder) {
        for (const auto& candidate : environment.candidates) {
            if (writable(candidate)) {
                folder = candidate;
                break;
            }
        }
    }
    if (!folder) folder = environment.home + "/.local/bin";

    std::error_code ignored;
    std::filesystem::create_directories(*folder, ignored);
    const std::string linkPath = *folder + "/zarvo";

    struct stat status {};
    if (::lstat(linkPath.c_str(), &status) == 0) {
        const std::optional<std::string> destination = S_ISLNK(status.st_mode) ? readLink(linkPath) : std::nullopt;
        if (destination && *destination == environment.target) {
            return "zarvo is already installed at " + linkPath + ".";
        }
        if (!destination || !isOurExecutable(*destination)) {
            return Failure{linkPath + " already exists and isn't Zarvo's, so it was left alone."};
        }
    }

    // Made under a temporary name and renamed over the old link, so the command never goes missing
    // and an existing link is replaced, never followed.
    const std::string temporary = linkPath + ".new-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(environment.target.c_str(), temporary.c_str()) != 0 ||
        ::rename(temporary.c_str(), linkPath.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        ::unlink(temporary.c_str());
        return Failure{"Couldn't create " + linkPath + ": " + reason};
    }

    std::string message = "Installed zarvo at " + linkPath + ".";
    if (!contains(environment.pathFolders, *folder)) {
        message += " That folder isn't on your PATH yet: add  export PATH=\"" + *folder + ":$PATH\"  to " +
                   startupFile(environment.shell) + ".";
    }
    return message;
}

}  // namespace zarvo::CLI
