#include "faulty_vorn/data_dir.hpp"

#include <stdexcept>
#include <system_error>

#include "platform/platform.hpp"

namespace faulty_vorn {

std::filesystem::path data_directory() {
    if (auto zint_home = platform::get_env("ZINT_HOME")) return *zint_home;
    if (auto home = platform::get_env("HOME")) return std::filesystem::path(*home) / ".zint";
    throw std::runtime_error("neither ZINT_HOME nor HOME is set");
}

std::filesystem::path vornery_directory() { return data_directory() / "vornery"; }

std::vector<std::filesystem::path> perch_directories() {
    std::vector<std::filesystem::path> perches;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(vornery_directory(), error)) {
        if (entry.is_directory() && entry.path().filename() != ".session-cache") {
            perches.push_back(entry.path());
        }
    }
    return perches;
}

}  // namespace faulty_vorn
