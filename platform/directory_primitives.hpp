// Per-platform steps of the tree removal in directory_tree.cpp. Internal to
// platform/.
#pragma once

#include <filesystem>
#include <system_error>

#include "platform/directory.hpp"

namespace platform::detail {

// The kind of the entry itself (links not followed).
std::error_code entry_kind(const std::filesystem::path& path, EntryKind& kind);
std::error_code remove_empty_directory(const std::filesystem::path& path);
// Whether a removal that failed this way may succeed a moment later: a file
// still open in a process that is ending, or a directory whose entries are
// still being deleted.
bool is_transient_removal_error(const std::error_code& error);

}  // namespace platform::detail
