// Text at the boundary with the operating system. Inside the program every
// text is UTF-8; these functions are where it meets the system's own forms
// (the wide command line and error texts on Windows).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The program's command-line arguments, the program itself first, as UTF-8.
// On Windows they are read from the wide command line (argc and argv hold
// them in the ANSI code page, which loses characters); elsewhere they are
// argv as given.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// A path from UTF-8 text and back. A path built from a plain std::string
// would be read in the ANSI code page on Windows.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// The system's own description of an error number of std::system_category()
// (FormatMessageW on Windows, strerror elsewhere), as UTF-8, with no line
// break at its end.
std::string system_error_text(int code);

}  // namespace platform
