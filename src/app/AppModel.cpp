#include "app/AppModel.h"

#include "index/IndexKeeper.h"
#include "platform/DeveloperSwitches.h"

namespace zarvo {

AppModel& AppModel::shared() {
    static AppModel* model = [] {
        // Tests point the process at a tree of their own in place of "/".
        const std::string root = DeveloperSwitches::current().indexRoot.value_or("");
        const std::string buildRoot = root.empty() ? "/" : root;
        return new AppModel(Services{MainQueue::shared(), NotificationCenter::shared(), TimerQueue::shared(),
                                     systemEventStream(buildRoot), buildRoot, IndexSettings::stored()});
    }();
    return *model;
}

AppModel::AppModel(Services services) : services_(std::move(services)) {
    const auto post = [this](const char* name) { return [this, name] { services_.notifications.post(name); }; };
    keeper_ = std::make_unique<IndexKeeper>(
        IndexKeeper::Services{services_.main, services_.timers, services_.makeEventStream, services_.buildRoot,
                              services_.settings},
        IndexKeeper::Listener{
            .stateChanged = post(NotificationName::indexStateChanged),
            .contentChanged = post(NotificationName::indexContentChanged),
            .replaced = post(NotificationName::indexReplaced),
            .saved = post(NotificationName::indexSaved),
            .changed =
                [this](std::vector<Change> changes) {
                    changes_.append(std::move(changes));
                    services_.notifications.post(NotificationName::changesUpdated);
                },
            .verified =
                [this](int repaired) {
                    lastVerified_ = std::make_pair(std::chrono::system_clock::now(), repaired);
                    services_.notifications.post(NotificationName::indexStateChanged);
                },
        });
}

AppModel::~AppModel() = default;

std::string AppModel::indexURL() { return SavedIndex::path(); }
IndexReader AppModel::reader() const { return keeper_->live().reader(); }

IndexState AppModel::state() const { return keeper_->state(); }
bool AppModel::liveUpdatesLimited() const { return keeper_->liveUpdatesLimited(); }

void AppModel::start() { keeper_->start(); }
void AppModel::rebuild() { keeper_->rebuild(); }
void AppModel::indexModeChanged() { keeper_->indexModeChanged(); }
void AppModel::setExcluded(const std::vector<std::string>& entries) { keeper_->setExcluded(entries); }

void AppModel::shutdown() {
    keeper_->shutdown();
    searchQueue_.stop();
    contentQueue_.stop();
}

}  // namespace zarvo
