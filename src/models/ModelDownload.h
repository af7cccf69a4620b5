#pragma once
// The download of a model file into "Models" in the support folder, offered when the on-device
// model is missing. The transfer runs on a thread of its own; progress, at most a few times a
// second, and the outcome arrive on the main queue. A download that goes away first reports
// nothing more.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Expected.h"
#include "platform/HttpsDownload.h"
#include "platform/TaskQueue.h"

namespace zarvo {

class ModelDownload {
public:
    // `main` is where the callbacks run: the main queue in the program.
    ModelDownload(std::string url, TaskQueue& main, HttpsDownload::Options options = {});
    explicit ModelDownload(std::string url);
    // Stops the transfer; neither callback runs afterwards.
    ~ModelDownload();
    ModelDownload(const ModelDownload&) = delete;
    ModelDownload& operator=(const ModelDownload&) = delete;

    // Once.
    void start();
    // The transfer stops and onDone reports a failure.
    void cancel();
    // Started, and onDone has not run yet.
    bool running() const { return started_ && !done_; }

    const std::string& url() const { return url_; }
    // Share of the file received, 0 to 1; stays 0 while the length is unknown.
    double fraction() const { return fraction_; }
    // "Starting…" until a length is known, then "12 of 397 MB".
    const std::string& note() const { return note_; }

    std::function<void()> onProgress;
    // Called once: the saved file's path, or why the download failed or was cancelled.
    std::function<void(Expected<std::string>)> onDone;

    // Whole megabytes (10^6 bytes, halves away from zero) received of expected: "12 of 397 MB".
    static std::string progressNote(int64_t received, int64_t expected);
    // "Models" in the support folder.
    static std::string folder();
    // A model file starts with these four bytes.
    static constexpr std::string_view magic = "GGUF";

private:
    void showProgress(int64_t received, int64_t expected);
    void finish(Expected<std::string> path);

    std::string url_;
    TaskQueue& main_;
    HttpsDownload::Options options_;
    double fraction_ = 0;
    std::string note_ = "Starting…";
    bool started_ = false;
    bool done_ = false;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    // Posted callbacks hold this weakly: they find it gone once the download is.
    std::shared_ptr<ModelDownload*> self_ = std::make_shared<ModelDownload*>(this);
};

}  // namespace zarvo
