// Which host session the hook runs for, and which agent that session belongs
// to.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// The `session_id` member of the hook payload when it is a non-empty string,
// else VORN_SESSION_ID when set and non-empty, else nothing. A payload that is
// empty or not JSON falls back to the variable.
std::optional<std::string> session_from_hook(std::string_view payload);

// The agent whose perch info.json records `session_id`, or nothing.
//
// The session cache (<vornery>/.session-cache, a JSON object mapping session
// ids to agent ids) is tried first, but an entry is only believed when that
// agent's perch still exists and is still bound to the session. On a miss the
// perches are scanned and the cache is rewritten with the answer. A cache
// that cannot be written only costs a rescan next time, so that failure is
// reported on standard error and the lookup still succeeds.
std::optional<std::string> find_agent_for_session(const std::filesystem::path& vornery_dir,
                                                  const std::string& session_id);

}  // namespace vorn
