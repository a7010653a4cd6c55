// Reading a whole file that a test expects to find.
#pragma once

#include <filesystem>
#include <string>

namespace selftest {

// The bytes of `path`, unchanged. A file that cannot be read fails the
// current test, naming the file and the error, and gives "".
std::string read_file(const std::filesystem::path& path);

}  // namespace selftest
