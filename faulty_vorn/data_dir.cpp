#include "faulty_vorn/data_dir.hpp"

#include <system_error>

#include "platform/directory.hpp"
#include "platform/text.hpp"
#include "vorn/data_dir.hpp"

namespace faulty_vorn {

// The stand-in's own lookup, so that a fault always lands where the tool it
// wraps reads and writes.
std::filesystem::path vornery_directory() { return vorn::vornery_directory(vorn::data_directory()); }

std::vector<std::filesystem::path> perch_directories() {
    std::vector<std::filesystem::path> perches;
    std::vector<platform::DirectoryEntry> entries;
    const std::filesystem::path vornery = vornery_directory();
    // No vornery yet means no perches; any other failure to list is a fault.
    if (const std::error_code error = platform::list_directory(vornery, entries)) {
        bool exists = true;
        // Both halves matter: when the lookup itself fails, absence is unproven, so control falls
        // through and the original listing error is thrown.
        if (!platform::entry_exists(vornery, exists) && !exists) return perches;
        throw std::system_error(error, "cannot list " + platform::path_to_utf8(vornery));
    }
    for (const platform::DirectoryEntry& entry : entries) {
        // A fault can replace the session cache file with a directory, which must not then count
        // as a perch.
        if (entry.kind == platform::EntryKind::directory && entry.name != ".session-cache") {
            perches.push_back(vornery / platform::path_from_utf8(entry.name));
        }
    }
    return perches;
}

}  // namespace faulty_vorn
