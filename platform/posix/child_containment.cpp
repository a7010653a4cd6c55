#include "platform/posix/child_registry.hpp"

#include <cerrno>
#include <csignal>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include "platform/child_containment.hpp"
#include "platform/posix/descriptors.hpp"

#if defined(__linux__)
#include <fcntl.h>

#include "platform/posix/reaper_server.hpp"
#endif

namespace platform {
namespace {

struct Registry {
    std::mutex mutex;
    bool contained = false;
    bool ending = false;
    std::uint64_t next_key = 1;
    std::map<std::uint64_t, child_registry::Handle> running;
};

Registry& registry() {
    static auto* instance = new Registry();  // used while the process stops
    return *instance;
}

#if defined(__linux__)

// Blocks until nothing can write `fd` any more: the reaper has ended.
void wait_until_ended(const child_registry::Handle& child) {
    pollfd polled{child.report_fd, 0, 0};  // the end alone wakes it, not data the child's thread reads
    for (;;) {
        const int ready = ::poll(&polled, 1, -1);
        if (ready > 0 || (ready < 0 && errno != EINTR)) return;
    }
}

void forget(child_registry::Handle& child) {
    posix::close_fd(child.control_fd);
    posix::close_fd(child.report_fd);
}

#else

// Blocks until `pid` is a zombie (or gone), without reaping it.
void wait_until_ended(const child_registry::Handle& child) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

void forget(child_registry::Handle&) {}

#endif

}  // namespace

void contain_child_processes() {
    std::lock_guard lock(registry().mutex);
    registry().contained = true;
}

void prepare_child_processes() {
#if defined(__linux__)
    posix::start_reaper_server();
#endif
}

void end_child_processes() {
    Registry& children = registry();
    std::lock_guard lock(children.mutex);
    children.ending = true;
#if defined(__linux__)
    // Each child is a reaper, which kills what it runs before it ends.
    for (const auto& [key, child] : children.running) {
        const char stop = 's';
        [[maybe_unused]] const ssize_t written = ::write(child.control_fd, &stop, 1);
    }
#else
    // Each contained child leads a group of its own; the group also holds
    // what the child started.
    for (const auto& [key, child] : children.running) ::kill(-child.pid, SIGKILL);
#endif
    for (const auto& [key, child] : children.running) wait_until_ended(child);
#if defined(__linux__)
    posix::end_reaper_server();  // no run can start any more
#endif
}

namespace child_registry {

std::uint64_t start(const std::function<Handle(bool contained)>& start) {
    Registry& children = registry();
    std::lock_guard lock(children.mutex);
    if (children.ending) {
        throw std::system_error(ECANCELED, std::generic_category(), "the process is stopping");
    }
    const Handle child = start(children.contained);
    const std::uint64_t key = children.next_key++;
    if (children.contained) children.running.emplace(key, child);
    return key;
}

void await_end(std::uint64_t key) {
    Registry& children = registry();
    Handle child;
    {
        std::lock_guard lock(children.mutex);
        const auto found = children.running.find(key);
        if (found == children.running.end()) return;
        child = found->second;
    }
    wait_until_ended(child);
    std::lock_guard lock(children.mutex);
    children.running.erase(key);
    forget(child);
}

}  // namespace child_registry
}  // namespace platform
