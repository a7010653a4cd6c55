// One agent's perch in a sandbox home: <home>/.zint/vornery/<agent> with
// inbox/, info.json and ready.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "tests/fs_path.hpp"

namespace hook_chain {

// The compact info.json text binding `agent_name` to `session_id`.
std::string info_json_text(std::string_view agent_name, std::string_view session_id);

// Lays out the perch (creating .zint and vornery on the way) and returns its
// path. Rewrites info.json and ready when called again; inbox files stay.
FsPath make_perch(const FsPath& home, std::string_view agent_name, std::string_view session_id,
                  std::source_location where = std::source_location::current());

}  // namespace hook_chain
