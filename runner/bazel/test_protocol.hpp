// What `bazel test` asks of a test program through its environment: which
// shard of the cases to run, which files to leave for it, the test filter
// and fail-fast. Read once at start; with none of the variables set nothing
// here changes a run.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runner/case_entry.hpp"
#include "runner/environment_lookup.hpp"
#include "runner/options.hpp"

namespace runner::bazel {

namespace env {
inline constexpr const char* total_shards = "TEST_TOTAL_SHARDS";
inline constexpr const char* shard_index = "TEST_SHARD_INDEX";
inline constexpr const char* shard_status_file = "TEST_SHARD_STATUS_FILE";
inline constexpr const char* xml_output_file = "XML_OUTPUT_FILE";
inline constexpr const char* test_target = "TEST_TARGET";
inline constexpr const char* premature_exit_file = "TEST_PREMATURE_EXIT_FILE";
inline constexpr const char* test_filter = "TESTBRIDGE_TEST_ONLY";
inline constexpr const char* fail_fast = "TESTBRIDGE_TEST_RUNNER_FAIL_FAST";
inline constexpr const char* infrastructure_failure_file = "TEST_INFRASTRUCTURE_FAILURE_FILE";
}  // namespace env

struct Shard {
    std::size_t index = 0;
    std::size_t total = 1;
};

struct TestProtocol {
    std::optional<Shard> shard;
    std::optional<std::string> shard_status_file;
    std::optional<std::string> xml_output_file;
    std::optional<std::string> suite_name;  // for the XML output file
    std::optional<std::string> premature_exit_file;
    std::optional<std::string> test_filter;
    bool fail_fast = false;
};

// An unusable value, such as a shard index that is not below the total.
struct ProtocolError {
    std::string message;
};

std::variant<TestProtocol, ProtocolError> read_test_protocol(const EnvironmentLookup& get_env);

// The options as the protocol changes them: the test filter stands in for
// the filters when the command line gives none, and fail-fast is switched on.
RunnerOptions apply_test_protocol(RunnerOptions options, const TestProtocol& protocol);

// This shard's share of the selected cases, in registry order before any
// shuffle: case i belongs to shard i mod total.
std::vector<CaseEntry> shard_cases(std::vector<CaseEntry> selected, const std::optional<Shard>& shard);

}  // namespace runner::bazel
