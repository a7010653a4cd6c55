/*
 * Answers existence from the followed kind alone, so a dangling link counts as absent.
 */
#include "platform/directory.hpp"

namespace platform {

std::error_code entry_exists(const std::filesystem::path& path, bool& exists) {
    std::optional<EntryKind> kind;
    const std::error_code error = followed_entry_kind(path, kind);
    exists = kind.has_value();
    return error;
}

}  // namespace platform
