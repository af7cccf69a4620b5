/*
 * Keeps one immutable snapshot of the language packs, their problems and the word pairs, and
 * renews it when the language files or the user's own words change. snapshot() compares a stamp of
 * names and save times with the last one and calls build() only on a difference. build() starts
 * from the built-in packs, passes each file through read() and pack(), and lets a user's pack
 * replace the one with the same code. The cached state is guarded by one lock, held during a
 * rebuild too, so other callers wait for it.
 */
#include "languages/LanguageStore.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/DeveloperSwitches.h"
#include "platform/Paths.h"
#include "platform/RegularFile.h"
#include "platform/Settings.h"
#include "platform/TextPieces.h"

namespace zarvo {

namespace {

// Language files are a few kilobytes; a larger one is not a language file.
constexpr size_t maxFileBytes = size_t{1} << 20;
// A saved change can go unseen for this long; in exchange, calls in between do not touch the disk.
constexpr Duration recheckAfter = std::chrono::seconds(2);

struct FolderEntry {
    std::string name;
    std::string path;
};

// The last dot decides and the ending may be in capitals: “dutch.JSON” is taken, “dutch.json.bak”
// and a bare “.json” are not.
bool isLanguageFileName(const std::string& name) {
    if (name.empty() || name.front() == '_') return false;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    return asciiLower(std::string_view(name).substr(dot + 1)) == "json";
}

// The language files of the folder by name in byte order; none when it cannot be listed.
std::vector<FolderEntry> languageFiles() {
    std::vector<FolderEntry> files;
    const std::string folder = LanguageStore::folder();
    DIR* listing = opendir(folder.c_str());
    if (!listing) return files;
    while (const dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (isLanguageFileName(name)) files.push_back({name, folder + "/" + name});
    }
    closedir(listing);
    // readdir() promises no order. Without the sort the stamp could change though no file did, and
    // which of two files with the same code wins would be chance.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return files;
}

}  // namespace

// Never destroyed, so it can still be used while other statics are torn down at exit.
LanguageStore& LanguageStore::shared() {
    static LanguageStore& store = *new LanguageStore(systemClock());
    return store;
}

LanguageStore::LanguageStore(Clock& clock) : clock_(clock) {}

// The developer switch names the folder when it is set and not empty; otherwise it is the
// Languages folder in the support directory.
std::string LanguageStore::folder() {
    const auto& named = DeveloperSwitches::current().languages;
    if (!named || named->empty()) return Paths::supportDir() + "/Languages";
    const std::string& path = *named;
    if (path.front() == '/') return path;
    // A relative folder keeps the place it named when first used, whatever the working folder later.
    static std::mutex mutex;
    // One entry for each relative path: “packs”, first asked for in /home/me, stays
    // /home/me/packs. If the working folder cannot be found, the relative path itself is
    // remembered.
    static auto& resolved = *new std::map<std::string, std::string>;
    std::lock_guard guard(mutex);
    auto found = resolved.find(path);
    if (found == resolved.end()) {
        std::string absolute = path;
        if (char* cwd = getcwd(nullptr, 0)) {
            absolute = std::string(cwd) + "/" + path;
            std::free(cwd);
        }
        found = resolved.emplace(path, absolute).first;
    }
    return found->second;
}

// Callers share the snapshot and may hold it as long as they like; a rebuild makes a new one and
// leaves theirs unchanged.
std::shared_ptr<const LanguageStore::Snapshot> LanguageStore::snapshot() {
    std::lock_guard guard(lock_);
    const TimePoint now = clock_.now();
    if (snap_ && checked_ && now - *checked_ <= recheckAfter) return snap_;
    checked_ = now;
    // Taken before build() reads the files, so a save made during the build differs from this
    // stamp and is picked up at the next check.
    std::string stamp = currentStamp();
    if (!snap_ || stamp != stamp_) {
        stamp_ = std::move(stamp);
        snap_ = std::make_shared<const Snapshot>(build());
    }
    return snap_;
}

// With no snapshot, the next call skips both the waiting time and the stamp comparison and builds
// anew.
void LanguageStore::clear() {
    std::lock_guard guard(lock_);
    snap_.reset();
}

std::string LanguageStore::currentStamp() const {
    std::string stamp;
    for (const FolderEntry& file : languageFiles()) {
        if (!stamp.empty()) stamp += '|';
        struct stat info {};
        // Nanoseconds, so that two saves within one second are both seen.
        const bool known = ::stat(file.path.c_str(), &info) == 0;
        stamp += file.name + "@" +
                 (known ? std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) : "0");
    }
    return stamp + "#" + Settings::myWords();
}

LanguageStore::PackReading LanguageStore::read(std::string_view content, std::string_view fileName) {
    const auto decoded = LanguageFile::read(content);
    if (!decoded) return {std::nullopt, {std::string(fileName) + " can\u2019t be read: " + decoded.error()}};
    return pack(*decoded, fileName);
}

LanguageStore::Snapshot LanguageStore::build() const {
    Snapshot snap;
    snap.packs = Languages::builtIn();
    for (const FolderEntry& file : languageFiles()) {
        // Bounded and non-blocking: a FIFO, a device or a huge file must not hold the lock.
        std::optional<RegularFile> opened = RegularFile::open(file.path);
        // A file of exactly 1 MiB is still read.
        if (opened && opened->size() > static_cast<int64_t>(maxFileBytes)) {
            snap.problems.push_back(file.name + " is larger than 1 MiB, so it isn\u2019t read.");
            continue;
        }
        const std::optional<std::string> content = opened ? opened->read(maxFileBytes) : std::nullopt;
        if (!content) {
            snap.problems.push_back(file.name + " can\u2019t be opened.");
            continue;
        }
        PackReading reading = read(*content, file.name);
        // Added before the pack is looked at, so the reason for a refused file reaches the user
        // too.
        snap.problems.insert(snap.problems.end(), reading.messages.begin(), reading.messages.end());
        if (!reading.pack) continue;
        // Copied out because the pack is moved away below while the code is still needed. The
        // erase also removes the pack of an earlier file with this code, so the last file by name
        // wins.
        const std::string code = reading.pack->code;
        std::erase_if(snap.packs, [&](const auto& pack) { return pack->code == code; });
        snap.packs.push_back(std::make_shared<const LanguagePack>(std::move(*reading.pack)));
        snap.userLanguages.push_back({code, file.name});
    }
    MyWords mine = myWordPairs(Settings::myWords());
    snap.problems.insert(snap.problems.end(), mine.problems.begin(), mine.problems.end());
    // Has to follow the loop, so that the pairs come from the final packs and not from built-in
    // ones that were replaced.
    snap.pairs = Languages::buildPairs(snap.packs, mine.pairs);
    return snap;
}

}  // namespace zarvo
