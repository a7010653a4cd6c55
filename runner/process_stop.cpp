#include "runner/process_stop.hpp"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/child_containment.hpp"
#include "platform/process.hpp"
#include "platform/stop_requests.hpp"

namespace runner {
namespace {

std::mutex hooks_mutex;
// Held while the process stops: a second stop (a signal during a fail-fast
// stop, say) waits until the first has cleaned up.
std::mutex stopping_mutex;
std::atomic<bool> stopping{false};

std::vector<void (*)()>& hooks() {
    static auto* registered = new std::vector<void (*)()>();  // outlives static destruction
    return *registered;
}

void clean_up() {
    std::lock_guard stop(stopping_mutex);
    stopping = true;
    // First the children, so that nothing writes into what the hooks remove.
    platform::end_child_processes();
    std::vector<void (*)()> to_run;
    {
        std::lock_guard lock(hooks_mutex);
        to_run.swap(hooks());
    }
    for (const auto hook : to_run) hook();
}

}  // namespace

void on_process_stop(void (*hook)()) {
    std::lock_guard lock(hooks_mutex);
    hooks().push_back(hook);
}

bool process_stopping() { return stopping; }

void stop_process(int status) {
    give_way_to_stop_request();
    clean_up();
    // A stop request that came meanwhile decides how the process ends.
    give_way_to_stop_request();
    platform::exit_process(status);
}

void give_way_to_stop_request() {
    if (platform::stop_requested()) platform::wait_for_stop();
}

void stop_cleanly_on_request() {
    platform::contain_child_processes();
    platform::on_stop_request(&clean_up);
}

}  // namespace runner
