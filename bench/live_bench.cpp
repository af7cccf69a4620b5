// Live updates: the time from a file's creation to its entry in the index (median over 100 files,
// with the journal's real 0.4 s latency), the handling of a burst of 10,000 created files (the
// event batch alone, and from the first creation until all are indexed), and the time to set up
// watches on /usr, the watch rules' time for each folder the journal asks about, and a request for
// a folder's watches while folders are made and removed as fast as the disk allows. Everything runs in a temporary folder that also stands in for the home folder.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/AppModel.h"
#include "index/IndexKeeper.h"
#include "index/LiveFilter.h"
#include "index/Watcher.h"

namespace zarvo {

struct LiveUpdatesProbe {
    static void handle(AppModel& model, const std::vector<FSEvent>& batch) {
        IndexKeeper& keeper = model.keeper();
        keeper.writeQueue.sync([&] { keeper.handle(batch); });
    }
};

}  // namespace zarvo

namespace {

namespace fs = std::filesystem;
using namespace zarvo;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class QuietStream final : public EventStream {
public:
    bool start(const std::vector<std::string>&, uint64_t, SerialQueue&) override { return true; }
    void stop() override {}
    uint64_t currentEventId() const override { return 1; }
};

struct Model {
    Model(const fs::path& tree, EventStreamFactory streams)
        : model(AppModel::Services{main, center, timers, std::move(streams), tree.string()}) {
        model.start();
        model.keeper().live().queue().sync([] {});
        main.drain();
    }
    bool has(const std::string& path) {
        return model.read([&](const FileIndex& index) { return index.lookup(path).has_value(); });
    }
    ManualClock clock;
    TimerQueue timers{clock};
    MainQueue main;
    NotificationCenter center{main};
    AppModel model;
};

void touch(const fs::path& path) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

void creationToIndex(const fs::path& base) {
    const fs::path tree = base / "latency";
    fs::create_directories(tree / "inbox");
    touch(tree / "seed");
    EventJournal journal;
    Model m(tree, [&](EventStream::Handler handler) {
        return std::make_unique<Watcher>(journal, std::move(handler), tree.string());
    });
    std::vector<double> waits;
    for (int i = 0; i < 100; ++i) {
        const std::string name = "file-" + std::to_string(i) + ".txt";
        const auto start = Clock::now();
        touch(tree / "inbox" / name);
        while (!m.has("/inbox/" + name) && since(start) < 5)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        waits.push_back(since(start));
    }
    std::sort(waits.begin(), waits.end());
    std::printf(
        "creation to index entry: median %.1f ms, fastest %.1f ms, slowest %.1f ms (100 files, 0.4 s batching)\n",
        waits[50] * 1e3, waits.front() * 1e3, waits.back() * 1e3);
}

void burst(const fs::path& base) {
    constexpr int files = 10'000;
    {
        const fs::path tree = base / "burst-batch";
        fs::create_directories(tree / "many");
        touch(tree / "seed");
        Model m(tree, [](EventStream::Handler) { return std::make_unique<QuietStream>(); });
        std::vector<FSEvent> batch;
        for (int i = 0; i < files; ++i) {
            const fs::path path = tree / "many" / ("f" + std::to_string(i));
            touch(path);
            batch.push_back(
                {path.string(), EventFlag::itemCreated | EventFlag::itemIsFile, static_cast<uint64_t>(i + 1)});
        }
        const auto start = Clock::now();
        LiveUpdatesProbe::handle(m.model, batch);
        const double seconds = since(start);
        std::printf("burst of %d created files, one batch handled: %.1f ms (%.0f events/s)\n", files, seconds * 1e3,
                    files / seconds);
    }
    {
        const fs::path tree = base / "burst-live";
        fs::create_directories(tree / "many");
        touch(tree / "seed");
        EventJournal journal;
        Model m(tree, [&](EventStream::Handler handler) {
            return std::make_unique<Watcher>(journal, std::move(handler), tree.string());
        });
        const auto start = Clock::now();
        for (int i = 0; i < files; ++i) touch(tree / "many" / ("f" + std::to_string(i)));
        const double created = since(start);
        const std::string last = "/many/f" + std::to_string(files - 1);
        while (!m.has(last) && since(start) < 60) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        size_t indexed = 0;
        m.model.read([&](const FileIndex& index) {
            if (auto folder = index.lookup("/many")) indexed = index.children(*folder).size();
        });
        std::printf(
            "burst of %d created files through the journal: created in %.1f ms, all indexed %.1f ms after the first"
            " (%zu entries)\n",
            files, created * 1e3, since(start) * 1e3, indexed);
    }
}

// What the journal's thread pays for the rules over each folder it is about to watch: a stream of
// events names the same few folders again and again, a first setup new ones.
void rulesPerFolder(const fs::path& base) {
    ManualClock clock;
    LiveFilter rules(base.string(), clock, IndexSettings::stored());
    constexpr int asks = 100'000;
    const auto timed = [&](unsigned distinct) {
        std::vector<std::string> folders;
        for (unsigned i = 0; i < asks; ++i)
            folders.push_back((base / "busy" / ("made-" + std::to_string(i % distinct)) / "inner").string());
        const auto start = Clock::now();
        for (const std::string& folder : folders) rules.watches(folder);
        return since(start) / asks;
    };
    const double seen = timed(8), fresh = timed(asks);
    std::printf("watch rules per folder asked: %.2f us for one of 8 seen again, %.2f us for a new one\n", seen * 1e6,
                fresh * 1e6);
}

// The journal's thread judges every new folder by the live rules before it watches it: under a
// stream of them it must still take in the events and serve a request for a folder's watches.
void requestUnderAFastStream(const fs::path& base) {
    const fs::path tree = base / "stream";
    fs::create_directories(tree / "busy");
    fs::create_directories(tree / "asked/inner");
    ManualClock clock;
    LiveFilter rules(tree.string(), clock, IndexSettings::stored());
    EventJournal journal;
    if (!journal.watch({tree.string()}, [&](const std::string& folder) { return rules.watches(folder); })) {
        std::printf("request under a fast stream: inotify is unavailable\n");
        return;
    }
    std::atomic<bool> stop = false;
    std::atomic<uint64_t> made = 0;
    std::thread churn([&] {
        std::error_code ignored;
        for (unsigned round = 0; !stop; ++round) {
            const fs::path folder = tree / "busy" / ("made-" + std::to_string(round % 8));
            fs::create_directories(folder / "inner", ignored);
            fs::remove_all(folder, ignored);
            made += 2;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> waits;
    const uint64_t eventsBefore = journal.currentEventId(), madeBefore = made;
    const auto start = Clock::now();
    while (since(start) < 3) {
        const auto asked = Clock::now();
        journal.watchTree((tree / "asked").string());
        waits.push_back(since(asked));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double seconds = since(start);
    const uint64_t events = journal.currentEventId() - eventsBefore, folders = made - madeBefore;
    stop = true;
    churn.join();
    journal.shutdown();
    std::sort(waits.begin(), waits.end());
    std::printf(
        "request for a folder's watches under a stream of new folders: median %.1f ms, slowest %.1f ms (%zu "
        "requests); the journal took in %.0f events/s while %.0f folders/s were made\n",
        waits[waits.size() / 2] * 1e3, waits.back() * 1e3, waits.size(), static_cast<double>(events) / seconds,
        static_cast<double>(folders) / seconds);
}

void watchUsr() {
    EventJournal journal;
    const auto start = Clock::now();
    if (!journal.watch({"/usr"}, nullptr)) {
        std::printf("watches on /usr: inotify is unavailable\n");
        return;
    }
    const double seconds = since(start);
    std::printf("watches on /usr: %zu folders in %.1f ms\n", journal.watchCount(), seconds * 1e3);
}

}  // namespace

int main() {
    char pattern[] = "/tmp/zarvo-live-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path base = pattern;
    setenv("HOME", pattern, 1);
    setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
    watchUsr();
    burst(base);
    creationToIndex(base);
    rulesPerFolder(base);
    requestUnderAFastStream(base);
    std::error_code ignored;
    fs::remove_all(base, ignored);
    return 0;
}
