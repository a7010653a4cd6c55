#include "selftests/suite/suite_process.hpp"

#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/text.hpp"
#include "platform/child_process.hpp"
#include "platform/directory.hpp"
#include "platform/temp_directory.hpp"

namespace suite_tests {

SuiteRun run_suite(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const Environment& environment) {
    platform::ChildProcess child = platform::ChildProcess::spawn({program, args, environment});
    child.close_stdin();
    platform::ChildOutput output = child.read_outputs();
    const int exit_code = child.wait();
    return {std::move(output.out), std::move(output.err), exit_code};
}

ScratchDirectory::ScratchDirectory() {
    std::mt19937_64 generator{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate =
            platform::temp_directory() / ("suite-scratch-" + std::to_string(generator() % 1000000000));
        if (!platform::make_directory_exclusive(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a scratch directory");
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::pair<std::string, std::string> ScratchDirectory::as_temp_directory() const {
    return {platform::temp_directory_variable(), platform::path_to_utf8(path_)};
}

std::vector<std::string> ScratchDirectory::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

std::optional<FailureRecord> find_failure_record(std::string_view report, std::string_view case_name) {
    // The captured output of a failed case stands between its header and
    // the line break before the second "failures:" title.
    const std::string header = "---- " + std::string(case_name) + " stdout ----\n";
    const std::size_t header_at = report.find(header);
    if (header_at == std::string_view::npos) return std::nullopt;
    const std::size_t captured_at = header_at + header.size();
    const std::size_t captured_end = report.find("\n\nfailures:\n", captured_at);
    if (captured_end == std::string_view::npos) return std::nullopt;
    std::string_view captured = report.substr(captured_at, captured_end - captured_at);

    // "\nthread 'NAME' (ID) panicked at FILE:LINE:COL:\n" + message + "\n",
    // then, for the first record of the process, a one-line note.
    const std::string thread_head = "\nthread '" + std::string(case_name) + "' (";
    if (!captured.starts_with(thread_head)) return std::nullopt;
    const std::size_t at_marker = captured.find(") panicked at ");
    const std::size_t head_end = captured.find(":\n", at_marker);
    if (at_marker == std::string_view::npos || head_end == std::string_view::npos) return std::nullopt;
    FailureRecord record;
    const std::size_t location_at = at_marker + std::string_view(") panicked at ").size();
    record.location = std::string(captured.substr(location_at, head_end - location_at));

    std::string_view rest = captured.substr(head_end + 2);
    if (!rest.ends_with('\n')) return std::nullopt;
    const std::size_t last_line_at = rest.substr(0, rest.size() - 1).rfind('\n');
    if (last_line_at != std::string_view::npos && rest.substr(last_line_at + 1).starts_with("note: ")) {
        rest = rest.substr(0, last_line_at + 1);
    }
    rest.remove_suffix(1);
    record.message = std::string(rest);
    return record;
}

}  // namespace suite_tests
