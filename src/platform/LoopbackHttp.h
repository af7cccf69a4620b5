#pragma once
// HTTP/1.1 to a server of our own on 127.0.0.1 (the model runner), through libcurl. The address is
// always built here from a port, so nothing from outside can point a request elsewhere; no proxy is
// used, redirects are not followed, and every request has a time limit.

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zarvo::LoopbackHttp {

// No reply arrived: refused, reset, timed out, or a reply too large to be a real one.
class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Reply {
    long status = 0;
    std::string body;
};

// Throws TransportError.
Reply get(uint16_t port, std::string_view path, std::chrono::milliseconds timeout);
// A POST with a JSON body. Throws TransportError.
Reply postJson(uint16_t port, std::string_view path, std::string_view body, std::chrono::milliseconds timeout);

}  // namespace zarvo::LoopbackHttp
