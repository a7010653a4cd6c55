#include "runner/process_stop.hpp"

#include <mutex>
#include <vector>

#include "platform/platform.hpp"

namespace runner {
namespace {

std::mutex hooks_mutex;

std::vector<void (*)()>& hooks() {
    static auto* registered = new std::vector<void (*)()>();  // outlives static destruction
    return *registered;
}

}  // namespace

void on_process_stop(void (*hook)()) {
    std::lock_guard lock(hooks_mutex);
    hooks().push_back(hook);
}

void stop_process(int status) {
    std::vector<void (*)()> to_run;
    {
        std::lock_guard lock(hooks_mutex);
        to_run.swap(hooks());
    }
    for (const auto hook : to_run) hook();
    platform::exit_process(status);
}

}  // namespace runner
