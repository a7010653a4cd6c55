// The tool's data directory as the suite lays it out, seen from outside.
#pragma once

#include <filesystem>
#include <vector>

namespace faulty_vorn {

// The stand-in's vornery (its data directory's perches and session cache),
// found the way the stand-in finds it.
std::filesystem::path vornery_directory();
// Every perch directory (each subdirectory of vornery).
std::vector<std::filesystem::path> perch_directories();

}  // namespace faulty_vorn
