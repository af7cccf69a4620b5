#pragma once
// The running application's end of the command socket. One thread accepts connections and reads
// their request lines, all at once, without blocking on any; a request that has arrived whole goes
// to a fixed pool of workers. A worker sends what of its answer the client takes at once, and the
// same thread sends the rest as fast as each client takes it. So neither an idle client nor one
// that never reads its answer holds a worker. Nor does a request that takes long (the text of many
// files read, every name ranked): it leaves its place in the pool to a new worker, at once when
// one of the requests after it would wait, and once it has used much of the processor goes on below
// their priority.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cli/Requests.h"
#include "platform/Clock.h"
#include "platform/Expected.h"
#include "platform/StopToken.h"
#include "platform/UniqueFd.h"

namespace zarvo::CLI {

class CommandServer {
public:
    struct Options {
        std::string socketPath;
        // Called on the workers, with a test that answers false once the client has closed its
        // connection or waited for the answer as long as it does (answerLimit): the answer is then
        // for nobody, and the work may stop. A worker still answering when the server stops is left
        // to finish on its own: what the function refers to must outlive it.
        std::function<Response(const Request&, const StopToken&)> answer;
        size_t workers = 8;
        // A request still being answered this long after its worker took it gives the worker's place
        // to a new one, at most `longLimit` at a time; past that, a long request keeps its place. A
        // request that arrives while every worker answers takes at once the place of the one that
        // has used the most processor time.
        Duration quickTime = std::chrono::milliseconds(100);
        // A request goes on at a lower priority, giving its place as a long one does, once its
        // search tells it heavy (RequestLoad) or its worker and the helpers of its reads have used
        // this much processor time; one that asks the model keeps its own, and one that waits, for
        // the processor or anything else, keeps the user's. A worker lowered while keeping its place
        // leaves once its request ends, for a new one.
        Duration heavyTime = std::chrono::milliseconds(100);
        size_t longLimit = 32;
        // Requests waiting for a worker; more are told that the application is busy.
        size_t queueLimit = 128;
        // Connections open at once; a new one beyond it displaces the one that has waited longest
        // for its request to arrive.
        size_t connectionLimit = 256;
        // For the whole request line, however slowly it trickles in.
        Duration requestDeadline = std::chrono::seconds(5);
        size_t requestLimit = size_t{1} << 20;
        // For the answer to move on, so that a client that stops reading is let go.
        Duration sendTimeout = std::chrono::seconds(5);
        // How long stopping waits for answers being worked out (a model may take a minute).
        Duration stopGrace = std::chrono::milliseconds(500);
    };

    // Serving, or why nothing serves the path, for the user: another instance serves the folder
    // (its lock is held, or its socket answers), something that is not a socket stands at the path
    // (left alone), the path is too long, or the socket cannot be set up.
    static Expected<std::unique_ptr<CommandServer>> start(Options options);
    // Stops accepting, closes every connection, and waits for the workers, at most the grace; those
    // still answering then go on detached and their answers are dropped. Releases the lock. The
    // socket file stays; the next start replaces it.
    ~CommandServer();
    CommandServer(const CommandServer&) = delete;
    CommandServer& operator=(const CommandServer&) = delete;

    struct Shared;

private:
    CommandServer(std::shared_ptr<Shared> shared, UniqueFd lock, UniqueFd listener);
    void serveConnections();

    const std::shared_ptr<Shared> shared_;
    const UniqueFd lock_;
    const UniqueFd listener_;
    std::thread acceptor_;
    std::thread overseer_;  // gives the places of long requests to new workers
};

// The application's server on the support folder's socket, answering from AppModel::shared().
// Started once at launch and stopped at quit. On failure, why nothing serves.
Expected<void> startServer();
void stopServer();

}  // namespace zarvo::CLI
