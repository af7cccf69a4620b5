/*
 * Hands desktop tasks to command-line tools found on the PATH. Opening a file starts xdg-open
 * detached, while revealing and copying go through runTool, which reports whether the tool
 * succeeded. Revealing falls back to opening the parent folders, and copying tries one tool after
 * another with the text on standard input. The two problem functions word a failure after the
 * fact.
 */
#include "platform/Workspace.h"

#include <algorithm>
#include <chrono>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/ChildProcess.h"
#include "platform/Descriptors.h"

namespace zarvo::Workspace {

namespace {

constexpr auto kLaunchTimeout = std::chrono::seconds(10);

// The name is replaced by the executable found, put in front as the first argument; a missing tool
// counts as a failure.
bool runTool(const char* name, std::vector<std::string> arguments, int stdinFd = -1) {
    const auto executable = ChildProcess::findOnPath(name);
    if (!executable) return false;
    arguments.insert(arguments.begin(), *executable);
    return ChildProcess::succeeds(arguments, kLaunchTimeout, stdinFd);
}

// A descriptor that reads the text from its start. A file in memory rather than a pipe, so that no
// length of text can block the writer.
int readableText(const std::string& text) {
    const int fd = ::memfd_create("zarvo-text", MFD_CLOEXEC);
    if (fd < 0) return -1;
    // Writing leaves the offset at the end, where a tool reading the descriptor would find
    // nothing, so it is rewound. The caller closes the descriptor.
    if (!writeAll(fd, text) || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string parentFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "/a" lies in "/", where cutting at the slash would leave an empty text.
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::string fileUrl(const std::string& path) { return "file://" + percentEncoded(path); }

std::string percentEncoded(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string url;
    for (const char byte : path) {
        // A plain char may be negative from 0x80 up and would index before the digits; as
        // unsigned, 0xC3 gives "%C3".
        const auto c = static_cast<unsigned char>(byte);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

bool open(const std::string& path) {
    const auto opener = ChildProcess::findOnPath("xdg-open");
    return opener && ChildProcess::startDetached({*opener, path});
}

bool reveal(const std::vector<std::string>& paths) {
    if (paths.empty()) return false;
    // The URLs are percent-encoded, so none holds a comma to split dbus-send's array argument.
    std::string urls = "array:string:";
    for (size_t i = 0; i < paths.size(); ++i) urls += (i ? "," : "") + fileUrl(paths[i]);
    // With --print-reply dbus-send waits for the answer, so a missing or failing file manager
    // shows in its exit status and leads to the fallback.
    if (runTool("dbus-send",
                {"--session", "--print-reply", "--dest=org.freedesktop.FileManager1", "--type=method_call",
                 "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems", urls, "string:"}))
        return true;
    std::vector<std::string> folders;
    for (const std::string& path : paths) {
        std::string folder = parentFolder(path);
        // Each folder is opened once, however many of the files it holds.
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    bool opened = false;
    // The call stands left of the "or", so later folders are still opened after one has succeeded.
    for (const std::string& folder : folders) opened = open(folder) || opened;
    return opened;
}

// Looks for the opener again, so the sentence tells the state at this call.
std::string openerProblem() {
    if (!ChildProcess::findOnPath("xdg-open"))
        return "xdg-open, which opens files and addresses with their applications, is not installed (it comes with "
               "xdg-utils).";
    return "xdg-open, which opens files and addresses with their applications, could not be started.";
}

std::string revealProblem() {
    return "The file manager did not answer, and the folder could not be opened instead: " + openerProblem();
}

bool copyToClipboard(const std::string& text) {
    const struct {
        const char* name;
        // Without -selection clipboard, xclip would fill the primary selection, which is pasted
        // with the middle button.
        std::vector<std::string> arguments;
    } tools[] = {{"wl-copy", {}}, {"xclip", {"-selection", "clipboard"}}};
    for (const auto& tool : tools) {
        // Made anew for each tool, since a failed one may have read part of the text and moved the
        // offset.
        const int in = readableText(text);
        if (in < 0) return false;
        const bool copied = runTool(tool.name, tool.arguments, in);
        ::close(in);
        if (copied) return true;
    }
    return false;
}

}  // namespace zarvo::Workspace
