// Runs a command as a subreaper, for tests of left-over processes: what the command leaves behind
// when it exits becomes this process's child instead of init's, is reaped here, and keeps a parent
// that is not the test. Exits once no child is left.

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 2 || ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 2;
    pid_t command = -1;
    if (::posix_spawn(&command, argv[1], nullptr, nullptr, argv + 1, environ) != 0) return 2;
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {}
    return 0;
}
