// The live index through the command socket, as the tool sees it: the application runs on a
// temporary home (the whole disk indexed, as it walks it at start), files are created in that home
// one at a time, and each is asked for over the socket until the answer holds it. Prints the median
// and the slowest time from creation to being found.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/CommandSocket.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

bool answers(const std::string& words, const std::string& expected) {
    const auto asked = zarvo::CLI::askApp(zarvo::CLI::Request{words, false, false});
    const auto* answer = std::get_if<zarvo::CLI::Response>(&asked);
    return answer && !answer->error &&
           std::find(answer->paths.begin(), answer->paths.end(), expected) != answer->paths.end();
}

}  // namespace

int main() {
    using namespace zarvo;
    test::TempHome home;
    test::ScopedEnv noRoot("TOVRICK_INDEX_ROOT", std::nullopt);
    test::writeFile(fs::path(home.str()) / ".config/Zarvo/settings.json", R"({"indexSystem": true})");

    std::string program = std::string(ZARVO_BINARY_DIR) + "/Zarvo";
    const pid_t app = ::fork();
    if (app == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        char* argv[] = {program.data(), nullptr};
        ::execve(argv[0], argv, environ);
        ::_exit(127);
    }
    const auto started = Steady::now();
    const auto ready = [&] {
        const auto asked = CLI::askApp(CLI::Request{"no-such-name-anywhere", false, false});
        const auto* answer = std::get_if<CLI::Response>(&asked);
        return answer && !answer->error;
    };
    while (!ready()) {
        if (::waitpid(app, nullptr, WNOHANG) == app || Steady::now() - started > 600s) {
            std::fprintf(stderr, "the application did not come up\n");
            return 1;
        }
        std::this_thread::sleep_for(20ms);
    }
    std::printf("application serving after %.2f s\n", std::chrono::duration<double>(Steady::now() - started).count());

    constexpr int files = 31;
    std::vector<double> seconds;
    for (int i = 0; i < files; ++i) {
        const std::string name = "fresh-" + std::to_string(::getpid()) + "-" + std::to_string(i) + ".txt";
        const fs::path path = home.dir() / "Documents" / name;
        const auto created = Steady::now();
        test::writeFile(path, "x");
        while (!answers(name, path.string())) {
            if (Steady::now() - created > 60s) {
                std::fprintf(stderr, "%s never found\n", name.c_str());
                return 1;
            }
            std::this_thread::sleep_for(2ms);
        }
        seconds.push_back(std::chrono::duration<double>(Steady::now() - created).count());
        std::this_thread::sleep_for(100ms);  // separate batches
    }
    ::kill(app, SIGTERM);
    ::waitpid(app, nullptr, 0);

    std::sort(seconds.begin(), seconds.end());
    std::printf("creation to found through the socket, %d files: median %.3f s, fastest %.3f s, slowest %.3f s\n",
                files, seconds[seconds.size() / 2], seconds.front(), seconds.back());
    return 0;
}
