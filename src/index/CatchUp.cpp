// The catch-up after a load: the saved index answers at once, while the disk is walked again in
// the background to find what changed while the program was not running.

#include <algorithm>
#include <string_view>
#include <vector>

#include "index/IndexKeeper.h"
#include "platform/IdlePriority.h"
#include "platform/Memory.h"

namespace zarvo {

namespace {

// The hash of the entry's path from its root, its names joined by "/".
uint64_t pathHash(const FileIndex& index, int32_t id) {
    std::vector<int32_t> chain;
    for (int32_t at = id; at >= 0; at = index.parent[static_cast<size_t>(at)]) chain.push_back(at);
    uint64_t hash = fnv1a64(index.name(chain.back()));
    for (auto at = chain.rbegin() + 1; at != chain.rend(); ++at) hash = fnv1a64(index.name(*at), fnv1a64("/", hash));
    return hash;
}

// One hash per live entry of its whole path, sorted, so that two indexes can be compared by path
// whatever the order of their ids.
std::vector<uint64_t> sortedPathHashes(const FileIndex& index) {
    std::vector<uint64_t> byId(index.count());
    std::vector<uint64_t> live;
    live.reserve(index.count() - static_cast<size_t>(index.deletedCount));
    for (size_t id = 0; id < index.count(); ++id) {
        const int32_t up = index.parent[id];
        const auto entry = static_cast<int32_t>(id);
        // Parents come before their children in the indexes the program builds; an entry that
        // does not is hashed from its root down.
        byId[id] = up < 0 ? fnv1a64(index.name(entry))
                   : static_cast<size_t>(up) < id
                       ? fnv1a64(index.name(entry), fnv1a64("/", byId[static_cast<size_t>(up)]))
                       : pathHash(index, entry);
        if (!index.isDeleted(entry)) live.push_back(byId[id]);
    }
    std::sort(live.begin(), live.end());
    return live;
}

}  // namespace

int IndexKeeper::differingEntries(const FileIndex& before, const FileIndex& after) {
    const std::vector<uint64_t> a = sortedPathHashes(before), b = sortedPathHashes(after);
    size_t same = 0;
    for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i] < b[j]) ++i;
        else if (b[j] < a[i]) ++j;
        else ++same, ++i, ++j;
    }
    return static_cast<int>(a.size() + b.size() - 2 * same);
}

void IndexKeeper::catchUp() {
    if (quitRequested()) return;
    // As for a full build: the id is taken before the walk, and what happens during it is replayed
    // onto the walked index once that is live.
    if (watcher) watcher->stop();
    const uint64_t startId = watcher ? watcher->currentEventId() : lastEventId;
    std::optional<FileIndex> walked;
    std::vector<std::string> unreadable;
    runAtIdlePriority([&] { walked = walkDisk(nullptr, unreadable); });
    if (!walked) {
        if (watcher && !quitRequested()) watcher->start({"/"}, startId, writeQueue);
        return;
    }
    // Only this queue changes the index, so reading it here needs no lock.
    const int repaired = differingEntries(index, *walked);
    replace(std::move(*walked));
    unreadable_.clear();
    noteUnreadable(unreadable);
    lastEventId = startId;
    historyDone = false;
    if (watcher) watcher->start({"/"}, startId, writeQueue);
    // A save hands back what the walk and the replaced index took; without one, that is done here.
    if (repaired > 0) save();
    else Memory::giveBackFree();
    reportVerified(repaired);
}

}  // namespace zarvo
