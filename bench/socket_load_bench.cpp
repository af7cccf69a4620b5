// The command server under load: 64 clients at once, 200 requests each, against a 1,000,000-entry
// index. Every answer is checked, the process's descriptors are counted before and after, and its
// resident memory is printed at the start, at the peak and after the load.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/CommandServer.h"
#include "cli/CommandSocket.h"
#include "app/AppModel.h"
#include "index/FileIndex.h"
#include "index/IndexKeeper.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

// At most 1000 of the 12,800 requests (64 clients times 200) ask for different names, so each
// invoice is asked for 12 or 13 times.
constexpr int folders = 1000;
constexpr int filesPerFolder = 999;  // and one invoice: 1,001,001 entries with the folders
constexpr int clients = 64;
constexpr int requestsEach = 200;

// The iterator holds a descriptor of its own on the folder it lists, so each count is one too
// high. That is the same on every call, and the comparisons at the end still hold.
size_t openDescriptors() {
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// The second number in statm is the resident size in pages: 25,600 pages of 4096 bytes give 100
// MiB.
double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

}  // namespace

int main() {
    using namespace zarvo;
    test::TempHome home;
    test::ScopedEnv noRoot("TOVRICK_INDEX_ROOT", std::nullopt);
    test::writeFile(fs::path(home.str()) / ".config/Zarvo/settings.json", R"({"indexSystem": true})");

    // /load/project-D/src/file-D-K.txt and /load/project-D/src/invoice-D.pdf, saved and loaded as
    // the tool loads index.bin.
    {
        // Lives only in this block, so it is destroyed before the model loads its own copy from
        // the file.
        FileIndex index;
        // append() returns the id that the children name as their parent, so a folder has to be
        // added before what it holds.
        const int32_t root = index.append("", -1, true, false, 0, 0);
        const int32_t load = index.append("load", root, true, false, 0, 0);
        for (int d = 0; d < folders; ++d) {
            const int32_t project = index.append("project-" + std::to_string(d), load, true, false, 0, 0);
            const int32_t src = index.append("src", project, true, false, 0, 0);
            for (int k = 1; k <= filesPerFolder; ++k)
                index.append("file-" + std::to_string(d) + "-" + std::to_string(k) + ".txt", src, false, false, 100, 0);
            index.append("invoice-" + std::to_string(d) + ".pdf", src, false, false, 100, 0);
        }
        fs::create_directories(Paths::supportDir());
        // The unnamed stream is flushed and closed at the end of this statement, so the file is
        // complete before it is loaded below.
        std::ofstream(AppModel::indexURL(), std::ios::binary) << index.serialize(1);
    }
    AppModel& model = AppModel::shared();
    if (!model.keeper().loadForTesting()) return 1;
    model.read([&](const FileIndex& live) { std::printf("index of %zu entries loaded\n", live.count()); });

    // Taken after the index is loaded and before the server starts, so that the difference is the
    // server's own.
    const size_t descriptorsAtStart = openDescriptors();
    const double memoryAtStart = residentMiB();
    CLI::CommandServer::Options options;
    options.socketPath = CLI::socketPath();
    options.answer = [&](const CLI::Request& request, const StopToken& cancelled) {
        return CLI::search(request, model, cancelled);
    };
    auto server = CLI::CommandServer::start(options);
    if (!server) return 1;
    const size_t descriptorsServing = openDescriptors();

    std::atomic<int> wrong{0}, unanswered{0};
    std::atomic<bool> done{false};
    // Needs no atomic: only the sampler writes it while running, and it is read again after the
    // join. A peak shorter than the 20 ms between samples can be missed.
    double peakMemory = memoryAtStart;
    std::thread sampler([&] {
        while (!done) {
            peakMemory = std::max(peakMemory, residentMiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // One list per client, all made before the threads start, so each thread appends to its own
    // without a lock.
    std::vector<std::vector<double>> latencies(clients);
    const auto start = Steady::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        // The client number is copied because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, c] {
            for (int r = 0; r < requestsEach; ++r) {
                // Client 3's request 7 asks for folder 607; client 5 starts at 1000, which wraps
                // to folder 0, the same as client 0.
                const int d = (c * requestsEach + r) % folders;
                const std::string expected =
                    "/load/project-" + std::to_string(d) + "/src/invoice-" + std::to_string(d) + ".pdf";
                const auto sent = Steady::now();
                const auto asked = CLI::askApp(CLI::Request{"invoice-" + std::to_string(d) + ".pdf", false, false});
                const auto* answer = std::get_if<CLI::Response>(&asked);
                latencies[static_cast<size_t>(c)].push_back(
                    std::chrono::duration<double, std::milli>(Steady::now() - sent).count());
                // No Response at all counts as unanswered. One with an error, or with anything but
                // exactly the one expected path, counts as wrong.
                if (!answer) ++unanswered;
                else if (answer->error || answer->paths != std::vector<std::string>{expected}) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const double wall = std::chrono::duration<double>(Steady::now() - start).count();
    // Set once every client has finished, so the sampler covers the whole load.
    done = true;
    sampler.join();
    const size_t descriptorsAfterLoad = openDescriptors();
    const double memoryAfterLoad = residentMiB();
    // Ended here and not at the end of main, so that the next count shows whether its descriptors
    // were given back.
    server->reset();
    const size_t descriptorsAfterStop = openDescriptors();
    ::malloc_trim(0);
    // Freed heap pages have gone back to the system by now, so this is closer to what is still in
    // use.
    const double memoryTrimmed = residentMiB();

    std::vector<double> all;
    for (const auto& each : latencies) all.insert(all.end(), each.begin(), each.end());
    // Sorted for the positions below: of 12,800 values the median is at 6400 and the 99th
    // percentile at 12,672, with 127 after it.
    std::sort(all.begin(), all.end());
    const int total = clients * requestsEach;
    std::printf(
        "%d clients x %d requests: %d answered correctly, %d wrong, %d unanswered, in %.2f s (%.0f requests/s)\n",
        clients, requestsEach, total - wrong - unanswered, wrong.load(), unanswered.load(), wall, total / wall);
    std::printf("latency: median %.1f ms, 99th percentile %.1f ms, slowest %.1f ms\n", all[all.size() / 2],
                all[all.size() * 99 / 100], all.back());
    std::printf("descriptors: %zu before the server, %zu serving, %zu after the load, %zu after it stopped\n",
                descriptorsAtStart, descriptorsServing, descriptorsAfterLoad, descriptorsAfterStop);
    std::printf(
        "resident memory: %.1f MiB at start, %.1f MiB at the peak, %.1f MiB after the load, %.1f MiB after "
        "the server stopped and malloc_trim\n",
        memoryAtStart, peakMemory, memoryAfterLoad, memoryTrimmed);
    // Memory and latency are only printed; wrong or missing answers and a changed descriptor count
    // make the run fail.
    const bool ok = wrong == 0 && unanswered == 0 && descriptorsAfterLoad == descriptorsServing &&
                    descriptorsAfterStop == descriptorsAtStart;
    return ok ? 0 : 1;
}
