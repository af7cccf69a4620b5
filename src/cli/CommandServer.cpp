#include "cli/CommandServer.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <exception>

#include "cli/CommandSocket.h"
#include "index/AppModel.h"
#include "platform/Paths.h"

namespace zarvo::CLI {

namespace {

constexpr int backlog = 8;
constexpr auto acceptBackOff = std::chrono::milliseconds(100);
// Linux names threads in at most 15 bytes.
constexpr char acceptThreadName[] = "Zarvo commands";
constexpr char workerThreadName[] = "zarvo.cli";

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

bool fromThisUser(int connection) {
    ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return peer.uid == ::geteuid();
}

// Failures that pass: a connection given up before it was taken, or descriptors or memory short
// for a moment.
bool acceptFailurePasses(int error) {
    return error == ECONNABORTED || error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

std::unique_ptr<CommandServer> CommandServer::start(Options options, Refusal* refusal) {
    Refusal ignored;
    Refusal& why = refusal ? *refusal : ignored;
    why = Refusal::failed;
    const std::string& path = options.socketPath;
    const auto address = socketAddress(path);
    if (!address || !makePrivateFolder(folderOf(path))) return nullptr;

    // One instance a folder, for as long as it lives.
    UniqueFd lock(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) return nullptr;
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) why = Refusal::anotherInstance;
        return nullptr;
    }

    // Only a socket nobody answers on is ours to replace.
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) {
        if (!S_ISSOCK(status.st_mode)) return nullptr;
        if (socketAnswers(*address)) {
            why = Refusal::anotherInstance;
            return nullptr;
        }
        if (::unlink(path.c_str()) != 0) return nullptr;
    } else if (errno != ENOENT) {
        return nullptr;
    }

    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) return nullptr;
    // Created owner-only, so that no other user can connect before the chmod.
    const mode_t previousMask = ::umask(077);
    const int bound = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    ::umask(previousMask);
    if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(listener.get(), backlog) != 0) return nullptr;

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) return nullptr;
    return std::unique_ptr<CommandServer>(
        new CommandServer(std::move(options), std::move(lock), std::move(listener), UniqueFd(wake[0]), UniqueFd(wake[1])));
}

CommandServer::CommandServer(Options options, UniqueFd lock, UniqueFd listener, UniqueFd wakeRead, UniqueFd wakeWrite)
    : options_(std::move(options)), lock_(std::move(lock)), listener_(std::move(listener)),
      wakeRead_(std::move(wakeRead)), wakeWrite_(std::move(wakeWrite)) {
    for (size_t i = 0; i < std::max<size_t>(options_.workers, 1); ++i) {
        workers_.emplace_back([this] { work(); });
        pthread_setname_np(workers_.back().native_handle(), workerThreadName);
    }
    acceptor_ = std::thread([this] { acceptLoop(); });
    pthread_setname_np(acceptor_.native_handle(), acceptThreadName);
}

CommandServer::~CommandServer() {
    const char stop = 1;
    while (::write(wakeWrite_.get(), &stop, 1) < 0 && errno == EINTR) {
    }
    acceptor_.join();
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void CommandServer::acceptLoop() {
    pollfd watched[2] = {{listener_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
    for (;;) {
        watched[0].revents = watched[1].revents = 0;
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[1].revents) return;
        UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) {
            if (errno == EINTR || errno == EAGAIN) continue;
            if (!acceptFailurePasses(errno)) return;
            // Back off rather than spin while the listener stays readable; a stop still ends it.
            pollfd stop{wakeRead_.get(), POLLIN, 0};
            if (::poll(&stop, 1, static_cast<int>(acceptBackOff.count())) > 0) return;
            continue;
        }
        if (!fromThisUser(connection.get())) continue;
        std::unique_lock lock(mutex_);
        if (waiting_.size() >= options_.queueLimit) continue;  // closed at once
        waiting_.push_back(std::move(connection));
        lock.unlock();
        wake_.notify_one();
    }
}

void CommandServer::work() {
    for (;;) {
        UniqueFd connection;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_) return;
            connection = std::move(waiting_.front());
            waiting_.pop_front();
        }
        serve(connection.get());
    }
}

void CommandServer::serve(int connection) const {
    setSocketTimeout(connection, SO_SNDTIMEO, options_.sendTimeout);
    const auto line = readLine(connection, options_.requestLimit,
                               std::chrono::steady_clock::now() + options_.requestDeadline);
    if (!line) return;
    const auto request = decodeRequest(*line);
    if (!request) return;
    Response response;
    try {
        response = options_.answer(*request);
    } catch (const std::exception&) {
        return;  // no reply: the tool searches the saved index itself
    }
    sendAll(connection, encode(response) + "\n");
}

namespace {

// Never destroyed: the process's server stops at quit, not at exit.
std::unique_ptr<CommandServer>& processServer() {
    static auto* server = new std::unique_ptr<CommandServer>();
    return *server;
}

}  // namespace

ServerStart startServer() {
    if (processServer()) return ServerStart::serving;
    CommandServer::Options options;
    options.socketPath = socketPath();
    options.answer = [](const Request& request) { return answer(request, AppModel::shared()); };
    CommandServer::Refusal refusal = CommandServer::Refusal::failed;
    processServer() = CommandServer::start(std::move(options), &refusal);
    if (processServer()) return ServerStart::serving;
    return refusal == CommandServer::Refusal::anotherInstance ? ServerStart::anotherInstance : ServerStart::failed;
}

void stopServer() { processServer().reset(); }

}  // namespace zarvo::CLI
