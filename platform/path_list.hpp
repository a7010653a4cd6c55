// Lists of directories in one environment variable (TERMINFO_DIRS).
#pragma once

namespace platform {

// What separates the directories of such a list: ':' on POSIX, ';' on
// Windows, where a path holds ':' after its drive letter.
char path_list_separator();

}  // namespace platform
