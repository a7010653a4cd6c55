/*
 * Lays out an agent's perch on disk for a case; making the inbox with its parents also makes the
 * perch directory that info.json and ready are then written into.
 */
#include "tests/perch.hpp"

#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "tests/compact_json.hpp"
#include "tests/file_io.hpp"

namespace hook_chain {

std::string info_json_text(std::string_view agent_name, std::string_view session_id) {
    nlohmann::ordered_json info;
    info["vorn_id"] = agent_name;
    info["started"] = "12:00:00 PDT";
    info["mode"] = "listen";
    // The test process's own id, so info.json names a process that is alive while the case runs.
    info["pid"] = platform::current_process_id();
    info["session_id"] = session_id;
    info["state"] = "listener";
    return compact_json(info);
}

FsPath make_perch(const FsPath& home, std::string_view agent_name, std::string_view session_id,
                  std::source_location where) {
    const FsPath perch = home.join(".zint").join("vornery").join(agent_name);
    create_directories(perch.join("inbox"), where);
    write_file(perch.join("info.json"), info_json_text(agent_name, session_id), where);
    write_file(perch.join("ready"), "", where);
    return perch;
}

}  // namespace hook_chain
