#include "Platform/Subprocess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Pipe.hpp"
#include "Platform/SubprocessError.hpp"

extern char** environ;

namespace brenmoor {
namespace {

// posix_spawn starts the child the way fork and exec would, without copying
// the parent's memory, and reports a failed exec (or chdir) as its result.
class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    posix_spawn_file_actions_t* get() { return &actions_; }

    void openNull(int target, int flags) {
        check(::posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", flags, 0));
    }
    void duplicate(int fd, int target) { check(::posix_spawn_file_actions_adddup2(&actions_, fd, target)); }
    void changeDirectory(const std::string& folder) {
        check(::posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str()));
    }
    // Descriptors the parent opened without close-on-exec stay with the parent.
    void closeFrom(int first) { check(::posix_spawn_file_actions_addclosefrom_np(&actions_, first)); }

private:
    static void check(int code) {
        if (code != 0) throw SubprocessError::fromErrno("Could not prepare a child process", code);
    }
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() {
        ::posix_spawnattr_init(&attributes_);
        sigset_t all;
        sigset_t none;
        ::sigfillset(&all);
        ::sigemptyset(&none);
        ::posix_spawnattr_setsigdefault(&attributes_, &all);
        ::posix_spawnattr_setsigmask(&attributes_, &none);
        ::posix_spawnattr_setpgroup(&attributes_, 0);
        ::posix_spawnattr_setflags(
            &attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// A null-terminated array of C strings over texts that outlive it.
std::vector<char*> cStrings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

void routeOutput(SpawnActions& actions, Subprocess::Output output, const std::optional<Pipe>& pipe, int target) {
    if (pipe) {
        actions.duplicate(pipe->writeEnd.get(), target);
    } else {
        actions.openNull(target, O_WRONLY);
    }
}

ExitStatus exitStatus(int status) {
    if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
    return {false, WEXITSTATUS(status)};
}

}  // namespace

Subprocess::Subprocess(const Options& options) {
    std::optional<Pipe> output;
    std::optional<Pipe> errors;
    if (options.standardOutput == Output::pipe) output = Pipe::create();
    if (options.standardError == Output::pipe) errors = Pipe::create();

    SpawnActions actions;
    actions.openNull(STDIN_FILENO, O_RDONLY);
    routeOutput(actions, options.standardOutput, output, STDOUT_FILENO);
    routeOutput(actions, options.standardError, errors, STDERR_FILENO);
    if (options.workingDirectory) actions.changeDirectory(options.workingDirectory->string());
    actions.closeFrom(3);
    SpawnAttributes attributes;

    std::vector<std::string> argumentTexts{options.executable};
    argumentTexts.insert(argumentTexts.end(), options.arguments.begin(), options.arguments.end());
    auto argv = cStrings(argumentTexts);
    std::vector<std::string> environmentTexts;
    if (options.environment) {
        for (const auto& [name, value] : *options.environment) environmentTexts.push_back(name + "=" + value);
    }
    auto envp = cStrings(environmentTexts);

    const int code = ::posix_spawn(&pid_, options.executable.c_str(), actions.get(), attributes.get(), argv.data(),
                                   options.environment ? envp.data() : environ);
    if (code != 0) {
        std::string what = "Could not start " + options.executable;
        if (options.workingDirectory) what += " in " + options.workingDirectory->string();
        throw SubprocessError::fromErrno(what, code);
    }
    if (output) standardOutput_ = std::move(output->readEnd);
    if (errors) standardError_ = std::move(errors->readEnd);
}

Subprocess::~Subprocess() {
    std::lock_guard lock(mutex_);
    if (reaped_) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

FileDescriptor Subprocess::exitNotice() const {
    std::lock_guard lock(mutex_);
    if (reaped_) return {};
    return FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
}

ExitStatus Subprocess::wait() {
    // Wait for the exit without reaping: the leader stays a zombie, so its
    // group can still be addressed safely while the rest is killed.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(mutex_);
    if (reaped_) return status_;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    pid_t reapedPid;
    while ((reapedPid = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    reapLocked(reapedPid == pid_ ? exitStatus(status) : ExitStatus{true, SIGKILL});
    return status_;
}

void Subprocess::reapLocked(ExitStatus status) {
    status_ = status;
    reaped_ = true;
}

bool Subprocess::signalGroup(int signal) {
    std::lock_guard lock(mutex_);
    if (reaped_) return false;
    ::kill(-pid_, signal);
    return true;
}

bool Subprocess::isRunning() const {
    std::lock_guard lock(mutex_);
    return !reaped_;
}

}  // namespace brenmoor
