// Changes to a perch's spool behind the tool's back.
#pragma once

#include <filesystem>
#include <string_view>

namespace faulty_vorn {

// Runs `sql` (one or more statements) on the spool file. Throws on failure.
void edit_spool(const std::filesystem::path& spool_file, std::string_view sql);

}  // namespace faulty_vorn
