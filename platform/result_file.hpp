// Files written for another program to read (the result files a test
// engine names). The path is the engine's, not ours: whatever is there is
// kept as what it is. Only a regular file or a missing entry is replaced
// (by a rename, so a reader sees the old file or the whole new one); a
// symbolic link is followed and its target written by the same rules; a
// device or a FIFO is written in place; a directory is an error. Nothing
// is ever deleted but a regular file this process created.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace platform {

// Writes `bytes` to `path` by the rules above. A FIFO without a reader is an
// error (ENXIO), never a wait.
std::error_code write_result_file(const std::filesystem::path& path, std::string_view bytes);

// Whether write_result_file could write `path` now: its folder takes a new
// file (tried with an empty file removed at once), or the device may be
// written, or the FIFO has a reader. Nothing at the path changes: a FIFO
// stays open from the check to the write, so that its reader sees one
// writer and one end of file.
std::error_code check_result_file(const std::filesystem::path& path);

// A marker file this process created, as it was when created.
struct OwnFile {
    std::filesystem::path path;  // after following symbolic links
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    // POSIX: status change time in nanoseconds; Windows: creation time. An
    // index can be reused by a later file.
    std::int64_t changed = 0;
    bool created = false;  // false: the marker existed already, and stays
};

// Makes `path` exist: a missing entry becomes an empty regular file, an
// existing regular file gets the current time, a device or FIFO is left as
// it is. Notes in `own` whether this call created it.
std::error_code touch_marker_file(const std::filesystem::path& path, OwnFile& own);

// Removes the marker when this process created it and the same regular file
// is still there; anything else stays.
void remove_own_marker_file(const OwnFile& own);

}  // namespace platform
