#include "runner/thread_identity.hpp"

#include <map>
#include <mutex>
#include <thread>

#include "platform/thread.hpp"

namespace runner {
namespace {
// The names live outside thread-local storage: with the mingw-w64 runtime a
// thread_local object that has a destructor can be destroyed after its
// storage was freed at thread exit, crashing the exiting thread. The
// thread-local pointer is trivially destructible, and it starts out null on
// every new thread, so a reused thread id never inherits an old name.
std::mutex names_mutex;
std::map<std::thread::id, std::string>& names_by_thread() {
    static auto* names = new std::map<std::thread::id, std::string>;  // never destroyed: threads may outlive main
    return *names;
}
thread_local const std::string* current_name = nullptr;
}  // namespace

void set_thread_name(const std::string& name) {
    {
        const std::lock_guard lock(names_mutex);
        std::string& slot = names_by_thread()[std::this_thread::get_id()];
        slot = name;
        current_name = &slot;
    }
    platform::set_current_thread_name(name);
}

const std::string& thread_name() {
    static const std::string unnamed = "<unnamed>";
    return current_name != nullptr ? *current_name : unnamed;
}

}  // namespace runner
