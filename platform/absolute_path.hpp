// Whether a path, as a user writes it, names one place whatever the working
// directory and drive: in each system's own terms, not the C++ library's
// (whose Windows builds may see no root in a network or device path).
#pragma once

#include <string_view>

namespace platform {

// UTF-8 path text. POSIX: it starts with `/`. Windows: a drive and a
// separator (`C:\`, `C:/`), a network path (`\\server\share\...`), or the
// `\\?\` and `\\.\` forms; not `C:name` (relative to that drive's working
// directory) nor `\name` (relative to the current drive). Either separator
// counts.
bool is_absolute_path(std::string_view path);

}  // namespace platform
