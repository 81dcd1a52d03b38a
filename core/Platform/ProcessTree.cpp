#include "Platform/ProcessTree.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "Platform/FileContents.hpp"

namespace brenmoor::ProcessTree {
namespace {

struct ProcessStatus {
    char state = '?';
    bool exiting = false;
    ProcessIdentity identity;
};

// The kernel's mark of a process on its way out (linux/sched.h): set before
// its memory goes, so from then on its environment reads empty while it may
// still show as running for a while, until it becomes a zombie.
constexpr unsigned long kExitingFlag = 0x4;

// "/proc/<pid>/stat": the name in parentheses may hold anything, so the
// fields are counted from its closing parenthesis: state is the first after
// it, start time the twentieth.
std::optional<ProcessStatus> readStatus(pid_t pid) {
    const auto text = readFileContents("/proc/" + std::to_string(pid) + "/stat");
    if (!text) return std::nullopt;
    const auto close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view(*text).substr(close + 1);
    ProcessStatus status;
    status.identity.pid = pid;
    for (int field = 0; field < 20; ++field) {
        const auto begin = rest.find_first_not_of(' ');
        if (begin == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(begin);
        const auto end = rest.find(' ');
        const std::string_view value = rest.substr(0, end);
        if (field == 0) status.state = value.empty() ? '?' : value.front();
        if (field == 2) std::from_chars(value.data(), value.data() + value.size(), status.identity.group);
        if (field == 6) {
            unsigned long flags = 0;
            std::from_chars(value.data(), value.data() + value.size(), flags);
            status.exiting = (flags & kExitingFlag) != 0;
        }
        if (field == 19) {
            if (std::from_chars(value.data(), value.data() + value.size(), status.identity.startTime).ec != std::errc())
                return std::nullopt;
            return status;
        }
        if (end == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

// The children of every thread of `pid` ("/proc/<pid>/task/<tid>/children").
std::vector<pid_t> childIds(pid_t pid) {
    std::vector<pid_t> ids;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(tasks.c_str()), ::closedir);
    if (!folder) return ids;
    while (const dirent* entry = ::readdir(folder.get())) {
        if (entry->d_name[0] == '.') continue;
        const auto text = readFileContents(tasks + "/" + entry->d_name + "/children");
        if (!text) continue;
        const char* at = text->data();
        const char* const end = at + text->size();
        while (at < end) {
            pid_t id = 0;
            const auto [next, failure] = std::from_chars(at, end, id);
            if (failure == std::errc() && id > 0) ids.push_back(id);
            at = next + 1;
        }
    }
    return ids;
}

std::vector<ProcessIdentity> identified(const std::vector<pid_t>& ids) {
    std::vector<ProcessIdentity> out;
    for (const pid_t id : ids) {
        if (auto status = readStatus(id)) out.push_back(status->identity);
    }
    return out;
}

}  // namespace

void adoptOrphans() {
    static std::once_flag once;
    std::call_once(once, [] { ::prctl(PR_SET_CHILD_SUBREAPER, 1); });
}

void keepOrphansOfCallingProcess() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::optional<ProcessIdentity> identify(pid_t pid) {
    const auto status = readStatus(pid);
    if (!status) return std::nullopt;
    return status->identity;
}

bool isRunning(const ProcessIdentity& process) {
    const auto status = readStatus(process.pid);
    return status && status->identity == process && !status->exiting && status->state != 'Z' && status->state != 'X';
}

std::vector<ProcessIdentity> descendantsOf(pid_t root) {
    std::vector<ProcessIdentity> found;
    std::vector<pid_t> parents{root};
    // Breadth first; a bound against a loop of stale links.
    for (std::size_t level = 0; !parents.empty() && level < 4096; ++level) {
        std::vector<pid_t> next;
        for (const pid_t parent : parents) {
            for (const auto& child : identified(childIds(parent))) {
                found.push_back(child);
                next.push_back(child.pid);
            }
        }
        parents = std::move(next);
    }
    return found;
}

std::vector<ProcessIdentity> children() { return identified(childIds(::getpid())); }

bool environmentHolds(const ProcessIdentity& process, const std::string& entry) {
    const std::string path = "/proc/" + std::to_string(process.pid) + "/environ";
    auto text = readFileContents(path);
    // A process in the middle of an exec shows an empty environment for a
    // moment: read it again while it runs, for a while far longer than an
    // exec takes (one that cleared its environment costs that while).
    for (int look = 0; look < 200 && text && text->empty() && isRunning(process); ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        text = readFileContents(path);
    }
    if (!text) return false;
    // Entries end with a null byte each; the file may lack the last one.
    std::string_view rest(*text);
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        if (rest.substr(0, end) == entry) break;
        if (end == std::string_view::npos) return false;
        rest.remove_prefix(end + 1);
    }
    if (rest.empty()) return false;
    // Read before the identity is checked again: the id may have been taken
    // by another process while the file was read.
    const auto status = readStatus(process.pid);
    return status && status->identity == process;
}

void signal(const ProcessIdentity& process, int signal) {
    const auto status = readStatus(process.pid);
    if (status && status->identity == process) ::kill(process.pid, signal);
}

}  // namespace brenmoor::ProcessTree
