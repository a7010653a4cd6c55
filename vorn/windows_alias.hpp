// Names Windows does not take as they are written: it drops a trailing dot
// or space, and a device name (CON, NUL, COM1, ...) names the device in
// every folder, whatever the extension. A perch under such a name would be
// another perch, or none, on Windows alone; refused everywhere, the name
// means the same on every system.
#pragma once

#include <string_view>

namespace vorn {

bool windows_would_alias(std::string_view name);

}  // namespace vorn
