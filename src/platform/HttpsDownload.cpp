/*
 * Takes one https address through checks, a temporary file and a libcurl transfer, then moves the
 * result into place. fetch settles the destination before any network traffic and hands libcurl
 * three callbacks that share one Transfer. The header callback notes how the body is delimited,
 * the body callback refuses or writes each piece, and the progress callback can stop the transfer.
 * Once the transfer returns, fetch reads the same Transfer to pick the error, since a callback can
 * only abort, not explain. An early return leaves the temporary file to its guard's destructor.
 */
#include "platform/HttpsDownload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "platform/AtomicFile.h"
#include "platform/CurlLibrary.h"
#include "platform/Paths.h"
#include "platform/TextPieces.h"
#include "platform/UniqueFd.h"

namespace zarvo::HttpsDownload {

namespace {

constexpr long maxRedirects = 5;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". A "%" without two hex digits
// after it is kept as it stands: "100%" comes back unchanged.
std::string percentDecoded(std::string_view text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

// A name no other download picks at the same time; O_EXCL makes sure of it.
std::string temporaryName(const std::string& name) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    return "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(random()) + ".part";
}

// Borrows everything but its own strings and counters, so the descriptor, magic and progress
// callback must outlive the perform call.
struct Transfer {
    const CurlLibrary& api;
    CURL* easy;
    int fd;
    std::string_view magic;
    const Progress& progress;
    std::string head{};  // the first bytes, up to the magic's length
    int64_t written = 0;
    // Whether the latest reply marks where its body ends. Without that mark the body ends where
    // the connection does, and libcurl takes a connection cut without TLS's closing message for
    // that end, so a cut reply would pass for a whole one.
    bool framed = false;
    // A callback's refusal reaches libcurl only as a short count, which it reports as a general
    // write error; this text keeps the real cause for fetch.
    std::string refusal{};  // why a reply is not kept, noticed while it arrived
    bool writeFailed = false;
};

// A 206 holds only part of the file: we never ask for a range.
bool wholeFileStatus(long status) { return status >= 200 && status <= 299 && status != 206; }

// Only the text is lowered, so the prefix must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && asciiLower(text.substr(0, prefix.size())) == prefix;
}

// Called once for each header line of each reply, redirects included.
size_t receiveHeader(char* data, size_t size, size_t count, void* context) {
    // The header line is not NUL-terminated, hence the view with an explicit length. The status
    // line resets the flag, so that a redirect's Content-Length cannot vouch for the final reply's
    // body.
    auto& transfer = *static_cast<Transfer*>(context);
    const std::string_view line(data, size * count);
    if (startsWithNoCase(line, "http/")) {
        // A new reply, after a redirect say; HTTP/2 and later frame every body.
        transfer.framed = !startsWithNoCase(line, "http/1.");
    } else if (startsWithNoCase(line, "content-length:") || (startsWithNoCase(line, "transfer-encoding:") &&
                                                             asciiLower(line).find("chunked") != std::string::npos)) {
        transfer.framed = true;
    }
    return size * count;
}

// Any return other than the full byte count makes libcurl abort. Every check stands before the
// write, so a refused piece never reaches the file.
size_t receive(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const size_t bytes = size * count;
    long status = 0;
    transfer.api.getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    if (!wholeFileStatus(status)) {
        transfer.refusal = "the server answered " + std::to_string(status);
        return 0;  // an error page is never written down
    }
    if (!transfer.framed) {
        transfer.refusal = "the reply does not say where it ends, so a cut one cannot be told from a whole one";
        return 0;
    }
    // The magic may arrive split: with a 4-byte magic and pieces of 3 and 10 bytes, the head takes
    // 3, then min(10, 4 - 3) = 1, and nothing after that.
    if (transfer.head.size() < transfer.magic.size())
        transfer.head.append(data, std::min(bytes, transfer.magic.size() - transfer.head.size()));
    // Asks whether the magic starts with the head, not the reverse, so a head still incomplete
    // passes while a wrong byte stops the transfer at once.
    if (!transfer.magic.starts_with(transfer.head)) {
        transfer.refusal = "the reply is not the expected kind of file";
        return 0;
    }
    // A write may take only part of the piece, so the loop goes on from where it stopped. A result
    // of 0 counts as failure, or the loop could spin forever.
    for (size_t done = 0; done < bytes;) {
        const ssize_t n = ::write(transfer.fd, data + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            transfer.writeFailed = true;
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    transfer.written += static_cast<int64_t>(bytes);
    return bytes;
}

// libcurl passes the expected total first, while Progress takes the received count first. A
// nonzero return aborts the transfer; an empty callback lets it run.
int reportProgress(void* context, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(context);
    if (!transfer.progress) return 0;
    return transfer.progress(received, expected) ? 0 : 1;
}

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
public:
    TemporaryFile(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
    ~TemporaryFile() {
        if (!kept_) ::unlinkat(folder_, name_.c_str(), 0);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& name() const { return name_; }
    void keep() { kept_ = true; }

private:
    // Borrowed, not owned: the folder's descriptor must stay open until this object is destroyed.
    // fetch declares it earlier, so it closes later.
    int folder_;
    std::string name_;
    bool kept_ = false;
};

Failure failure(std::string why) { return Failure{std::move(why)}; }

}  // namespace

std::optional<std::string> fileNameOf(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (!startsWithNoCase(url, scheme)) return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    const size_t pathStart = rest.find('/');
    if (pathStart == std::string_view::npos) return std::nullopt;
    const std::string_view path = rest.substr(pathStart);
    const std::string name = percentDecoded(path.substr(path.rfind('/') + 1));
    // Checked after decoding, so that "a%2Fb" or "%2E%2E" cannot bring in a separator or a parent
    // folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return std::nullopt;
    return name;
}

Expected<std::string> fetch(std::string_view url, const std::string& folder, const std::string& name,
                            std::string_view magic, const Progress& progress, const Options& options) {
    // Only tests the address; the file is saved under the caller's name, not the one in the URL.
    if (!fileNameOf(url)) return failure("not an https address of a file");
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return failure("not a file name");
    const CurlLibrary* library = CurlLibrary::loaded();
    if (!library) return failure("libcurl cannot be loaded");
    const CurlLibrary& api = *library;

    // A folder that cannot be made fails the opening below, which says why.
    static_cast<void>(Paths::createFolders(folder, 0700));
    // What stands at the name decides before anything is fetched: a file (or a link to one) is
    // replaced where it lies, anything else is left alone.
    const AtomicFile::Target target = AtomicFile::targetOf(folder + "/" + name);
    if (target.kind == AtomicFile::Target::Kind::notRegular)
        return failure(target.path + " is not a regular file, so it was left alone");
    if (target.kind == AtomicFile::Target::Kind::unreachable)
        return failure("cannot look at " + target.path + ": " + std::strerror(target.error));
    // The temporary file goes beside the resolved target, which a link may place outside `folder`,
    // because a rename cannot cross file systems. For a target such as "/file" the slash is at 0,
    // and the max keeps "/" as the folder.
    const size_t slash = target.path.rfind('/');
    const std::string targetFolder = target.path.substr(0, std::max<size_t>(slash, 1));
    const std::string targetName = target.path.substr(slash + 1);
    const UniqueFd folderFd(::open(targetFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd) return failure("cannot open " + targetFolder + ": " + std::strerror(errno));

    std::string tempName;
    UniqueFd fd;
    // Only a name already taken is worth another try; any other error would repeat.
    for (int attempt = 0; attempt < 8 && !fd; ++attempt) {
        tempName = temporaryName(targetName);
        fd.reset(
            ::openat(folderFd.get(), tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd && errno != EEXIST) break;
    }
    if (!fd) return failure("cannot create a file in " + targetFolder + ": " + std::strerror(errno));
    TemporaryFile temporary(folderFd.get(), tempName);

    std::unique_ptr<CURL, decltype(api.cleanup)> handle(api.init(), api.cleanup);
    if (!handle) return failure("cannot create an HTTP request");
    CURL* easy = handle.get();
    const std::string address(url);
    Transfer transfer{api, easy, fd.get(), magic, progress};
    char reason[CURL_ERROR_SIZE] = {};
    bool configured = true;
    // Once one option fails the rest are skipped, and the request is never sent half configured.
    // libcurl's setopt is variadic, so numbers must be passed as long.
    auto set = [&](CURLoption option, auto value) {
        configured = configured && api.setopt(easy, option, value) == CURLE_OK;
    };
    set(CURLOPT_URL, address.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, maxRedirects);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty()) set(CURLOPT_CAINFO, options.caFile.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.stallLimit.count()));
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stallLimit.count()));
    set(CURLOPT_TIMEOUT, static_cast<long>(options.wholeLimit.count()));
    set(CURLOPT_HEADERFUNCTION, receiveHeader);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEFUNCTION, receive);
    set(CURLOPT_WRITEDATA, &transfer);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, reportProgress);
    set(CURLOPT_XFERINFODATA, &transfer);
    set(CURLOPT_ERRORBUFFER, reason);
    if (!configured) return failure("cannot set up the HTTP request");

    const CURLcode result = api.perform(easy);
    long status = 0;
    api.getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // The callbacks' own reasons come before libcurl's result, which their aborts also make a
    // failure. The status is tested again because a reply without a body, such as an empty 404,
    // never reaches receive.
    if (transfer.writeFailed) return failure("cannot write " + tempName + ": " + std::strerror(errno));
    if (!transfer.refusal.empty()) return failure(transfer.refusal);
    if (result != CURLE_OK) return failure(reason[0] ? reason : api.strerror(result));
    if (!wholeFileStatus(status)) return failure("the server answered " + std::to_string(status));
    // A file of nothing but the magic holds none of what that kind of file holds.
    if (transfer.head != magic || transfer.written <= static_cast<int64_t>(magic.size()))
        return failure("the reply is not the expected kind of file");
    // Stays negative when the reply gave no length, as with chunks; then there is nothing to
    // compare.
    curl_off_t announced = -1;
    api.getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced >= 0 && announced != transfer.written) return failure("the reply ended early");

    // Synced before the move, so that a crash cannot leave the final name on unwritten data. The
    // descriptor is released to close, whose error counts too, and is not closed twice.
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) return failure("cannot write " + tempName);
    if (const auto placed = AtomicFile::putInPlace(targetFolder + "/" + tempName, target); !placed)
        return failure("cannot put " + name + " in place: " + placed.error());
    temporary.keep();
    ::fsync(folderFd.get());
    return folder + "/" + name;
}

}  // namespace zarvo::HttpsDownload
