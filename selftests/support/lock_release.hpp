// Telling from its file lock whether the process that holds it still runs.
#pragma once

#include <filesystem>

namespace selftest {

// Whether a live process other than this one holds the lock on `path`.
bool lock_held_elsewhere(const std::filesystem::path& path);

// Waits until this process can take the lock on `path`: whoever held it has
// ended. Ending takes a moment after a kill, so this looks again and again,
// within a bound (ten seconds) far beyond that moment; false once it passed.
bool lock_released(const std::filesystem::path& path);

}  // namespace selftest
