// Threads: their identity and how many may usefully run at once.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A number that identifies the calling thread within the process.
std::uint64_t current_thread_id();
// Gives the calling thread an OS-visible name (best effort; debuggers and
// process listings show it). The runner keeps the full name itself.
void set_current_thread_name(const std::string& name);
// Logical processors this process may run on; 0 when unknown.
unsigned available_parallelism();

}  // namespace platform
