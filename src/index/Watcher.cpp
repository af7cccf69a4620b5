#include "index/Watcher.h"

#include "index/LivePaths.h"
#include "platform/MountMonitor.h"
#include "platform/Mounts.h"
#include "platform/Paths.h"

namespace zarvo {

Watcher::Watcher(EventJournal& journal, Handler handler, std::string buildRoot)
    : journal_(journal), handler_(std::move(handler)), buildRoot_(std::move(buildRoot)), roots_{buildRoot_} {}

Watcher::~Watcher() {
    journal_.stop();
    // The filter may refer to the model that owns this watcher: the journal must forget it.
    // Watching nothing only makes the journal forget the filter.
    if (watching_) static_cast<void>(journal_.watch({}, nullptr));
}

void Watcher::setFilter(EventJournal::Filter filter) { filter_ = std::move(filter); }

void Watcher::watchRoots() const {
    // The user's own folders are watched before the system's when the watches run short.
    watching_ = journal_.watch(roots_, filter_, {Paths::home()});
    if (!watching_) return;
    // The volume folders themselves are left out by the filter; each mounted volume is a tree of
    // its own.
    for (const std::string& volume : MountMonitor::localVolumes(Mounts::current()))
        for (const std::string& root : roots_)
            if (root == "/" || volume.rfind(root + "/", 0) == 0) journal_.watchTree(volume);
}

bool Watcher::start(const std::vector<std::string>& paths, uint64_t since, SerialQueue& queue) {
    journal_.stop();
    std::vector<std::string> roots;
    for (const std::string& path : paths) roots.push_back(LivePaths::diskPath(buildRoot_, path));
    // Watches come first, so that a refused start still leaves the journal recording for the full
    // build that follows. Watches already set on the same roots follow the disk by themselves:
    // setting them up again would read every watched folder once more.
    if (!watching_ || roots != roots_) {
        roots_ = std::move(roots);
        watchRoots();
    }
    if (!watching_) return false;
    return journal_.start(
        since, [&queue](std::function<void()> task) { queue.async(std::move(task)); }, handler_);
}

void Watcher::stop() { journal_.stop(); }

void Watcher::shutdown() { journal_.shutdown(); }

uint64_t Watcher::currentEventId() const {
    if (!watching_) watchRoots();
    return journal_.currentEventId();
}

void Watcher::watchTree(const std::string& folder) {
    if (watching_) journal_.watchTree(folder);
}

void Watcher::unwatchTrees(std::vector<std::string> folders) {
    if (watching_) journal_.unwatchTrees(std::move(folders));
}

EventStreamFactory systemEventStream(const std::string& buildRoot) {
    return [buildRoot](EventStream::Handler handler) {
        return std::make_unique<Watcher>(EventJournal::shared(), std::move(handler), buildRoot);
    };
}

}  // namespace zarvo
