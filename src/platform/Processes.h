#pragma once
// What /proc tells about other processes: the ids, and for one id its owner, parent, executable and
// arguments, and which sockets it holds. A process that ends while it is read, or that we may not
// look at, simply gives nothing.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::Processes {

std::vector<pid_t> allIds();

// The real user id.
std::optional<uid_t> ownerOf(pid_t pid);
std::optional<pid_t> parentOf(pid_t pid);
// The path of the running executable, as the kernel resolved it; nothing when that file was
// deleted or replaced since it started.
std::optional<std::string> executableOf(pid_t pid);
std::optional<std::vector<std::string>> argumentsOf(pid_t pid);

// Sends `signal` to `pid` when `check()` holds: the process is pinned before the check, so an id
// that is freed and given to another process meanwhile never receives it. True when sent.
bool signalIf(pid_t pid, int signal, const std::function<bool()>& check);

// True when something listens for TCP connections to 127.0.0.1:port and every listening socket that
// could take them (bound to 127.0.0.1 or to any IPv4 address, or their IPv6 forms, or to any IPv6
// address) is one of the descriptors of `pid`.
bool loopbackListenersBelongTo(uint16_t port, pid_t pid);

}  // namespace zarvo::Processes
