// One agent's perch: <data>/vornery/<agent>/ with info.json, inbox/, ready,
// and the files the tool keeps there (spool.db, its claim directory and the
// two markers).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// Present while the agent waits for input (set by hook-idle, cleared by
// hook-check).
inline constexpr std::string_view idle_marker = ".idle-ready";
// Present while the spool may hold undelivered messages.
inline constexpr std::string_view pending_marker = ".has-messages";

class Perch {
  public:
    // `agent` must be a safe path component (see is_safe_component).
    Perch(const std::filesystem::path& vornery_dir, std::string_view agent);

    const std::string& agent() const { return agent_; }
    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path spool_file() const { return dir_ / "spool.db"; }
    // Where each running hook-check keeps the lock file that shows its claim
    // on spool messages alive.
    std::filesystem::path claim_dir() const { return dir_ / ".spool-claims"; }

    // A perch is known when its info.json is a regular file and its folder
    // has exactly the agent's name (not only one that opens it). Throws
    // std::runtime_error when the vornery cannot be listed.
    bool exists() const;
    // Whether spool_file() exists. Throws std::runtime_error when that
    // cannot be told.
    bool has_spool() const;
    // The session_id recorded in info.json, or nothing when the file is
    // missing or has no session_id. Throws std::runtime_error when info.json
    // cannot be read, is not a regular file, is not a JSON object or holds a
    // session_id that is not a string.
    std::optional<std::string> bound_session() const;

    // Markers are empty files whose presence alone carries meaning.
    void set_marker(std::string_view marker) const;
    // Removing an absent marker is no error. Returns whether a marker was
    // removed. Throws on any other failure.
    bool clear_marker(std::string_view marker) const;

  private:
    std::filesystem::path marker_path(std::string_view marker) const;

    std::string agent_;
    std::filesystem::path dir_;
};

}  // namespace vorn
