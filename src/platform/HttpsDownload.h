#pragma once
// One file fetched over HTTPS into a folder, all or nothing: the bytes go to a temporary file of
// our own beside the destination, which replaces the destination only once the whole reply has
// arrived and been checked. Whatever fails, nothing is left behind and an earlier file of the same
// name is kept. Blocking: callers run it on a worker.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Expected.h"

namespace zarvo::HttpsDownload {

struct Options {
    // A file of certificates to trust instead of the system's.
    std::string caFile;
    // A transfer that receives nothing for this long is given up.
    std::chrono::seconds stallLimit{30};
    // The whole transfer is given up after this long, so that a server that drips bytes just fast
    // enough to pass the stall limit cannot hold it forever; generous for hundreds of MB on a slow line.
    std::chrono::seconds wholeLimit = std::chrono::hours(3);
};

// Called on the transfer's thread with the bytes received and expected (0 while unknown); false
// stops the transfer.
using Progress = std::function<bool(int64_t received, int64_t expected)>;

// The last component of an https address's path, percent-decoded; nothing for another scheme, or
// when that component is empty, "." or "..", or would hold a "/" or a NUL byte.
std::optional<std::string> fileNameOf(std::string_view url);

// Fetches `url` (https only, redirects too, at most 5, certificates verified) into folder/name,
// the folder made (0700) when missing. Accepted only with a final status of 200 to 299 other than
// 206, a body whose end the reply marks (a length, chunks, or HTTP/2's frames) and that arrived
// whole, and that starts with `magic` and holds more than it. The saved file's path, or why it
// failed, for diagnostics.
Expected<std::string> fetch(std::string_view url, const std::string& folder, const std::string& name,
                            std::string_view magic, const Progress& progress, const Options& options = {});

}  // namespace zarvo::HttpsDownload
