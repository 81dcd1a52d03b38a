#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/FileDescriptor.hpp"
#include "Platform/ProcessTree.hpp"

namespace brenmoor {

// How a child ended: its exit status, or the number of the signal that ended it.
struct ExitStatus {
    bool signaled = false;
    int code = 0;

    bool succeeded() const { return !signaled && code == 0; }
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// A child process that leads its own process group. Its standard input is
// /dev/null (a background group reading the terminal would be stopped and
// never end); standard output and standard error go each to a pipe of their
// own or to /dev/null. Every signal starts with its default action and none
// is blocked, whatever the parent ignores or blocks, and no descriptor of the
// parent beyond the three standard ones reaches it. A child started by the
// process's main thread is killed (signal 9) when this process dies, so a
// killed program never leaves it running.
//
// Signals go to the whole group, and only while the leader has not been
// reaped: until then its process id cannot be reused, so a signal can never
// reach an unrelated group that later took the same number.
//
// The child's tree stays within reach whatever its members do (leave the
// group, start a session of their own, lose their parent): the leader keeps
// the orphans among its descendants, and this process adopts what is left
// when the leader ends. Once the leader has exited, what is left of its tree
// is killed before the leader is reaped. The tree's members are told from
// other orphans this process adopts by a variable in the child's environment
// ("BRENMOOR_RUN_TREE", unique to the child), which they inherit.
class Subprocess {
public:
    enum class Output { pipe, discard };

    struct Options {
        std::string executable{};  // an absolute path; no search along PATH
        std::vector<std::string> arguments{};
        std::optional<std::filesystem::path> workingDirectory{};  // none: the parent's
        // The child's complete environment; none: the parent's.
        std::optional<std::map<std::string, std::string>> environment{};
        Output standardOutput = Output::pipe;
        Output standardError = Output::pipe;
        // None, or a program that stands in the child's place as the leader
        // of its group, the subreaper of its whole tree and the watcher of
        // this process's life: it runs `executable` below it, kills what is
        // left of the tree when that ends, and kills everything when this
        // process ends however it ends. Called as "<supervisor> <report
        // descriptor> <lifeline descriptor> <executable> <arguments…>", it
        // writes errno to the first when the executable cannot run; the
        // second reaches its end when this process is gone.
        std::string supervisor{};
    };

    // Starts the child; throws SubprocessError when it cannot be started
    // (missing executable or working directory, no resources).
    explicit Subprocess(const Options& options);
    // A child that was never waited for is killed with its group and reaped.
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    pid_t pid() const { return pid_; }

    // The reading ends of the pipes (closed descriptors for discarded streams).
    // Taking one hands over its ownership.
    FileDescriptor takeStandardOutput() { return std::move(standardOutput_); }
    FileDescriptor takeStandardError() { return std::move(standardError_); }

    // A descriptor that becomes readable once the leader has exited (for
    // poll), or a closed one where the system has none (before Linux 5.3).
    FileDescriptor exitNotice() const;

    // Blocks until the leader exits, kills what is left of its tree (a
    // leftover holding the pipes would keep their readers waiting), reaps
    // the leader and answers how it ended. Call once.
    ExitStatus wait();

    // Sends `signal` to every member of the group; answers false, sending
    // nothing, once the leader has been reaped.
    bool signalGroup(int signal);
    // Sends `signal` to the group and to every process of the leader's tree,
    // also those that left the group; the same answer.
    bool signalTree(int signal);

    // Whether the leader has not been reaped yet.
    bool isRunning() const;

private:
    void reapLocked(ExitStatus status);
    // Kills the whole tree, the leader's orphans included, and reaps the leader.
    int killTreeAndReapLocked();

    pid_t pid_ = -1;
    ProcessIdentity leader_;
    std::string treeMark_;  // "NAME=value" of the tree's variable
    // Every member of the tree a signal went to, to reach it again once it
    // has left the tree (its leader gone).
    std::vector<ProcessIdentity> signalled_;
    FileDescriptor standardOutput_;
    FileDescriptor standardError_;
    mutable std::mutex mutex_;
    bool reaped_ = false;
    ExitStatus status_;
};

}  // namespace brenmoor
