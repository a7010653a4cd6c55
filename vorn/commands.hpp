// The subcommands. Each throws std::runtime_error for a problem that ends it;
// the caller turns that into a "vorn: " line on standard error and the exit
// status the subcommand promises.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vorn {

// Writes all of a hook's output and flushes it; throws when it cannot.
using OutputWriter = std::function<void(std::string_view)>;

// hook-check: marks the agent busy and hands every deliverable message to
// `write` (nothing is written when nothing is pending). Messages are marked
// delivered only after `write` returned; when it throws they stay pending,
// the pending-message marker is raised again and the failure goes on.
void hook_check(std::string_view payload, const OutputWriter& write);

// hook-idle: marks the agent idle. Prints nothing and never touches the inbox
// or the spool.
void hook_idle(std::string_view payload);

// deliver: stores `message` from `sender` in the spool of `agent` and raises
// the agent's pending-message marker.
void deliver(std::string_view agent, std::string_view sender, std::string_view message);

}  // namespace vorn
