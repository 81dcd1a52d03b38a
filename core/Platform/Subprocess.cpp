#include "Platform/Subprocess.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <set>
#include <string_view>

#include "Platform/Pipe.hpp"
#include "Platform/SubprocessError.hpp"

extern char** environ;

namespace brenmoor {
namespace {

// What the child does between vfork and exec, prepared in the parent: the
// child shares the parent's memory and may only make system calls, so
// nothing here allocates or writes outside its own stack frame.
struct ChildPlan {
    const char* executable = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* workingDirectory = nullptr;  // none: the parent's
    int standardOutput = -1;                 // a pipe's writing end, or -1 for /dev/null
    int standardError = -1;
    int errorReport = -1;  // the child writes its errno here when it cannot exec
    // The executable is a supervisor, which starts the real one, reports
    // through the same descriptor and watches the lifeline: both stay open
    // across the exec.
    int supervisorLifeline = -1;
    pid_t parent = 0;
    bool killWithParent = false;
};

void routeTo(int fd, int target, int nullFlags) {
    if (fd < 0) {
        fd = ::open("/dev/null", nullFlags);
        if (fd < 0) return;
    }
    if (fd != target) ::dup2(fd, target);
}

[[noreturn]] void runChild(const ChildPlan& plan) {
    ::setpgid(0, 0);
    // Orphans below the child stay its own, so they are found below it.
    ProcessTree::keepOrphansOfCallingProcess();
    if (plan.killWithParent) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before the call: then nobody would kill us.
        if (::getppid() != plan.parent) ::_exit(127);
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &standard, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    routeTo(-1, STDIN_FILENO, O_RDONLY);
    routeTo(plan.standardOutput, STDOUT_FILENO, O_WRONLY);
    routeTo(plan.standardError, STDERR_FILENO, O_WRONLY);
    int code = 0;
    if (plan.workingDirectory && ::chdir(plan.workingDirectory) != 0) {
        code = errno;
    } else {
        // Descriptors the parent opened without close-on-exec stay with the parent.
        if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        if (plan.supervisorLifeline >= 0) {
            ::fcntl(plan.errorReport, F_SETFD, 0);
            ::fcntl(plan.supervisorLifeline, F_SETFD, 0);
        }
        ::execve(plan.executable, plan.argv, plan.envp);
        code = errno;
    }
    while (::write(plan.errorReport, &code, sizeof code) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// A null-terminated array of C strings over texts that outlive it.
std::vector<char*> cStrings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

ExitStatus exitStatus(int status) {
    if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
    return {false, WEXITSTATUS(status)};
}

void waitForChild(pid_t pid, int* status) {
    while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

// The leaders not yet reaped. Held while a child starts and while the
// orphans are looked for, so that a child that was just started is never
// taken for an orphan.
std::mutex& treesMutex() {
    static std::mutex mutex;
    return mutex;
}
std::set<pid_t>& liveLeaders() {
    static std::set<pid_t> leaders;
    return leaders;
}

// The reading end of the pipe every supervisor watches; its writing end is
// held by this process alone, until it ends. -1 when it cannot be made.
int supervisorLifeline() {
    static const int readEnd = [] {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
        return ends[0];
    }();
    return readEnd;
}

// A few rounds: a member may start another while the signal goes out.
void signalMembers(std::vector<ProcessIdentity>& signalled, pid_t root, int signal) {
    for (int round = 0; round < 8; ++round) {
        bool sentAny = false;
        for (const auto& member : ProcessTree::descendantsOf(root)) {
            if (std::find(signalled.begin(), signalled.end(), member) != signalled.end()) continue;
            signalled.push_back(member);
            ProcessTree::signal(member, signal);
            sentAny = true;
        }
        if (!sentAny) return;
    }
}

// The variable every member of a tree inherits, unless it clears its
// environment: it tells the tree's orphans from processes this program
// started in other ways, which come to it as orphans too.
constexpr std::string_view kTreeMarkName = "BRENMOOR_RUN_TREE";

std::string newTreeMark() {
    static std::atomic<std::uint64_t> counter{0};
    return std::string(kTreeMarkName) + "=" + std::to_string(::getpid()) + "." + std::to_string(++counter);
}

// The child's environment: the given one or this process's, with the tree's
// mark in place of any mark inherited from a tree this process belongs to.
std::vector<std::string> environmentWithMark(const Subprocess::Options& options, const std::string& mark) {
    std::vector<std::string> texts;
    if (options.environment) {
        for (const auto& [name, value] : *options.environment) {
            if (name != kTreeMarkName) texts.push_back(name + "=" + value);
        }
    } else {
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view text(*entry);
            if (!text.starts_with(std::string(kTreeMarkName) + "=")) texts.emplace_back(text);
        }
    }
    texts.push_back(mark);
    return texts;
}

// What is left of a tree whose leader has exited became this process's
// children. Those that belong to the tree (carrying its mark, or met in it
// before) are killed with everything below them and reaped (their own
// children then come up here, for the next round). Never one of this
// process's own group (where its own children of other kinds stay, a shell
// of system() among them, whose parent waits for them), one started before
// the leader, or the leader of another child; nor a program this process
// launched in a session of its own, which reached it as an orphan.
void killOrphansSince(std::uint64_t leaderStart, const std::string& mark,
                      const std::vector<ProcessIdentity>& metInTree) {
    std::lock_guard lock(treesMutex());
    const pid_t ownGroup = ::getpgrp();
    // A child that has ended or is ending (its environment can no longer be
    // read) is only reaped, whoever started it: one killed with the leader
    // may still be on its way out when the leader is seen gone, and would
    // otherwise be left as a zombie once it arrives.
    const auto isMember = [&](const ProcessIdentity& child) {
        return std::find(metInTree.begin(), metInTree.end(), child) != metInTree.end() ||
               ProcessTree::environmentHolds(child, mark) || !ProcessTree::isRunning(child);
    };
    for (int round = 0; round < 64; ++round) {
        std::vector<ProcessIdentity> orphans;
        for (const auto& child : ProcessTree::children()) {
            if (child.startTime >= leaderStart && child.group != ownGroup && !liveLeaders().contains(child.pid) &&
                isMember(child))
                orphans.push_back(child);
        }
        if (orphans.empty()) return;
        for (const auto& orphan : orphans) {
            ProcessTree::signal(orphan, SIGKILL);
            for (const auto& below : ProcessTree::descendantsOf(orphan.pid)) ProcessTree::signal(below, SIGKILL);
        }
        for (const auto& orphan : orphans) waitForChild(orphan.pid, nullptr);
    }
}

}  // namespace

Subprocess::Subprocess(const Options& options) {
    std::optional<Pipe> output;
    std::optional<Pipe> errors;
    if (options.standardOutput == Output::pipe) output = Pipe::create();
    if (options.standardError == Output::pipe) errors = Pipe::create();
    Pipe report = Pipe::create();

    std::vector<std::string> argumentTexts;
    const int lifeline = options.supervisor.empty() ? -1 : supervisorLifeline();
    if (lifeline >= 0) {
        argumentTexts = {options.supervisor, std::to_string(report.writeEnd.get()), std::to_string(lifeline)};
    }
    argumentTexts.push_back(options.executable);
    argumentTexts.insert(argumentTexts.end(), options.arguments.begin(), options.arguments.end());
    auto argv = cStrings(argumentTexts);
    treeMark_ = newTreeMark();
    std::vector<std::string> environmentTexts = environmentWithMark(options, treeMark_);
    auto envp = cStrings(environmentTexts);
    const std::string folder = options.workingDirectory ? options.workingDirectory->string() : std::string();

    ChildPlan plan;
    plan.executable = lifeline >= 0 ? options.supervisor.c_str() : options.executable.c_str();
    plan.supervisorLifeline = lifeline;
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.workingDirectory = options.workingDirectory ? folder.c_str() : nullptr;
    plan.standardOutput = output ? output->writeEnd.get() : -1;
    plan.standardError = errors ? errors->writeEnd.get() : -1;
    plan.errorReport = report.writeEnd.get();
    plan.parent = ::getpid();
    // The signal comes when the thread that started the child ends, so only
    // children of the main thread (which lasts as long as the process) get it.
    // A supervisor must outlive this process to end its tree: its lifeline
    // tells it when to.
    plan.killWithParent = lifeline < 0 && ::gettid() == ::getpid();

    // The child borrows the parent's memory until it executes: a fork marked
    // every page of a large process (the window's, with its frame buffers)
    // copy-on-write, and the parent's next write to each page then faulted
    // and flushed every core's address translations, which made the window's
    // frames after each run several times slower on a virtual machine.
    // Signals stay blocked until the child has reset its handlers, so that
    // none of the parent's runs in the child.
    ProcessTree::adoptOrphans();
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    std::unique_lock trees(treesMutex());
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_ = ::vfork();
    if (pid_ == 0) runChild(plan);
    const int startError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid_ < 0) throw SubprocessError::fromErrno("Could not start " + options.executable, startError);
    liveLeaders().insert(pid_);
    leader_ = ProcessTree::identify(pid_).value_or(ProcessIdentity{pid_, 0});
    trees.unlock();
    report.writeEnd.reset();
    int code = 0;
    ssize_t got;
    while ((got = ::read(report.readEnd.get(), &code, sizeof code)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof code)) {
        int status = 0;
        waitForChild(pid_, &status);
        {
            std::lock_guard lock(treesMutex());
            liveLeaders().erase(pid_);
        }
        reaped_ = true;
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
    killTreeAndReapLocked();
    reaped_ = true;
}

int Subprocess::killTreeAndReapLocked() {
    ::kill(-pid_, SIGKILL);
    for (const auto& member : signalled_) ProcessTree::signal(member, SIGKILL);
    signalMembers(signalled_, pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Reaped after its orphans: until then no other process takes its id.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    killOrphansSince(leader_.startTime, treeMark_, signalled_);
    pid_t reapedPid;
    while ((reapedPid = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard lock(treesMutex());
        liveLeaders().erase(pid_);
    }
    return reapedPid == pid_ ? status : -1;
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
    const int status = killTreeAndReapLocked();
    reapLocked(status >= 0 ? exitStatus(status) : ExitStatus{true, SIGKILL});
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

bool Subprocess::signalTree(int signal) {
    std::lock_guard lock(mutex_);
    if (reaped_) return false;
    ::kill(-pid_, signal);
    for (const auto& member : signalled_) ProcessTree::signal(member, signal);
    signalMembers(signalled_, pid_, signal);
    return true;
}

bool Subprocess::isRunning() const {
    std::lock_guard lock(mutex_);
    return !reaped_;
}

}  // namespace brenmoor
