#include "cli/CommandServer.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <list>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/CommandSocket.h"
#include "app/AppModel.h"
#include "platform/Memory.h"
#include "platform/ParallelChunks.h"
#include "platform/RequestLoad.h"
#include "platform/Paths.h"

namespace zarvo::CLI {

namespace {

constexpr int backlog = 8;
constexpr size_t readSize = 65536;
constexpr auto acceptBackOff = std::chrono::milliseconds(100);
constexpr auto startRetry = std::chrono::milliseconds(100);  // after a worker could not be started
// Linux names threads in at most 15 bytes.
constexpr char acceptThreadName[] = "Zarvo commands";
constexpr char workerThreadName[] = "zarvo.cli";
constexpr char overseerThreadName[] = "zarvo.cli.long";
constexpr int longNiceness = 10;

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The folder that holds the socket is the user's alone.
bool makePrivateFolder(const std::string& folder) {
    if (!Paths::createFolders(folder, 0700)) return false;
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) return false;
    if (status.st_uid == ::geteuid() && (status.st_mode & 077) != 0) ::chmod(folder.c_str(), 0700);
    return true;
}

// Whether another process answers on the socket at `path`. Only a refused connection means that
// nobody does; a peer too busy to take it within a second is still alive.
bool socketAnswers(const sockaddr_un& address) {
    const UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe) return true;
    setSocketTimeout(probe.get(), SO_SNDTIMEO, std::chrono::seconds(1));
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
    return errno != ECONNREFUSED;
}

std::string errorText(int error) { return std::error_code(error, std::system_category()).message(); }

// Failures that pass: a connection given up before it was taken, or descriptors or memory short
// for a moment.
bool acceptFailurePasses(int error) {
    return error == ECONNABORTED || error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Sends what the peer takes at once; nothing once it has gone.
std::optional<size_t> sendWhatFits(int fd, std::string_view bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t now = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (now < 0 && errno == EINTR) continue;
        if (now < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (now <= 0) return std::nullopt;
        sent += static_cast<size_t>(now);
    }
    return sent;
}

// Whether the client has closed its connection: only half-closed, it still waits for the answer.
bool clientGone(int fd) {
    pollfd state{fd, 0, 0};
    return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR)) != 0;
}

// A request that has arrived whole, for a worker, and what the worker made of it. The worker sends
// what the client takes at once itself, so that a short answer leaves without a hop back to the
// connections' thread; that thread sends the rest.
struct Job {
    uint64_t connection = 0;
    Request request;
    std::shared_ptr<const UniqueFd> fd;
    TimePoint arrived;
};
struct Reply {
    uint64_t connection = 0;
    std::string bytes;  // empty: close without a reply
    size_t sent = 0;  // of the bytes, those the worker sent: all of them leave nothing to send
};

}  // namespace

// A request a worker is answering, as the overseer sees it.
struct Answering {
    TimePoint began;
    pid_t thread = 0;
    clockid_t processorClock{};  // its worker's processor time
    Duration processorAtStart{};
    std::atomic<int64_t> helpersNanoseconds{0};  // what the pool's helpers spent on its reads
    // A request that asks the model keeps its priority: it mostly waits, and the threads it starts
    // for the model, and the runner they may start, would take the lower one for good.
    bool keepsPriority = false;
    bool placeGiven = false;  // its worker's place was given to a new worker
    bool heavy = false;  // its search told so
    bool lowered = false;
    std::thread::id worker;
    // Handed over by a lowered worker, which takes no lock shared with the others (see `handOver`).
    Reply reply;
    Answering* nextHandedOver = nullptr;
};

// What the workers share with the connections' thread. Held by each worker too, so that one left
// to finish after the server has gone still has it.
struct CommandServer::Shared {
    Options options;
    UniqueFd wakeRead, wakeWrite;  // a byte here: replies are ready, or the server stops

    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable workerEnded;
    std::condition_variable overseerWake;  // requests began, ended or wait, workers ended, or the server stops
    std::deque<Job> jobs;
    std::deque<Reply> replies;
    std::list<Answering> answering;
    size_t longAnswers = 0;  // of those answering, the long ones
    // For the overseer: one for each place given, and each lowered worker that kept its place and left.
    size_t workersToStart = 0;
    std::map<std::thread::id, std::thread> workers;  // not joined or let go yet
    std::vector<std::thread::id> endedWorkers;  // of those, the ones that have ended
    std::atomic<bool> stopping{false};  // set under the mutex
    std::atomic<Answering*> handedOver{nullptr};  // answered by lowered workers, not settled yet

    // Under the mutex: the request is answered and its reply goes out. Whether its worker leaves.
    bool settle(std::list<Answering>::iterator request, Reply reply) {
        bool leaves = request->placeGiven;
        if (leaves) --longAnswers;
        // Lowered while keeping its place: a worker cannot come back to the user's priority, and one
        // it started would take its own.
        else if (request->lowered) {
            ++workersToStart;
            leaves = true;
        }
        answering.erase(request);
        overseerWake.notify_all();
        if (!stopping) replies.push_back(std::move(reply));
        return leaves;
    }

    // Under the mutex: settles what lowered workers handed over; those workers have ended.
    void settleHandedOver() {
        Answering* request = handedOver.exchange(nullptr);
        if (!request) return;
        while (request) {
            Answering* const next = request->nextHandedOver;
            const auto at = std::ranges::find_if(answering, [&](const Answering& each) { return &each == request; });
            endedWorkers.push_back(at->worker);
            settle(at, std::move(at->reply));
            request = next;
        }
        workerEnded.notify_all();
    }

    // A lowered worker's last request: waiting for the mutex, or holding it, a thread below the
    // user's priority is kept from the processor by every busy thread above it, and every request
    // would wait for it. The connections' thread settles it instead.
    void handOver(Answering& request, Reply reply) {
        request.reply = std::move(reply);
        request.nextHandedOver = handedOver.load();
        while (!handedOver.compare_exchange_weak(request.nextHandedOver, &request)) {}
        wake();
        // Past the connections' thread: the server's end waits for the workers itself.
        if (stopping) {
            std::lock_guard lock(mutex);
            workerEnded.notify_all();
        }
    }

    // The workers that have ended, taken under the mutex to be let go or joined outside it: one that
    // ends below the user's priority may take long to leave, and nothing else may wait for it meanwhile.
    // One that ended before the overseer enlisted it is taken once it is.
    std::vector<std::thread> takeEndedWorkers() {
        std::vector<std::thread> ended;
        std::erase_if(endedWorkers, [&](const std::thread::id id) {
            const auto worker = workers.find(id);
            if (worker == workers.end()) return false;
            ended.push_back(std::move(worker->second));
            workers.erase(worker);
            return true;
        });
        return ended;
    }

    void enlist(std::thread worker) {
        const std::thread::id id = worker.get_id();
        workers.emplace(id, std::move(worker));
    }

    void wake() const {
        const char byte = 1;
        while (::write(wakeWrite.get(), &byte, 1) < 0 && errno == EINTR) {}
    }
};

namespace {

clockid_t ownProcessorClock() {
    clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
    pthread_getcpuclockid(pthread_self(), &clock);
    return clock;
}

// What a request has used of the processor since its worker took it, the pool's help included.
Duration processorUsed(const Answering& request) {
    return processorTime(request.processorClock) - request.processorAtStart +
           Duration(request.helpersNanoseconds.load(std::memory_order_relaxed));
}

int ownNiceness() {
    errno = 0;
    const int niceness = ::getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? niceness : 0;
}

// Answers one request after the other, until its place was given to a new worker or it was lowered.
void runWorker(const std::shared_ptr<CommandServer::Shared>& shared) {
    const int niceness = ownNiceness();
    for (bool replaced = false; !replaced;) {
        Job job;
        std::list<Answering>::iterator answering;
        {
            std::unique_lock lock(shared->mutex);
            shared->work.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
            if (shared->stopping) break;
            job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
            answering = shared->answering.emplace(shared->answering.end());
            answering->began = std::chrono::steady_clock::now();
            answering->thread = ::gettid();
            answering->processorClock = ownProcessorClock();
            answering->processorAtStart = processorTime(answering->processorClock);
            answering->keepsPriority = job.request.ai;
            answering->worker = std::this_thread::get_id();
        }
        shared->overseerWake.notify_all();
        Reply reply{job.connection, {}, 0};
        const TimePoint givenUp = job.arrived + (job.request.ai ? modelAnswerLimit : answerLimit);
        const StopToken cancelled(
            [&] { return std::chrono::steady_clock::now() >= givenUp || clientGone(job.fd->get()); });
        try {
            const ParallelChunks::ChargedTo charged(answering->helpersNanoseconds);
            const RequestLoad::Listening load([&] {
                std::lock_guard lock(shared->mutex);
                answering->heavy = true;
                shared->overseerWake.notify_all();
            });
            reply.bytes = encode(shared->options.answer(job.request, cancelled)) + "\n";
        } catch (const std::exception&) {
            // no reply: the connection closes
        }
        if (!reply.bytes.empty()) reply.sent = sendWhatFits(job.fd->get(), reply.bytes).value_or(reply.bytes.size());
        job.fd.reset();  // the connections' thread closes the connection
        // Only the overseer lowers a worker, under the mutex, and the worker it lowers leaves.
        if (ownNiceness() > niceness) {
            shared->handOver(*answering, std::move(reply));
            return;
        }
        {
            std::lock_guard lock(shared->mutex);
            replaced = shared->settle(answering, std::move(reply));
            if (shared->stopping) break;
        }
        shared->wake();
    }
    std::lock_guard lock(shared->mutex);
    shared->endedWorkers.push_back(std::this_thread::get_id());
    shared->workerEnded.notify_all();
    shared->overseerWake.notify_all();
}

// One more worker; it holds what it needs, so that one left running when the server has gone still
// has it. None when no thread can be started.
std::optional<std::thread> startWorker(const std::shared_ptr<CommandServer::Shared>& shared) {
    try {
        std::thread worker([shared] { runWorker(shared); });
        pthread_setname_np(worker.native_handle(), workerThreadName);
        return worker;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// Gives the place of each request that has taken its quick time to a new worker, while fewer than
// the limit are long. Requests waiting while every worker answers take places at once: a quick
// request must not wait behind heavy ones for their quick time to pass. Heavy requests give their
// places too and go below the user's priority, told by their searches or by the processor time they
// used, not by how long they took: a quick one kept waiting for the processor by heavy ones must not
// be lowered for it.
void overseeAnswers(const std::shared_ptr<CommandServer::Shared>& shared) {
    const CommandServer::Options& options = shared->options;
    const size_t places = std::max<size_t>(options.workers, 1);
    std::unique_lock lock(shared->mutex);
    bool startFailed = false;
    while (!shared->stopping) {
        // Outside the mutex: starting a thread and letting one go take the C library's own locks,
        // which a worker below the user's priority may hold as it ends, kept from the processor by
        // every busy thread above it. Let go, not joined: one that ends below the user's priority may
        // take long to leave, and every request that needs a place would wait for it.
        std::vector<std::thread> ended = shared->takeEndedWorkers();
        const size_t wanted = shared->workersToStart;
        if (!ended.empty() || (wanted > 0 && !startFailed)) {
            lock.unlock();
            for (std::thread& worker : ended) worker.detach();
            std::vector<std::thread> started;
            for (std::optional<std::thread> worker; started.size() < wanted && (worker = startWorker(shared));)
                started.push_back(std::move(*worker));
            lock.lock();
            startFailed = started.size() < wanted;  // tried again a while later
            shared->workersToStart -= started.size();
            for (std::thread& worker : started) shared->enlist(std::move(worker));
            continue;
        }
        const TimePoint now = std::chrono::steady_clock::now();
        std::optional<TimePoint> next;
        if (startFailed) next = now + startRetry;
        const auto holdingPlaces = static_cast<size_t>(
            std::ranges::count_if(shared->answering, [](const Answering& request) { return !request.placeGiven; }));
        const size_t idle = places - std::min(places, holdingPlaces);
        size_t crowdedOut = shared->jobs.size() - std::min(shared->jobs.size(), idle);
        const auto givePlace = [&](Answering& request) {
            if (shared->longAnswers >= options.longLimit) return false;
            request.placeGiven = true;
            ++shared->longAnswers;
            ++shared->workersToStart;
            return true;
        };
        for (Answering& request : shared->answering) {
            if (request.placeGiven) continue;
            const TimePoint due = request.began + options.quickTime;
            if (due > now) next = std::min(next.value_or(due), due);
            else if (givePlace(request) && crowdedOut > 0) --crowdedOut;
        }
        // A heavy request gives its place, unless past the limit, and goes below the user's priority,
        // so that the quick ones go first. A request's processor time grows no faster than the clock
        // on each of the threads that can help it: the earliest it can be heavy.
        for (Answering& request : shared->answering) {
            if (request.lowered || request.keepsPriority) continue;
            const Duration used = processorUsed(request);
            if (!request.heavy && used < options.heavyTime) {
                const TimePoint due =
                    now + (options.heavyTime - used) / static_cast<int64_t>(ParallelChunks::threads());
                next = std::min(next.value_or(due), due);
                continue;
            }
            if (!request.placeGiven && givePlace(request) && crowdedOut > 0) --crowdedOut;
            ParallelChunks::lowerPriority(request.thread, longNiceness);
            request.lowered = true;
        }
        // The requests that have used the most processor time make room first: the quick ones
        // among those answered keep their priority.
        for (; crowdedOut > 0; --crowdedOut) {
            Answering* heaviest = nullptr;
            Duration most = Duration::min();
            for (Answering& request : shared->answering) {
                if (request.placeGiven) continue;
                const Duration used = processorUsed(request);
                if (used > most) {
                    heaviest = &request;
                    most = used;
                }
            }
            if (!heaviest || !givePlace(*heaviest)) break;
        }
        if (shared->workersToStart > 0 && !startFailed) continue;
        // Past the limit, the next to end makes room.
        if (next) shared->overseerWake.wait_until(lock, *next);
        else shared->overseerWake.wait(lock);
        startFailed = false;
    }
}

std::string errorLine(const char* error) { return encode(Response{{}, std::nullopt, error}) + "\n"; }

// One client from its connection to its close, as the connections' thread sees it.
struct Connection {
    enum class Phase { reading, answering, sending };
    std::shared_ptr<const UniqueFd> fd;  // shared with the worker while it answers
    Phase phase = Phase::reading;
    TimePoint deadline;  // reading: for the whole request; sending: for the next progress
    TimePoint since;  // when it was accepted
    std::string bytes;  // reading: the request so far; sending: the answer
    size_t sent = 0;

    Connection() = default;
    Connection(Connection&&) = default;
    Connection& operator=(Connection&&) = default;
    // Given up while a worker still holds the descriptor (the server stops): the client sees the
    // close now, and the worker's answer goes nowhere.
    ~Connection() {
        if (fd && fd.use_count() > 1) ::shutdown(fd->get(), SHUT_RDWR);
    }
};

}  // namespace

Expected<std::unique_ptr<CommandServer>> CommandServer::start(Options options) {
    const auto fail = [](const std::string& step) { return Failure{step + ": " + errorText(errno), errno}; };
    const std::string& path = options.socketPath;
    const auto address = socketAddress(path);
    if (!address) return Failure{path + " is longer than 103 bytes"};
    if (!makePrivateFolder(folderOf(path))) return fail("cannot make " + folderOf(path));

    // One instance a folder, for as long as it lives.
    UniqueFd lock(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) return fail("cannot open " + path + ".lock");
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return Failure{"another process serves " + path};
        return fail("cannot lock " + path + ".lock");
    }

    // Only a socket nobody answers on is ours to replace.
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) {
        if (!S_ISSOCK(status.st_mode)) return Failure{path + " is there and is not a socket"};
        if (socketAnswers(*address)) return Failure{"another process answers on " + path};
        if (::unlink(path.c_str()) != 0) return fail("cannot remove " + path);
    } else if (errno != ENOENT) {
        return fail("cannot look at " + path);
    }

    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener) return fail("cannot make a socket");
    // Created owner-only, so that no other user can connect before the chmod.
    const mode_t previousMask = ::umask(077);
    const int bound = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    ::umask(previousMask);
    if (bound != 0) return fail("cannot bind " + path);
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(listener.get(), backlog) != 0)
        return fail("cannot listen on " + path);

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail("cannot make a pipe");
    auto shared = std::make_shared<Shared>();
    shared->options = std::move(options);
    shared->wakeRead.reset(wake[0]);
    shared->wakeWrite.reset(wake[1]);
    return std::unique_ptr<CommandServer>(new CommandServer(std::move(shared), std::move(lock), std::move(listener)));
}

CommandServer::CommandServer(std::shared_ptr<Shared> shared, UniqueFd lock, UniqueFd listener)
    : shared_(std::move(shared)), lock_(std::move(lock)), listener_(std::move(listener)) {
    // Started here, at the user's priority: threads take the priority of the thread that starts
    // them, and a long request's scan would otherwise start the helpers below it.
    ParallelChunks::threads();
    {
        std::lock_guard guard(shared_->mutex);
        for (size_t i = 0; i < std::max<size_t>(shared_->options.workers, 1); ++i) {
            if (std::optional<std::thread> worker = startWorker(shared_)) shared_->enlist(std::move(*worker));
        }
    }
    acceptor_ = std::thread([this] { serveConnections(); });
    pthread_setname_np(acceptor_.native_handle(), acceptThreadName);
    overseer_ = std::thread([shared = shared_] { overseeAnswers(shared); });
    pthread_setname_np(overseer_.native_handle(), overseerThreadName);
}

CommandServer::~CommandServer() {
    {
        std::lock_guard guard(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->wake();
    shared_->work.notify_all();
    shared_->overseerWake.notify_all();
    acceptor_.join();
    overseer_.join();
    std::unique_lock lock(shared_->mutex);
    shared_->workerEnded.wait_for(lock, shared_->options.stopGrace, [this] {
        shared_->settleHandedOver();
        return shared_->endedWorkers.size() == shared_->workers.size();
    });
    std::vector<std::thread> ended = shared_->takeEndedWorkers();
    for (auto& [id, worker] : shared_->workers) worker.detach();
    shared_->workers.clear();
    lock.unlock();
    for (std::thread& worker : ended) worker.join();
}

void CommandServer::serveConnections() {
    Shared& shared = *shared_;
    const Options& options = shared.options;
    std::map<uint64_t, Connection> connections;
    uint64_t nextId = 0;
    bool accepting = true;
    TimePoint acceptResumes{};
    bool servedSinceGiveBack = false;
    auto buffer = std::make_unique_for_overwrite<char[]>(readSize);

    // Sends what the client takes now; false once the connection is done with.
    const auto sendSome = [&](Connection& connection) {
        const auto sent =
            sendWhatFits(connection.fd->get(), std::string_view(connection.bytes).substr(connection.sent));
        if (!sent) return false;
        if (*sent > 0) {
            connection.sent += *sent;
            connection.deadline = std::chrono::steady_clock::now() + options.sendTimeout;
        }
        return connection.sent < connection.bytes.size();
    };
    const auto startSending = [&](Connection& connection, std::string bytes, size_t sent = 0) {
        connection.phase = Connection::Phase::sending;
        connection.bytes = std::move(bytes);
        connection.sent = sent;
        connection.deadline = std::chrono::steady_clock::now() + options.sendTimeout;
        return sendSome(connection);
    };
    // The request has arrived (or no more will): to a worker. False once the connection is done with.
    const auto requestArrived = [&](uint64_t id, Connection& connection) {
        const auto request = decodeRequest(connection.bytes);
        if (!request) return false;
        {
            std::lock_guard guard(shared.mutex);
            if (shared.jobs.size() < options.queueLimit) {
                shared.jobs.push_back({id, std::move(*request), connection.fd, std::chrono::steady_clock::now()});
                connection.phase = Connection::Phase::answering;
                connection.bytes.clear();
                shared.work.notify_one();
                shared.overseerWake.notify_all();
                return true;
            }
        }
        return startSending(connection, errorLine("Zarvo is busy with other requests: try again"));
    };
    // Takes what the client has sent; false once the connection is done with.
    const auto readSome = [&](uint64_t id, Connection& connection) {
        for (;;) {
            const ssize_t got = ::recv(connection.fd->get(), buffer.get(), readSize, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (got <= 0) return !connection.bytes.empty() && requestArrived(id, connection);
            const auto* lineFeed = static_cast<const char*>(std::memchr(buffer.get(), '\n', static_cast<size_t>(got)));
            const size_t take = lineFeed ? static_cast<size_t>(lineFeed - buffer.get()) : static_cast<size_t>(got);
            if (connection.bytes.size() + take > options.requestLimit)
                return startSending(connection, errorLine("the request is larger than 1 MiB"));
            connection.bytes.append(buffer.get(), take);
            if (lineFeed) return requestArrived(id, connection);
        }
    };
    const auto acceptWaiting = [&] {
        for (;;) {
            UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!fd) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return;
                // Back off rather than spin while the listener stays readable.
                if (acceptFailurePasses(errno)) acceptResumes = std::chrono::steady_clock::now() + acceptBackOff;
                else accepting = false;
                return;
            }
            if (!peerIsThisUser(fd.get())) continue;
            if (connections.size() >= options.connectionLimit) {
                auto oldest = connections.end();
                for (auto it = connections.begin(); it != connections.end(); ++it) {
                    if (it->second.phase == Connection::Phase::reading &&
                        (oldest == connections.end() || it->second.since < oldest->second.since))
                        oldest = it;
                }
                if (oldest == connections.end()) continue;  // every one is answered: the new one is closed
                connections.erase(oldest);
            }
            const TimePoint now = std::chrono::steady_clock::now();
            Connection connection;
            connection.fd = std::make_shared<const UniqueFd>(std::move(fd));
            connection.since = now;
            connection.deadline = now + options.requestDeadline;
            connections.emplace(nextId++, std::move(connection));
            servedSinceGiveBack = true;
        }
    };

    std::vector<pollfd> watched;
    std::vector<uint64_t> watchedIds;
    for (;;) {
        const TimePoint now = std::chrono::steady_clock::now();
        // Requests that missed their deadline are taken as they stand; answers that stopped moving
        // are given up.
        for (auto it = connections.begin(); it != connections.end();) {
            Connection& connection = it->second;
            bool keep = true;
            if (connection.phase != Connection::Phase::answering && connection.deadline <= now) {
                keep = connection.phase == Connection::Phase::reading && !connection.bytes.empty() &&
                       requestArrived(it->first, connection);
            }
            it = keep ? std::next(it) : connections.erase(it);
        }

        watched.clear();
        watchedIds.clear();
        watched.push_back({shared.wakeRead.get(), POLLIN, 0});
        const bool acceptNow = accepting && acceptResumes <= now;
        if (acceptNow) watched.push_back({listener_.get(), POLLIN, 0});
        std::optional<TimePoint> nextDeadline;
        if (accepting && !acceptNow) nextDeadline = acceptResumes;
        for (const auto& [id, connection] : connections) {
            if (connection.phase == Connection::Phase::answering) continue;
            watched.push_back({connection.fd->get(),
                               static_cast<short>(connection.phase == Connection::Phase::reading ? POLLIN : POLLOUT),
                               0});
            watchedIds.push_back(id);
            if (!nextDeadline || connection.deadline < *nextDeadline) nextDeadline = connection.deadline;
        }
        // Every answer is sent or given up by now: what they took is held for nothing at rest.
        if (connections.empty() && servedSinceGiveBack) {
            Memory::giveBackFree();
            servedSinceGiveBack = false;
        }
        int timeout = -1;
        if (nextDeadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*nextDeadline - now).count();
            timeout = static_cast<int>(std::clamp<int64_t>(left, 0, 60'000));
        }
        if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) {
            // The tool falls back to the saved index from now on: say why the socket went quiet.
            std::fprintf(stderr, "Zarvo: the command socket stops serving: %s\n", std::strerror(errno));
            return;
        }

        if (watched[0].revents) {
            char drained[256];
            while (::read(shared.wakeRead.get(), drained, sizeof drained) > 0) {}
        }
        std::deque<Reply> replies;
        {
            std::lock_guard guard(shared.mutex);
            if (shared.stopping) return;
            shared.settleHandedOver();
            replies.swap(shared.replies);
        }
        for (Reply& reply : replies) {
            const auto it = connections.find(reply.connection);
            if (it == connections.end()) continue;
            const bool done = reply.bytes.empty() || reply.sent == reply.bytes.size();
            if (done || !startSending(it->second, std::move(reply.bytes), reply.sent)) connections.erase(it);
        }
        const size_t first = acceptNow ? 2 : 1;
        for (size_t i = first; i < watched.size(); ++i) {
            if (!watched[i].revents) continue;
            const auto it = connections.find(watchedIds[i - first]);
            if (it == connections.end()) continue;
            Connection& connection = it->second;
            const bool keep = connection.phase == Connection::Phase::reading   ? readSome(it->first, connection)
                              : connection.phase == Connection::Phase::sending ? sendSome(connection)
                                                                               : true;
            if (!keep) connections.erase(it);
        }
        if (acceptNow && watched[1].revents) acceptWaiting();
    }
}

namespace {

// Never destroyed: the process's server stops at quit, not at exit.
std::unique_ptr<CommandServer>& processServer() {
    static auto* server = new std::unique_ptr<CommandServer>();
    return *server;
}

}  // namespace

Expected<void> startServer() {
    if (processServer()) return {};
    CommandServer::Options options;
    options.socketPath = socketPath();
    options.answer = [](const Request& request, const StopToken& cancelled) {
        return answer(request, AppModel::shared(), cancelled);
    };
    auto started = CommandServer::start(std::move(options));
    if (!started) return started.failure();
    processServer() = std::move(*started);
    return {};
}

void stopServer() { processServer().reset(); }

}  // namespace zarvo::CLI
