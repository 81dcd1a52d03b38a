/*
 * Starts a program as a child process, blocks until it ends, and hands back its wait status
 * together with its peak memory.
 */
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace benchsupport {

struct ChildRun {
    // Stays -1 when the spawn fails, which WIFEXITED reads as not exited, so succeeded() is false.
    int status = -1;
    long maxResidentKB = 0;

    bool succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs a program with its output discarded and waits for it.
inline ChildRun runProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ChildRun run;
    // posix_spawn does not search PATH, so the first argument must be a path to the executable.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        rusage usage{};
        // wait4 reports this child's usage alone, where getrusage(RUSAGE_CHILDREN) would give the
        // largest peak among the children waited for so far.
        if (wait4(pid, &run.status, 0, &usage) == pid) run.maxResidentKB = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

}  // namespace benchsupport
