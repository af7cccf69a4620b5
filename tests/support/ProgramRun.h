#pragma once
// Runs one of the built executables as a user would: its own process, standard input from
// /dev/null, standard output and error caught in files of a scratch folder.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace zarvo::test {

struct ProgramRun {
    int status = -1;  // the exit status, -1 when it did not exit
    std::string out;
    std::string err;
};

inline std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// `program` is the name in the build folder ("zarvo", "Zarvo").
inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& words,
                             const std::filesystem::path& scratch) {
    std::vector<std::string> args{std::string(ZARVO_BINARY_DIR) + "/" + program};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const auto out = scratch / "program.out";
    const auto err = scratch / "program.err";
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    ::close(in);
    ::close(o);
    ::close(e);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readWhole(out), readWhole(err)};
}

}  // namespace zarvo::test
