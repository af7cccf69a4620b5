#pragma once
// The rules of the live updates: which paths the live index takes events for, and which folders
// the event journal watches. A folder is watched exactly when its entries are indexed, however it
// came (the first setup, a new or moved folder, a volume, a repair): the journal asks watches()
// about every folder before it sets a watch. The journal asks from its own thread, judging by
// copies of the settings and of the mount table read again at most once a second.

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Clock.h"
#include "platform/EventJournal.h"
#include "platform/IndexSettings.h"

namespace zarvo {

class LiveFilter {
public:
    // What the rules judge by besides the path.
    struct Places {
        std::vector<std::string> excluded;  // folders the user left out (ExcludedFolders)
        bool lean = true;  // the contents of noisy folders stay out
        std::set<std::string> unwalked;  // mount points of virtual and remote file systems
        std::vector<std::string> volumes;  // removable volumes mounted below the volume folders
    };

    LiveFilter(std::string buildRoot, const Clock& clock, const IndexSettings& settings);

    // The places as they are now: the settings and the mount table.
    Places current() const;

    // Whether events at this index path reach the index, by the places it lies in: not a skipped
    // system folder, the support folder or an excluded folder. Below a volume folder (/media) a
    // path counts only inside the folder that holds it there, and only while `heldInIndex` says
    // that folder is in the index; that folder itself takes no events.
    bool takesEvents(const std::string& indexPath, const std::vector<std::string>& excluded,
                     const std::function<bool(const std::string& indexFolder)>& heldInIndex) const;

    // The watch rule: whether the folder at this disk path has its entries indexed.
    bool watches(const std::string& diskFolder, const Places& places) const;
    // The same from the journal's thread, by the places read at most a second ago.
    bool watches(const std::string& diskFolder);
    // A setting changed or a volume came: the next question reads the places again.
    void forget();

private:
    // Whether a disk path lies in a place that is never indexed: a skipped system folder (unless
    // inside a volume folder), the support folder or an excluded folder.
    bool leftOut(const std::string& disk, const std::vector<std::string>& excluded) const;
    const std::string& supportPath() const;

    const std::string buildRoot_;
    const Clock& clock_;
    const IndexSettings& settings_;
    mutable std::once_flag supportOnce_;
    mutable std::string supportPath_;

    std::mutex lock_;
    Places places_;  // under lock_
    std::optional<TimePoint> readAt_;  // under lock_, on clock_
    std::unordered_map<std::string, bool> verdicts_;  // under lock_: watches() by these places
};

}  // namespace zarvo
