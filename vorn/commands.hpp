// The subcommands. Each throws std::runtime_error for a problem that ends it;
// the caller turns that into a "vorn: " line on standard error and the exit
// status the subcommand promises.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

// hook-check: marks the agent busy and returns what to print (empty when
// nothing is pending): every deliverable message, now marked delivered.
std::string hook_check(std::string_view payload);

// hook-idle: marks the agent idle. Prints nothing and never touches the inbox
// or the spool.
void hook_idle(std::string_view payload);

// deliver: stores `message` from `sender` in the spool of `agent` and raises
// the agent's pending-message marker.
void deliver(std::string_view agent, std::string_view sender, std::string_view message);

}  // namespace vorn
