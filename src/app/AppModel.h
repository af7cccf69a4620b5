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
#include "platform/IndexSettings.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/Timers.h"

namespace zarvo {

class IndexKeeper;

namespace NotificationName {
// All are posted on the main queue with no object.
inline constexpr char indexStateChanged[] = "TovrickIndexStateChanged";
inline constexpr char indexContentChanged[] = "TovrickIndexContentChanged";  // at most one per 0.5 s
inline constexpr char indexReplaced[] = "TovrickIndexReplaced";
inline constexpr char changesUpdated[] = "TovrickChangesUpdated";
// After each save of index.bin, whether it wrote the file or not (SavedIndex::lastSave tells).
inline constexpr char indexSaved[] = "TovrickIndexSaved";
}  // namespace NotificationName

// What the windows use of the keeper is handed on from here: each call does what the keeper's of the
// same name does. The rest (the saves, the quit, a load for one search) is the keeper's own.
class AppModel {
public:
    // What the model runs on. The process's model uses the shared main queue, notification centre,
    // system-clock timers and the user's settings; tests hand in their own.
    struct Services {
        MainQueue& main;
        NotificationCenter& notifications;
        TimerQueue& timers;
        EventStreamFactory makeEventStream;
        std::string buildRoot = "/";  // what a full build walks
        IndexSettings& settings = IndexSettings::stored();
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

    IndexState state() const;
    bool liveUpdatesLimited() const;

    void start();
    // As the keeper's, then the search queues stop too.
    void shutdown();
    void rebuild();
    void indexModeChanged();
    void setExcluded(const std::vector<std::string>& entries);

    // Main thread only.
    const RecentChanges& changes() const { return changes_; }
    // When the latest check of the index against the disk ended, and how many repairs it made.
    const std::optional<std::pair<std::chrono::system_clock::time_point, int>>& lastVerified() const {
        return lastVerified_;
    }

    // Where searches run, and where files that mention the words are looked for.
    SerialQueue& searchQueue() { return searchQueue_; }
    SerialQueue& contentQueue() { return contentQueue_; }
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
