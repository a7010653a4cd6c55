// The tool's data directory as the suite lays it out, seen from outside.
#pragma once

#include <filesystem>
#include <vector>

namespace faulty_vorn {

// ZINT_HOME, else $HOME/.zint.
std::filesystem::path data_directory();
// <data>/vornery: the perches and the session cache.
std::filesystem::path vornery_directory();
// Every perch directory (each subdirectory of vornery).
std::vector<std::filesystem::path> perch_directories();

}  // namespace faulty_vorn
