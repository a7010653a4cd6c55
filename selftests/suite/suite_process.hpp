// Running a built suite executable and reading its console report.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "selftests/support/program_run.hpp"
#include "selftests/support/scratch_directory.hpp"

namespace suite_tests {

using selftest::ProgramRun;
using ScratchDirectory = selftest::ScratchDirectory;
using Environment = std::vector<std::pair<std::string, std::string>>;

ProgramRun run_suite(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const Environment& environment);

// The failure record of `case_name` in a pretty console report.
struct FailureRecord {
    std::string location;  // file:line:column
    std::string message;
};
std::optional<FailureRecord> find_failure_record(std::string_view report, std::string_view case_name);

}  // namespace suite_tests
