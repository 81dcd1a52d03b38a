// brenmoorcad-run: the first process of a script's run, between the program
// and the script's interpreter.
//
//     brenmoorcad-run <report descriptor> <lifeline descriptor> <program> [arguments…]
//
// It starts the program as its only child and is the subreaper of the whole
// tree: whatever a member starts, in whatever group, session or environment,
// comes to it once its parent is gone. When the program ends, everything
// still below this process belongs to the run by descent alone; it is
// killed and reaped until nothing is left, and this process then ends the
// way the program ended. So no member of a run outlives the run's end, and
// the program that started the run never meets one as an orphan.
//
// The lifeline is the reading end of a pipe whose writing end only the
// starting program holds: when that program ends, however it ends (signal 9
// or a crash included), the pipe's end is read here and the whole run is
// killed at once.
//
// The signals that stop a run (SIGTERM, SIGINT, SIGHUP) reach this process
// with its group and are the script's to answer: this process waits for the
// script's end. When the program cannot be executed, its errno goes to the
// report descriptor, as a child of the starting program would report it.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void setStopSignals(void (*action)(int)) {
    for (const int signal : kStopSignals) ::signal(signal, action);
}

int descriptor(const char* text) {
    int fd = -1;
    std::from_chars(text, text + strlen(text), fd);
    return fd;
}

// Kills every child of this process now (read from the kernel's list of the
// children of its one thread); answers how many it found.
int killChildren() {
    char path[64] = "/proc/self/task/";
    char* end = std::to_chars(path + strlen(path), path + sizeof path - 12, getpid()).ptr;
    memcpy(end, "/children", sizeof "/children");
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[8192];
    int found = 0;
    // A list longer than the buffer is cut: the rest is killed in the next round.
    ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0) return 0;
    text[length] = '\0';
    for (const char* at = text; *at;) {
        long id = 0;
        const auto [next, failure] = std::from_chars(at, text + length, id);
        if (failure != std::errc()) break;
        if (id > 0) {
            kill(static_cast<pid_t>(id), SIGKILL);
            ++found;
        }
        at = next;
        while (*at == ' ' || *at == '\n') ++at;
    }
    return found;
}

// Waits for the script's end, reaping the orphans that end meanwhile; answers
// its wait status, or none (false) when the lifeline ended first.
bool waitForScript(pid_t script, int lifeline, int childEnded, int& status) {
    for (;;) {
        for (;;) {
            int reaped = 0;
            const pid_t pid = waitpid(-1, &reaped, WNOHANG);
            if (pid == script) {
                status = reaped;
                return true;
            }
            if (pid <= 0) break;
        }
        pollfd watched[2] = {{childEnded, POLLIN, 0}, {lifeline, POLLIN, 0}};
        if (poll(watched, lifeline >= 0 ? 2 : 1, -1) < 0) continue;
        if (watched[0].revents & POLLIN) {
            signalfd_siginfo info;
            (void)!read(childEnded, &info, sizeof info);
        }
        // Nothing is ever written to the lifeline: readable means its end.
        if (lifeline >= 0 && watched[1].revents) return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 127;
    const int report = descriptor(argv[1]);
    const int lifeline = descriptor(argv[2]);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    setStopSignals(SIG_IGN);
    // Children's ends are read from a descriptor, beside the lifeline.
    sigset_t childSignal;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childSignal, nullptr);
    const int childEnded = signalfd(-1, &childSignal, SFD_CLOEXEC);
    const pid_t script = fork();
    if (script < 0) {
        const int code = errno;
        (void)!write(report, &code, sizeof code);
        return 127;
    }
    if (script == 0) {
        setStopSignals(SIG_DFL);
        sigprocmask(SIG_UNBLOCK, &childSignal, nullptr);
        fcntl(report, F_SETFD, FD_CLOEXEC);
        if (lifeline >= 0) close(lifeline);
        execv(argv[3], argv + 3);
        const int code = errno;
        (void)!write(report, &code, sizeof code);
        _exit(127);
    }
    close(report);
    int status = 0;
    const bool scriptEnded = waitForScript(script, lifeline, childEnded, status);
    // What is left (everything, when the starting program is gone): killed,
    // and reaped as it dies (its own children come up here meanwhile and are
    // killed in the next round), until none is left.
    for (;;) {
        killChildren();
        const pid_t pid = waitpid(-1, nullptr, 0);
        if (pid < 0 && errno == ECHILD) break;
    }
    if (!scriptEnded) return 137;
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        ::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        kill(getpid(), signal);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
