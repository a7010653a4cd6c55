#include "runner/thread_identity.hpp"

#include "platform/platform.hpp"

namespace runner {
namespace {
thread_local std::string current_name = "<unnamed>";
}

void set_thread_name(const std::string& name) {
    current_name = name;
    platform::set_current_thread_name(name);
}

const std::string& thread_name() { return current_name; }

}  // namespace runner
