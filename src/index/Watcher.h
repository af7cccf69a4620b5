#pragma once
// The application model's event stream on the event journal: it watches the given roots (and the
// mounted volumes below them) with the model's filter, and hands each batch to the model's handler
// on the index queue. Roots are named as the index names them, from the folder the index was built
// from ("/" for the application); events carry disk paths.

#include <string>
#include <vector>

#include "index/EventStream.h"
#include "platform/EventJournal.h"

namespace zarvo {

class Watcher final : public EventStream {
public:
    Watcher(EventJournal& journal, Handler handler, std::string buildRoot = "/");
    ~Watcher() override;

    bool start(const std::vector<std::string>& paths, uint64_t since, SerialQueue& queue) override;
    void stop() override;
    void shutdown() override;
    uint64_t currentEventId() const override;
    void setFilter(EventJournal::Filter filter) override;
    void watchTree(const std::string& folder) override;
    void unwatchTrees(std::vector<std::string> folders) override;
    std::vector<std::string> unwatchedFolders() const override { return journal_.unwatchedFolders(); }
    bool hasUnwatchedFolders() const override { return journal_.hasUnwatchedFolders(); }

private:
    void watchRoots() const;

    EventJournal& journal_;
    Handler handler_;
    EventJournal::Filter filter_;
    const std::string buildRoot_;
    // The roots watched; before the first start the build root, watched when the id is asked for.
    mutable std::vector<std::string> roots_;
    mutable bool watching_ = false;
};

}  // namespace zarvo
