#include "platform/Processes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/ChildProcess.h"
#include "support/FakeRunner.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

TEST(Processes, ReadsOwnerParentExecutableAndArguments) {
    TempDir dir;
    // A command name with blanks and parentheses, which /proc/<pid>/stat shows as it is.
    const auto program = test::installFakeRunner(dir / "odd) (name");
    const auto model = test::writeScript(dir / "m.gguf", {{"neverReady", true}});
    // The empty argument must be kept and the one with a blank must not be split.
    const std::vector<std::string> argv{
        program.string(), "-m", model.string(), "--host", "127.0.0.1", "--port", "0", "", "two words"};
    auto started = ChildProcess::Running::start(argv);
    ASSERT_TRUE(started) << started.error();
    auto child = std::move(*started);
    const pid_t pid = child->pid();
    // The new program's executable is set a moment before its arguments during the exec.
    ASSERT_TRUE(test::eventually([&] { return Processes::argumentsOf(pid) == argv; }));

    EXPECT_EQ(Processes::ownerOf(pid), ::getuid());
    EXPECT_EQ(Processes::parentOf(pid), ::getpid());
    EXPECT_EQ(Processes::executableOf(pid), program.string());
    const auto ids = Processes::allIds();
    // binary_search needs the ids in ascending order, so this also relies on allIds() sorting
    // them.
    EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), pid));
    EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), ::getpid()));

    // A program replaced on disk while it runs is no longer that file.
    std::filesystem::remove(program);
    // The process goes on running, but the answer is empty and not the old path.
    EXPECT_FALSE(Processes::executableOf(pid));

    child->terminate();
    ASSERT_TRUE(child->waitForEnd(10s));
    EXPECT_FALSE(Processes::ownerOf(pid));
    EXPECT_FALSE(Processes::parentOf(pid));
    EXPECT_FALSE(Processes::argumentsOf(pid));
}

// A socket listening on `address` (IPv4 or IPv6 text) and `port`, shared with other listeners that
// ask for the same; -1 when it cannot be made.
int listenOn(const std::string& address, uint16_t port, bool v6Only = false) {
    const bool v6 = address.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (v6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        ::inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr);
        const int only = v6Only ? 1 : 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        length = sizeof *in6;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &in4->sin_addr);
        length = sizeof *in4;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the socket and must close it.
    return fd;
}

TEST(Processes, TheLoopbackPortIsOursOnlyWhenEveryListenerThatCouldTakeItIs) {
    const uint16_t port = test::unusedPort();
    // The child writes one byte here once it has tried to listen, so the parent does not look at
    // the port too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = test::forkFlushed();
    if (child == 0) {
        const int fd = listenOn("127.0.0.1", port);
        const char answer = fd >= 0 ? 'y' : 'n';
        [[maybe_unused]] const ssize_t put = ::write(ready[1], &answer, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 0;
    // The parent has closed its own writing end, so a child that died without answering gives 0
    // here instead of a wait without end.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, 'y');

    EXPECT_TRUE(Processes::loopbackListenersBelongTo(port, child));
    EXPECT_FALSE(Processes::loopbackListenersBelongTo(port, ::getpid()));
    // A port without a listener belongs to nobody, so the answer is false.
    EXPECT_FALSE(Processes::loopbackListenersBelongTo(test::unusedPort(), child));

    // A second listener of another process beside the child's.
    const struct {
        const char* address;
        bool v6Only;
        bool takesLoopback;
    } others[] = {
        {"127.0.0.1", false, true},        {"0.0.0.0", false, true}, {"::", false, true},
        {"::ffff:127.0.0.1", false, true}, {"::1", true, false},     {"127.0.0.2", false, false},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.address);
        const int fd = listenOn(other.address, port, other.v6Only);
        if (fd < 0) {
            ADD_FAILURE() << "cannot listen beside the child";
            // The other addresses are still tried, and the child is still killed at the end.
            continue;
        }
        EXPECT_EQ(Processes::loopbackListenersBelongTo(port, child), !other.takesLoopback);
        ::close(fd);
    }
    EXPECT_TRUE(Processes::loopbackListenersBelongTo(port, child));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Once the child has been waited for, its socket is closed and the port has no listener left.
    EXPECT_FALSE(Processes::loopbackListenersBelongTo(port, child));
}

}  // namespace
}  // namespace zarvo
