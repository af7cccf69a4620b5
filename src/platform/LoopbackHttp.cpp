#include "platform/LoopbackHttp.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace zarvo::LoopbackHttp {

namespace {

// Far above any reply of the runner; a server that sends more is not one of ours.
constexpr size_t kReplyCap = 16 << 20;

struct Received {
    std::string body;
    bool tooLarge = false;
};

size_t receive(char* data, size_t size, size_t count, void* context) {
    auto& received = *static_cast<Received*>(context);
    const size_t bytes = size * count;
    if (received.body.size() + bytes > kReplyCap) {
        received.tooLarge = true;
        return 0;  // makes curl stop with a write error
    }
    received.body.append(data, bytes);
    return bytes;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void check(CURLcode code) {
    if (code != CURLE_OK) throw TransportError(curl_easy_strerror(code));
}

Reply perform(uint16_t port, std::string_view path, const std::string_view* jsonBody,
              std::chrono::milliseconds timeout) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_NOTHING); });

    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) throw TransportError("cannot create an HTTP request");
    CURL* easy = handle.get();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + std::string(path);
    Received received;
    char reason[CURL_ERROR_SIZE] = {};
    check(curl_easy_setopt(easy, CURLOPT_URL, url.c_str()));
    check(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http"));
    check(curl_easy_setopt(easy, CURLOPT_NOPROXY, "*"));
    check(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    check(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
    check(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())));
    check(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receive));
    check(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received));
    check(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, reason));

    std::unique_ptr<curl_slist, ListDeleter> headers;
    if (jsonBody) {
        curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
        // A body above 1 KiB would otherwise wait for a "100 Continue" first.
        if (list) list = curl_slist_append(list, "Expect:");
        if (!list) throw TransportError("cannot create an HTTP request");
        headers.reset(list);
        check(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list));
        check(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(jsonBody->size())));
        check(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, jsonBody->data()));
    }

    const CURLcode result = curl_easy_perform(easy);
    if (received.tooLarge) throw TransportError("the reply is too large");
    if (result != CURLE_OK) throw TransportError(reason[0] ? reason : curl_easy_strerror(result));
    Reply reply;
    check(curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status));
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
