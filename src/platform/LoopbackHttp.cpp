#include "platform/LoopbackHttp.h"

#include <memory>

#include "platform/CurlLibrary.h"

namespace zarvo::LoopbackHttp {

namespace {

// Throws TransportError when libcurl is not there.
const CurlLibrary& curl() {
    if (const CurlLibrary* library = CurlLibrary::loaded()) return *library;
    throw TransportError("libcurl cannot be loaded");
}

// Far above any reply of the runner; a server that sends more is not one of ours.
constexpr size_t kReplyCap = 16 << 20;

struct Received {
    std::string body;
    bool tooLarge = false;
};

size_t receive(char* data, size_t size, size_t count, void* context) {
    auto& received = *static_cast<Received*>(context);
    const size_t bytes = size * count;
    // Tested before appending, so the body never exceeds 16 << 20 = 16777216 bytes: a reply of
    // exactly that size passes, one byte more stops the transfer.
    if (received.body.size() + bytes > kReplyCap) {
        received.tooLarge = true;
        return 0;  // makes curl stop with a write error
    }
    received.body.append(data, bytes);
    return bytes;
}

void check(CURLcode code) {
    if (code != CURLE_OK) throw TransportError(curl().strerror(code));
}

Reply perform(uint16_t port, std::string_view path, const std::string_view* jsonBody,
              std::chrono::milliseconds timeout) {
    const CurlLibrary& api = curl();
    std::unique_ptr<CURL, decltype(api.cleanup)> handle(api.init(), api.cleanup);
    if (!handle) throw TransportError("cannot create an HTTP request");
    CURL* easy = handle.get();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + std::string(path);
    Received received;
    char reason[CURL_ERROR_SIZE] = {};
    check(api.setopt(easy, CURLOPT_URL, url.c_str()));
    check(api.setopt(easy, CURLOPT_PROTOCOLS_STR, "http"));
    check(api.setopt(easy, CURLOPT_NOPROXY, "*"));
    // Keeps curl from using signals for its timeouts, which do not mix with several threads.
    check(api.setopt(easy, CURLOPT_NOSIGNAL, 1L));
    check(api.setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
    check(api.setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())));
    check(api.setopt(easy, CURLOPT_WRITEFUNCTION, receive));
    check(api.setopt(easy, CURLOPT_WRITEDATA, &received));
    check(api.setopt(easy, CURLOPT_ERRORBUFFER, reason));

    std::unique_ptr<curl_slist, decltype(api.slistFreeAll)> headers(nullptr, api.slistFreeAll);
    if (jsonBody) {
        headers.reset(api.slistAppend(nullptr, "Content-Type: application/json"));
        // A body above 1 KiB would otherwise wait for a "100 Continue" first.
        if (!headers || !api.slistAppend(headers.get(), "Expect:"))
            throw TransportError("cannot create an HTTP request");
        check(api.setopt(easy, CURLOPT_HTTPHEADER, headers.get()));
        check(api.setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(jsonBody->size())));
        // curl keeps only the pointer, so the body must stay alive until the transfer ends; the
        // explicit size is needed because a string_view need not end in a null byte.
        check(api.setopt(easy, CURLOPT_POSTFIELDS, jsonBody->data()));
    }

    const CURLcode result = api.perform(easy);
    // Comes before the result check, as the stopped transfer also yields a write error that would
    // hide the real cause.
    if (received.tooLarge) throw TransportError("the reply is too large");
    if (result != CURLE_OK) throw TransportError(reason[0] ? reason : api.strerror(result));
    Reply reply;
    check(api.getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status));
    reply.body = std::move(received.body);
    return reply;
}

}  // namespace

Reply get(uint16_t port, std::string_view path, std::chrono::milliseconds timeout) {
    return perform(port, path, nullptr, timeout);
}

Reply postJson(uint16_t port, std::string_view path, std::string_view body, std::chrono::milliseconds timeout) {
    return perform(port, path, &body, timeout);
}

}  // namespace zarvo::LoopbackHttp
