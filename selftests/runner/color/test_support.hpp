// Helpers shared by the terminfo tests: a fixed environment, a scratch
// directory fixture, and whole-file reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "runner/color/terminfo_search.hpp"
#include "selftests/support/file_contents.hpp"
#include "selftests/support/scratch_directory.hpp"

namespace terminfo_test {

// An environment holding exactly `variables`.
inline runner::EnvironmentLookup fixed_environment(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

// The process's own environment, as tput sees it.
inline runner::EnvironmentLookup process_environment() {
    return [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

using selftest::read_file;

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The installed compiled description of `term`, found the usual way.
inline std::string installed_description_bytes(const std::string& term) {
    const auto path = runner::terminfo::find_description_file(term, process_environment());
    if (!path) return {};
    return read_file(*path);
}

// A fresh directory removed with the fixture.
class ScratchDirectory : public ::testing::Test {
  protected:
    selftest::ScratchDirectory scratch_{"terminfo-test"};
    const std::filesystem::path root_ = scratch_.path();
};

}  // namespace terminfo_test
