// The name the runner gave the calling thread: the case name on a worker,
// "main" on the runner's own thread, "<unnamed>" elsewhere.
#pragma once

#include <string>

namespace runner {

void set_thread_name(const std::string& name);
const std::string& thread_name();

}  // namespace runner
