// Where the evidence of a failed or interrupted case goes: its sandbox home
// and transcript under HOOK_CHAIN_KEEP_FAILED when set, and its transcript
// under Bazel's TEST_UNDECLARED_OUTPUTS_DIR when the run is Bazel's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hook_chain {

inline constexpr const char* keep_failed_variable = "HOOK_CHAIN_KEEP_FAILED";
inline constexpr const char* undeclared_outputs_variable = "TEST_UNDECLARED_OUTPUTS_DIR";

struct KeepFailedChoice {
    std::optional<std::filesystem::path> directory;  // nothing: homes are removed
    std::optional<std::string> error;                // why the value cannot be used
};

// `value` is the variable's value: the absolute path of an existing directory.
KeepFailedChoice parse_keep_failed(const std::optional<std::string>& value);

// This process's choice, read once from its environment.
const KeepFailedChoice& keep_failed();

// The name a case's evidence takes in a directory: the case name, with
// anything but letters, digits, '-', '_' and '.' made '_'.
std::string evidence_stem(std::string_view case_name);

// What was kept of one case, for the line naming it at the end of the run.
struct KeptCase {
    std::string case_name;
    std::optional<std::filesystem::path> home;  // where the home is now
    std::optional<std::filesystem::path> transcript;
};

// Writes `transcript` as a new file in `directory` and moves the case's
// `homes` beside it, never replacing anything: the first free stem of
// STEM, STEM.2, STEM.3 ... names both (STEM.transcript.txt and the
// directory STEM; a second home STEM.home2). A home that cannot be moved
// (another file system, or any other failure) stays where it is, with a
// warning on standard error: it is never copied or removed here.
KeptCase keep_evidence(const std::filesystem::path& directory, std::string_view case_name, std::string_view transcript,
                       const std::vector<std::filesystem::path>& homes);

// The line naming what was kept, without its newline.
std::string kept_line(const KeptCase& kept);

// Writes one line on standard error, ignoring a failure to.
void tell_on_stderr(const std::string& line);

}  // namespace hook_chain
