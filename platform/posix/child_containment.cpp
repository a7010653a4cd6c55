#include "platform/posix/child_registry.hpp"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <system_error>

#include "platform/child_containment.hpp"

namespace platform {
namespace {

struct Registry {
    std::mutex mutex;
    bool contained = false;
    bool ending = false;
    std::set<pid_t> running;
};

Registry& registry() {
    static auto* instance = new Registry();  // used while the process stops
    return *instance;
}

// Blocks until `pid` is a zombie (or gone), without reaping it.
void wait_until_ended(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

}  // namespace

void contain_child_processes() {
    std::lock_guard lock(registry().mutex);
    registry().contained = true;
}

void end_child_processes() {
    Registry& children = registry();
    std::lock_guard lock(children.mutex);
    children.ending = true;
#if defined(__linux__)
    // Each child is a reaper, which kills what it runs before it ends.
    for (const pid_t pid : children.running) ::kill(pid, SIGTERM);
#else
    // Each contained child leads a group of its own; the group also holds
    // what the child started.
    for (const pid_t pid : children.running) ::kill(-pid, SIGKILL);
#endif
    for (const pid_t pid : children.running) wait_until_ended(pid);
}

namespace child_registry {

pid_t start(const std::function<pid_t(bool own_group)>& start) {
    Registry& children = registry();
    std::lock_guard lock(children.mutex);
    if (children.ending) {
        throw std::system_error(ECANCELED, std::generic_category(), "the process is stopping");
    }
    const pid_t pid = start(children.contained);
    if (children.contained) children.running.insert(pid);
    return pid;
}

void await_end(pid_t pid) {
    Registry& children = registry();
    {
        std::lock_guard lock(children.mutex);
        if (children.running.count(pid) == 0) return;
    }
    wait_until_ended(pid);
    std::lock_guard lock(children.mutex);
    children.running.erase(pid);
}

}  // namespace child_registry
}  // namespace platform
