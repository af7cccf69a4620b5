#pragma once
// The running application's end of the command socket: one thread accepts connections and hands
// each to a fixed pool of workers, which read one request line, answer it and close.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/Requests.h"
#include "platform/Clock.h"
#include "platform/UniqueFd.h"

namespace zarvo::CLI {

class CommandServer {
public:
    struct Options {
        std::string socketPath;
        std::function<Response(const Request&)> answer;  // called on the workers
        size_t workers = 8;
        // Connections waiting for a worker; more are closed at once.
        size_t queueLimit = 128;
        // For the whole request line, however slowly it trickles in.
        Duration requestDeadline = std::chrono::seconds(5);
        size_t requestLimit = size_t{1} << 20;
        // For each write of the answer, so that a client that stops reading frees its worker.
        Duration sendTimeout = std::chrono::seconds(5);
    };

    enum class Refusal { anotherInstance, failed };

    // Serving, or nothing when another instance serves the folder (its lock is held, or its socket
    // answers: anotherInstance), something that is not a socket stands at the path (left alone),
    // the path is too long, or the socket cannot be set up (failed).
    static std::unique_ptr<CommandServer> start(Options options, Refusal* refusal = nullptr);
    // Stops accepting, lets the workers finish the connection each holds, closes those still
    // waiting and releases the lock. The socket file stays; the next start replaces it.
    ~CommandServer();
    CommandServer(const CommandServer&) = delete;
    CommandServer& operator=(const CommandServer&) = delete;

private:
    CommandServer(Options options, UniqueFd lock, UniqueFd listener, UniqueFd wakeRead, UniqueFd wakeWrite);
    void acceptLoop();
    void work();
    void serve(int connection) const;

    const Options options_;
    const UniqueFd lock_;
    const UniqueFd listener_;
    const UniqueFd wakeRead_, wakeWrite_;  // a byte here ends the accept loop

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<UniqueFd> waiting_;
    bool stopping_ = false;

    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

enum class ServerStart { serving, anotherInstance, failed };

// The application's server on the support folder's socket, answering from AppModel::shared().
// Started once, first at launch, and stopped at quit: its lock keeps a second application from
// running beside the first. A server that fails for another reason is silent.
ServerStart startServer();
void stopServer();

}  // namespace zarvo::CLI
