/*
 * Fetches one file on a detached thread and brings its progress and outcome back as tasks on the
 * given queue. The thread works on copies of the address and options and shares the stop flag, so
 * it can go on after the object is gone. The fraction and note change only in the queued tasks,
 * and a task that finds the download gone does nothing.
 */
#include "models/ModelDownload.h"

#include <cmath>
#include <cstdio>
#include <thread>
#include <utility>

#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"

namespace zarvo {

namespace {

// Enough for a bar that moves smoothly without flooding the main queue.
constexpr auto progressInterval = std::chrono::milliseconds(100);

}  // namespace

ModelDownload::ModelDownload(std::string url, TaskQueue& main, HttpsDownload::Options options)
    : url_(std::move(url)), main_(main), options_(std::move(options)) {}

ModelDownload::ModelDownload(std::string url) : ModelDownload(std::move(url), MainQueue::shared()) {}

ModelDownload::~ModelDownload() { stop_->store(true); }

std::string ModelDownload::folder() { return Paths::supportDir() + "/Models"; }

std::string ModelDownload::progressNote(int64_t received, int64_t expected) {
    auto megabytes = [](int64_t bytes) { return std::llround(static_cast<double>(bytes) / 1e6); };
    return std::to_string(megabytes(received)) + " of " + std::to_string(megabytes(expected)) + " MB";
}

void ModelDownload::start() {
    if (started_) return;
    started_ = true;
    std::weak_ptr<ModelDownload*> owner = self_;
    TaskQueue& main = main_;
    // Locking keeps the pointer cell alive, not the download, so the download has to be destroyed
    // on the thread that runs this queue, or a step could work on a dying object. The queue must
    // outlive the transfer.
    auto post = [owner, &main](std::function<void(ModelDownload&)> step) {
        main.async([owner, step = std::move(step)] {
            if (auto alive = owner.lock()) step(**alive);
        });
    };
    std::thread([url = url_, options = options_, stop = stop_, post] {
        std::optional<std::string> name = HttpsDownload::fileNameOf(url);
        Expected<std::string> fetched = Failure{"not an https address of a file"};
        if (name) {
            TimePoint lastPosted{};
            auto progress = [&](int64_t received, int64_t expected) {
                if (stop->load()) return false;
                const TimePoint now = std::chrono::steady_clock::now();
                // The last report goes out even within the interval, so that a transfer of known
                // length ends on the full fraction.
                if (now - lastPosted >= progressInterval || (expected > 0 && received == expected)) {
                    lastPosted = now;
                    post([received, expected](ModelDownload& download) { download.showProgress(received, expected); });
                }
                return true;
            };
            fetched = HttpsDownload::fetch(url, folder(), *name, magic, progress, options);
        }
        if (!fetched) std::fprintf(stderr, "zarvo: model download: %s\n", fetched.error().c_str());
        post([fetched](ModelDownload& download) { download.finish(fetched); });
    }).detach();
}

void ModelDownload::cancel() { stop_->store(true); }

void ModelDownload::showProgress(int64_t received, int64_t expected) {
    if (done_ || expected < 1) return;
    fraction_ = static_cast<double>(received) / static_cast<double>(expected);
    note_ = progressNote(received, expected);
    if (onProgress) onProgress();
}

void ModelDownload::finish(Expected<std::string> path) {
    done_ = true;
    // Emptied before the call, so it runs at most once. No member is touched afterwards, so the
    // callback may destroy the download.
    if (auto done = std::exchange(onDone, nullptr)) done(std::move(path));
}

}  // namespace zarvo
