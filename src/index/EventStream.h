#pragma once
// What the application model needs of the file-system event stream: start after a saved event id
// (0: from now on), deliver each batch of events on the index queue, stop, and tell the id of the
// newest event. A start that cannot replay from the given id answers false, and the model then
// builds the index anew from the disk.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/EventJournal.h"
#include "platform/SerialQueue.h"

namespace zarvo {

class EventStream {
public:
    using Handler = std::function<void(std::vector<FSEvent> batch)>;

    virtual ~EventStream() = default;
    // Replaces a running stream. Batches reach the handler on `queue`.
    virtual bool start(const std::vector<std::string>& paths, uint64_t since, SerialQueue& queue) = 0;
    virtual void stop() = 0;
    // Stops for good and ends the thread that records the events, for the end of the process. From
    // any thread: a call on the index queue that waits for the stream returns.
    virtual void shutdown() { stop(); }
    // Sets up the watches first when none are set, so that every change after the id is recorded.
    virtual uint64_t currentEventId() const = 0;
    // Which folders below the roots are watched; called on the stream's own thread.
    virtual void setFilter(EventJournal::Filter filter) {}
    // Watches a folder tree that the roots' watches do not reach (a volume just mounted, a folder
    // grafted by a repair).
    virtual void watchTree(const std::string& folder) {}
    // Drops the watches at and below each folder (disk paths), which the filter no longer wants.
    virtual void unwatchTrees(std::vector<std::string> folders) {}
    // The folders (disk paths) that got no watch because the watches ran out, each with everything
    // below it: changes there are not reported.
    virtual std::vector<std::string> unwatchedFolders() const { return {}; }
    virtual bool hasUnwatchedFolders() const { return false; }
};

// Makes the stream that delivers to the given handler.
using EventStreamFactory = std::function<std::unique_ptr<EventStream>(EventStream::Handler)>;

// The process's own event stream, for an index built from `buildRoot`.
EventStreamFactory systemEventStream(const std::string& buildRoot);

}  // namespace zarvo
