#include "index/LiveFilter.h"

#include <algorithm>

#include "index/ExcludedFolders.h"
#include "index/FileIndex.h"
#include "index/LivePaths.h"
#include "platform/MountMonitor.h"
#include "platform/Mounts.h"
#include "platform/Paths.h"

namespace zarvo {

namespace {

constexpr size_t verdictsKept = 4096;

// The volume folder (/media, /run/media) that holds the disk path, if any.
const std::string* volumeRootOf(const std::string& disk) {
    for (const std::string& root : MountMonitor::volumeRoots())
        if (LivePaths::isInside(disk, root)) return &root;
    return nullptr;
}

bool insideAny(const std::string& disk, const std::vector<std::string>& folders) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string& folder) { return LivePaths::isInside(disk, folder); });
}

}  // namespace

LiveFilter::LiveFilter(std::string buildRoot, const Clock& clock, const IndexSettings& settings)
    : buildRoot_(std::move(buildRoot)), clock_(clock), settings_(settings) {}

LiveFilter::Places LiveFilter::current() const {
    const std::vector<Mounts::MountPoint> table = Mounts::current();
    return {ExcludedFolders::stored(settings_), !settings_.indexSystem(), Mounts::unwalked(table),
            MountMonitor::localVolumes(table)};
}

const std::string& LiveFilter::supportPath() const {
    // Read once: the rules ask about every folder watched and every event, and each reading looks
    // at the disk.
    std::call_once(supportOnce_, [this] { supportPath_ = Paths::supportDir(); });
    return supportPath_;
}

bool LiveFilter::leftOut(const std::string& disk, const std::vector<std::string>& excluded) const {
    if (!volumeRootOf(disk))
        for (const std::string& skipped : FileIndex::skipPaths())
            if (LivePaths::isInside(disk, skipped)) return true;
    return disk.rfind(supportPath(), 0) == 0 || insideAny(disk, excluded);
}

bool LiveFilter::takesEvents(const std::string& indexPath, const std::vector<std::string>& excluded,
                             const std::function<bool(const std::string& indexFolder)>& heldInIndex) const {
    const std::string disk = LivePaths::diskPath(buildRoot_, indexPath);
    // Removable volumes lie below /media and /run/media, often in a folder per user.
    if (const std::string* root = volumeRootOf(disk)) {
        if (disk == *root) return false;
        const std::string rest = disk.substr(root->size() + 1);
        const size_t slash = rest.find('/');
        if (slash == std::string::npos || slash == 0 || slash + 1 >= rest.size()) return false;
        const auto folder = LivePaths::indexPath(buildRoot_, *root + "/" + rest.substr(0, slash));
        if (!folder || !heldInIndex(*folder)) return false;
    }
    return !leftOut(disk, excluded);
}

bool LiveFilter::watches(const std::string& diskFolder, const Places& places) const {
    if (places.unwalked.count(diskFolder)) return false;
    const auto indexPath = LivePaths::indexPath(buildRoot_, diskFolder);
    if (!indexPath) return false;
    // Inside a volume folder, only the volumes mounted there have entries of their own.
    if (volumeRootOf(diskFolder) && !insideAny(diskFolder, places.volumes)) return false;
    if (leftOut(diskFolder, places.excluded)) return false;
    return !(places.lean && LivePaths::contentsSkipped(*indexPath));
}

bool LiveFilter::watches(const std::string& diskFolder) {
    std::lock_guard guard(lock_);
    // The writers store a setting before they tell the model, so the store is never behind it. A
    // file system mounted while the program runs (a network share) stays out as the walk's do.
    const TimePoint now = clock_.now();
    if (!readAt_ || now - *readAt_ >= std::chrono::seconds(1)) {
        places_ = current();
        readAt_ = now;
        verdicts_.clear();
    }
    // A stream of events names the same few folders again and again, and each judgement walks the
    // rules over the whole path: the verdicts stand until the places are read again.
    if (verdicts_.size() >= verdictsKept) verdicts_.clear();
    const auto [verdict, isNew] = verdicts_.try_emplace(diskFolder, false);
    if (isNew) verdict->second = watches(diskFolder, places_);
    return verdict->second;
}

void LiveFilter::forget() {
    std::lock_guard guard(lock_);
    readAt_.reset();
}

}  // namespace zarvo
