#include "index/IndexKeeper.h"

#include <algorithm>
#include <limits>
#include <set>

#include "index/ExcludedFolders.h"
#include "index/LivePaths.h"
#include "index/NameTrigrams.h"
#include "platform/DeveloperSwitches.h"
#include "platform/Memory.h"

namespace zarvo {

namespace {

constexpr auto saveInterval = std::chrono::seconds(300);
constexpr auto firstVerification = std::chrono::seconds(90);
constexpr auto verificationInterval = std::chrono::seconds(3600);
constexpr auto contentPostDelay = std::chrono::milliseconds(500);

// Whether an index holds what a walk found, not only the root it started from.
bool holdsAWalk(const FileIndex& index) { return index.count() > 1; }

}  // namespace

uint32_t IndexKeeper::secondsNow() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return static_cast<uint32_t>(std::clamp<int64_t>(seconds, 0, std::numeric_limits<uint32_t>::max()));
}

IndexKeeper::IndexKeeper(Services services, Listener listener)
    : live_(services.settings),
      services_(std::move(services)),
      listener_(std::move(listener)),
      liveFilter_(services_.buildRoot, services_.timers.clock(), services_.settings),
      excluded(ExcludedFolders::stored(services_.settings)),
      saved_(services_.settings) {}

IndexKeeper::~IndexKeeper() {
    saveTimer.cancel();
    verifyTimer.cancel();
    writeQueue.sync([this] {
        unwatchedTimer_.cancel();
        if (watcher) watcher->stop();
    });
    // The queue's tasks touch the keeper's members: it stops before they go, after the monitor
    // that queues work on it.
    mountMonitor_.reset();
    writeQueue.stop();
}

IndexState IndexKeeper::state() const {
    std::lock_guard guard(stateMutex_);
    return state_;
}

IndexState IndexKeeper::stateAfterLoading(std::chrono::milliseconds limit) const {
    std::unique_lock guard(stateMutex_);
    stateChanged_.wait_for(guard, limit, [this] { return !state_.isLoading(); });
    return state_;
}

bool IndexKeeper::isBuilding() const {
    std::lock_guard guard(buildingLock);
    return building_;
}

void IndexKeeper::setBuilding(bool building) {
    std::lock_guard guard(buildingLock);
    building_ = building;
}

void IndexKeeper::setLiveUpdatesLimited(bool limited) {
    if (liveUpdatesLimited_.exchange(limited) == limited) return;
    tell(&Listener::stateChanged);
}

bool IndexKeeper::indexSystem() const { return services_.settings.indexSystem(); }

void IndexKeeper::start() {
    if (live_.isStarted()) return;
    live_.markStarted();
    unwatchedRound_.startedAt = secondsNow();
    watcher = services_.makeEventStream([this](std::vector<FSEvent> batch) { handle(batch); });
    if (watcher) watcher->setFilter([this](const std::string& folder) { return liveFilter_.watches(folder); });
    writeQueue.async([this] { boot(); });
    observeVolumes();
    saveTimer = services_.timers.repeating(writeQueue, saveInterval, saveInterval, [this] {
        if (dirty && !isBuilding()) save();
    });
    verifyTimer = services_.timers.repeating(writeQueue, firstVerification, verificationInterval, [this] {
        // Only this queue changes the index: reading it here needs no lock.
        if (!isBuilding() && index.count() > 1) verify();
    });
}

void IndexKeeper::boot() {
    const bool wantFull = indexSystem();
    auto saved = saved_.loadAtStart(!wantFull);
    if (!saved) {
        fullBuild();
        return;
    }
    const uint64_t savedEventId = saved->second;
    const bool builtLean = services_.settings.indexBuiltLean().value_or(false);
    removeExcluded(saved->first);
    const bool homeToWalk = dropHomeSavedAsNoisy(saved->first);
    replace(std::move(saved->first));
    lastEventId = savedEventId;
    setState(IndexState::ready());
    const bool replaying = watcher && watcher->start({"/"}, lastEventId, writeQueue);
    if (replaying) refreshVolumes();
    if (builtLean && wantFull) {
        fullBuild();
        return;
    }
    if (!builtLean && !wantFull) save();
    if (homeToWalk) graftMissing(*FileIndex::ownHomePath());
    // The events of an earlier process are gone: the disk is walked again behind the loaded index.
    if (!replaying) catchUp();
}

bool IndexKeeper::dropHomeSavedAsNoisy(FileIndex& loaded) {
    const std::optional<std::string> home = FileIndex::ownHomePath();
    if (!home) return false;
    const std::optional<int32_t> id = loaded.lookup(*home);
    if (id && !(loaded.flags[static_cast<size_t>(*id)] & EntryFlag::noisy)) return false;
    if (id) loaded.remove(*id);
    return true;
}

void IndexKeeper::removeExcluded(FileIndex& loaded) const {
    for (const std::string& path : excluded)
        if (auto id = loaded.lookup(path)) loaded.remove(*id);
}

void IndexKeeper::fullBuild(bool afterLostEvents) {
    // Only this queue changes the index: reading it here needs no lock. Beside a whole index the
    // walk is a rebuild: that index still answers, and a quit saves it.
    const bool besideIndex = holdsAWalk(index);
    {
        std::lock_guard guard(buildingLock);
        if (quitting_) return;
        building_ = true;
        firstWalk_ = !besideIndex;
    }
    if (watcher) watcher->stop();
    setState(IndexState::scanning(0, besideIndex, afterLostEvents));
    // The watches are in place before the walk (a first start sets them up here), so that what
    // changes while it runs is replayed onto its index: no folder's time tells of a file written
    // after the walk read it.
    const uint64_t startId = watcher ? watcher->currentEventId() : 0;

    std::vector<std::string> unreadable;
    std::optional<FileIndex> next = walkDisk(
        [this, besideIndex, afterLostEvents](int64_t count) {
            setState(IndexState::scanning(count, besideIndex, afterLostEvents));
        },
        unreadable);
    if (!next) {
        // A quit stopped the walk: nothing of it is kept or saved (the index beside it is, by the
        // quit). A walk that could not read the disk keeps the index that was there.
        if (!quitRequested()) {
            setState(IndexState::ready());
            if (watcher && lastEventId != 0) watcher->start({"/"}, lastEventId, writeQueue);
        }
        setBuilding(false);
        return;
    }
    replace(std::move(*next));
    unreadable_.clear();
    noteUnreadable(unreadable);
    lastEventId = startId;
    historyDone = false;
    setState(IndexState::ready());
    if (watcher) watcher->start({"/"}, startId, writeQueue);
    save();
    setBuilding(false);
}

std::optional<FileIndex> IndexKeeper::walkDisk(const FileIndex::Progress& progress,
                                               std::vector<std::string>& unreadable) {
    const std::set<std::string> skip(excluded.begin(), excluded.end());
    const bool lean = !indexSystem();
    const StopToken stopped([this] { return quitRequested(); });
    FileIndex next = FileIndex::scan(services_.buildRoot, skip, lean, progress, stopped, &unreadable);
    if (!holdsAWalk(next) || stopped.stopRequested()) return std::nullopt;
    if (services_.buildRoot == "/") {
        for (const std::string& volume : localVolumes()) {
            if (next.lookup(volume)) continue;  // reached through its mount point already
            const std::string holder = LivePaths::parentOf(volume);
            const auto parent = volumeParent(next, holder, services_.buildRoot);
            if (!parent) continue;
            const LivePaths::PlacedWalk walked = LivePaths::walkInPlace(volume, holder, skip, lean, stopped);
            next.graft(walked.index, *parent, true, walked.root);
            unreadable.insert(unreadable.end(), walked.unreadable.begin(), walked.unreadable.end());
            if (stopped.stopRequested()) return std::nullopt;
        }
    }
    return next;
}

bool IndexKeeper::quitRequested() const {
    std::lock_guard guard(buildingLock);
    return quitting_;
}

void IndexKeeper::save() {
    if (SavedIndex::compactsAtSave(static_cast<int64_t>(index.count()), index.deletedCount)) replace(index.compacted());
    // Only this queue changes the index, so reading it here needs no lock.
    saved_.write(index, lastEventId);
    dirty = false;
    // What the walk, the compaction or the file's pieces took is not needed again until the next.
    Memory::giveBackFree();
    tell(&Listener::saved);
}

void IndexKeeper::saveOnQuit() {
    bool firstWalkRuns;
    {
        // A build queued but not begun would make the quit wait for a whole walk; one running
        // stops at its next folder.
        std::lock_guard guard(buildingLock);
        quitting_ = true;
        firstWalkRuns = building_ && firstWalk_;
    }
    // The index queue may wait for the watches of a whole tree: the stream ends first. What it
    // would still have reported, the next start's catch-up reads from the disk.
    if (watcher) watcher->shutdown();
    if (firstWalkRuns) return;
    writeQueue.sync([this] {
        if (dirty) save();
    });
}

void IndexKeeper::shutdown() {
    {
        std::lock_guard guard(buildingLock);
        quitting_ = true;
    }
    writeQueue.sync([this] {
        unwatchedTimer_.cancel();
        if (watcher) watcher->shutdown();
    });
    mountMonitor_.reset();
    saveTimer.cancel();
    verifyTimer.cancel();
    contentPostTimer_.cancel();
    stretchQueue_.stop();
    writeQueue.stop();
}

void IndexKeeper::rebuild() {
    // Told at once: the walk may wait behind other work of the index queue, such as a catch-up walk.
    if (!isBuilding()) setState(IndexState::scanning(0, live_.read(holdsAWalk)));
    writeQueue.async([this] { fullBuild(); });
}

void IndexKeeper::indexModeChanged() {
    writeQueue.async([this] {
        liveFilter_.forget();
        const bool wantFull = indexSystem();
        FileIndex compacted;
        std::vector<std::string> leftOut;  // folders whose contents a lean index leaves out
        {
            std::lock_guard guard(lock);
            if (index.lean != wantFull) return;  // the index already matches the setting
            if (!wantFull) {
                index.lean = true;
                for (size_t id = 0; id < index.count(); ++id) {
                    const auto entry = static_cast<int32_t>(id);
                    if (index.isDeleted(entry) || index.firstChild[id] < 0 || !index.contentsSkipped(entry)) continue;
                    leftOut.push_back(diskPathOf(index.pathBytes(entry)));
                }
                compacted = index.compacted();
            }
        }
        if (wantFull) {
            // The folders whose contents a lean index leaves out had no watch.
            if (watcher) watcher->watchTree(diskPathOf("/"));
            fullBuild();
            return;
        }
        if (watcher) watcher->unwatchTrees(std::move(leftOut));
        replace(std::move(compacted));
        save();
        postContentChanged();
    });
}

void IndexKeeper::setExcluded(const std::vector<std::string>& entries) {
    writeQueue.async([this, folders = ExcludedFolders::foldersOf(entries)] {
        liveFilter_.forget();
        const std::vector<std::string> previous = std::move(excluded);
        excluded = folders;
        std::vector<std::string> newlyExcluded;
        for (const std::string& path : folders) {
            if (std::find(previous.begin(), previous.end(), path) != previous.end()) continue;
            newlyExcluded.push_back(path);
            std::lock_guard guard(lock);
            if (auto id = index.lookup(path)) index.remove(*id);
        }
        // The filter compares excluded folders with disk paths.
        if (watcher) watcher->unwatchTrees(std::move(newlyExcluded));
        // A walk keeps an excluded folder's own entry, so a folder no longer excluded may be there
        // without its contents: read it again (a missing one is grafted).
        for (const std::string& path : previous) {
            if (std::find(folders.begin(), folders.end(), path) != folders.end()) continue;
            if (shouldIndex(path)) rescanSubtree(path);
        }
        dirty = true;
        postContentChanged();
    });
}

Expected<void> IndexKeeper::loadForTesting(bool searchedOnce) {
    const bool lean = !indexSystem();
    FileIndex loaded;
    bool searchable = true;
    if (const auto& root = DeveloperSwitches::current().indexRoot) {
        FileIndex walked = FileIndex::scan(*root, {}, lean);
        // The walk could not start: keep what is loaded.
        if (walked.count() == 0) return Failure{"the walk of " + *root + " could not start"};
        loaded = walked.compacted();
        searchable = holdsAWalk(loaded);
    } else {
        auto saved = FileIndex::readForLoading(SavedIndex::path(), lean,
                                               searchedOnce ? FileIndex::Reading::mapped : FileIndex::Reading::copied);
        if (!saved) return Failure{saved.error()};
        loaded = std::move(saved->first);
        removeExcluded(loaded);
    }
    loaded.searchedOnce = searchedOnce;
    live_.replace(std::move(loaded));
    if (!searchable) return Failure{"the walk found nothing below its root"};
    return {};
}

void IndexKeeper::replace(FileIndex next) {
    live_.replace(std::move(next));
    renewNameStretches();
    tell(&Listener::replaced);
}

void IndexKeeper::renewNameStretches() {
    const uint64_t serial = live_.serial();
    // At the queue's own priority, not the idle one: the searches that wait for the filter are what
    // keeps a busy machine's cores full, and at idle priority it would never be made there.
    stretchQueue_.async([this, serial] {
        std::shared_ptr<const NameTrigrams> made =
            NameTrigrams::ofLiveIndex(live_.reader(), serial, StopToken([this] { return quitRequested(); }));
        if (!made) return;
        live_.edit([this, serial, made = std::move(made)](FileIndex& edited) {
            if (live_.serial() == serial) edited.liveStretches = made;
        });
    });
}

void IndexKeeper::setState(IndexState next) {
    services_.main.async([this, next] {
        {
            std::lock_guard guard(stateMutex_);
            state_ = next;
        }
        stateChanged_.notify_all();
        if (listener_.stateChanged) listener_.stateChanged();
    });
}

void IndexKeeper::postContentChanged() {
    services_.main.async([this] {
        if (contentPostPending) return;
        contentPostPending = true;
        contentPostTimer_ = services_.timers.once(services_.main, contentPostDelay, [this] {
            contentPostPending = false;
            if (listener_.contentChanged) listener_.contentChanged();
        });
    });
}

}  // namespace zarvo
