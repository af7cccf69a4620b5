// Until the watcher on the event journal is wired in, the process has a stream that never starts:
// every boot takes the road of a stream that cannot replay, which is a full build.

#include "index/EventStream.h"

namespace zarvo {

namespace {
class StreamThatCannotStart final : public EventStream {
public:
    bool start(const std::vector<std::string>&, uint64_t, SerialQueue&) override { return false; }
    void stop() override {}
    uint64_t currentEventId() const override { return 0; }
};
}  // namespace

EventStreamFactory systemEventStream() {
    return [](EventStream::Handler) { return std::make_unique<StreamThatCannotStart>(); };
}

}  // namespace zarvo
