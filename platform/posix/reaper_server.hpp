// The reaper server (platform/posix/reaper) this process keeps on Linux:
// started with the first run, and again should it have gone. Internal to
// platform/.
#pragma once

#include "platform/posix/reaper_protocol.hpp"

namespace platform::posix {

// Hands the server the descriptors of one run, in the order of
// reaper_protocol.hpp; the reaper it forks gets copies of its own. Throws
// std::system_error.
void send_run_to_reaper(const int (&fds)[reaper_run_descriptor_count]);

// Starts the server unless it runs; a failure waits for the next run to
// be told.
void start_reaper_server();

// Lets the server go and waits until it has ended; a later run starts
// another. Also called at exit.
void end_reaper_server();

}  // namespace platform::posix
