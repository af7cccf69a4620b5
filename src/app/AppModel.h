#pragma once
// The application's model: the index keeper, with what the application adds around it: the
// notifications that the windows and the socket follow, the lists of recent changes, the time of the
// latest verification, and the queues on which searches run.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/RecentChanges.h"
#include "index/EventStream.h"
#include "index/IndexReader.h"
#include "index/IndexState.h"
#include "platform/Expected.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/Timers.h"

namespace zarvo {

class FileIndex;
class IndexKeeper;

namespace NotificationName {
// All are posted on the main queue with no object.
inline constexpr char indexStateChanged[] = "TovrickIndexStateChanged";
inline constexpr char indexContentChanged[] = "TovrickIndexContentChanged";  // at most one per 0.5 s
inline constexpr char indexReplaced[] = "TovrickIndexReplaced";
inline constexpr char changesUpdated[] = "TovrickChangesUpdated";
// After each save of index.bin, whether it wrote the file or not (AppModel::saveFailure tells).
inline constexpr char indexSaved[] = "TovrickIndexSaved";
}  // namespace NotificationName

// Each call below does what IndexKeeper's of the same name does.
class AppModel {
public:
    // What the model runs on. The process's model uses the shared main queue, notification centre
    // and system-clock timers; tests hand in their own.
    struct Services {
        MainQueue& main;
        NotificationCenter& notifications;
        TimerQueue& timers;
        EventStreamFactory makeEventStream;
        std::string buildRoot = "/";  // what a full build walks
    };

    // The model of the process, created on first use with no side effect (nothing starts until
    // start()), and never destroyed. Its index is built from $TOVRICK_INDEX_ROOT when set, else "/".
    static AppModel& shared();
    explicit AppModel(Services services);
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    static std::string indexURL();
    const std::string& buildRoot() const { return services_.buildRoot; }

    template <class Reader>
    auto read(Reader&& readIndex) const {
        return reader().read(std::forward<Reader>(readIndex));
    }
    IndexReader reader() const;
    void edit(std::function<void(FileIndex&)> editor);
    void install(FileIndex next);

    IndexState state() const;
    IndexState stateAfterLoading(std::chrono::milliseconds limit) const;
    std::optional<std::string> savedIndexRefusal() const;
    bool isBuilding() const;
    bool liveUpdatesLimited() const;
    bool isStarted() const;
    std::optional<std::string> saveFailure() const;
    void reportSaveFailures();

    void start();
    void saveOnQuit();
    // As the keeper's, then the search queues stop too.
    void shutdown();
    void rebuild();
    void indexModeChanged();
    void setExcluded(const std::vector<std::string>& entries);
    Expected<void> loadForTesting(bool searchedOnce = false);

    // Main thread only.
    const RecentChanges& changes() const { return changes_; }
    // When the latest check of the index against the disk ended, and how many repairs it made.
    const std::optional<std::pair<std::chrono::system_clock::time_point, int>>& lastVerified() const {
        return lastVerified_;
    }

    // Where searches run, and where files that mention the words are looked for.
    SerialQueue& searchQueue() { return searchQueue_; }
    SerialQueue& contentQueue() { return contentQueue_; }
    // For the code that runs on the keeper's queue or looks into it (tests, developer modes).
    IndexKeeper& keeper() { return *keeper_; }

private:
    friend struct AppModelProbe;  // tests

    Services services_;
    std::unique_ptr<IndexKeeper> keeper_;
    RecentChanges changes_;
    std::optional<std::pair<std::chrono::system_clock::time_point, int>> lastVerified_;
    // Declared last so that they stop first, while the index their tasks read still exists.
    SerialQueue searchQueue_{"tovrick.search"};
    SerialQueue contentQueue_{"tovrick.content"};
};

}  // namespace zarvo
