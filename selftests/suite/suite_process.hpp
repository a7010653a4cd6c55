// Running a built suite executable and reading its console report.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace suite_tests {

struct SuiteRun {
    std::string out;
    std::string err;
    int exit_code = 0;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

SuiteRun run_suite(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const Environment& environment);

// A fresh, empty directory in the temporary directory, removed when dropped.
class ScratchDirectory {
  public:
    ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory();

    const std::filesystem::path& path() const { return path_; }
    // The variable that makes a child use this directory as its temporary
    // directory.
    std::pair<std::string, std::string> as_temp_directory() const;
    // The names of the entries directly inside it.
    std::vector<std::string> entries() const;

  private:
    std::filesystem::path path_;
};

// The failure record of `case_name` in a pretty console report.
struct FailureRecord {
    std::string location;  // file:line:column
    std::string message;
};
std::optional<FailureRecord> find_failure_record(std::string_view report, std::string_view case_name);

}  // namespace suite_tests
